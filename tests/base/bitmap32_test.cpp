/*
 * Checks bitmap drawing, stretching, transforming and resizing on images small enough to work out
 * the expected pixels by hand. A test usually draws into a zeroed bitmap, then compares single
 * pixels or counts the nonzero ones, so drawing outside the intended area shows up as well. Clip
 * rectangle, draw mode, stretch filter and stipple settings live in the bitmap and carry over
 * between calls, which is why the order of steps inside a test matters. Expected colours are exact
 * where the arithmetic is integer, and have a small tolerance where coverage is rounded.
 */
#include <gtest/gtest.h>

#include "bitmap_test_util.h"
#include "dtp/base/TAffineTransformation.h"
#include "dtp/base/TBitmap32.h"
#include "dtp/base/dtpBitmapUtils.h"

namespace {
// Compares whole pixel values, so a pixel with zero alpha but some colour counts too. As a measure
// of what was drawn it needs a bitmap that was zero beforehand.
int CountNonZero(const TBitmap32& b) {
  int n = 0;
  for (std::size_t i = 0; i < b.PixelCount(); ++i) n += b.Bits()[i] != 0;
  return n;
}
}  // namespace

TEST(Bitmap32, SizeAndSafeAccess) {
  TBitmap32 b(4, 3);
  EXPECT_EQ(b.PixelCount(), 12u);
  EXPECT_EQ(b.ClipRect(), Rect(0, 0, 4, 3));
  // One position past the left edge and one past the right: both writes must be dropped, not
  // wrapped into a neighbouring row.
  b.SetPixelS(-1, 0, 1);
  b.SetPixelS(4, 2, 1);
  EXPECT_EQ(CountNonZero(b), 0);
  EXPECT_EQ(b.PixelS(10, 10), 0u);
  b.SetSize(0, 5);  // a zero side makes an empty bitmap
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.PixelCount(), 0u);
  b.SetSize(-3, -3);
  EXPECT_TRUE(b.Empty());
}

TEST(Bitmap32, FillsAreClippedToTheClipRect) {
  TBitmap32 b(5, 5);
  b.SetClipRect({1, 1, 4, 4});
  b.FillRectS(-10, -10, 100, 100, 0xFF0000FFu);
  // Right and bottom of the clip rectangle are exclusive, so 1..3 on both axes leaves 3 * 3 = 9
  // pixels.
  EXPECT_EQ(CountNonZero(b), 9);
  EXPECT_EQ(b.Pixel(0, 0), 0u);
  b.HorzLineS(-5, 2, 50, 0xFFFF0000u);
  EXPECT_EQ(b.Pixel(1, 2), 0xFFFF0000u);
  EXPECT_EQ(b.Pixel(4, 2), 0u);
  // Without the reset the next fill could not reach (0, 0), which lies outside the old clip.
  b.ResetClipRect();
  b.FillRectTS(0, 0, 5, 5, 0x80FF0000u);  // blended
  EXPECT_EQ(b.Pixel(0, 0), 0x80FF0000u);
  // This pixel was opaque blue from the first fill, so half-transparent red mixes with it; (0, 0)
  // was empty and took the colour unchanged.
  EXPECT_EQ(b.Pixel(1, 1), 0xFF7F007Fu);
}

TEST(Bitmap32, LinesIncludeTheLastPointOnlyWhenAsked) {
  TBitmap32 b(10, 10);
  b.LineS(1, 1, 5, 1, 0xFFFFFFFFu);
  EXPECT_EQ(CountNonZero(b), 4);
  EXPECT_EQ(b.Pixel(5, 1), 0u);
  b.LineS(1, 3, 5, 3, 0xFFFFFFFFu, true);
  EXPECT_EQ(b.Pixel(5, 3), 0xFFFFFFFFu);
  // A diagonal touches one pixel per step.
  b.Clear(0);
  b.LineS(0, 0, 4, 4, 0xFFFFFFFFu, true);
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(b.Pixel(i, i), 0xFFFFFFFFu);
  EXPECT_EQ(CountNonZero(b), 5);
}

TEST(Bitmap32, FarAwayLinesAreClippedQuickly) {
  TBitmap32 b(10, 10);
  // Would take billions of steps without clipping.
  b.LineS(-2000000000, 5, 2000000000, 5, 0xFFFFFFFFu);
  EXPECT_EQ(CountNonZero(b), 10);
  b.Clear(0);
  // TFixed has 16 fraction bits, so its whole part ends at 32767 and these ends lie close to the
  // limit of the type.
  b.LineXS(Fixed(-30000), Fixed(-30000), Fixed(30000), Fixed(30000), 0xFFFFFFFFu);
  EXPECT_GT(CountNonZero(b), 9);
  b.Clear(0);
  // The line spans all the rows but stays at negative x, so it must be rejected by column.
  b.LineTS(-50, -50, -10, 400, 0xFFFFFFFFu);
  EXPECT_EQ(CountNonZero(b), 0);
}

TEST(Bitmap32, AntialiasedLineSplitsCoverageBetweenTwoRows) {
  TBitmap32 b(10, 4);
  b.LineXS(Fixed(0), Fixed(1.5), Fixed(9), Fixed(1.5), 0xFF000000u, true);
  // Halfway between rows 1 and 2: each gets about half the alpha.
  EXPECT_NEAR(AlphaComponent(b.Pixel(4, 1)), 128, 2);
  EXPECT_NEAR(AlphaComponent(b.Pixel(4, 2)), 128, 2);
  EXPECT_EQ(b.Pixel(4, 0), 0u);
  // The half-covered pixels of the first line would otherwise remain in row 2 and fail the last
  // check.
  b.Clear(0);
  b.LineXS(Fixed(0), Fixed(1), Fixed(9), Fixed(1), 0xFF000000u, true);
  EXPECT_EQ(b.Pixel(4, 1), 0xFF000000u);  // on a pixel row: fully in it
  EXPECT_EQ(b.Pixel(4, 2), 0u);
}

TEST(Bitmap32, StippledLineTakesItsColoursFromThePattern) {
  TBitmap32 b(16, 1);
  b.SetStipple({0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF000000u, 0xFF000000u});
  b.StippleStep = 1;
  b.LineFSP(0, 0, 15, 0, true);
  EXPECT_EQ(b.Pixel(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(b.Pixel(2, 0), 0xFF000000u);
  // With step 1 the counter reaches 4 here and wraps round the four entries to the first.
  EXPECT_EQ(b.Pixel(4, 0), 0xFFFFFFFFu);
  // Half steps interpolate between neighbouring entries.
  b.Clear(0);
  b.StippleStep = 0.5f;
  // The counter is kept in the bitmap, so it is set back to make pixel 3 land on 3 * 0.5 = 1.5.
  b.ResetStippleCounter();
  b.LineFSP(0, 0, 15, 0, true);
  EXPECT_EQ(b.Pixel(3, 0), 0xFF7F7F7Fu);  // counter 1.5: between white and black
}

TEST(Bitmap32, DrawToBlendsOrCopiesByDrawMode) {
  TBitmap32 src(2, 2), dst(4, 4);
  src.Clear(0x80FF0000u);
  dst.Clear(0xFF0000FFu);
  // Just the top-left source pixel fits at (3, 3). It replaces the target including its alpha,
  // without blending.
  src.DrawTo(dst, 3, 3);  // opaque copy, clipped
  EXPECT_EQ(dst.Pixel(3, 3), 0x80FF0000u);
  src.DrawMode = dmBlend;
  src.DrawTo(dst, 0, 0);
  EXPECT_EQ(dst.Pixel(1, 1), 0xFF7F007Fu);
  src.DrawMode = dmCustom;
  // The callback stores its result through B. Inverting the colour bits of 0x80FF0000 gives
  // 0x8000FFFF, with the alpha left alone.
  src.OnPixelCombine = [](TColor32 F, TColor32& B, TColor32) { B = F ^ 0x00FFFFFFu; };
  src.DrawTo(dst, 2, 0);
  EXPECT_EQ(dst.Pixel(2, 0), 0x8000FFFFu);
}

TEST(Stretch, NearestDoublesPixelsExactly) {
  const TBitmap32 src = Labelled(3, 2);
  TBitmap32 dst(6, 4);
  StretchTransfer(dst, dst.BoundsRect(), dst.BoundsRect(), src, src.BoundsRect(), sfNearest, dmOpaque);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(dst.Pixel(x, y), Label(x / 2, y / 2));
}

TEST(Stretch, InterpolatingFiltersKeepAFlatColourFlat) {
  TBitmap32 src(7, 5);
  src.Clear(0xC0336699u);
  for (TStretchFilter f : {sfDraft, sfLinear, sfCosine}) {
    // The first size shrinks the 7 x 5 source and the second enlarges it, so both directions are
    // covered.
    for (auto [w, h] : {std::pair{3, 2}, std::pair{20, 13}}) {
      SCOPED_TRACE(testing::Message() << int(f) << " " << w << "x" << h);
      TBitmap32 dst(w, h);
      StretchTransfer(dst, dst.BoundsRect(), dst.BoundsRect(), src, src.BoundsRect(), f, dmOpaque);
      // The comparison is exact: filter weights that added up to slightly less than one would
      // lower some channel and show here.
      for (std::size_t i = 0; i < dst.PixelCount(); ++i) ASSERT_EQ(dst.Bits()[i], 0xC0336699u);
    }
  }
}

TEST(Stretch, LinearEnlargeInterpolatesBetweenNeighbours) {
  TBitmap32 src(2, 1);
  src.SetPixel(0, 0, 0xFF000000u);
  src.SetPixel(1, 0, 0xFF0000FFu);
  TBitmap32 dst(4, 1);
  StretchTransfer(dst, dst.BoundsRect(), dst.BoundsRect(), src, src.BoundsRect(), sfLinear, dmOpaque);
  EXPECT_EQ(BlueComponent(dst.Pixel(0, 0)), 0);  // edge pixels repeat
  // Pixel centres are mapped: (1 + 0.5) * 2 / 4 - 0.5 = 0.25, and 255 * 0.25 rounds to 64. The
  // next pixel maps to 0.75, giving 191.
  EXPECT_EQ(BlueComponent(dst.Pixel(1, 0)), 64);
  EXPECT_EQ(BlueComponent(dst.Pixel(2, 0)), 191);
  EXPECT_EQ(BlueComponent(dst.Pixel(3, 0)), 255);
}

TEST(Transform, QuarterTurnWithNearestEqualsRotateBitmapLeft) {
  TBitmap32 src = Labelled(5, 3);
  TAffineTransformation t;
  t.SrcRect = src.BoundsRect();
  t.Rotate(90);
  // The turn about the origin sends (x, y) to (y, -x), so the 5 x 3 source ends up at y -5..0.
  // Moving it down by 5 brings it into dst.
  t.Translate(0, 5);
  const TFloatRect bounds = t.GetTransformedBounds();
  EXPECT_FLOAT_EQ(bounds.Width(), 3);
  EXPECT_FLOAT_EQ(bounds.Height(), 5);
  TBitmap32 dst(3, 5);
  src.StretchFilter = sfNearest;
  Transform(dst, src, t);
  // Turns src in place, so it has to come after Transform has read the unrotated pixels.
  RotateBitmapLeft(src);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(dst.Pixel(x, y), src.Pixel(x, y)) << x << "," << y;
}

TEST(Transform, LinearFadesEdgesIntoTheOuterColour) {
  TBitmap32 src(4, 4);
  src.Clear(0xFFFF0000u);
  src.OuterColor = 0x00FFFFFFu;
  src.StretchFilter = sfLinear;
  TAffineTransformation t;
  t.SrcRect = src.BoundsRect();
  t.Translate(2.5f, 2);  // half a pixel off the grid horizontally
  TBitmap32 dst(10, 8);
  Transform(dst, src, t);
  EXPECT_EQ(dst.Pixel(4, 3), 0xFFFF0000u);       // inside: untouched colour
  // The shifted source spans x 2.5 to 6.5, so column 2 is half covered and gets about 255 / 2
  // alpha.
  EXPECT_NEAR(AlphaComponent(dst.Pixel(2, 3)), 128, 1);  // half on the source
  EXPECT_EQ(dst.Pixel(0, 0), 0u);                // far outside: not written
}

// The vector fill sets exactly [p, p + n) at every length and alignment
// (both ends of a long run are stored unaligned, the middle aligned).
TEST(Bitmap32, FillPixelsSetsExactlyTheRunAtAnyAlignment) {
  // The longest run is 291 pixels from index 119 at most, ending at 410, so there are marked
  // pixels on both sides to reveal a stray write.
  std::vector<TColor32> memory(600);
  // Twenty offsets of 4 bytes pass through every pixel position within a 64-byte block. Lengths
  // below 70 go one by one, because short runs depend most on how the ends are handled.
  for (std::size_t offset = 0; offset < 20; ++offset)
    for (std::size_t n = 0; n < 300; n += (n < 70 ? 1 : 13)) {
      std::fill(memory.begin(), memory.end(), 0xA5A5A5A5u);
      FillPixels(memory.data() + 100 + offset, n, 0x01020304u);
      for (std::size_t i = 0; i < memory.size(); ++i) {
        const bool inside = i >= 100 + offset && i < 100 + offset + n;
        ASSERT_EQ(memory[i], inside ? 0x01020304u : 0xA5A5A5A5u) << offset << " " << n << " " << i;
      }
    }
}

// Sizing keeps its promises with memory reused: Recycle fills every pixel,
// Reshape keeps what the memory held and zeroes where it grows.
TEST(Bitmap32, RecycleFillsAndReshapeZeroesWhereItGrows) {
  TBitmap32 b(10, 10, 0xFF112233u);
  b.Recycle(5, 4, 0x00445566u);
  for (std::size_t i = 0; i < b.PixelCount(); ++i) ASSERT_EQ(b.Bits()[i], 0x00445566u);
  // The 20 pixels kept are the first in memory order, not by row: two old rows of 5 now form one
  // row of 10. The ten added ones still lay in memory holding 0xFF112233 from the first size, so
  // they must be cleared explicitly.
  b.Reshape(10, 3);
  for (std::size_t i = 0; i < 20; ++i) ASSERT_EQ(b.Bits()[i], 0x00445566u);
  for (std::size_t i = 20; i < 30; ++i) ASSERT_EQ(b.Bits()[i], 0u);
  b.SetSize(40, 40, 0x80808080u);  // beyond the memory it had
  for (std::size_t i = 0; i < b.PixelCount(); ++i) ASSERT_EQ(b.Bits()[i], 0x80808080u);
}
