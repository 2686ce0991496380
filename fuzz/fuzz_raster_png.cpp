// The png reader on arbitrary bytes.
#include "dtp/raster/TdtpPngFormat.h"
#include "fuzz/fuzz_raster_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return FuzzPictureReader<TdtpPngFormat>(data, size);
}
