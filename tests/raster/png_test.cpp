// PNG: colours with alpha, 16-bit scaling, the written stream, bad input.
#include <zlib.h>

#include "dtp/raster/TdtpPngFormat.h"
#include "raster/raster_test_util.h"

namespace {

// Half-transparent pixels keep their own colour: blending them with white
// first would leave light fringes wherever the picture lands on a page.
TEST(Png, KeepsTheColoursOfTransparentPixels) {
  TdtpPngFormat png;
  const TBitmap32 b = Decode(png, Fixture("png_half_alpha.png"));
  // Pixels read as alpha, red, green, blue: alpha 0x80 over 200, 100, 50. The second pixel has
  // alpha 0 and must still keep its colour.
  EXPECT_EQ(b.Pixel(0, 0), 0x80C86432u);
  EXPECT_EQ(b.Pixel(1, 0), 0x000A141Eu);
}

TEST(Png, SixteenBitSamplesAreScaledWithRounding) {
  TdtpPngFormat png;
  const TBitmap32 b = Decode(png, Fixture("png_rgba16.png"));
  // Rounds to the nearest of 256 levels. 60000 gives 233, while simply taking the high byte would
  // give 234.
  const auto scale = [](int v) { return static_cast<std::uint8_t>((v * 255 + 32767) / 65535); };
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) {
      // A byte times 257 repeats it in both halves of the sample, so the colours scale back
      // exactly; only the alpha values exercise the rounding.
      const int r = (x * 19 + 7) & 255, g = (y * 37 + 11) & 255, bl = ((x + y) * 23 + 5) & 255;
      ASSERT_EQ(b.Pixel(x, y), Color32(scale(r * 257), scale(g * 257), scale(bl * 257), scale((x * 5000 + y) & 65535)))
          << x << ", " << y;
    }
}

TEST(Png, PaletteAlphaAppliesOnlyToTheEntriesItCovers) {
  TdtpPngFormat png;
  const TBitmap32 b = Decode(png, Fixture("png_pal4.png"));
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) {
      // The palette index of the pixel. Entries below 8 have their own alpha, such as 5 * 53 & 255
      // = 9 for index 5; the others must be opaque.
      const int i = (x * 3 + y * 5) % 16;
      ASSERT_EQ(b.Pixel(x, y) >> 24, i < 8 ? static_cast<TColor32>((i * 53) & 255) : 255u) << x << ", " << y;
    }
}

TEST(Png, WritesRgbaAtLevelNine) {
  TBitmap32 b(5, 3);
  b.Clear(0x80336699u);
  TdtpPngFormat png;
  const std::string bytes = Encode(png, b);
  // 8 bytes of signature, 25 of IHDR chunk and 8 of the next chunk's length and type make 41, so
  // the fixed offsets below exist.
  ASSERT_GT(bytes.size(), 41u);
  EXPECT_EQ(bytes.substr(12, 4), "IHDR");
  EXPECT_EQ(bytes[24], 8);  // bit depth
  EXPECT_EQ(bytes[25], 6);  // RGBA
  const auto idat = bytes.find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  // The image data starts with the two-byte zlib header: the low half of the first byte is the
  // method, the top two bits of the second the level.
  EXPECT_EQ(bytes[idat + 4] & 0x0F, 8);                          // deflate
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[idat + 5]) >> 6, 3);  // zlib's "best compression" level
  const TBitmap32 back = Decode(png, bytes);
  EXPECT_TRUE(SamePixels(back, b));  // alpha 128 everywhere reads back as 128
  EXPECT_TRUE(SamePixels(QtDecode(bytes), b));
}

TEST(Png, BadInputGivesAnErrorAndAValidBitmap) {
  const std::string good = Fixture("png_rgb8.png");
  auto patched = [](std::string s, std::size_t at, std::string bytes) { return s.replace(at, bytes.size(), bytes); };
  // IHDR with a new size and a matching CRC.
  auto sized = [&](std::uint32_t w, std::uint32_t h) {
    // Width and height are big-endian at offsets 16 and 20.
    std::string s = good;
    for (int i = 0; i < 4; ++i) {
      s[16 + static_cast<std::size_t>(i)] = static_cast<char>(w >> (24 - 8 * i));
      s[20 + static_cast<std::size_t>(i)] = static_cast<char>(h >> (24 - 8 * i));
    }
    // The CRC covers the chunk type and its 13 data bytes, 17 from offset 12. Without a matching
    // one the size cases would end in a CRC error instead.
    const std::uint32_t crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(s.data() + 12), 17));
    for (int i = 0; i < 4; ++i) s[29 + static_cast<std::size_t>(i)] = static_cast<char>(crc >> (24 - 8 * i));
    return s;
  };
  // The closing IEND chunk is 12 bytes, so cutting exactly those leaves all image data in place
  // and must still fail. The damage at IDAT + 8 lies behind the zlib header, in the compressed
  // data.
  const struct {
    const char* what;
    std::string bytes;
    std::string message;  // empty: any codec message
  } cases[] = {
      {"empty", "", "Unexpected end of PNG file"},
      {"not a PNG", "GIF89a" + good.substr(6), "Not a PNG file"},
      {"cut in the header", good.substr(0, 20), "Unexpected end of PNG file"},
      {"cut in the data", good.substr(0, good.size() - 30), "Unexpected end of PNG file"},
      {"no end chunk", good.substr(0, good.size() - 12), "Unexpected end of PNG file"},
      {"IHDR CRC", patched(good, 29, "\1\2\3\4"), "IHDR: CRC error"},
      {"100000 x 100000", sized(100000, 100000), "Image too large (100000 x 100000 pixels)"},
      {"width 0", sized(0, 7), "Invalid IHDR data"},
      {"width beyond the PNG limit", sized(0x80000000u, 1), ""},
      {"damaged image data", patched(good, good.find("IDAT") + 8, "\xFF\xFF\xFF\xFF\xFF\xFF"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectReadError(ReadError<TdtpPngFormat>(c.bytes), c.message);
  }
}

TEST(Png, EmptyBitmapIsTheCodecsError) {
  TdtpPngFormat png;
  // The zero size is refused in writing with the same text as a width of 0 in reading.
  EXPECT_EQ(RasterErrorOf([&] { Encode(png, TBitmap32()); }), "Invalid IHDR data");
}

}  // namespace
