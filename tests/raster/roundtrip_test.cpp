// Writing and reading back at odd sizes: exact for the lossless formats.
#include "dtp/raster/THckImage.h"
#include "dtp/raster/TdtpBmpFormat.h"
#include "dtp/raster/TdtpGifFormat.h"
#include "dtp/raster/TdtpJpgFormat.h"
#include "dtp/raster/TdtpPngFormat.h"
#include "raster/raster_test_util.h"

namespace {

struct Size {
  int w, h;
};
// One pixel, a single row, a single column, and odd sides: at 24 bits a pixel a BMP row of 7 takes
// 21 bytes and is padded to 24, so a wrong row length shows here.
constexpr Size kSizes[] = {{1, 1}, {7, 1}, {1, 7}, {11, 13}, {301, 301}};

class LosslessRoundTrip : public ::testing::TestWithParam<const TdtpRasterClass*> {};

TEST_P(LosslessRoundTrip, KeepsEveryPixel) {
  for (const Size s : kSizes)
    for (const bool alpha : {false, true}) {
      SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << (alpha ? " alpha" : " opaque"));
      auto format = GetParam()->Create();
      // The last argument differs between sizes of equal pixel count, 218 for 7x1 and 38 for 1x7,
      // and is the same on each run, so a failure can be repeated.
      const TBitmap32 picture = TestPicture(s.w, s.h, alpha, static_cast<std::uint32_t>(s.w * 31 + s.h));
      const TBitmap32 back = Decode(*format, Encode(*format, picture));
      EXPECT_TRUE(SamePixels(back, picture));
      EXPECT_EQ(format->Width, s.w);
      EXPECT_EQ(format->Height, s.h);
    }
}

// The class name becomes the end of the test's name, so it must be unique among the three and hold
// only characters googletest accepts there.
INSTANTIATE_TEST_SUITE_P(Formats, LosslessRoundTrip,
                         ::testing::Values(&TdtpBmpFormat::RasterClass(), &TdtpPngFormat::RasterClass(),
                                           &THckImage::RasterClass()),
                         [](const auto& p) { return std::string(p.param->ClassName); });

TEST(GifRoundTrip, PalettePicturesKeepEveryPixel) {
  for (const Size s : kSizes)
    for (const int colours : {1, 2, 17, 256}) {
      SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " colours " << colours);
      TdtpGifFormat gif;
      // 256 colours is the most a GIF colour table holds, so the palette is filled to its limit
      // without any colour having to be merged.
      const TBitmap32 picture = PalettePicture(s.w, s.h, colours);
      EXPECT_TRUE(SamePixels(Decode(gif, Encode(gif, picture)), picture));
    }
}

TEST(GifRoundTrip, TransparentPixelsComeBackWhiteWithAlphaZero) {
  // 255 colours leave one of the 256 palette entries free for the transparent one.
  TBitmap32 picture = PalettePicture(11, 13, 255);
  TBitmap32 expected = picture;
  for (int i = 0; i < 11; ++i) {
    picture.SetPixel(i, i, SetAlpha(picture.Pixel(i, i), i * 3));  // alpha 0..30: transparent
    expected.SetPixel(i, i, 0x00FFFFFFu);
  }
  picture.SetPixel(3, 0, SetAlpha(picture.Pixel(3, 0), 32));  // at the threshold: opaque
  expected.SetPixel(3, 0, picture.Pixel(3, 0) | 0xFF000000u);
  TdtpGifFormat gif;
  EXPECT_TRUE(SamePixels(Decode(gif, Encode(gif, picture)), expected));
}

TEST(JpegRoundTrip, StaysCloseAndDropsAlpha) {
  for (const Size s : kSizes) {
    SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
    TdtpJpgFormat jpg;
    // Both ramps run from 0 to 255 over the picture. At a side of 1 the divisor would be 0, so
    // max(1, ...) makes it 0 * 255 / 1 = 0.
    TBitmap32 picture(s.w, s.h);
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x)
        picture.SetPixel(x, y, Color32(static_cast<std::uint8_t>(x * 255 / std::max(1, s.w - 1)),
                                       static_cast<std::uint8_t>(y * 255 / std::max(1, s.h - 1)), 128, 7));
    const TBitmap32 back = Decode(jpg, Encode(jpg, picture));
    // The source was encoded with alpha 7, which JPEG can't store. It is made opaque only after
    // encoding, so the comparison expects the alpha to be dropped.
    for (std::size_t i = 0; i < picture.PixelCount(); ++i) picture.Bits()[i] |= 0xFF000000u;
    EXPECT_LE(MaxDiff(back, picture), 24);
  }
}

}  // namespace
