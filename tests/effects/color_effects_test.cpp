/*
 * Runs the colour effects on small inputs and compares the results with worked values. The
 * brightness and contrast part reads the effect's tables directly and also sends single pixels
 * through them, while the vector pass is checked against both the scalar pass and the tables. The
 * HSL part tests the two conversions alone first, then the adjustments. Alpha has to come out
 * unchanged, and pixels with alpha 0 have to keep their colour bits too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "dtp/effects/dtpColorEffects.h"
#include "dtp/effects/dtpColorTables_p.h"

namespace {

// One pixel through an effect.
TColor32 Through(TdtpEffect& e, TColor32 c) {
  TBitmap32 b(1, 1, c);
  e.Apply(b);
  return b.Pixel(0, 0);
}

// The tests read the tables straight after this returns, without an Apply in between, so each
// setter has to leave them up to date.
std::unique_ptr<TdtpBrightContrEffect> BrightContr(float brightness, float contrast) {
  auto e = std::make_unique<TdtpBrightContrEffect>();
  e->SetBrightness(brightness);
  e->SetContrast(contrast);
  return e;
}

}  // namespace

TEST(BrightContr, NewEffectIsTheIdentity) {
  TdtpBrightContrEffect e;
  EXPECT_EQ(e.Brightness(), 0);
  EXPECT_EQ(e.Contrast(), 1);
  // Green runs against red and blue, so the green value never equals the other two and a mix-up of
  // channels shows at every step.
  for (int i = 0; i < 256; ++i) {
    const auto u = static_cast<std::uint8_t>(i);
    EXPECT_EQ(Through(e, Color32(u, static_cast<std::uint8_t>(255 - i), u, 200)),
              Color32(u, static_cast<std::uint8_t>(255 - i), u, 200));
  }
}

TEST(BrightContr, TablesFollowTheFormula) {
  struct Case {
    const char* name;
    float brightness, contrast;
    int in, out;
  };
  // The expected value is (in - 127) * contrast + 127 + brightness, rounded half to even and then
  // clamped to 0..255. With contrast 4 and brightness 10, 160 gives 33 * 4 + 137 = 269, which
  // clamps to 255.
  const Case cases[] = {
      {"contrast 0 gives 127 + brightness", 0, 0, 3, 127},
      {"contrast 0 with brightness 50", 50, 0, 250, 177},
      {"contrast 0 clamps above", 200, 0, 0, 255},
      {"brightness 200 adds", 200, 1, 40, 240},
      {"brightness 200 clamps", 200, 1, 56, 255},
      {"negative brightness clamps at 0", -200, 1, 150, 0},
      {"contrast 2 around 127", 0, 2, 100, 73},
      {"half rounds to even downwards", 0, 0.5f, 130, 128},  // 128.5
      {"half rounds to even upwards", 0, 0.5f, 128, 128},    // 127.5
      {"half rounds to even, odd below", 0, 0.5f, 124, 126}, // 125.5
      {"contrast 4 stretches", 10, 4, 160, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto effect = BrightContr(c.brightness, c.contrast);
    TdtpBrightContrEffect& e = *effect;
    EXPECT_EQ(e.R[static_cast<std::size_t>(c.in)], c.out);
    const auto v = static_cast<std::uint8_t>(c.in), o = static_cast<std::uint8_t>(c.out);
    // Alpha 1 is the smallest alpha at which the tables still apply.
    EXPECT_EQ(Through(e, Color32(v, v, v, 1)), Color32(o, o, o, 1));
  }
}

TEST(BrightContr, TransparentPixelsKeepTheirColourBits) {
  auto e = BrightContr(200, 1);
  EXPECT_EQ(Through(*e, 0x00102030u), 0x00102030u);
  EXPECT_EQ(Through(*e, 0x01102030u), 0x01D8E8F8u);
  EXPECT_EQ(Through(*e, 0xFF406080u), 0xFFFFFFFFu);
}

TEST(BrightContr, VectorPassEqualsThePixelByPixelPass) {
  std::mt19937 rng(3);
  std::array<std::uint8_t, 256> r, g, b;
  for (int i = 0; i < 256; ++i) {
    r[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(rng());
    g[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(rng());
    b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(rng());
  }
  // The lengths lie on and around multiples of 16, so a pass that works in blocks also meets
  // leftover pixels, and 0 checks the empty run.
  for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 33u, 1001u}) {
    SCOPED_TRACE(n);
    std::vector<TColor32> pixels(n);
    for (TColor32& c : pixels) c = rng() & (rng() % 3 ? 0xFFFFFFFFu : 0x00FFFFFFu);  // a third fully transparent
    const std::vector<TColor32> input = pixels;
    std::vector<TColor32> expected = pixels;
    ApplyColorTablesScalar(expected.data(), n, r.data(), g.data(), b.data());
    ApplyColorTables(pixels.data(), n, r.data(), g.data(), b.data());
    EXPECT_EQ(pixels, expected);
    // Agreement of the two passes would not reveal an error they share, so every pixel is also
    // rebuilt from the tables.
    for (std::size_t i = 0; i < n; ++i) {
      if (input[i] >> 24) {
        EXPECT_EQ(pixels[i], (input[i] & 0xFF000000u) | (TColor32{r[(input[i] >> 16) & 0xFF]} << 16) |
                                 (TColor32{g[(input[i] >> 8) & 0xFF]} << 8) | b[input[i] & 0xFF]);
      } else {
        EXPECT_EQ(pixels[i], input[i]);
      }
    }
  }
}

TEST(BrightContr, ChannelsUseTheirOwnTables) {
  TdtpColorLUTEffect e;
  for (int i = 0; i < 256; ++i) {
    e.R[static_cast<std::size_t>(i)] = 1;
    e.G[static_cast<std::size_t>(i)] = 2;
    e.B[static_cast<std::size_t>(i)] = 3;
  }
  EXPECT_EQ(Through(e, 0x80FFFFFFu), 0x80010203u);
}

TEST(BrightContr, NonFiniteValuesGiveDefinedTables) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Infinite results clamp like large ones, and NaN ends at 0. In the last case -127 * 1e30
  // outweighs the added 1e30, so entry 0 becomes 0.
  EXPECT_EQ(BrightContr(nan, 1)->R[100], 0);
  EXPECT_EQ(BrightContr(inf, 1)->R[100], 255);
  EXPECT_EQ(BrightContr(0, -inf)->R[200], 0);
  EXPECT_EQ(BrightContr(1e30f, 1e30f)->R[0], 0);
}

TEST(HSL, ConversionOfKnownColours) {
  struct Case {
    TColor32 rgb;
    double h, s, l;
  };
  // Hue counts in turns, so green lies at one third. Greys, black and white have no hue of their
  // own and must report hue and saturation 0.
  const Case cases[] = {
      {0xFFFF0000u, 0, 1, 0.5},        {0xFF00FF00u, 1.0 / 3, 1, 0.5}, {0xFF0000FFu, 2.0 / 3, 1, 0.5},
      {0xFF00FFFFu, 0.5, 1, 0.5},      {0xFF808080u, 0, 0, 128 / 255.0}, {0xFFFF00FFu, 5.0 / 6, 1, 0.5},
      {0xFF000000u, 0, 0, 0},          {0xFFFFFFFFu, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.rgb);
    const THSL hsl = RGBToHSL(c.rgb);
    EXPECT_NEAR(hsl.H, c.h, 1e-9);
    EXPECT_NEAR(hsl.S, c.s, 1e-9);
    EXPECT_NEAR(hsl.L, c.l, 1e-9);
    EXPECT_EQ(HSLToRGB(hsl), c.rgb);
  }
}

TEST(HSL, AdjustmentsMapColoursToTheirValues) {
  struct Case {
    const char* name;
    float hue, saturation, lightness;
    TColor32 in, out;
  };
  // Hue wraps around, while saturation and lightness are added and then clamped. For the -0.5
  // saturation case, 250 and 5 give lightness 0.5 and saturation 245 / 255 = 0.96; at 0.46 the
  // channels spread 58.75 either side of 127.5, which rounds to 186 and 69, or BA and 45.
  const Case cases[] = {
      {"nothing changes nothing", 0, 0, 0, 0xFFC86432u, 0xFFC86432u},
      {"hue 0.5 turns red into cyan", 0.5f, 0, 0, 0xFFFF0000u, 0xFF00FFFFu},
      {"hue 1/3 turns red into green", 1.0f / 3, 0, 0, 0xFFFF0000u, 0xFF00FF00u},
      {"hue -1/3 turns red into blue", -1.0f / 3, 0, 0, 0x80FF0000u, 0x800000FFu},
      {"hue 1 keeps red", 1, 0, 0, 0xFFFF0000u, 0xFFFF0000u},
      {"hue 2.5 wraps like 0.5", 2.5f, 0, 0, 0xFFFF0000u, 0xFF00FFFFu},
      {"saturation -1 gives the grey of the lightness", 0, -1, 0, 0xFFC86432u, 0xFF7D7D7Du},  // L = 250 / 510
      {"saturation -1 keeps alpha", 0, -1, 0, 0x40FF0000u, 0x40808080u},
      {"lightness 1 gives white", 0, 0, 1, 0xFF123456u, 0xFFFFFFFFu},
      {"lightness -1 gives black", 0, 0, -1, 0xFF123456u, 0xFF000000u},
      {"lightness -0.25 darkens red", 0, 0, -0.25f, 0xFFFF0000u, 0xFF800000u},
      {"saturation +1 of a dull red", 0, 1, 0, 0xFF996666u, 0xFFFF0000u},
      // Lightness 0.5 and above with saturation below 1: the upper branch of
      // the conversion in both directions (pure primaries have S = 1 there).
      {"lightness 0.5: hue -0.2 of a bright green", -0.2f, 0, 0, 0xFF05FA0Fu, 0xFFFAD305u},   // (250, 211, 5)
      {"lightness 0.5: hue 0.5 gives the complement", 0.5f, 0, 0, 0xFFC83764u, 0xFF37C89Bu},  // (55, 200, 155)
      {"lightness above 0.5: hue 0.5 gives the complement", 0.5f, 0, 0, 0xFFE696BEu, 0xFF96E6BEu},
      {"lightness 0.5: saturation -0.5", 0, -0.5f, 0, 0xFF05FA0Fu, 0xFF45BA4Au},
      {"transparent pixels are untouched", 0.5f, -1, 1, 0x00FF0000u, 0x00FF0000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TdtpHSLAdjustEffect e;
    e.SetHue(c.hue);
    e.SetSaturation(c.saturation);
    e.SetLightness(c.lightness);
    EXPECT_EQ(Through(e, c.in), c.out);
  }
}

TEST(HSL, HugeAndNonFiniteValuesFinish) {
  TdtpHSLAdjustEffect e;
  e.SetHue(1e30f);  // step-by-step wrapping would never end
  const TColor32 r = Through(e, 0xFFFF0000u);
  EXPECT_EQ(AlphaComponent(r), 255);
  e.SetHue(std::numeric_limits<float>::quiet_NaN());
  e.SetSaturation(std::numeric_limits<float>::infinity());
  e.SetLightness(std::numeric_limits<float>::quiet_NaN());
  // Red survives because a NaN hue or lightness shifts nothing here, and the infinite saturation
  // clamps to the 1 that red already has.
  EXPECT_EQ(Through(e, 0xFFFF0000u), 0xFFFF0000u);
}
