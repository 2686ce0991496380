/*
 * Chooses a registered raster format for a file name, extension or stream and passes loads and
 * saves on to it. The chosen instance stays in raster_, so detection runs only while that is
 * empty; changing the file name or format string empties it, changing a stream does not. A load
 * goes to the input stream if one is set, else to the file, and afterwards copies the page count
 * and byte count from the work just done.
 */
#include "dtp/raster/TdtpImageFiler.h"

#include <algorithm>
#include <fstream>
#include <istream>
#include <ostream>

#include "dtp/raster/dtpRasterErrors.h"

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Gives the size of the whole file, not what the decoder consumed. A decoder may leave eof or fail
// set, and seekg and tellg do not work on a failed stream, hence the clear.
std::int64_t FileSize(std::ifstream& in) {
  in.clear();
  in.seekg(0, std::ios::end);
  return static_cast<std::int64_t>(in.tellg());
}

}  // namespace

void TdtpImageFiler::SetFormat(const std::string& format) {
  if (format == format_) return;
  format_ = format;
  raster_.reset();
}

void TdtpImageFiler::SetFileName(const std::string& fileName) {
  if (fileName == fileName_) return;
  fileName_ = fileName;
  raster_.reset();
}

void TdtpImageFiler::SetStream(std::iostream* stream) {
  in_ = stream;
  out_ = stream;
}

// Keeps an instance of cls when it recognises the data: without looking when
// its class-level test needs no data, else by probing the stream or file.
bool TdtpImageFiler::TryClass(const TdtpRasterClass& cls) {
  raster_ = cls.Create();
  if (raster_->CanRead(nullptr)) return true;
  bool ok = false;
  if (in_ && (raster_->Flags & rfCanReadStream)) {
    ok = raster_->CanRead(in_);
  } else if (!fileName_.empty()) {
    std::ifstream file(fileName_, std::ios::binary);
    ok = file && raster_->CanRead(&file);
  }
  // LoadBitmap takes a non-null raster_ as a detected format, so a rejected candidate must not
  // stay here.
  if (!ok) raster_.reset();
  return ok;
}

void TdtpImageFiler::DetectFormat() {
  // The file name's extension replaces whatever SetFormat stored, and the unknown-format message
  // then shows that.
  if (!fileName_.empty()) format_ = ExtractFileExt(fileName_);
  if (!format_.empty()) {
    if (const TdtpRasterClass* cls = RasterClassForFile(format_); cls && TryClass(*cls)) return;
  }
  if (fileName_.empty()) return;
  std::ifstream file(fileName_, std::ios::binary);
  if (!file) return;
  // The extension did not settle it, so the file's content decides and the first format in
  // registry order that accepts it wins. Each probe may have moved the position or hit the end, so
  // the stream is rewound for the next.
  for (const auto& e : RasterFormats()) {
    auto candidate = e.RasterClass->Create();
    file.clear();
    file.seekg(0);
    if (candidate->CanRead(&file)) {
      raster_ = std::move(candidate);
      return;
    }
  }
}

void TdtpImageFiler::LoadBitmap(TBitmap32* bitmap) {
  if (!bitmap) throw ERasterError(rastermsg::kInputBitmapNotAssigned);
  if (!raster_) DetectFormat();
  if (!raster_) throw ERasterError(RasterMessage(rastermsg::kUnknownRasterFormat, format_));
  if (in_) {
    const std::streampos start = in_->tellg();
    raster_->LoadFromStream(in_, *bitmap, PageIndex, MaxWidth, MaxHeight);
    // tellg gives -1 on a failed stream, so the state is cleared first. A stream without positions
    // still gives -1 and counts as 0 bytes.
    in_->clear();
    const std::streampos end = in_->tellg();
    byteCount_ = (start == std::streampos(-1) || end == std::streampos(-1)) ? 0 : static_cast<std::int64_t>(end - start);
  } else if (raster_->Flags & rfCanReadStream) {
    std::ifstream file(fileName_, std::ios::binary);
    if (!file) throw ERasterError(RasterMessage(rastermsg::kCannotOpenFile, fileName_));
    raster_->LoadFromStream(&file, *bitmap, PageIndex, MaxWidth, MaxHeight);
    byteCount_ = FileSize(file);
  } else {
    raster_->LoadFromFile(fileName_, *bitmap, PageIndex, MaxWidth, MaxHeight);
    byteCount_ = raster_->ByteCount;
  }
  pageCount_ = raster_->PageCount;
}

void TdtpImageFiler::SaveBitmap(const TBitmap32* bitmap) {
  if (!bitmap) throw ERasterError(rastermsg::kInputBitmapNotAssigned);
  if (!raster_) {
    std::string ext = ExtractFileExt(fileName_);
    if (ext.empty()) ext = format_;
    // The closing semicolon makes the match cover the end of an extension: ".TIF" becomes ".tif;",
    // which is not found in ".tiff;".
    const std::string key = Lower(ext) + ';';
    for (const auto& e : RasterFormats()) {
      if ((e.Flags & rfSaveFilter) && !ext.empty() && e.Extensions.find(key) != std::string::npos) {
        raster_ = e.RasterClass->Create();
        break;
      }
    }
    if (!raster_) throw ERasterError(RasterMessage(rastermsg::kCannotSaveFormat, ext));
  }
  if (out_ && (raster_->Flags & rfCanWriteStream)) {
    const std::streampos start = out_->tellp();
    raster_->SaveToStream(out_, *bitmap);
    const std::streampos end = out_->tellp();
    byteCount_ = (start == std::streampos(-1) || end == std::streampos(-1)) ? 0 : static_cast<std::int64_t>(end - start);
  } else {
    raster_->SaveToFile(fileName_, *bitmap);
    byteCount_ = raster_->ByteCount;
  }
}
