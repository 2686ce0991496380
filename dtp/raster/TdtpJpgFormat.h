#pragma once
// JPEG files (".jpg", ".jp", ".jpeg") through libjpeg-turbo.
//
// Reading decodes at 1/1, 1/2, 1/4 or 1/8 of the size: d doubles while the
// picture is at least twice the maximum size times d in both directions and
// d is below 5. Greyscale, RGB, CMYK and YCCK files read as opaque RGB (the
// CMYK of Adobe files is stored inverted). EXIF orientation is left as
// stored. A truncated file is an error ("Premature end of JPEG file").
// Writing drops alpha and encodes with the quality field (90).

#include "dtp/raster/dtpRaster.h"

class TdtpJpgFormat : public TdtpRaster {
 public:
  TdtpJpgFormat();
  static const TdtpRasterClass& RasterClass();

  int Quality = 90;

  void LoadFromStream(std::istream* stream, TBitmap32& bitmap, int pageIndex, int maxWidth,
                      int maxHeight) override;
  void SaveToStream(std::ostream* stream, const TBitmap32& bitmap) override;

  // The scale denominator (1, 2, 4 or 8) for a picture of width x height
  // read with the given maximum size; a maximum that is not positive means
  // no limit.
  static int ScaleDenominator(int width, int height, int maxWidth, int maxHeight);
};
