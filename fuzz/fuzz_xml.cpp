// Parses arbitrary bytes as an XML document through the codec, writes the
// result back in every layout and parses that again; typed readers run on
// the top-level children.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dtp/storage/sdMemoryStreams64.h"
#include "dtp/storage/sdStorageErrors.h"
#include "dtp/storage/sdXmlDocuments.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool once = (SetXmlStartupDefaults(), true);
  (void)once;
  // The fuzzer's input is const, so the stream works on a private copy, which has to outlive it.
  std::vector<std::uint8_t> copy(data, data + size);
  TCustomMemoryStream64 in(copy.data(), static_cast<std::int64_t>(copy.size()));
  TsdXmlDocument doc;
  // The lowest bit of the first byte picks the mode, and that byte is still parsed: '<' (0x3C)
  // gives false, a leading 0xEF gives true.
  doc.UnicodeAsUtf8 = size > 0 && (data[0] & 1);
  try {
    doc.LoadFromStream(in);
  } catch (const EDtpError&) {
    if (!doc.IsEmpty()) __builtin_trap();  // a failed parse leaves the document empty
    return 0;
  }
  TXmlNode* root = doc.Root();
  for (int i = 0; i < root->ChildCount() && i < 16; ++i) {
    TXmlNode* c = root->Child(i);
    (void)root->ReadInt(c->Name(), 0);
    (void)root->ReadFloat(c->Name(), 0);
    (void)root->ReadDate(c->Name(), 0);
    (void)root->ReadWideText(c->Name(), u"");
    (void)c->AttributeText(c->AttributeName(0));
    try {
      const std::int64_t n = c->BinaryLength();
      // The length comes from the input, so the cap keeps the allocation small. The buffer is
      // exactly n bytes, which lets a memory checker notice a write past the end.
      if (n >= 0 && n < 4096) {
        std::vector<std::uint8_t> buf(static_cast<std::size_t>(n));
        c->ReadBinary(buf.data(), buf.size());
      }
    } catch (const EDtpError&) {
    }
    try {
      (void)root->ReadColor(c->Name(), 0);
    } catch (const EDtpError&) {
    }
  }
  for (TXmlOutputStyle style : {osCompact, osIndented, osLineFeeds}) {
    // The same tree is written in each style. The last one set, osLineFeeds, stays in force for
    // SaveToStream below.
    doc.OutputStyle = style;
    std::string text;
    try {
      text = doc.SaveToText();
    } catch (const EDtpError&) {
      // A style that cannot be written is skipped, and the remaining ones still run.
      continue;
    }
    TsdXmlDocument again;
    try {
      again.LoadFromText(text);
    } catch (const EDtpError&) {
    }
  }
  TMemoryStream64 out;
  try {
    doc.SaveToStream(out);
  } catch (const EDtpError&) {
  }
  return 0;
}
