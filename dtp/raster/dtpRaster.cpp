/*
 * Keeps the process-wide list of picture formats and implements the parts that all formats share.
 * Lookups by file name or class and the dialog filters work on a copy of the list, so the lock is
 * held only while copying. A format object takes its flags from the list when it is constructed,
 * and these decide whether its file methods may run. Those methods wrap the stream methods that
 * the formats override, while message formatting, stream helpers and the size limit serve the
 * format readers and writers.
 */
#include "dtp/raster/dtpRaster.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "dtp/raster/TdtpImageFiler.h"
#include "dtp/raster/dtpRasterErrors.h"
#include "dtp/raster/dtpRasterFormats_p.h"
#include "dtp/raster/dtpRasterStream_p.h"

// Replaces only the first %s, and by plain insertion, so percent signs in a file name are
// harmless. A text without %s comes back unchanged.
std::string RasterMessage(const char* fmt, const std::string& arg) {
  std::string s(fmt);
  const auto at = s.find("%s");
  if (at != std::string::npos) s.replace(at, 2, arg);
  return s;
}

std::string RasterMessage(const char* fmt, int a, int b) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, a, b);
  return buf;
}

namespace rasterio {

bool Skip(std::istream& in, std::int64_t n) {
  if (n < 0) return false;
  const std::int64_t left = RemainingBytes(in);
  // The length is compared first because seeking past the end of a file may succeed without an
  // error. With 10 bytes left, skipping 12 returns false and the position stays put.
  if (left >= 0) {
    if (n > left) return false;
    in.seekg(static_cast<std::streamoff>(n), std::ios::cur);
    return static_cast<bool>(in);
  }
  // The stream cannot tell its length, so the bytes are read and thrown away; a failure here has
  // already consumed what was there.
  char buf[4096];
  while (n > 0) {
    const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(n, sizeof buf));
    if (!ReadExact(in, buf, chunk)) return false;
    n -= static_cast<std::int64_t>(chunk);
  }
  return true;
}

void WriteAll(std::ostream& out, const void* data, std::size_t n) {
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
  if (!out) throw ERasterError(rastermsg::kStreamWriteError);
}

}  // namespace rasterio

// ---------------------------------------------------------------- registry

namespace {

struct Registry {
  std::mutex lock;
  std::vector<TRasterClassHolder> entries;
};

// The caller must hold the registry lock, except while the registry is being built. Entries are
// matched by the address of the class record, not by its name, and a replaced entry keeps its
// place in the order, which matters because lookups take the first match.
void Put(std::vector<TRasterClassHolder>& entries, const TdtpRasterClass& cls, const std::string& description,
         const std::string& extensions, std::uint16_t flags) {
  for (auto& e : entries) {
    if (e.RasterClass == &cls) {
      e = {&cls, description, cls.ClassName, extensions, flags};
      return;
    }
  }
  entries.push_back({&cls, description, cls.ClassName, extensions, flags});
}

Registry& TheRegistry() {
  // Built once, on first use, and never destroyed, so it still works while static objects are
  // being torn down. The built-in formats go in through Put directly, since RegisterRasterFormat
  // would re-enter this initialisation.
  static Registry* r = [] {
    auto* reg = new Registry;
    for (const auto& f : BuiltInRasterFormats()) Put(reg->entries, *f.RasterClass, f.Description, f.Extensions, f.Flags);
    return reg;
  }();
  return *r;
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// bytes above 127 can be as plain char.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// ".bmp;.dib;" -> "*.bmp;*.dib"
std::string Masks(const std::string& extensions) {
  std::string out;
  std::size_t start = 0;
  while (start < extensions.size()) {
    auto end = extensions.find(';', start);
    // The last item may lack its semicolon; empty items are skipped.
    if (end == std::string::npos) end = extensions.size();
    if (end > start) {
      if (!out.empty()) out += ';';
      out += '*';
      out += extensions.substr(start, end - start);
    }
    start = end + 1;
  }
  return out;
}

std::atomic<std::int64_t> memoryLimit{std::int64_t{1} << 30};

}  // namespace

void RegisterRasterFormat(const TdtpRasterClass& cls, const std::string& description,
                          const std::string& extensions, std::uint16_t flags) {
  Registry& r = TheRegistry();
  std::lock_guard guard(r.lock);
  Put(r.entries, cls, description, extensions, flags);
}

void UnregisterRasterFormat(const TdtpRasterClass& cls) {
  Registry& r = TheRegistry();
  std::lock_guard guard(r.lock);
  std::erase_if(r.entries, [&](const TRasterClassHolder& e) { return e.RasterClass == &cls; });
}

std::vector<TRasterClassHolder> RasterFormats() {
  Registry& r = TheRegistry();
  std::lock_guard guard(r.lock);
  return r.entries;
}

std::string ExtractFileExt(const std::string& fileName) {
  const auto slash = fileName.find_last_of('/');
  const auto dot = fileName.find_last_of('.');
  // A dot before the last slash belongs to a directory: "a.b/file" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return fileName.substr(dot);
}

const TdtpRasterClass* RasterClassForFile(const std::string& fileName) {
  const std::string ext = Lower(ExtractFileExt(fileName));
  if (ext.empty()) return nullptr;
  // The semicolon makes the match end with the extension, so ".jpe" does not match ".jpeg;".
  const std::string key = ext + ';';
  for (const auto& e : RasterFormats())
    if (e.Extensions.find(key) != std::string::npos) return e.RasterClass;
  return nullptr;
}

std::uint16_t RasterFlags(const TdtpRasterClass& cls) {
  for (const auto& e : RasterFormats())
    if (e.RasterClass == &cls) return e.Flags;
  return 0;
}

std::string RasterFirstExtension(const TdtpRasterClass& cls) {
  for (const auto& e : RasterFormats())
    if (e.RasterClass == &cls) return e.Extensions.substr(0, e.Extensions.find(';'));
  return {};
}

// Builds the combined mask and the single entries in one pass. For BMP alone the entry is "Windows
// Bitmap (*.bmp;*.dib)|*.bmp;*.dib", and the masks also join the leading "Graphic formats" item.
std::string OpenFilterString() {
  std::string all, entries;
  for (const auto& e : RasterFormats()) {
    if (!(e.Flags & rfOpenFilter)) continue;
    const std::string m = Masks(e.Extensions);
    if (!all.empty()) {
      all += ';';
      entries += '|';
    }
    all += m;
    entries += e.Description + " (" + m + ")|" + m;
  }
  return "Graphic formats|" + all + "|" + entries + "|All Formats (*.*)|*.*";
}

std::string SaveFilterString() {
  std::string out;
  for (const auto& e : RasterFormats()) {
    if (!(e.Flags & rfSaveFilter)) continue;
    const std::string m = Masks(e.Extensions);
    if (!out.empty()) out += '|';
    out += e.Description + " (" + m + ")|" + m;
  }
  return out;
}

void LoadBitmapFromStream(std::istream* stream, const std::string& format, TBitmap32* bitmap, int pageIndex,
                          int maxWidth, int maxHeight) {
  TdtpImageFiler filer;
  filer.SetInputStream(stream);
  filer.SetFormat(format);
  filer.PageIndex = pageIndex;
  if (maxWidth > 0 && maxHeight > 0) {
    filer.MaxWidth = maxWidth;
    filer.MaxHeight = maxHeight;
  }
  filer.LoadBitmap(bitmap);
}

void SaveBitmapToFile(const std::string& path, const TBitmap32* bitmap) {
  TdtpImageFiler filer;
  filer.SetFileName(path);
  filer.SaveBitmap(bitmap);
}

std::int64_t RasterMemoryLimit() { return memoryLimit.load(); }
void SetRasterMemoryLimit(std::int64_t bytes) { memoryLimit.store(bytes); }

void CheckRasterSize(std::int64_t width, std::int64_t height) {
  // Dividing the limit instead of multiplying the sides avoids overflow. At the default 1 GiB
  // there is room for 268435456 pixels, so a width of 20000 allows a height of up to 13421. A zero
  // width passes and never reaches the division.
  if (width < 0 || height < 0 || (width > 0 && height > RasterMemoryLimit() / 4 / width)) {
    const auto clampInt = [](std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); };
    throw ERasterError(RasterMessage(rastermsg::kImageTooLarge, clampInt(width), clampInt(height)));
  }
}

// ---------------------------------------------------------------- TdtpRaster

TdtpRaster::TdtpRaster(const TdtpRasterClass& cls) : Flags(RasterFlags(cls)), class_(&cls) {}

bool TdtpRaster::CanRead(std::istream*) { return true; }

void TdtpRaster::LoadFromFile(const std::string& path, TBitmap32& bitmap, int pageIndex, int maxWidth,
                              int maxHeight) {
  if (!(Flags & rfCanReadStream)) throw ERasterError(rastermsg::kMethodNotImplemented);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ERasterError(RasterMessage(rastermsg::kCannotOpenFile, path));
  LoadFromStream(&in, bitmap, pageIndex, maxWidth, maxHeight);
  // Reading may have left the end or fail state set, and tellg would then return -1 instead of the
  // position reached.
  in.clear();
  ByteCount = static_cast<std::int64_t>(in.tellg());
}

void TdtpRaster::LoadFromStream(std::istream*, TBitmap32&, int, int, int) {
  throw ERasterError(rastermsg::kLoadFromStreamNotImplemented);
}

void TdtpRaster::SaveToStream(std::ostream*, const TBitmap32&) {
  throw ERasterError(rastermsg::kMethodNotImplemented);
}

void TdtpRaster::SaveToFile(const std::string& path, const TBitmap32& bitmap) {
  if (!(Flags & rfCanWriteStream)) throw ERasterError(rastermsg::kMethodNotImplemented);
  std::ostringstream buffer(std::ios::binary);
  // Encoding is finished before the file is opened, as opening empties it; a picture that cannot
  // be encoded leaves an existing file untouched.
  SaveToStream(&buffer, bitmap);
  const std::string bytes = std::move(buffer).str();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw ERasterError(RasterMessage(rastermsg::kCannotCreateFile, path));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the last bytes, so a full disk shows up in the check below.
  out.close();
  if (!out) {
    std::remove(path.c_str());
    throw ERasterError(rastermsg::kStreamWriteError);
  }
  ByteCount = static_cast<std::int64_t>(bytes.size());
}

void TdtpRaster::CheckSinglePage(int pageIndex) {
  if (pageIndex != 0) throw ERasterError(rastermsg::kRequestedNonExistingPage);
}
