#include <gtest/gtest.h>

#include "dtp/base/dtpColor.h"

TEST(Colour, TColorToTColor32SwapsAndMakesOpaque) {
  EXPECT_EQ(Color32(TColor{0x00332211}), 0xFF112233u);
  EXPECT_EQ(WinColor(0x80112233u), 0x00332211);
  EXPECT_EQ(Color32(clBtnFace) >> 24, 0xFFu);  // system colours resolve to some RGB
  EXPECT_EQ(ColorToRGB(clBtnFace) & ~0xFFFFFF, 0);
}

TEST(Colour, SetAlphaClampsAndKeepsRgb) {
  EXPECT_EQ(SetAlpha(0xFF123456u, 0), 0x00123456u);
  EXPECT_EQ(SetAlpha(0x00123456u, 300), 0xFF123456u);
  EXPECT_EQ(SetAlpha(0x7F123456u, -5), 0x00123456u);
  EXPECT_EQ(SetAlpha(0x7F123456u, 128), 0x80123456u);
}

TEST(MergeColor32, ShortCuts) {
  const TColor32 opaque = 0xFF102030u, back = 0x80405060u;
  EXPECT_EQ(MergeColor32(opaque, back, 255), opaque);
  EXPECT_EQ(MergeColor32(opaque, back, 0), back);
  EXPECT_EQ(MergeColor32(0x00FFFFFFu, back, 255), back);
  // Over a transparent background: the foreground with alpha Fa * M div 255.
  EXPECT_EQ(MergeColor32(0xC8102030u, 0x00FFFFFFu, 100), 0x4E102030u);
  // An opaque result skips the blend.
  EXPECT_EQ(MergeColor32(0xFF102030u, 0x80405060u, 255), 0xFF102030u);
}

// The inline shortcuts give what the full rule gives, for every foreground
// and background alpha and every master (and masters beyond 255, which only
// the full rule takes), with colour bytes that tell the operands apart.
TEST(MergeColor32, ShortcutsFollowTheFullRule) {
  long long differing = 0;
  for (std::uint32_t fa = 0; fa < 256; ++fa)
    for (std::uint32_t ba = 0; ba < 256; ++ba)
      for (std::uint32_t m = 0; m < 258; ++m) {
        const TColor32 f = fa << 24 | (0x1F2E3Du + fa * 0x010203u) % 0x1000000u;
        const TColor32 b = ba << 24 | (0xC4B3A2u + ba * 0x030201u) % 0x1000000u;
        differing += MergeColor32(f, b, m) != dtpcolor_detail::MergeColor32Rule(f, b, m);
      }
  EXPECT_EQ(differing, 0);
}

TEST(MergeColor32, IntegerArithmeticOfTheBlend) {
  // Half-transparent red over opaque blue: Ra 255, s 257.
  EXPECT_EQ(MergeColor32(0x80FF0000u, 0xFF0000FFu, 255), 0xFF7F007Fu);
  // Over a half-transparent background: Ra 192, s 341; the inner shift rounds
  // towards minus infinity ((0 - 127) * 128 >> 8 = -64).
  EXPECT_EQ(MergeColor32(0x80FF0000u, 0x800000FFu, 255), 0xC0A90053u);
  // Master alpha scales the foreground alpha first.
  EXPECT_EQ(MergeColor32(0xFFFF0000u, 0xFF0000FFu, 128), MergeColor32(0x80FF0000u, 0xFF0000FFu, 255));
}

TEST(MergeColor32, MergeLineAppliesThePixelRuleToEveryPixel) {
  const TColor32 src[3] = {0xFF0000FFu, 0x00000000u, 0x80FF0000u};
  TColor32 dst[3] = {0xFF00FF00u, 0xFF00FF00u, 0xFF0000FFu};
  MergeLine(src, dst, 3, 255);
  EXPECT_EQ(dst[0], 0xFF0000FFu);
  EXPECT_EQ(dst[1], 0xFF00FF00u);
  EXPECT_EQ(dst[2], 0xFF7F007Fu);
}
