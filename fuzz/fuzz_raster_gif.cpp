// The gif reader on arbitrary bytes.
#include "dtp/raster/TdtpGifFormat.h"
#include "fuzz/fuzz_raster_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return FuzzPictureReader<TdtpGifFormat>(data, size);
}
