#pragma once
// The picture formats: the base class every format derives from and the
// process-wide registry of format classes, which also builds the filter
// strings of the open and save dialogs.
//
// Streams are the standard ones: a format reads from a std::istream at its
// current position and writes to a std::ostream at its current position.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "dtp/base/TBitmap32.h"

// Registry flags.
inline constexpr std::uint16_t rfCanReadStream = 1;
inline constexpr std::uint16_t rfOpenFilter = 2;
inline constexpr std::uint16_t rfCanWriteStream = 4;
inline constexpr std::uint16_t rfSaveFilter = 8;
inline constexpr std::uint16_t rfAll = rfCanReadStream | rfOpenFilter | rfCanWriteStream | rfSaveFilter;

class TdtpRaster;

// Stands in for a class reference: the class name and its constructor.
struct TdtpRasterClass {
  const char* ClassName;
  std::unique_ptr<TdtpRaster> (*Create)();
};

// Base of every format. The fields describe the last file operation.
class TdtpRaster {
 public:
  // Flags are copied from the class's registry entry.
  explicit TdtpRaster(const TdtpRasterClass& cls);
  virtual ~TdtpRaster() = default;
  TdtpRaster(const TdtpRaster&) = delete;
  TdtpRaster& operator=(const TdtpRaster&) = delete;

  const TdtpRasterClass& Class() const { return *class_; }

  std::uint16_t Flags = 0;
  int Width = 0;      // of the last image read, as the file declares it
  int Height = 0;
  int PageCount = 1;
  std::int64_t ByteCount = 0;  // bytes the last file operation processed

  // Whether the format recognises the data at the stream's position (which
  // it leaves unchanged). The base answers true for anything, even no stream.
  virtual bool CanRead(std::istream* stream);
  // Base: "Method not implemented" unless the format reads streams; then
  // opens the file, reads it through LoadFromStream and records the bytes.
  virtual void LoadFromFile(const std::string& path, TBitmap32& bitmap, int pageIndex, int maxWidth,
                            int maxHeight);
  // Base: "Loading from stream is not implemented". maxWidth and maxHeight
  // are a hint for formats that decode at a reduced size (JPEG, HCK).
  virtual void LoadFromStream(std::istream* stream, TBitmap32& bitmap, int pageIndex, int maxWidth,
                              int maxHeight);
  // Base: "Method not implemented".
  virtual void SaveToStream(std::ostream* stream, const TBitmap32& bitmap);
  // Base: "Method not implemented" unless the format writes streams; then
  // encodes the whole file in memory and writes it, so a failure leaves no
  // partial file behind.
  virtual void SaveToFile(const std::string& path, const TBitmap32& bitmap);

 protected:
  // "Requested non-existing page" for any page but the first.
  static void CheckSinglePage(int pageIndex);

 private:
  const TdtpRasterClass* class_;
};

// One registry entry.
struct TRasterClassHolder {
  const TdtpRasterClass* RasterClass;
  std::string Description;
  std::string ClassName;
  std::string Extensions;  // ".jpg;.jp;.jpeg;"
  std::uint16_t Flags;
};

// Registers a format, or replaces the fields of its entry in place. The five
// built-in formats are registered before the first use of the registry, in
// the order BMP, JPEG, HCK, GIF, PNG.
void RegisterRasterFormat(const TdtpRasterClass& cls, const std::string& description,
                          const std::string& extensions, std::uint16_t flags);
// Takes a format out of the registry again (no-op when it is not there).
void UnregisterRasterFormat(const TdtpRasterClass& cls);
// A copy of the registry, in registration order.
std::vector<TRasterClassHolder> RasterFormats();

// The first entry whose extension list holds the file name's lower-cased
// extension; none (nullptr) without an extension or a match.
const TdtpRasterClass* RasterClassForFile(const std::string& fileName);
// The entry's flags; 0 for an unregistered class.
std::uint16_t RasterFlags(const TdtpRasterClass& cls);
// The first extension of the class's list (".jpg"); empty when unregistered.
std::string RasterFirstExtension(const TdtpRasterClass& cls);
// The open and save dialog filters, "description (masks)|masks|...".
std::string OpenFilterString();
std::string SaveFilterString();

// The extension of a file name with its dot, as written (".PNG"); empty if none.
std::string ExtractFileExt(const std::string& fileName);

// Loads through an image filer on the stream with the given format (".png");
// the maximum size is used only when both numbers are positive.
void LoadBitmapFromStream(std::istream* stream, const std::string& format, TBitmap32* bitmap, int pageIndex,
                          int maxWidth, int maxHeight);
// Saves through an image filer on the path; the extension picks the format.
void SaveBitmapToFile(const std::string& path, const TBitmap32* bitmap);

// The largest decoded picture a reader may allocate, in bytes of TBitmap32
// memory (1 GiB unless changed; fuzzers lower it). Pictures declaring more
// are refused before decoding with "Image too large (W x H pixels)".
std::int64_t RasterMemoryLimit();
void SetRasterMemoryLimit(std::int64_t bytes);
// Throws when width x height pixels would exceed the limit.
void CheckRasterSize(std::int64_t width, std::int64_t height);
