#include "dtp/raster/dtpRasterFormats_p.h"

#include "dtp/raster/THckImage.h"
#include "dtp/raster/TdtpBmpFormat.h"
#include "dtp/raster/TdtpGifFormat.h"
#include "dtp/raster/TdtpJpgFormat.h"
#include "dtp/raster/TdtpPngFormat.h"

// Registered on the registry's first use rather than by static constructors,
// which a static library would drop when nothing else refers to them.
std::vector<TBuiltInRasterFormat> BuiltInRasterFormats() {
  return {
      {&TdtpBmpFormat::RasterClass(), "Windows Bitmap", ".bmp;.dib;", rfAll},
      {&TdtpJpgFormat::RasterClass(), "JPEG images", ".jpg;.jp;.jpeg;", rfAll},
      {&THckImage::RasterClass(), "HCK Image", ".hck;", rfAll},
      {&TdtpGifFormat::RasterClass(), "Compuserve GIF", ".gif;", rfAll},
      {&TdtpPngFormat::RasterClass(), "Portable Network Graphics", ".png;", rfAll},
  };
}
