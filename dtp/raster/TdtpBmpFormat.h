#pragma once
// Windows bitmaps (".bmp", ".dib"): our own reader and writer.
//
// Reads 1, 4 and 8 bits with a colour table, 16 and 32 bits with or without
// bit-field masks, 24 bits, RLE8 and RLE4, bottom-up and top-down rows, and
// the core, info and V2 to V5 headers. Pixels that run-length data skips
// are transparent. A 32-bit BI_RGB file whose fourth
// bytes are all 0 reads as opaque (most writers leave that byte unused).
// Writes a 24-bit file for an opaque picture, else a 32-bit file with an
// explicit alpha mask, so every pixel reads back exactly.

#include <iosfwd>

#include "dtp/raster/dtpRaster.h"

class TdtpBmpFormat : public TdtpRaster {
 public:
  TdtpBmpFormat();
  static const TdtpRasterClass& RasterClass();

  void LoadFromStream(std::istream* stream, TBitmap32& bitmap, int pageIndex, int maxWidth,
                      int maxHeight) override;
  void SaveToStream(std::ostream* stream, const TBitmap32& bitmap) override;
};

// Reads one BMP file from the stream's position (left just after the pixel
// data). Throws ERasterError; on failure the bitmap keeps what it held.
void ReadBmpStream(std::istream& in, TBitmap32& bitmap);

// Writes the bitmap as a BMP file: bitsPerPixel 24 drops alpha, 32 keeps it,
// 0 chooses 24 for an opaque picture and 32 otherwise.
void WriteBmpStream(std::ostream& out, const TBitmap32& bitmap, int bitsPerPixel = 0);
