#pragma once
// Reads and writes pictures through the format registry: picks the format
// for a file name, an extension or a stream and drives it.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "dtp/raster/dtpRaster.h"

class TdtpImageFiler {
 public:
  TdtpImageFiler() = default;
  TdtpImageFiler(const TdtpImageFiler&) = delete;
  TdtpImageFiler& operator=(const TdtpImageFiler&) = delete;

  // An extension such as ".png"; a different value frees the format in use.
  const std::string& Format() const { return format_; }
  void SetFormat(const std::string& format);
  // A different value frees the format in use.
  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& fileName);

  int MaxWidth = 4000;
  int MaxHeight = 4000;
  int PageIndex = 0;
  int PageCount() const { return pageCount_; }
  // The format instance in use (owned by the filer), or nullptr.
  TdtpRaster* Raster() const { return raster_.get(); }

  // Streams are not owned. With an input stream set, LoadBitmap reads from
  // its current position; with an output stream set, SaveBitmap writes at
  // its current position (when the format writes streams).
  void SetInputStream(std::istream* stream) { in_ = stream; }
  void SetOutputStream(std::ostream* stream) { out_ = stream; }
  void SetStream(std::iostream* stream);
  std::int64_t ByteCount() const { return byteCount_; }

  // "Input bitmap not assigned" for nullptr; "Unknown raster format "%s""
  // when no format fits; otherwise the format's and codec's errors.
  void LoadBitmap(TBitmap32* bitmap);
  // "Input bitmap not assigned" for nullptr; "Cannot save format "%s"" when
  // no saveable format has the extension (of the file name, or the format
  // string when the name has none).
  void SaveBitmap(const TBitmap32* bitmap);

 private:
  void DetectFormat();
  bool TryClass(const TdtpRasterClass& cls);

  std::string format_;
  std::string fileName_;
  int pageCount_ = 0;
  std::unique_ptr<TdtpRaster> raster_;
  std::istream* in_ = nullptr;
  std::ostream* out_ = nullptr;
  std::int64_t byteCount_ = 0;
};
