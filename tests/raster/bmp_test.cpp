// The Windows bitmap reader and writer: pixel facts, written bytes, bad input.
#include <cstring>

#include "dtp/raster/TdtpBmpFormat.h"
#include "raster/raster_test_util.h"

namespace {

// The colour table and indices of tests/data/raster/make_fixtures.py.
TColor32 FixturePalette(int i) {
  // The casts keep the low eight bits, so the products wrap. Colour 4 has red 281 - 256 = 25,
  // green 217 and blue 607 - 512 = 95.
  return Color32(static_cast<std::uint8_t>(i * 67 + 13), static_cast<std::uint8_t>(i * 29 + 101),
                 static_cast<std::uint8_t>(i * 151 + 3));
}
// With 16 colours the pixel at x = 5, y = 3 has index (15 + 15) % 16 = 14. The row number here
// counts from the top of the picture.
int FixtureIndex(int x, int y, int colours) { return (x * 3 + y * 5) % colours; }

// Overwrites two bytes with the low byte first, so 0x1234 is stored as 34 12. The string keeps its
// length as long as both bytes lie inside it.
void Put16(std::string& s, std::size_t at, std::uint32_t v) {
  const char b[2] = {static_cast<char>(v), static_cast<char>(v >> 8)};
  s.replace(at, 2, b, 2);
}
void Put32(std::string& s, std::size_t at, std::uint32_t v) {
  const char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
  s.replace(at, 4, b, 4);
}

// A BMP with an info header: w x h, bpp, compression, colour count, and the
// given colour table and pixel bytes.
std::string MakeBmp(int w, int h, int bpp, std::uint32_t compression, std::uint32_t clrUsed, const std::string& table,
                    const std::string& pixels) {
  // 54 bytes are the 14 of the file header and the 40 of the info header. Fields not set below
  // stay 0.
  std::string s(54, '\0');
  s[0] = 'B';
  s[1] = 'M';
  Put32(s, 2, static_cast<std::uint32_t>(54 + table.size() + pixels.size()));
  // Pixels start after the colour table: a table of two colours takes 8 bytes and moves them to
  // offset 62.
  Put32(s, 10, static_cast<std::uint32_t>(54 + table.size()));
  Put32(s, 14, 40);
  Put32(s, 18, static_cast<std::uint32_t>(w));
  Put32(s, 22, static_cast<std::uint32_t>(h));
  Put16(s, 26, 1);
  Put16(s, 28, static_cast<std::uint32_t>(bpp));
  Put32(s, 30, compression);
  // The size is that of the bytes given, not one computed from w and h. Callers pad rows or encode
  // runs themselves, which lets them describe a picture whose data is too short.
  Put32(s, 34, static_cast<std::uint32_t>(pixels.size()));
  Put32(s, 46, clrUsed);
  return s + table + pixels;
}

TEST(Bmp, RunLengthFixturesKeepSkippedPixelsTransparent) {
  for (const auto& [file, colours] : {std::pair{"bmp_rle8.bmp", 40}, {"bmp_rle4.bmp", 16}}) {
    SCOPED_TRACE(file);
    TdtpBmpFormat bmp;
    // Rows in the file run from the bottom up, so with 7 rows file row 2 becomes picture row 6 - 2
    // = 4. The pixels the delta skips must come out as 0, not as colour 0 of the table.
    const TBitmap32 b = Decode(bmp, Fixture(file));
    ASSERT_EQ(b.Width(), 13);
    ASSERT_EQ(b.Height(), 7);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 13; ++x) {
        // Each row starts with a run of four copies of its first colour. File
        // row 2 (picture row 4) is jumped over by a delta that lands at x = 5
        // of file row 3 (picture row 3), which then holds colour 3.
        TColor32 want = FixturePalette(FixtureIndex(x < 4 ? 0 : x, y, colours));
        if (y == 4 || (y == 3 && x < 5)) want = 0;
        if (y == 3 && x >= 5) want = FixturePalette(3);
        ASSERT_EQ(b.Pixel(x, y), want) << x << ", " << y;
      }
  }
}

TEST(Bmp, SixteenBitChannelsAreScaledToTheFullRange) {
  TdtpBmpFormat bmp;
  const TBitmap32 b = Decode(bmp, Fixture("bmp16_565.bmp"));
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) {
      const int r = (x * 19 + 7) & 255, g = (y * 37 + 11) & 255, bl = ((x + y) * 23 + 5) & 255;
      // Adding max / 2 rounds to the nearest value. For x = 12 red is 235, stored in 5 bits as 29,
      // and read back as (29 * 255 + 15) / 31 = 239; a plain shift would give 232.
      const auto scale = [](int v, int max) { return static_cast<std::uint8_t>((v * 255 + max / 2) / max); };
      ASSERT_EQ(b.Pixel(x, y), Color32(scale(r >> 3, 31), scale(g >> 2, 63), scale(bl >> 3, 31))) << x << ", " << y;
    }
}

TEST(Bmp, ThirtyTwoBitAlphaRules) {
  // BI_RGB whose fourth bytes are all 0 (most writers): opaque.
  TdtpBmpFormat bmp;
  const TBitmap32 plain = Decode(bmp, Fixture("bmp32_rgb.bmp"));
  for (std::size_t i = 0; i < plain.PixelCount(); ++i) ASSERT_EQ(plain.Bits()[i] >> 24, 255u);
  // BI_RGB with some fourth bytes set: they are alpha.
  std::string px;
  // The words are appended as they lie in memory, which is the file's byte order on a
  // little-endian machine. Two pixels of 4 bytes fill the row without padding.
  for (const std::uint32_t v : {0x80102030u, 0x00405060u}) px.append(reinterpret_cast<const char*>(&v), 4);
  const TBitmap32 two = Decode(bmp, MakeBmp(2, 1, 32, 0, 0, "", px));
  EXPECT_EQ(two.Pixel(0, 0), 0x80102030u);
  EXPECT_EQ(two.Pixel(1, 0), 0x00405060u);
  // An explicit alpha mask is trusted even when every alpha is 0.
  TBitmap32 clear(3, 2);
  // The colour has to survive under alpha 0. Since the pixels are not opaque, the writer chooses
  // the form with masks, and that keeps the reader from applying the rule for fourth bytes that
  // are all 0.
  clear.Clear(0x00ABCDEFu);
  EXPECT_TRUE(SamePixels(Decode(bmp, Encode(bmp, clear)), clear));
}

TEST(Bmp, WriterBytes) {
  TdtpBmpFormat bmp;
  TBitmap32 b(1, 2);
  b.SetPixel(0, 0, 0xFF112233u);
  b.SetPixel(0, 1, 0xFF445566u);
  // Opaque: 24 bits, info header, bottom-up rows padded to 4 bytes.
  const std::string opaque = Encode(bmp, b);
  // Each row is one pixel of 3 bytes padded to 4, and there are two rows, hence 8 bytes after the
  // 54 of the headers.
  ASSERT_EQ(opaque.size(), 54u + 8u);
  EXPECT_EQ(opaque.substr(0, 2), "BM");
  EXPECT_EQ(static_cast<std::uint8_t>(opaque[14]), 40);
  EXPECT_EQ(static_cast<std::uint8_t>(opaque[28]), 24);
  // The lower pixel, 445566, comes first, and its bytes run blue, green, red. The length is given
  // explicitly because the text contains zero bytes.
  EXPECT_EQ(opaque.substr(54), std::string("\x66\x55\x44\0\x33\x22\x11\0", 8));
  // With alpha: 32 bits, V4 header with the masks, the words as they are.
  b.SetPixel(0, 0, 0x7F112233u);
  const std::string alpha = Encode(bmp, b);
  ASSERT_EQ(alpha.size(), 14u + 108u + 8u);
  EXPECT_EQ(static_cast<std::uint8_t>(alpha[14]), 108);
  EXPECT_EQ(static_cast<std::uint8_t>(alpha[28]), 32);
  EXPECT_EQ(static_cast<std::uint8_t>(alpha[30]), 3);  // BI_BITFIELDS
  // The masks for red, green, blue and alpha follow each other from offset 54, low byte first:
  // 0x00FF0000 is stored as 00 00 FF 00.
  EXPECT_EQ(alpha.substr(54, 16), std::string("\0\0\xFF\0\0\xFF\0\0\xFF\0\0\0\0\0\0\xFF", 16));
  // The pixels start at 14 + 108 = 122. The rows are again bottom-up, and four bytes to a pixel
  // leave nothing to pad here.
  EXPECT_EQ(alpha.substr(122), std::string("\x66\x55\x44\xFF\x33\x22\x11\x7F", 8));
  // Other programs read both.
  EXPECT_TRUE(SamePixels(QtDecode(alpha), b));
  // Forced to 24 bits, alpha is dropped.
  std::ostringstream out;
  WriteBmpStream(out, b, 24);
  EXPECT_EQ(Decode(bmp, out.str()).Pixel(0, 0), 0xFF112233u);
}

TEST(Bmp, AnEmptyPictureEmptiesTheBitmapItIsReadInto) {
  TdtpBmpFormat writer;
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"written from an empty bitmap", Encode(writer, TBitmap32())},
      {"0 x 0, 24 bits", MakeBmp(0, 0, 24, 0, 0, "", "")},
      {"0 x 3, 24 bits", MakeBmp(0, 3, 24, 0, 0, "", "")},
      {"3 x 0, 32 bits", MakeBmp(3, 0, 32, 0, 0, "", "")},
      {"0 x 0, 8 bits with a colour table", MakeBmp(0, 0, 8, 0, 2, std::string(8, '\x40'), "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TBitmap32 b(2, 2);
    // The bitmap starts with pixels in it, so a reader that returned early without touching it
    // would be caught.
    b.Clear(0xFF123456u);
    std::istringstream in(c.bytes, std::ios::binary);
    TdtpBmpFormat bmp;
    EXPECT_EQ(RasterErrorOf([&] { bmp.LoadFromStream(&in, b, 0, 4000, 4000); }), "no error");
    EXPECT_TRUE(b.Empty());
    // Both sides have to become 0, even where the file says 0 x 3 or 3 x 0.
    EXPECT_EQ(b.Width(), 0);
    EXPECT_EQ(b.Height(), 0);
    EXPECT_EQ(b.PixelCount(), 0u);
  }
}

TEST(Bmp, BadInputGivesAnErrorAndAValidBitmap) {
  const std::string good = Fixture("bmp8.bmp");
  const std::string rle = Fixture("bmp_rle8.bmp");
  // Takes the file by value, so each case damages its own copy. Two bytes suit the 16-bit fields
  // and four the rest.
  auto patched = [](std::string s, std::size_t at, std::uint32_t v, int bytes = 4) {
    if (bytes == 2)
      Put16(s, at, v);
    else
      Put32(s, at, v);
    return s;
  };
  const std::string pal2(8, '\x40');
  // The patched offsets are those MakeBmp fills: 14 header size, 18 width, 22 height, 28 bits per
  // pixel, 30 compression, 46 colour count. 100000 x 100000 is refused for its size, with the sign
  // of a top-down height dropped in the message, while 8000 x 8000 gets as far as the missing
  // pixels. The absolute run announces nine indices and supplies two; the delta has one of its two
  // offset bytes.
  const struct {
    const char* what;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"empty", "", "Windows bitmap is truncated"},
      {"not BM", "XY" + good.substr(2), "Not a valid Windows bitmap"},
      {"cut in the file header", good.substr(0, 10), "Windows bitmap is truncated"},
      {"cut in the info header", good.substr(0, 30), "Windows bitmap is truncated"},
      {"cut in the colour table", good.substr(0, 60), "Windows bitmap is truncated"},
      {"cut in the pixels", good.substr(0, good.size() - 1), "Windows bitmap is truncated"},
      {"header size 13", patched(good, 14, 13), "Not a valid Windows bitmap"},
      {"header size 1 GiB", patched(good, 14, 1u << 30), "Not a valid Windows bitmap"},
      {"3 bits per pixel", patched(good, 28, 3, 2), "Unsupported Windows bitmap format"},
      {"embedded JPEG", patched(good, 30, 4), "Unsupported Windows bitmap format"},
      {"compression 99", patched(good, 30, 99), "Unsupported Windows bitmap format"},
      {"RLE8 at 24 bits", MakeBmp(1, 1, 24, 1, 0, "", "\1\1\1\0"), "Not a valid Windows bitmap"},
      {"negative width", patched(good, 18, static_cast<std::uint32_t>(-13)), "Not a valid Windows bitmap"},
      {"height INT_MIN", patched(good, 22, 0x80000000u), "Not a valid Windows bitmap"},
      {"100000 x 100000", patched(patched(good, 18, 100000), 22, 100000), "Image too large (100000 x 100000 pixels)"},
      {"top-down 100000 x 100000", patched(patched(good, 18, 100000), 22, static_cast<std::uint32_t>(-100000)),
       "Image too large (100000 x 100000 pixels)"},
      {"8000 x 8000 without the data", patched(patched(good, 18, 8000), 22, 8000), "Windows bitmap is truncated"},
      {"1000 colours", patched(good, 46, 1000), "Windows bitmap has an invalid colour table"},
      {"4 billion colours", patched(good, 46, 0xFFFFFFFFu), "Windows bitmap has an invalid colour table"},
      {"RLE cut short", rle.substr(0, rle.size() - 20), "Windows bitmap is truncated"},
      {"RLE absolute run past the end", MakeBmp(4, 1, 8, 1, 2, pal2, std::string("\0\x09\1\2", 4)),
       "Windows bitmap is truncated"},
      {"RLE delta past the end", MakeBmp(4, 1, 8, 1, 2, pal2, std::string("\0\x02\1", 3)), "Windows bitmap is truncated"},
      {"bit fields cut", MakeBmp(1, 1, 16, 3, 0, "", "").substr(0, 58), "Windows bitmap is truncated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TBitmap32 b(3, 3);
    b.Clear(0xFF123456u);
    std::istringstream in(c.bytes, std::ios::binary);
    TdtpBmpFormat bmp;
    EXPECT_EQ(RasterErrorOf([&] { bmp.LoadFromStream(&in, b, 0, 4000, 4000); }), c.message);
    // Valid afterwards: as it was, or sized with its pixels there.
    EXPECT_EQ(b.PixelCount(), static_cast<std::size_t>(b.Width()) * static_cast<std::size_t>(b.Height()));
  }
}

TEST(Bmp, RleRunsPastTheRowAndDeltasFarAwayAreClipped) {
  // Table entries are stored blue, green, red and a spare byte, so 40 50 60 00 is read as
  // 0xFF605040, the colour of index 1.
  const std::string pal2 = std::string("\x10\x20\x30\0\x40\x50\x60\0", 8);
  // A run of 200 on a 4-pixel row, then a delta far beyond the picture.
  const std::string data = std::string("\xC8\x01\0\x02\xFF\x00\0\x02\xFF\x00\0\0\0\x01", 14);
  TdtpBmpFormat bmp;
  // C8 01 asks for 200 pixels of index 1, of which four fit the bottom row, picture row 1. Two
  // deltas of 255 to the right follow, then 00 00 ends the row and 00 01 the picture. Nothing
  // draws in picture row 0, so it stays 0.
  const TBitmap32 b = Decode(bmp, MakeBmp(4, 2, 8, 1, 2, pal2, data));
  EXPECT_EQ(b.Pixel(0, 1), 0xFF605040u);
  EXPECT_EQ(b.Pixel(3, 1), 0xFF605040u);
  EXPECT_EQ(b.Pixel(0, 0), 0u);
}

}  // namespace
