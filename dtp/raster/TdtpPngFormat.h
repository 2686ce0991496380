#pragma once
// PNG files (".png") through libpng.
//
// Reading accepts every colour type and bit depth, palettes, tRNS, 16-bit
// samples (scaled to 8 bits) and interlacing. Pixels keep the file's own
// colours together with its alpha: half-transparent pixels are not blended
// with white, so they show no light fringes when drawn onto a page. A
// picture without alpha reads as opaque. Writing stores 8-bit RGBA with
// zlib compression level 9.

#include "dtp/raster/dtpRaster.h"

class TdtpPngFormat : public TdtpRaster {
 public:
  TdtpPngFormat();
  static const TdtpRasterClass& RasterClass();

  int CompressionLevel = 9;

  void LoadFromStream(std::istream* stream, TBitmap32& bitmap, int pageIndex, int maxWidth,
                      int maxHeight) override;
  void SaveToStream(std::ostream* stream, const TBitmap32& bitmap) override;
};
