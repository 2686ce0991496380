#pragma once
// Reads arbitrary bytes as a picture file of one format: full size and
// reduced, first and second page. Only ERasterError may come out, and the
// bitmap stays valid.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "dtp/raster/dtpRasterErrors.h"

template <class Format>
int FuzzPictureReader(const std::uint8_t* data, std::size_t size) {
  // Keep single inputs small: the 1 GiB default is for real pictures.
  static const bool limited = (SetRasterMemoryLimit(std::int64_t{64} << 20), true);
  (void)limited;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const struct {
    int page, maxW, maxH;
  } reads[] = {{0, 4000, 4000}, {0, 16, 16}, {1, 4000, 4000}};
  for (const auto& r : reads) {
    std::istringstream in(bytes, std::ios::binary);
    TBitmap32 bitmap;
    Format format;
    try {
      format.LoadFromStream(&in, bitmap, r.page, r.maxW, r.maxH);
    } catch (const ERasterError&) {
    }
    if (bitmap.PixelCount() != static_cast<std::size_t>(bitmap.Width()) * static_cast<std::size_t>(bitmap.Height()))
      __builtin_trap();
  }
  return 0;
}
