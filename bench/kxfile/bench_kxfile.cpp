// KX graphic files: a 25-page document with 200 shapes a page. Opening it and
// reading every page against pugixml parsing the same page streams; saving it
// unchanged and after changing one page against copying the file's bytes
// (written to a new file and flushed to disk, as a save must be).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <pugixml.hpp>

#include "dtp/document/dtpDocument.h"
#include "tests/document/file_fixture.h"

namespace {

using namespace kxtest;

// Members are initialised in the order declared, so dir must stay ahead of path, which is built
// from it.
struct Fixture {
  TempDir dir;
  std::string path = dir / "big.kx";
  std::vector<std::string> pages;  // the page streams' bytes
  std::int64_t bytes = 0;
  Fixture() {
    MakeDocument(25, 200)->SaveToFile(path);
    // Keeps only streams whose name begins with Page, so pugixml is given the pages and nothing
    // else from the file.
    for (const auto& [name, data] : Streams(path))
      if (name.compare(0, 4, "Page") == 0) pages.push_back(data);
    bytes = static_cast<std::int64_t>(ReadAll(path).size());
  }
};

// Built on first use and then shared by all benchmarks here. SaveOurs writes to the same path,
// while pages and bytes keep their values from the start.
Fixture& Data() {
  static Fixture f;
  return f;
}

void OpenReadAllOurs(benchmark::State& state) {
  Fixture& f = Data();
  for (auto _ : state) {
    TdtpDocument doc;
    doc.LoadFromFile(f.path);
    int shapes = 0;
    for (int i = 0; i < doc.PageCount(); ++i) {
      // Loading each page explicitly makes the timing cover reading its shapes as well as opening
      // the file.
      doc.Pages(i)->EnsureLoaded();
      shapes += doc.Pages(i)->ShapeCount();
    }
    if (shapes != 25 * 200) state.SkipWithError("wrong shape count");
  }
}

void OpenReadAllPugixml(benchmark::State& state) {
  Fixture& f = Data();
  for (auto _ : state) {
    std::size_t nodes = 0;
    for (const std::string& page : f.pages) {
      pugi::xml_document xml;
      // load_buffer parses a copy of its own, so the stream stays intact for the next pass. The
      // bytes are already in memory, so this side does no file access.
      xml.load_buffer(page.data(), page.size());
      // Adds one for each Shape directly below Page; the total of 25 * 200 = 5000 confirms that
      // the parse gave the expected tree.
      for (auto shape : xml.child("Page").children("Shape")) nodes += !shape.empty();
    }
    if (nodes != 25 * 200) state.SkipWithError("wrong shape count");
  }
}

void SaveOurs(benchmark::State& state, bool changeOnePage) {
  Fixture& f = Data();
  TdtpDocument doc;
  doc.LoadFromFile(f.path);
  float left = 1;
  for (auto _ : state) {
    if (changeOnePage) {
      doc.SetCurrentPageIndex(12);
      // left alternates between 2 and 1 (3 - 1 = 2, 3 - 2 = 1), so each save follows a real
      // change.
      doc.Shapes(7)->SetDocLeft(left = 3 - left);
    }
    doc.SaveToFile(f.path);
  }
  state.SetBytesProcessed(state.iterations() * f.bytes);
}

void CopyBytes(benchmark::State& state) {
  Fixture& f = Data();
  const std::string target = f.dir / "copy.kx";
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    const int in = ::open(f.path.c_str(), O_RDONLY);
    // O_TRUNC empties the copy left by the previous pass, so the full content is written each
    // time.
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Copies in blocks of up to 1 MiB until read returns 0 at the end of the file.
    for (ssize_t n; (n = ::read(in, buffer.data(), buffer.size())) > 0;)
      if (::write(out, buffer.data(), static_cast<std::size_t>(n)) != n) state.SkipWithError("write failed");
    ::fsync(out);
    ::close(out);
    ::close(in);
  }
  state.SetBytesProcessed(state.iterations() * f.bytes);
}

BENCHMARK(OpenReadAllOurs)->Name("kx_open_read_all@ours")->Unit(benchmark::kMillisecond);
BENCHMARK(OpenReadAllPugixml)->Name("kx_open_read_all@pugixml")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SaveOurs, unchanged, false)->Name("kx_save_unchanged@ours")->Unit(benchmark::kMillisecond);
BENCHMARK(CopyBytes)->Name("kx_save_unchanged@copy")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SaveOurs, one_page, true)->Name("kx_save_one_page@ours")->Unit(benchmark::kMillisecond);
// The copy does not depend on what was changed, so the same function serves as the partner of both
// save benchmarks.
BENCHMARK(CopyBytes)->Name("kx_save_one_page@copy")->Unit(benchmark::kMillisecond);

}  // namespace
