// Pictures made by another program (tests/data/raster/make_fixtures.py) in
// every variant the readers promise, compared with Qt's decoders.
#include "dtp/raster/TdtpBmpFormat.h"
#include "dtp/raster/TdtpGifFormat.h"
#include "dtp/raster/TdtpImageFiler.h"
#include "dtp/raster/TdtpPngFormat.h"
#include "raster/raster_test_util.h"

namespace {

// One picture with the size it must have and the largest difference from Qt that is accepted. The
// size is stated here so that two decoders making the same mistake would still be noticed.
struct Case {
  const char* file;
  int width, height;
  int tolerance;  // against Qt
};

// No format is set, so the filer has to choose the decoder itself, and the test covers that choice
// as well as the decoding.
TBitmap32 LoadFixture(const std::string& name) {
  TBitmap32 b;
  TdtpImageFiler filer;
  filer.SetFileName(std::string(KX_TEST_DATA) + "/raster/" + name);
  filer.LoadBitmap(&b);
  return b;
}

// GoogleTest accepts only letters, digits and underscores in these names: bmp1.bmp becomes
// bmp1_bmp. The cast matters because isalnum is undefined for negative char values.
std::string CaseName(const ::testing::TestParamInfo<Case>& p) {
  std::string s = p.param.file;
  for (char& ch : s)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return s;
}

class FixtureVsQt : public ::testing::TestWithParam<Case> {};

TEST_P(FixtureVsQt, MatchesTheReferenceDecoder) {
  const Case c = GetParam();
  const TBitmap32 ours = LoadFixture(c.file);
  const TBitmap32 qt = QtDecode(Fixture(c.file));
  ASSERT_EQ(ours.Width(), c.width);
  ASSERT_EQ(ours.Height(), c.height);
  // Checked before the comparison, so a picture Qt fails to decode is reported as that and not as
  // a difference in pixels.
  ASSERT_FALSE(qt.Empty()) << "Qt cannot read " << c.file;
  EXPECT_LE(MaxDiff(ours, qt), c.tolerance);
}

// Fully transparent pixels: Qt keeps no colour for them, we keep the file's.
TBitmap32 WithoutHiddenColours(TBitmap32 b) {
  // The bitmap came by value, so the caller's pixels stay as they were. 0x00ABCDEF becomes 0,
  // while 0x01ABCDEF keeps its colour.
  for (std::size_t i = 0; i < b.PixelCount(); ++i)
    if ((b.Bits()[i] >> 24) == 0) b.Bits()[i] = 0;
  return b;
}

class PngVsQt : public ::testing::TestWithParam<Case> {};

TEST_P(PngVsQt, MatchesTheReferenceDecoder) {
  const Case c = GetParam();
  const TBitmap32 ours = LoadFixture(c.file);
  const TBitmap32 qt = QtDecode(Fixture(c.file));
  ASSERT_EQ(ours.Width(), c.width);
  ASSERT_EQ(ours.Height(), c.height);
  ASSERT_FALSE(qt.Empty()) << "Qt cannot read " << c.file;
  EXPECT_LE(MaxDiff(WithoutHiddenColours(ours), WithoutHiddenColours(qt)), c.tolerance);
}

// The tolerance of 7 comes from the top of the 5-bit range: 31 shifted left by 3 is 248, while
// scaling gives 255.
INSTANTIATE_TEST_SUITE_P(
    Bmp, FixtureVsQt,
    ::testing::Values(Case{"bmp1.bmp", 13, 7, 0}, Case{"bmp4.bmp", 13, 7, 0}, Case{"bmp8.bmp", 13, 7, 0},
                      Case{"bmp8_topdown.bmp", 13, 7, 0}, Case{"bmp8_core.bmp", 13, 7, 0},
                      // Qt widens 5 and 6 bits by shifting, we scale to the full range.
                      Case{"bmp16_555.bmp", 13, 7, 7}, Case{"bmp16_565.bmp", 13, 7, 7}, Case{"bmp24.bmp", 13, 7, 0},
                      Case{"bmp32_rgb.bmp", 13, 7, 0}, Case{"bmp32_v5.bmp", 13, 7, 0}),
    CaseName);

// The files with 16-bit samples may differ by one step after reduction to 8 bits; the others must
// match exactly. The 3 x 2 and 1 x 1 interlaced pictures are so small that some interlacing passes
// hold no pixels.
INSTANTIATE_TEST_SUITE_P(
    Png, PngVsQt,
    ::testing::Values(Case{"png_gray1.png", 13, 7, 0}, Case{"png_gray2.png", 13, 7, 0}, Case{"png_gray4.png", 13, 7, 0},
                      Case{"png_gray8.png", 13, 7, 0}, Case{"png_gray16.png", 13, 7, 1},
                      Case{"png_gray8_trns.png", 13, 7, 0}, Case{"png_gray16_trns.png", 13, 7, 1},
                      Case{"png_graya8.png", 13, 7, 0}, Case{"png_graya16.png", 13, 7, 1},
                      Case{"png_rgb8.png", 13, 7, 0}, Case{"png_rgb16.png", 13, 7, 1},
                      Case{"png_rgb8_trns.png", 13, 7, 0}, Case{"png_pal1.png", 13, 7, 0},
                      Case{"png_pal2.png", 13, 7, 0}, Case{"png_pal4.png", 13, 7, 0}, Case{"png_pal8.png", 13, 7, 0},
                      Case{"png_rgba8.png", 13, 7, 0}, Case{"png_rgba16.png", 13, 7, 1},
                      Case{"png_rgba8_interlaced.png", 13, 7, 0}, Case{"png_pal4_interlaced.png", 13, 7, 0},
                      Case{"png_gray1_interlaced_3x2.png", 3, 2, 0}, Case{"png_rgb16_interlaced_1x1.png", 1, 1, 1}),
    CaseName);


}  // namespace
