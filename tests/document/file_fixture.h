#pragma once
// Helpers for tests on KX graphic files: a scratch folder, the streams of a
// container, and documents with numbered shapes.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "dtp/document/dtpDocument.h"
#include "dtp/storage/SingleFileStorage.h"
#include "dtp/storage/sdMemoryStreams64.h"

namespace kxtest {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kxfileXXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
  // Names in the folder other than `except`.
  int CountOtherFiles(const std::string& except) const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(path))
      if (e.path().filename() != except) ++n;
    return n;
  }
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Every stream of a container by name, in directory order.
using StreamMap = std::map<std::string, std::string>;
inline StreamMap Streams(const std::string& path) {
  TSingleStorage storage;
  storage.OpenFileReadOnly(path);
  StreamMap result;
  for (int i = 0; i < storage.StreamCount(); ++i) {
    TMemoryStream64 buf;
    storage.ReadStream(storage.StreamByIndex(i)->Name(), buf);
    result[storage.StreamByIndex(i)->Name()] =
        std::string(reinterpret_cast<const char*>(buf.Memory()), static_cast<std::size_t>(buf.Size()));
  }
  return result;
}

// A container holding exactly the given streams, laid out by hand (the
// stream data after the header, the directory last) so that even thousands
// of streams take no time.
inline void MakeContainer(const std::string& path, const StreamMap& streams) {
  auto le = [](std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  std::string data, dir;
  le(dir, streams.size(), 4);
  std::uint64_t at = 14;
  for (const auto& [name, bytes] : streams) {
    le(dir, bytes.empty() ? 0 : at, 8);
    le(dir, bytes.size(), 8);
    le(dir, name.size(), 4);
    dir += name;
    data += bytes;
    at += bytes.size();
  }
  std::string file = "STOR\x01";
  file += '\0';
  le(file, at, 8);
  WriteAll(path, file + data + dir);
}

// Adds `count` plain shapes named "<page>-<k>" to page `page` (0-based).
inline void AddNamedShapes(TdtpDocument& doc, int page, int count) {
  doc.SetCurrentPageIndex(page);
  for (int k = 0; k < count; ++k) {
    auto s = std::make_unique<TdtpShape>();
    s->SetBounds(static_cast<float>(k % 40), static_cast<float>(k / 40) * 3, 5, 2.5f);
    s->SetName(std::to_string(page + 1) + "-" + std::to_string(k));
    doc.AddShape(std::move(s));
  }
}

inline std::unique_ptr<TdtpDocument> MakeDocument(int pages, int shapesPerPage) {
  auto doc = std::make_unique<TdtpDocument>();
  doc->SetPageCount(pages);
  for (int p = 0; p < pages; ++p) AddNamedShapes(*doc, p, shapesPerPage);
  doc->SetCurrentPageIndex(0);
  return doc;
}

// Names of the shapes of a page, in order, loading it when needed.
inline std::string ShapeNames(TdtpDocument& doc, int page) {
  TdtpPage* p = doc.Pages(page);
  p->EnsureLoaded();
  std::string names;
  for (int k = 0; k < p->ShapeCount(); ++k) names += p->GetShape(k)->GetName() + ";";
  return names;
}

}  // namespace kxtest
