#include <gtest/gtest.h>

#include "bitmap_test_util.h"
#include "dtp/base/dtpBitmapUtils.h"

TEST(Orientation, MirrorFlipAndHalfTurn) {
  TBitmap32 b = Labelled(3, 2);
  MirrorBitmap(b);
  EXPECT_EQ(b.Pixel(0, 0), Label(2, 0));
  EXPECT_EQ(b.Pixel(2, 1), Label(0, 1));
  b = Labelled(3, 2);
  FlipBitmap(b);
  EXPECT_EQ(b.Pixel(0, 0), Label(0, 1));
  b = Labelled(3, 2);
  RotateBitmap180(b);
  EXPECT_EQ(b.Pixel(0, 0), Label(2, 1));
  EXPECT_EQ(b.Pixel(2, 1), Label(0, 0));
}

TEST(Orientation, QuarterTurns) {
  // Left: new (y, w - 1 - x) = old (x, y), a counter-clockwise quarter turn:
  // the old top-right lands top-left, the old top-left bottom-left.
  TBitmap32 b = Labelled(3, 2);
  RotateBitmapLeft(b);
  ASSERT_EQ(b.Width(), 2);
  ASSERT_EQ(b.Height(), 3);
  EXPECT_EQ(b.Pixel(0, 0), Label(2, 0));
  EXPECT_EQ(b.Pixel(0, 2), Label(0, 0));
  EXPECT_EQ(b.Pixel(1, 2), Label(0, 1));
  // Right: new (h - 1 - y, x) = old (x, y); undoes Left.
  TBitmap32 r = Labelled(3, 2);
  RotateBitmapRight(r);
  EXPECT_EQ(r.Pixel(1, 0), Label(0, 0));
  EXPECT_EQ(r.Pixel(0, 2), Label(2, 1));
  RotateBitmapLeft(r);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(r.Pixel(x, y), Label(x, y));
}

TEST(Orientation, InvertAlphaTogglesTopByte) {
  TBitmap32 b(2, 1);
  b.SetPixel(0, 0, 0xFF123456u);
  b.SetPixel(1, 0, 0x10123456u);
  InvertAlpha(b);
  EXPECT_EQ(b.Pixel(0, 0), 0x00123456u);
  EXPECT_EQ(b.Pixel(1, 0), 0xEF123456u);
}

TEST(ShiftPixels, WholeRowsMoveAndVacatedRowsClear) {
  TBitmap32 b = Labelled(3, 3);
  ShiftPixels(b, 0, 1);
  for (int x = 0; x < 3; ++x) {
    EXPECT_EQ(b.Pixel(x, 0), 0u);
    EXPECT_EQ(b.Pixel(x, 1), Label(x, 0));
    EXPECT_EQ(b.Pixel(x, 2), Label(x, 1));
  }
  b = Labelled(3, 3);
  ShiftPixels(b, 0, -2);
  EXPECT_EQ(b.Pixel(1, 0), Label(1, 2));
  EXPECT_EQ(b.Pixel(1, 1), 0u);
  // The array runs on as one line: one position right wraps the row end into the next row.
  b = Labelled(3, 3);
  ShiftPixels(b, 1, 0);
  EXPECT_EQ(b.Pixel(0, 0), 0u);
  EXPECT_EQ(b.Pixel(0, 1), Label(2, 0));
  // Zero and whole-image shifts do nothing.
  for (auto [dx, dy] : {std::pair{0, 0}, std::pair{9, 0}, std::pair{0, -3}}) {
    b = Labelled(3, 3);
    ShiftPixels(b, dx, dy);
    EXPECT_EQ(b.Pixel(2, 2), Label(2, 2));
  }
}

TEST(SplitRange, PartsAndOffsets) {
  const auto ten = SplitRange(10, 4);
  ASSERT_EQ(ten.size(), 4u);
  const int sizes10[] = {2, 3, 2, 3}, offsets10[] = {0, 2, 5, 7};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ten[i].Size, sizes10[i]);
    EXPECT_EQ(ten[i].Offset, offsets10[i]);
  }
  const auto three = SplitRange(3, 4);
  const int sizes3[] = {0, 1, 1, 1}, offsets3[] = {0, 0, 1, 2};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(three[i].Size, sizes3[i]);
    EXPECT_EQ(three[i].Offset, offsets3[i]);
  }
  EXPECT_TRUE(SplitRange(5, 0).empty());
}

TEST(BoxDownsample, AveragesEveryChannelOnItsOwnAndTruncates) {
  // 5 x 1 into 2 x 1: SplitRange(5, 2) gives blocks of 2 and 3.
  TBitmap32 src(5, 1);
  const TColor32 px[5] = {0x00FF0000u, 0xFF000001u, 0xFF000000u, 0xFF000002u, 0x01000004u};
  for (int x = 0; x < 5; ++x) src.SetPixel(x, 0, px[x]);
  TBitmap32 dst(2, 1);
  BoxDownsample(dst, dst.BoundsRect(), src, src.BoundsRect());
  // Block 1: alpha (0 + 255) / 2 = 127, red 255 / 2 = 127 (not weighted by alpha), blue 1 / 2 = 0.
  EXPECT_EQ(dst.Pixel(0, 0), 0x7F7F0000u);
  // Block 2: alpha (255 + 255 + 1) / 3 = 170, blue (0 + 2 + 4) / 3 = 2.
  EXPECT_EQ(dst.Pixel(1, 0), 0xAA000002u);
}

TEST(BoxDownsample, WritesOnlyInsideTheDestination) {
  TBitmap32 src(8, 8);
  src.Clear(0xFF808080u);
  TBitmap32 dst(3, 3);
  BoxDownsample(dst, {1, 1, 5, 5}, src, src.BoundsRect());  // reaches past dst
  EXPECT_EQ(dst.Pixel(0, 0), 0u);
  EXPECT_EQ(dst.Pixel(2, 2), 0xFF808080u);
  BoxDownsample(dst, dst.BoundsRect(), src, {0, 0, 2, 2});  // source smaller: refused
  EXPECT_EQ(dst.Pixel(0, 0), 0u);
}

TEST(StretchOrBoxDownsample, ChoosesBoxOnlyForLinearOpaqueShrink) {
  TBitmap32 src(4, 1);
  const TColor32 px[4] = {0xFF000000u, 0xFF0000FFu, 0xFF000000u, 0xFF000000u};
  for (int x = 0; x < 4; ++x) src.SetPixel(x, 0, px[x]);
  TBitmap32 box(2, 1), cosine(2, 1);
  StretchOrBoxDownsample(box, box.BoundsRect(), src, src.BoundsRect(), sfLinear, dmOpaque, {}, 255);
  EXPECT_EQ(box.Pixel(0, 0), 0xFF00007Fu);  // the block average of the first two
  EXPECT_EQ(box.Pixel(1, 0), 0xFF000000u);
  StretchOrBoxDownsample(cosine, cosine.BoundsRect(), src, src.BoundsRect(), sfCosine, dmOpaque, {}, 255);
  EXPECT_NE(cosine.Pixel(1, 0), 0xFF000000u);  // the kernel reaches over the block edge
}

TEST(MergeBitmaps, AtAnOffsetClipsAndInPlaceNeedsEqualCounts) {
  TBitmap32 src(2, 2), dst(3, 3);
  src.Clear(0xFF0000FFu);
  dst.Clear(0xFF00FF00u);
  MergeBitmapAt(src, dst, 2, -1, 255);
  EXPECT_EQ(dst.Pixel(2, 0), 0xFF0000FFu);
  EXPECT_EQ(dst.Pixel(1, 0), 0xFF00FF00u);
  EXPECT_EQ(dst.Pixel(2, 1), 0xFF00FF00u);

  TBitmap32 top(2, 1), bottom(1, 2), other(3, 1);
  top.Clear(0x80FF0000u);
  bottom.Clear(0xFF0000FFu);
  other.Clear(0xFF0000FFu);
  MergeBitmaps(top, bottom, 255);  // same pixel count, other shape: merged
  EXPECT_EQ(top.Pixel(1, 0), 0xFF7F007Fu);
  MergeBitmaps(top, other, 0);  // different counts: untouched
  EXPECT_EQ(top.Pixel(1, 0), 0xFF7F007Fu);
}

TEST(LevelMaps, AlphaToLevelsAndBack) {
  TBitmap32 b(3, 1);
  b.SetPixel(0, 0, 0xFF123456u);
  b.SetPixel(1, 0, 0x80123456u);
  b.SetPixel(2, 0, 0x00123456u);
  AlphaToLevels(&b, 0.5f);
  EXPECT_EQ(b.Pixel(0, 0), 32640u);  // 255 * 256 * 0.5
  EXPECT_EQ(b.Pixel(1, 0), 16384u);
  EXPECT_EQ(b.Pixel(2, 0), 0u);
  AlphaToLevels(nullptr, 1);  // no bitmap: nothing
  b.SetPixel(2, 0, 200);      // below 256 stays a plain number
  b.SetPixel(1, 0, 70000);    // clamped to 65280 before the shift
  LevelsToAlpha(b, 0xFFABCDEFu);
  EXPECT_EQ(b.Pixel(0, 0), 0x7FABCDEFu);
  EXPECT_EQ(b.Pixel(1, 0), 0xFFABCDEFu);
  EXPECT_EQ(b.Pixel(2, 0), 200u);
}

TEST(LevelMaps, BoxBlurLineRunsOverRowEndsAndNeedsAWindowOfPixels) {
  TBitmap32 src(3, 2), dst(3, 2);
  src.SetPixel(2, 0, 9);  // last of row 0
  BoxBlurLine(src, dst, 1, 3);
  EXPECT_EQ(dst.Pixel(1, 0), 3u);
  EXPECT_EQ(dst.Pixel(0, 1), 3u);  // the first of row 1 sees the end of row 0
  TBitmap32 tiny(2, 1), out(2, 1);
  tiny.Clear(9);
  BoxBlurLine(tiny, out, 1, 3);
  EXPECT_EQ(out.Pixel(0, 0), 0u);  // fewer pixels than the window: untouched
}

TEST(LevelMaps, BlurLevelsSpreadsAnImpulseLikeFourBoxPassesPerAxis) {
  // Four passes of a centred window of 3 spread an impulse over 9 pixels with
  // weights 1 4 10 16 19 16 10 4 1 (out of 81) along each axis.
  const int w[9] = {1, 4, 10, 16, 19, 16, 10, 4, 1};
  for (float radius : {2.0f, 3.0f}) {  // radius 2 is raised to 3
    SCOPED_TRACE(radius);
    TBitmap32 b(15, 15);
    b.SetPixel(7, 7, 81 * 81);
    BlurLevels(b, radius);
    for (int y = 0; y < 15; ++y)
      for (int x = 0; x < 15; ++x) {
        const int dx = x - 3, dy = y - 3;
        const TColor32 expected = (dx >= 0 && dx < 9 && dy >= 0 && dy < 9) ? static_cast<TColor32>(w[dx] * w[dy]) : 0u;
        ASSERT_EQ(b.Pixel(x, y), expected) << x << "," << y;
      }
  }
  TBitmap32 b(15, 15);
  b.SetPixel(7, 7, 1000);
  BlurLevels(b, 1.4f);  // rounds to 1: no blur
  EXPECT_EQ(b.Pixel(7, 7), 1000u);
  EXPECT_EQ(b.Pixel(6, 7), 0u);
}
