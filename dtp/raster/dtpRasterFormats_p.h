#pragma once
// The formats registered before the registry's first use (internal).

#include <cstdint>
#include <vector>

#include "dtp/raster/dtpRaster.h"

struct TBuiltInRasterFormat {
  const TdtpRasterClass* RasterClass;
  const char* Description;
  const char* Extensions;
  std::uint16_t Flags;
};

// In registration order: BMP, JPEG, HCK, GIF, PNG.
std::vector<TBuiltInRasterFormat> BuiltInRasterFormats();
