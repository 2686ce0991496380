// Decompresses arbitrary bytes as a compressed block and as a framed block,
// and checks that compressing the bytes round-trips.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dtp/storage/sdBlockCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> out;
  const std::int64_t n = DecompressBlock(data, size, out);
  // A negative result counts as rejected input; otherwise it must equal the number of bytes
  // delivered.
  if (n >= 0 && static_cast<std::size_t>(n) != out.size()) __builtin_trap();
  (void)DecompressFramed(data, size, out);

  std::vector<std::uint8_t> src(data, data + size);
  std::vector<std::uint8_t> block;
  // Compression must succeed for every input, the empty one included.
  if (CompressBlock(src.data(), static_cast<std::int64_t>(src.size()), block) < 0) __builtin_trap();
  std::vector<std::uint8_t> back;
  if (DecompressBlock(block.data(), block.size(), back, static_cast<std::int64_t>(size)) !=
          static_cast<std::int64_t>(size) ||
      (size && std::memcmp(back.data(), data, size) != 0))
    __builtin_trap();
  if (size) {
    std::vector<std::uint8_t> planes(data, data + size);
    // Takes k from the first byte, in the range 1 to 8: a byte of 10 gives 1 + 10 % 8 = 3. The
    // size need not be a multiple of k, and joining must still restore the bytes.
    const int k = 1 + data[0] % 8;
    SplitPlanes(planes.data(), planes.size(), k);
    JoinPlanes(planes.data(), planes.size(), k);
    if (std::memcmp(planes.data(), data, size) != 0) __builtin_trap();
  }
  return 0;
}
