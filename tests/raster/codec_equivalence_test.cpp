// The BMP writer and the JPEG reader against their former ways, over many
// random pictures: the BMP writer packed pixels byte by byte, and the JPEG
// reader decoded into a bitmap it had cleared first.
#include <algorithm>
#include <cstring>
#include <random>

#include "dtp/raster/TdtpBmpFormat.h"
#include "dtp/raster/TdtpJpgFormat.h"
#include "raster/raster_test_util.h"

namespace {

// The writer as it was: every byte on its own.
std::string RefBmp(const TBitmap32& bitmap, int bitsPerPixel) {
  const int w = bitmap.Width(), h = bitmap.Height();
  const TColor32* bits = bitmap.Bits();
  if (bitsPerPixel == 0)
    bitsPerPixel = std::all_of(bits, bits + bitmap.PixelCount(), [](TColor32 c) { return (c >> 24) == 255; }) ? 24 : 32;
  const bool alpha = bitsPerPixel == 32;
  const std::uint32_t headerSize = alpha ? 108 : 40;
  const std::uint32_t stride = ((static_cast<std::uint32_t>(w) * static_cast<unsigned>(bitsPerPixel) + 31) / 32) * 4;
  const std::uint32_t imageSize = stride * static_cast<std::uint32_t>(h);
  const std::uint32_t offBits = 14 + headerSize;
  std::string s(offBits, '\0');
  auto put = [&](std::size_t at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
  };
  s[0] = 'B';
  s[1] = 'M';
  put(2, offBits + imageSize, 4);
  put(10, offBits, 4);
  put(14, headerSize, 4);
  put(18, static_cast<std::uint32_t>(w), 4);
  put(22, static_cast<std::uint32_t>(h), 4);
  put(26, 1, 2);
  put(28, static_cast<std::uint32_t>(bitsPerPixel), 2);
  put(30, alpha ? 3 : 0, 4);
  put(34, imageSize, 4);
  if (alpha) {
    put(54, 0x00FF0000u, 4);
    put(58, 0x0000FF00u, 4);
    put(62, 0x000000FFu, 4);
    put(66, 0xFF000000u, 4);
    put(70, 0x73524742u, 4);
  }
  for (int y = h - 1; y >= 0; --y) {
    std::string row(stride, '\0');
    for (int x = 0; x < w; ++x) {
      const TColor32 c = bitmap.Pixel(x, y);
      if (alpha) {
        for (int k = 0; k < 4; ++k) row[static_cast<std::size_t>(4 * x + k)] = static_cast<char>(c >> (8 * k));
      } else {
        for (int k = 0; k < 3; ++k) row[static_cast<std::size_t>(3 * x + k)] = static_cast<char>(c >> (8 * k));
      }
    }
    s += row;
  }
  return s;
}

TEST(CodecEquivalence, BmpFilesAsBefore) {
  std::mt19937 rng(11);
  for (int n = 0; n < 2000; ++n) {
    const int w = 1 + static_cast<int>(rng() % 70), h = 1 + static_cast<int>(rng() % 20);
    TBitmap32 b(w, h);
    // Opaque, or with one pixel of another alpha somewhere, or random alpha.
    const int kind = n % 3;
    for (std::size_t i = 0; i < b.PixelCount(); ++i)
      b.Bits()[i] = kind == 2 ? static_cast<TColor32>(rng()) : (0xFF000000u | (rng() & 0xFFFFFFu));
    if (kind == 1) b.Bits()[rng() % b.PixelCount()] &= 0xFEFFFFFFu;
    const int bpp = n % 5 == 0 ? 24 : n % 5 == 1 ? 32 : 0;
    SCOPED_TRACE(::testing::Message() << n << ": " << w << " x " << h << ", " << bpp << " bits");
    std::ostringstream out(std::ios::binary);
    WriteBmpStream(out, b, bpp);
    ASSERT_TRUE(out.str() == RefBmp(b, bpp));
  }
  // Rows of 1 MiB and more: batches of one row.
  TBitmap32 wide = TestPicture(300000, 3, false);
  std::ostringstream out(std::ios::binary);
  WriteBmpStream(out, wide, 0);
  EXPECT_TRUE(out.str() == RefBmp(wide, 0));
}

// Decodes into a fresh bitmap (cleared memory, as the reader used to start
// from) and into one of the right size full of other pixels (memory the
// reader now writes over without clearing): the pixels and any error must
// be the same.
TEST(CodecEquivalence, JpegPixelsWhateverTheBitmapHeld) {
  std::mt19937 rng(3);
  for (int n = 0; n < 600; ++n) {
    const int w = 1 + static_cast<int>(rng() % 90), h = 1 + static_cast<int>(rng() % 90);
    TdtpJpgFormat writer;
    writer.Quality = 30 + static_cast<int>(rng() % 70);
    std::string bytes = Encode(writer, TestPicture(w, h, false, static_cast<std::uint32_t>(n)));
    // Some are damaged: cut short, or a few bytes changed after the header.
    if (n % 3 == 1) bytes.resize(bytes.size() * (20 + rng() % 75) / 100);
    if (n % 3 == 2)
      for (int k = 0; k < 3; ++k) bytes[bytes.size() / 3 + rng() % (bytes.size() * 2 / 3)] = static_cast<char>(rng());
    const int maxSide = n % 4 == 0 ? 1 + static_cast<int>(rng() % 40) : 4000;
    SCOPED_TRACE(::testing::Message() << n << ": " << w << " x " << h << ", at most " << maxSide);

    TBitmap32 fresh;
    std::string freshError = RasterErrorOf([&] {
      std::istringstream in(bytes, std::ios::binary);
      TdtpJpgFormat reader;
      reader.LoadFromStream(&in, fresh, 0, maxSide, maxSide);
    });
    if (fresh.Empty()) continue;  // failed before the size was known
    TBitmap32 reused(fresh.Width(), fresh.Height(), 0x5A3C96E1u);
    reused.SetClipRect({1, 1, 2, 2});
    std::string reusedError = RasterErrorOf([&] {
      std::istringstream in(bytes, std::ios::binary);
      TdtpJpgFormat reader;
      reader.LoadFromStream(&in, reused, 0, maxSide, maxSide);
    });
    ASSERT_EQ(reusedError, freshError);
    ASSERT_TRUE(SamePixels(reused, fresh));
    ASSERT_EQ(reused.ClipRect(), fresh.ClipRect());
  }
}

}  // namespace
