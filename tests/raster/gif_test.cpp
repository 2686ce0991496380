// GIF: the first image, the transparency rule, the writer's palette and
// transparent index, bad input.
#include "dtp/raster/TdtpGifFormat.h"
#include "dtp/raster/TdtpImageFiler.h"
#include "raster/raster_test_util.h"

namespace {

// The same formulas as in bmp_test.cpp, wrapping at 256: colour 3 has red 214, green 188 and blue
// 456 - 256 = 200. A change to the fixtures' colours has to be made in both places.
TColor32 FixturePalette(int i) {
  return Color32(static_cast<std::uint8_t>(i * 67 + 13), static_cast<std::uint8_t>(i * 29 + 101),
                 static_cast<std::uint8_t>(i * 151 + 3));
}
int FixtureIndex(int x, int y, int colours) { return (x * 3 + y * 5) % colours; }

// Alpha 0 with white underneath. The comparisons are exact, so a transparent pixel read as plain 0
// would fail.
constexpr TColor32 kClearWhite = 0x00FFFFFFu;

TEST(Gif, FixturesGiveTheirPixels) {
  // The last field is the palette index that must be read as transparent. Indices are never
  // negative, so -1 matches none.
  const struct {
    const char* file;
    int height;
    int transparent;
  } cases[] = {{"gif_basic.gif", 7, -1}, {"gif_transparent.gif", 7, 3}, {"gif_interlaced.gif", 11, -1},
               {"gif_animated.gif", 7, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TdtpGifFormat gif;
    const TBitmap32 b = Decode(gif, Fixture(c.file));
    ASSERT_EQ(b.Width(), 13);
    ASSERT_EQ(b.Height(), c.height);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < 13; ++x) {
        const int i = FixtureIndex(x, y, 16);
        ASSERT_EQ(b.Pixel(x, y), i == c.transparent ? kClearWhite : FixturePalette(i)) << x << ", " << y;
      }
    EXPECT_EQ(b.OuterColor, clWhite32);
    // Qt agrees on every pixel the image covers.
    const TBitmap32 qt = QtDecode(Fixture(c.file));
    for (std::size_t k = 0; k < b.PixelCount(); ++k) {
      if (b.Bits()[k] >> 24) {
        ASSERT_EQ(b.Bits()[k], qt.Bits()[k]) << k;
      }
    }
  }
}

TEST(Gif, ImageSmallerThanTheScreenWithItsOwnColours) {
  TdtpGifFormat gif;
  const TBitmap32 b = Decode(gif, Fixture("gif_local_offset.gif"));
  ASSERT_EQ(b.Width(), 16);
  ASSERT_EQ(b.Height(), 12);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) {
      TColor32 want = kClearWhite;
      // The image covers 9 x 5 pixels at (3, 2) of the 16 x 12 screen, and the bitmap takes the
      // size of the screen. Indices count from the image's own corner: at (3, 3) the index is (0 *
      // 3 + 1 * 5) % 8 = 5, the transparent one, so the white stays.
      if (x >= 3 && x < 12 && y >= 2 && y < 7) {
        const int i = FixtureIndex(x - 3, y - 2, 8);
        if (i != 5) want = FixturePalette(i);
      }
      ASSERT_EQ(b.Pixel(x, y), want) << x << ", " << y;
    }
}

TEST(Gif, ReadingStopsAfterTheTrailer) {
  const std::string file = Fixture("gif_animated.gif");
  // Four extra bytes follow the file. The count must end at the trailer, which lies beyond the
  // later frames even though just the first is returned.
  std::istringstream in(file + "more", std::ios::binary);
  TdtpImageFiler filer;
  filer.SetFormat(".gif");
  filer.SetInputStream(&in);
  TBitmap32 b;
  filer.LoadBitmap(&b);
  EXPECT_EQ(filer.ByteCount(), static_cast<std::int64_t>(file.size()));
}

// The graphic control extension's bytes: 21 F9 04 flags delay(2) index 00.
std::size_t FindGce(const std::string& bytes) { return bytes.find("\x21\xF9\x04"); }

TEST(Gif, OpaquePictureHasNoTransparencyExtension) {
  TdtpGifFormat gif;
  const std::string bytes = Encode(gif, PalettePicture(11, 13, 17));
  EXPECT_EQ(bytes.substr(0, 6), "GIF89a");
  EXPECT_EQ(FindGce(bytes), std::string::npos);
}

TEST(Gif, OnePixelBelowTheThresholdGetsTheFirstUnusedIndex) {
  TBitmap32 b = PalettePicture(11, 13, 17);
  // Alpha 31 is one below 32, the threshold the palette tests below pass to BuildGifPalette.
  b.SetPixel(4, 5, SetAlpha(b.Pixel(4, 5), 31));
  TdtpGifFormat gif;
  const std::string bytes = Encode(gif, b);
  const auto gce = FindGce(bytes);
  ASSERT_NE(gce, std::string::npos);
  EXPECT_EQ(bytes[gce + 3] & 1, 1);  // transparent flag
  const int index = static_cast<std::uint8_t>(bytes[gce + 6]);
  EXPECT_EQ(index, 17);  // colours 0..16 are used
  // Its palette entry is the transparent colour (black).
  const std::size_t entry = 13 + 3 * static_cast<std::size_t>(index);
  EXPECT_EQ(bytes.substr(entry, 3), std::string("\0\0\0", 3));
  const TBitmap32 back = Decode(gif, bytes);
  EXPECT_EQ(back.Pixel(4, 5), kClearWhite);
  // The neighbour must come back unchanged: 17 colours and one transparent index fit the palette,
  // so nothing is quantised.
  EXPECT_EQ(back.Pixel(5, 5), b.Pixel(5, 5));
}

TEST(Gif, ManyColoursAreQuantisedAndDithered) {
  // A smooth gradient of far more than 256 colours.
  TBitmap32 b(301, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 301; ++x)
      b.SetPixel(x, y, Color32(static_cast<std::uint8_t>(32 + x * 192 / 300), static_cast<std::uint8_t>(32 + y * 3),
                               static_cast<std::uint8_t>(224 - x * 192 / 300)));
  // Red takes 193 values and green 64, with blue tied to red, which makes 193 * 64 = 12352 colours
  // and forces the dithered path.
  const TGifPaletteResult pal = BuildGifPalette(b, 32);
  EXPECT_TRUE(pal.Dithered);
  EXPECT_LE(pal.Palette.size(), 256u);
  TdtpGifFormat gif;
  const TBitmap32 back = Decode(gif, Encode(gif, b));
  // Dithering keeps the average colour of 8 x 8 blocks close; the blocks at
  // the edges hold extremes that a median-cut palette (made of averages)
  // does not reach. Mapping to the nearest colour alone misses by up to half
  // the palette's spacing.
  int worst = 0;
  // Starting at 8 and stopping early leaves out the blocks at the borders. The shifts 0, 8 and 16
  // then pick blue, green and red in turn.
  for (int by = 8; by + 16 <= 64; by += 8)
    for (int bx = 8; bx + 24 <= 301; bx += 8)
      for (int s = 0; s < 24; s += 8) {
        int a = 0, c = 0;
        for (int y = by; y < by + 8; ++y)
          for (int x = bx; x < bx + 8; ++x) {
            a += static_cast<int>((b.Pixel(x, y) >> s) & 255);
            c += static_cast<int>((back.Pixel(x, y) >> s) & 255);
          }
        // The sums run over 64 pixels, so the division gives the difference of the block averages.
        // It truncates: a difference of 383 counts as 5 and passes, 384 counts as 6 and fails.
        worst = std::max(worst, std::abs(a - c) / 64);
      }
  EXPECT_LE(worst, 5);
  for (std::size_t i = 0; i < back.PixelCount(); ++i) ASSERT_EQ(back.Bits()[i] >> 24, 255u);
}

TEST(Gif, TransparentPixelsLeaveRoomInTheExactPalette) {
  // 256 colours and a transparent pixel: 255 colours fit exactly, so the
  // picture is quantised, and the transparent index is still free.
  TBitmap32 b = PalettePicture(64, 64, 256);
  b.SetPixel(0, 0, 0);
  const TGifPaletteResult pal = BuildGifPalette(b, 32);
  EXPECT_TRUE(pal.Dithered);
  EXPECT_LE(pal.Palette.size(), 255u);
  // -1 marks a pixel that has no colour in the palette. The writer gives it the index left free by
  // keeping to 255 colours.
  EXPECT_EQ(pal.Index[0], -1);
  TdtpGifFormat gif;
  const TBitmap32 back = Decode(gif, Encode(gif, b));
  EXPECT_EQ(back.Pixel(0, 0), kClearWhite);
  // Starts at 1 because pixel 0 is the transparent one; dithering must not make others
  // transparent.
  for (std::size_t i = 1; i < back.PixelCount(); ++i) ASSERT_EQ(back.Bits()[i] >> 24, 255u) << i;
}

TEST(Gif, BadInputGivesAnErrorAndAValidBitmap) {
  const std::string good = Fixture("gif_basic.gif");
  std::string huge = good;
  // Bytes 6 to 9 hold the screen's width and height as two 16-bit numbers, so FF FF in each means
  // 65535.
  huge[6] = huge[7] = huge[8] = huge[9] = '\xFF';
  // The case with just a trailer keeps the 13 header bytes and the 48 of a table of 16 colours,
  // then ends the file before an image appears.
  const struct {
    const char* what;
    std::string bytes;
    std::string message;  // empty: any codec message
  } cases[] = {
      {"empty", "", "Failed to read from given file"},
      {"not a GIF", "PNG...." + good.substr(7), "Data is not in GIF format"},
      {"cut in the screen descriptor", good.substr(0, 9), ""},
      {"cut in the image data", good.substr(0, good.size() - 20), ""},
      {"trailer only", good.substr(0, 13 + 48) + ";", "GIF file holds no image"},
      {"65535 x 65535 screen", huge, "Image too large (65535 x 65535 pixels)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectReadError(ReadError<TdtpGifFormat>(c.bytes), c.message);
  }
  TdtpGifFormat gif;
  // GIF stores each side in 16 bits, so 65536 is the first width that does not fit. An empty
  // bitmap is refused too, whereas the BMP writer accepts one.
  EXPECT_EQ(RasterErrorOf([&] { Encode(gif, TBitmap32(65536, 1)); }), "Image too large for GIF");
  EXPECT_EQ(RasterErrorOf([&] { Encode(gif, TBitmap32()); }), "Cannot write an empty image as GIF");
}

}  // namespace
