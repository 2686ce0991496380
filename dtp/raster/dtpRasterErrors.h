#pragma once
// Messages of the picture formats and the exception that carries them.
// Texts are fixed; callers show them as they stand and tests compare them.

#include <string>

#include "dtp/base/dtpErrors.h"

namespace rastermsg {

// The image filer and the format base class.
inline constexpr const char* kInputBitmapNotAssigned = "Input bitmap not assigned";
inline constexpr const char* kUnknownRasterFormat = "Unknown raster format \"%s\"";
inline constexpr const char* kCannotSaveFormat = "Cannot save format \"%s\"";
inline constexpr const char* kMethodNotImplemented = "Method not implemented";
inline constexpr const char* kLoadFromStreamNotImplemented = "Loading from stream is not implemented";
inline constexpr const char* kRequestedNonExistingPage = "Requested non-existing page";

// HCK.
inline constexpr const char* kStreamUnassigned = "Stream to read/write is unassigned";
inline constexpr const char* kUnableToDecompress = "Unable to decompress";
inline constexpr const char* kNoSuitableCodec = "No suitable codec found";
inline constexpr const char* kImageFileCorrupted = "Image file is corrupted";
inline constexpr const char* kUnableToCompress = "Unable to compress";

// Our own, where the formats' codecs have no text of their own.
inline constexpr const char* kImageTooLarge = "Image too large (%d x %d pixels)";
inline constexpr const char* kCannotOpenFile = "Cannot open file \"%s\"";
inline constexpr const char* kCannotCreateFile = "Cannot create file \"%s\"";
inline constexpr const char* kStreamWriteError = "Error writing to stream";
inline constexpr const char* kBmpInvalid = "Not a valid Windows bitmap";
inline constexpr const char* kBmpUnsupported = "Unsupported Windows bitmap format";
inline constexpr const char* kBmpTruncated = "Windows bitmap is truncated";
inline constexpr const char* kBmpBadPalette = "Windows bitmap has an invalid colour table";
inline constexpr const char* kBmpTooLarge = "Image too large for a Windows bitmap";
inline constexpr const char* kJpegTooManyScans = "Too many scans in progressive JPEG file";
inline constexpr const char* kPngTruncated = "Unexpected end of PNG file";
inline constexpr const char* kGifNoImage = "GIF file holds no image";
inline constexpr const char* kGifTooLarge = "Image too large for GIF";
inline constexpr const char* kGifEmpty = "Cannot write an empty image as GIF";

}  // namespace rastermsg

// Every error of the picture formats; codec errors of libjpeg, libpng and
// giflib arrive with the codec's own text.
class ERasterError : public EDtpError {
 public:
  using EDtpError::EDtpError;
};

// Formats one %s or two %d of a message.
std::string RasterMessage(const char* fmt, const std::string& arg);
std::string RasterMessage(const char* fmt, int a, int b);
