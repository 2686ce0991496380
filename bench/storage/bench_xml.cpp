// Parsing and writing a ~10 MB document of 200,000 small elements with
// attributes and short values, against pugixml and libxml2.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <pugixml.hpp>
#include <string>

#include "dtp/storage/sdMemoryStreams64.h"
#include "dtp/storage/sdXmlDocuments.h"

namespace {

// Built once and shared by all the parsers, so nobody may change it. It opens with a UTF-8 byte
// order mark and an XML declaration.
const std::string& Document() {
  static const std::string text = [] {
    std::string s = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Page>";
    char buf[160];
    for (int i = 0; i < 200000; ++i) {
      // Element 1000 gets left="40.25" and top="1000.5". The longest possible element has 65
      // characters, so the 160-byte buffer never truncates one.
      std::snprintf(buf, sizeof buf,
                    "<Shape id=\"%d\" left=\"%d.25\" top=\"%d.5\">Text %d</Shape>", i, i % 480, i % 1620, i);
      s += buf;
    }
    s += "</Page>";
    return s;
  }();
  return text;
}

// The comma expression runs both set-up calls when the static is first initialised; later calls
// skip them. It has to come before any parsing by our code or libxml2.
void Prepare() {
  static const bool once = (SetXmlStartupDefaults(), xmlInitParser(), true);
  (void)once;
}

void Parse_Ours(benchmark::State& state) {
  Prepare();
  const std::string& text = Document();
  for (auto _ : state) {
    // The cast only satisfies the constructor's parameter type. The text is const and shared, so
    // nothing may write through this stream.
    TCustomMemoryStream64 in(const_cast<char*>(text.data()), static_cast<std::int64_t>(text.size()));
    // A new document per pass means that building and destroying the tree are both timed, as they
    // are for the two peers.
    TsdXmlDocument doc;
    doc.LoadFromStream(in);
    benchmark::DoNotOptimize(doc.Root()->ChildCount());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void Parse_Pugixml(benchmark::State& state) {
  const std::string& text = Document();
  for (auto _ : state) {
    pugi::xml_document doc;
    // load_buffer parses a private copy, unlike pugixml's in-place variant, so the shared text
    // stays intact for the next pass.
    const pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size());
    if (!r) state.SkipWithError("pugixml failed");
    benchmark::DoNotOptimize(doc.first_child());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void Parse_Libxml2(benchmark::State& state) {
  Prepare();
  const std::string& text = Document();
  for (auto _ : state) {
    // COMPACT stores short text inside the nodes, NONET forbids network access, and HUGE lifts the
    // parser's built-in size limits.
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                  XML_PARSE_COMPACT | XML_PARSE_NONET | XML_PARSE_HUGE);
    if (!doc) state.SkipWithError("libxml2 failed");
    benchmark::DoNotOptimize(doc);
    // libxml2 trees have no destructor, so the tree must be freed by hand in each pass, or memory
    // would grow with the number of passes.
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Parsing happens once before the loop, so only saving is timed. Each pass writes to a new stream
// and therefore also pays for growing its buffer.
void Write_Ours(benchmark::State& state) {
  Prepare();
  const std::string& text = Document();
  TCustomMemoryStream64 in(const_cast<char*>(text.data()), static_cast<std::int64_t>(text.size()));
  TsdXmlDocument doc;
  doc.LoadFromStream(in);
  std::int64_t size = 0;
  for (auto _ : state) {
    TMemoryStream64 out;
    doc.SaveToStream(out);
    size = out.Size();
  }
  state.counters["bytes"] = static_cast<double>(size);
  // The writers may format the same tree differently, so each rate is based on the bytes that
  // writer produced.
  state.SetBytesProcessed(state.iterations() * size);
}

// pugixml delivers its output in pieces, which are appended here in the order they arrive.
struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

void Write_Pugixml(benchmark::State& state) {
  const std::string& text = Document();
  pugi::xml_document doc;
  doc.load_buffer(text.data(), text.size());
  std::size_t size = 0;
  for (auto _ : state) {
    StringWriter w;
    w.out.reserve(text.size());
    // Raw format adds no indentation or line breaks, which matches the unformatted dump used for
    // libxml2.
    doc.save(w, "", pugi::format_raw);
    size = w.out.size();
  }
  state.counters["bytes"] = static_cast<double>(size);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void Write_Libxml2(benchmark::State& state) {
  Prepare();
  const std::string& text = Document();
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                XML_PARSE_COMPACT | XML_PARSE_NONET | XML_PARSE_HUGE);
  int size = 0;
  for (auto _ : state) {
    xmlChar* mem = nullptr;
    // Allocates a new buffer in each pass and stores its address and length. The caller owns it
    // and must release it with xmlFree.
    xmlDocDumpMemoryEnc(doc, &mem, &size, "UTF-8");
    xmlFree(mem);
  }
  xmlFreeDoc(doc);
  state.counters["bytes"] = size;
  state.SetBytesProcessed(state.iterations() * size);
}

}  // namespace

BENCHMARK(Parse_Ours)->Name("xml_parse@ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Parse_Pugixml)->Name("xml_parse@pugixml")->Unit(benchmark::kMillisecond);
BENCHMARK(Parse_Libxml2)->Name("xml_parse@libxml2")->Unit(benchmark::kMillisecond);
BENCHMARK(Write_Ours)->Name("xml_write@ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Write_Pugixml)->Name("xml_write@pugixml")->Unit(benchmark::kMillisecond);
BENCHMARK(Write_Libxml2)->Name("xml_write@libxml2")->Unit(benchmark::kMillisecond);
