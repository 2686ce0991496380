/*
 * Compares the gradient effect with a second, plainly written implementation and tests its
 * palettes, its stored form and its handling of odd sizes and values. PlainGradient works out the
 * ramp position, the source weight and the blend for one pixel at a time, and the random test
 * demands that PostProcess gives exactly the same bytes. The XML tests follow values through
 * saving and loading, including palettes with too few or too many entries. The last tests cover
 * the effect that turns alpha into a blend of two colours.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "box_shape.h"
#include "dtp/effects/dtpAlphaToColorEffect.h"
#include "dtp/effects/dtpColorEffects.h"
#include "dtp/effects/dtpGradientEffect.h"
#include "dtp/effects/dtpStandardEffects.h"
#include "dtp/storage/sdXmlDocuments.h"

namespace {

// An effect shape with a chosen rendering: a bitmap of its own size.
class TPictureShape : public TdtpEffectShape {
 public:
  TBitmap32 Picture;
  std::string ClassName() const override { return "TPictureShape"; }
  // Copies the picture only when the sizes agree, so it is never scaled or cropped; otherwise the
  // target keeps what it held.
  void PaintContent(TBitmap32& target) override {
    if (target.Width() == Picture.Width() && target.Height() == Picture.Height()) target = Picture;
  }
};

TColor32 Grey(int v) { return Color32(static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v)); }

// Expects q of at least 0 and d above 0. An exact half goes to the even neighbour: 5 / 2 gives 2,
// and 7 / 2 gives 4.
long long RoundRatio(long long q, long long d) {  // q / d, halves to even
  const long long k = q / d, r = q % d;
  return (2 * r > d || (2 * r == d && (k & 1))) ? k + 1 : k;
}

// The gradient written out plainly from its definition.
void PlainGradient(TBitmap32& W, const TBitmap32& S, const TdtpGradientEffect::TPalette& P, int dir, int replace,
                   bool afterReplacement) {
  // n is the length of the ramp: one side for the straight directions, twice the longer side for
  // the two diagonals, half of it from the centre, and the longer side for the corners. A 1x1
  // bitmap from the centre would give 0, hence the lower limit of 1.
  const int w = W.Width(), h = W.Height(), m = std::max(w, h);
  int n = dir == 0 ? w : dir == 1 ? h : (dir == 2 || dir == 3) ? 2 * m : dir == 8 ? m / 2 : m;
  if (n < 1) n = 1;
  std::vector<TColor32> R(static_cast<std::size_t>(n));
  // Spreads the 256 palette entries so that both ends of the ramp hit entries 0 and 255. With n =
  // 3 the middle is 255 / 2 = 127.5, which rounds to entry 128. A ramp of one step uses entry 0
  // and avoids dividing by zero.
  for (int i = 0; i < n; ++i) R[static_cast<std::size_t>(i)] = P[n == 1 ? 0u : static_cast<std::size_t>(RoundRatio(255LL * i, n - 1))];
  // Stretches a side of the given number of steps over the longer side m and returns where each
  // step starts. The remainder is spread through acc: for m = 5 and 3 steps the sizes are 1, 2 and
  // 2, so the starts are 0, 1 and 3. The longer side maps to itself.
  const auto split = [m](int steps) {
    std::vector<int> start(static_cast<std::size_t>(steps));
    int at = 0, acc = 0;
    for (int i = 0; i < steps; ++i) {
      start[static_cast<std::size_t>(i)] = at;
      acc += m % steps;
      int size = m / steps;
      if (acc >= steps) {
        ++size;
        acc -= steps;
      }
      at += size;
    }
    return start;
  };
  const std::vector<int> X = split(w), Y = split(h);
  const auto x_ = [&](int i) { return X[static_cast<std::size_t>(i)]; };
  const auto y_ = [&](int i) { return Y[static_cast<std::size_t>(i)]; };
  const TColor32 mask = replace == 0 ? 0xFF0000u : replace == 1 ? 0xFF00u : replace == 2 ? 0xFFu : 0;
  // For a replace value outside 0..2 this shift can be negative, but the mask is then 0 and the
  // loop skips the pixel before shifting.
  const int shift = 16 - 8 * replace;
  for (int i = 0; i < w * h; ++i) {
    const int x = i % w, y = i / w;
    int k = 0;
    switch (dir) {
      case 0: k = x; break;
      case 1: k = y; break;
      // The diagonals add both stretched positions. The corner directions below take the larger
      // one instead, which makes the steps square.
      case 2: k = y_(y) + x_(x); break;
      case 3: k = y_(y) + x_(w - 1 - x); break;
      case 4: k = std::max(x_(x), y_(y)); break;
      case 5: k = std::max(x_(w - 1 - x), y_(y)); break;
      case 6: k = std::max(x_(x), y_(h - 1 - y)); break;
      case 7: k = std::max(x_(w - 1 - x), y_(h - 1 - y)); break;
      case 8: k = std::max(x_(std::abs(x - w / 2)), y_(std::abs(y - h / 2))); break;
    }
    // From the centre, k can reach n: on a 4x4 bitmap n is 2 and column 0 lies 2 steps out, so it
    // is held at 1.
    const TColor32 c = R[static_cast<std::size_t>(std::min(k, n - 1))];
    // S may be the same bitmap as W. The source pixel is copied here before p is written, so
    // working in place gives the right result.
    const TColor32 s = S.Bits()[i];
    TColor32& p = W.Bits()[i];
    if (!mask || !(s & mask)) continue;
    // The weight is the smaller of the source's alpha and its chosen channel. With an opaque ramp
    // colour, alpha 128 and channel 64, a first gradient writes alpha 64; a later one mixes the
    // colours by 64 but takes alpha 128 from the source.
    const TColor32 weight = std::min(s >> 24, (s & mask) >> shift);
    if (weight == 255)
      p = c;
    else if (afterReplacement)
      p = (MergeColor32(c, p, weight) & 0xFFFFFFu) | (((s >> 24) * (c >> 24) / 255) << 24);
    else
      p = (c & 0xFFFFFFu) | ((weight * (c >> 24) / 255) << 24);
  }
}

TBitmap32 RandomPicture(std::mt19937& rng, int w, int h) {
  TBitmap32 b(w, h);
  for (std::size_t i = 0; i < b.PixelCount(); ++i) {
    const unsigned r = rng();
    // About a quarter of the pixels are opaque white and a quarter are zero. Purely random values
    // would seldom reach the full weight of 255 or the skipped case.
    b.Bits()[i] = (r & 3) == 0 ? 0xFFFFFFFFu : (r & 3) == 1 ? 0u : static_cast<TColor32>(rng());
  }
  return b;
}

}  // namespace

TEST(GradientEffect, HorizontalWhiteToBlackOverAWhiteRectangle) {
  TBitmap32 b(256, 3, 0xFFFFFFFFu);
  TdtpGradientEffect g;  // white to black, horizontal, replacing by blue
  g.Apply(b);
  // At a width of 256 the ramp has one step per palette entry, so column x shows entry x without
  // rounding.
  for (int x : {0, 1, 100, 254, 255}) EXPECT_EQ(b.Pixel(x, 1), Grey(255 - x)) << x;
  TBitmap32 black(256, 3, 0xFF000000u);
  g.SetColor1(0xFF0000FFu);
  g.Apply(black);  // no blue in it: untouched
  EXPECT_EQ(black.Pixel(7, 1), 0xFF000000u);
}

TEST(GradientEffect, FillMethodsMirrorTheRamp) {
  TdtpGradientEffect g;
  g.SetColor1(0xFFFF0000u);
  g.SetColor2(0xFF0000FFu);
  EXPECT_EQ(g.Palette()[0], 0xFFFF0000u);
  EXPECT_EQ(g.Palette()[255], 0xFF0000FFu);
  g.SetFillMethod(1);
  EXPECT_EQ(g.Palette()[0], 0xFF0000FFu);
  g.SetFillMethod(2);  // Col1-Col2-Col1
  EXPECT_EQ(g.Palette()[0], 0xFFFF0000u);
  EXPECT_EQ(g.Palette()[255], 0xFFFF0000u);
  // The mirrored ramp takes every second entry, so it passes the middle one step away from the
  // pure second colour.
  EXPECT_EQ(g.Palette()[128], 0xFF0100FEu);  // B[254], next to Color2
  g.SetFillMethod(3);
  EXPECT_EQ(g.Palette()[0], 0xFF0000FFu);
  EXPECT_EQ(g.Palette()[128], 0xFFFE0001u);
  // The blend rounds each channel, alpha included.
  g.SetFillMethod(0);
  g.SetColor1(0x00000000u);
  g.SetColor2(0xFFFFFFFFu);
  EXPECT_EQ(g.Palette()[128], 0x80808080u);
}

TEST(GradientEffect, RainbowRunsFromVioletToRed) {
  TdtpGradientEffect g;
  g.SetPaletteMethod(1);
  g.SetPreset(kRainbowPreset);
  const auto& p = g.Palette();
  // The order of the tests matters. Violet has to be caught before blue, and yellow stands for any
  // remaining colour that still has some green, orange included.
  const auto dominant = [](TColor32 c) {
    const int r = RedComponent(c), gr = GreenComponent(c), b = BlueComponent(c);
    if (r > 0 && b > 0 && gr == 0) return 'v';
    if (b >= gr && b >= r) return 'b';
    if (gr > r) return 'g';
    if (gr > 0) return 'y';
    return 'r';
  };
  // Neighbours of the same class are joined, so the string shows that each colour forms one
  // unbroken stretch.
  std::string order;
  for (TColor32 c : p)
    if (order.empty() || order.back() != dominant(c)) order += dominant(c);
  EXPECT_EQ(order, "vbgyr");
  EXPECT_EQ(p[255], 0xFF610000u);  // 780 nm: red at 0.3 intensity, 255 x 0.3^0.8 = 97
  EXPECT_EQ(SpectrumColor(379.9), 0xFF000000u);
  // At 550 nm green is full and red is 40 / 70 of the way up its slope, which the 0.8 power turns
  // into 163.
  EXPECT_EQ(SpectrumColor(550), Color32(static_cast<std::uint8_t>(std::nearbyint(255 * std::pow(40.0 / 70, 0.8))), 255, 0));
  g.SetPreset(0);  // any other preset: the two colours
  EXPECT_EQ(g.Palette()[0], 0xFFFFFFFFu);
}

TEST(GradientEffect, EveryDirectionEqualsItsPlainDefinition) {
  std::mt19937 rng(5);
  // The seed is fixed, so a failing run can be repeated. 400 runs give each of the nine directions
  // at least 44 random sizes.
  for (int run = 0; run < 400; ++run) {
    const int dir = run % 9, w = 1 + static_cast<int>(rng() % 40), h = 1 + static_cast<int>(rng() % 40);
    SCOPED_TRACE(testing::Message() << "direction " << dir << " size " << w << "x" << h);
    TPictureShape shape;
    shape.Picture = RandomPicture(rng, w, h);
    const bool twice = rng() & 1;  // a second gradient blends over the first
    std::vector<TdtpGradientEffect*> gs;
    for (int k = 0; k < (twice ? 2 : 1); ++k) {
      auto g = std::make_unique<TdtpGradientEffect>();
      g->SetDirection(dir);
      g->SetFillMethod(static_cast<int>(rng() % 4));
      g->SetColor1(static_cast<TColor32>(rng()));
      g->SetColor2(static_cast<TColor32>(rng()));
      g->SetReplace(static_cast<int>(rng() % 4));
      // Only the second gradient may read the original rendering. For the first one that is still
      // the same as the working bitmap.
      g->SetSource(k == 1 && (rng() & 1) ? -1 : -2);
      gs.push_back(g.get());
      shape.AddEffect(std::move(g));
    }
    TBitmap32 expected = shape.Picture;
    // The palette comes from the effect itself, so this comparison covers position, weight and
    // blending but not how the palette is built.
    for (std::size_t k = 0; k < gs.size(); ++k)
      PlainGradient(expected, gs[k]->Source() == -1 ? shape.Picture : expected, gs[k]->Palette(), dir, gs[k]->Replace(), k == 1);
    TBitmap32 got = shape.Picture;
    shape.PostProcess(got);
    // Comparing raw bytes also covers the colour bits of fully transparent pixels.
    ASSERT_EQ(std::memcmp(got.Bits(), expected.Bits(), got.PixelCount() * 4), 0);
  }
}

TEST(GradientEffect, WithoutItsSourceItDoesNothing) {
  TPictureShape shape;
  shape.Picture.SetSize(4, 4, 0xFFFFFFFFu);
  auto g = std::make_unique<TdtpGradientEffect>();
  g->SetSource(3);  // names no effect
  shape.AddEffect(std::move(g));
  TBitmap32 b = shape.Picture;
  shape.PostProcess(b);
  EXPECT_EQ(b.Pixel(3, 3), 0xFFFFFFFFu);
}

TEST(GradientEffect, SavesItsKeysInOrder) {
  TdtpGradientEffect g;
  TEffectXml xml("Effect");
  g.SaveToXml(xml.Root());
  // Values at their defaults are skipped, so Source, PaletteMethod and Preset are absent. Replace
  // appears although 2 is a new effect's value, because the reader falls back to 0.
  EXPECT_EQ(ChildNames(xml.Root()), (std::vector<std::string>{"ClassName", "Enabled", "Replace", "Color1", "Color2",
                                                               "Direction", "FillMethod"}));
  EXPECT_EQ(xml.Root()->ReadText("Replace", ""), "2");
  EXPECT_EQ(xml.Root()->ReadText("Color1", ""), "$FFFFFFFF");
  EXPECT_EQ(xml.Root()->ReadText("Color2", ""), "$FF000000");
  EXPECT_EQ(xml.Root()->ReadText("Direction", ""), "Horizontal");
  EXPECT_EQ(xml.Root()->ReadText("FillMethod", ""), "Col1 to Col2");

  g.SetDirection(8);
  g.SetFillMethod(2);
  g.SetPaletteMethod(1);
  g.SetPreset(kRainbowPreset);
  TEffectXml preset("Effect");
  g.SaveToXml(preset.Root());
  EXPECT_EQ(preset.Root()->ReadText("Direction", ""), "FromCenter");
  EXPECT_EQ(preset.Root()->ReadText("FillMethod", ""), "Col1-Col2-Col1");
  EXPECT_EQ(preset.Root()->ReadText("Preset", ""), "Rainbow");
  EXPECT_EQ(ChildNames(preset.Root()).back(), "Preset");
  TdtpGradientEffect back;
  back.LoadFromXml(preset.Root());
  EXPECT_EQ(back.Direction(), 8);
  EXPECT_EQ(back.FillMethod(), 2);
  EXPECT_EQ(back.Preset(), kRainbowPreset);
  EXPECT_EQ(back.Color1(), 0xFFFFFFFFu);
}

TEST(GradientEffect, UnknownNamesLeaveTheConstructorsValues) {
  TEffectXml xml("Effect");
  xml.Root()->WriteText("Direction", "horizontal-ish", "");
  xml.Root()->WriteText("FillMethod", "col1 to col2", "");
  TdtpGradientEffect g;
  g.LoadFromXml(xml.Root());
  EXPECT_EQ(g.Direction(), 0);
  EXPECT_EQ(g.FillMethod(), 0);
  // Missing keys do not keep the constructor's values: Color1 drops from white to 0 and Replace
  // from 2 to 0. Only the two unknown names leave their fields as they were.
  EXPECT_EQ(g.Color1(), 0u);  // the reader default of the colours is 0
  EXPECT_EQ(g.Replace(), 0);
}

TEST(GradientEffect, StoredPalettesSurviveAndAreCutAt256) {
  struct Case {
    const char* name;
    int children;
    int expectRead;
  } cases[] = {{"no colours", 0, 0}, {"a few", 3, 3}, {"all", 256, 256}, {"ten thousand", 10000, 256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TEffectXml xml("Effect");
    xml.Root()->WriteInt("PaletteMethod", 2, 0);
    TXmlNode* p = xml.Root()->AddChild("Palette");
    for (int i = 0; i < c.children; ++i) p->AddChild("C")->SetValueText(i == 1 ? "junk" : "$80FF0001");
    TdtpGradientEffect g;
    g.LoadFromXml(xml.Root());
    for (int i = 0; i < 256; ++i) {
      // An unreadable entry becomes 0 but still takes its place. With three children, entries 0
      // and 2 hold the colour, while entry 1 and those from 3 on are 0.
      const TColor32 expected = i < c.expectRead ? (i == 1 ? 0u : 0x80FF0001u) : 0u;
      ASSERT_EQ(g.StoredPalette()[static_cast<std::size_t>(i)], expected) << i;
    }
    TBitmap32 b(20, 20, 0xFFFFFFFFu);
    g.SetDirection(8);
    g.Apply(b);  // draws the stored colours
    if (c.expectRead == 256) {
      // Pixel (10, 10) is the centre of the 20x20 bitmap and so uses entry 0. The opaque white
      // source has weight 255, which writes the entry unblended, its alpha included.
      EXPECT_EQ(b.Pixel(10, 10), 0x80FF0001u);
    }
    TEffectXml saved("Effect"), again("Effect");
    g.SaveToXml(saved.Root());
    ASSERT_NE(saved.Root()->FindChild("Palette"), nullptr);
    // Saving writes the full palette however few entries were read, so a second round trip must
    // reproduce the text exactly.
    EXPECT_EQ(saved.Root()->FindChild("Palette")->ChildCount(), 256);
    TdtpGradientEffect back;
    back.LoadFromXml(saved.Root());
    back.SaveToXml(again.Root());
    EXPECT_EQ(saved.SaveToText(), again.SaveToText());
  }
}

TEST(GradientEffect, HostileSizesAndValues) {
  for (int dir = 0; dir < 9; ++dir) {
    TdtpGradientEffect g;
    g.SetDirection(dir);
    // Covers a ramp shortened to nothing, a short side stretched over 5000 steps and a bitmap
    // without pixels.
    for (auto [w, h] : {std::pair{1, 1}, std::pair{1, 5000}, std::pair{5000, 1}, std::pair{0, 0}}) {
      TBitmap32 b(w, h, 0xFFFFFFFFu);
      g.Apply(b);
      for (std::size_t i = 0; i < b.PixelCount(); ++i) {
        const TColor32 c = b.Bits()[i];  // opaque greys of the ramp
        ASSERT_TRUE(c >> 24 == 255 && RedComponent(c) == BlueComponent(c) && GreenComponent(c) == BlueComponent(c));
      }
    }
  }
  TdtpGradientEffect g;
  g.SetDirection(42);  // outside the table: ignored
  g.SetFillMethod(-1);
  g.SetPreset(24);
  EXPECT_EQ(g.Direction(), 0);
  EXPECT_EQ(g.FillMethod(), 0);
  EXPECT_EQ(g.Preset(), 0);
  // Unlike the setters, loading keeps numbers outside the known range, and saving writes them back
  // unchanged.
  TEffectXml xml("Effect");
  xml.Root()->WriteText("PaletteMethod", "77", "");
  xml.Root()->WriteText("Replace", "-9", "");
  g.LoadFromXml(xml.Root());
  TBitmap32 b(8, 8, 0xFF00FF00u);
  g.Apply(b);  // Replace -9 selects no pixel
  EXPECT_EQ(b.Pixel(3, 3), 0xFF00FF00u);
  TEffectXml saved("Effect");
  g.SaveToXml(saved.Root());
  EXPECT_EQ(saved.Root()->ReadText("PaletteMethod", ""), "77");
  EXPECT_EQ(saved.Root()->ReadText("Replace", ""), "-9");
}

// ---- alpha to colour -------------------------------------------------------------------------

TEST(AlphaToColorEffect, MapsAlphaToABlendOfItsColours) {
  TBitmap32 b(4, 1);
  b.SetPixel(0, 0, 0xFF123456u);
  b.SetPixel(1, 0, 0x00123456u);
  b.SetPixel(2, 0, 0x80000000u);
  b.SetPixel(3, 0, 0x01FFFFFFu);
  TdtpAlphaToColorEffect e;
  e.Apply(b);
  EXPECT_EQ(b.Pixel(0, 0), 0xFF000000u);
  EXPECT_EQ(b.Pixel(1, 0), 0xFFFFFFFFu);
  // White is weighted by 255 - 128 = 127, and (255 x 127 + 128) >> 8 = 127. Black adds nothing to
  // the colour. The colour bits of the source pixel play no part.
  EXPECT_EQ(b.Pixel(2, 0), 0xFF7F7F7Fu);  // alpha 128: grey 127, opaque
  EXPECT_EQ(b.Pixel(3, 0), 0xFEFDFDFDu);  // each half rounds on its own: alpha 1 + 253
  e.SetColor1(0x80FF0000u);
  e.SetColor2(0x000000FFu);
  TBitmap32 c(1, 1, 0x40000000u);
  e.Apply(c);
  // 64: red (255 x 64 + 128) >> 8 = 64, blue (255 x 191 + 128) >> 8 = 190, alpha (128 x 64 + 128) >> 8 = 32.
  EXPECT_EQ(c.Pixel(0, 0), 0x204000BEu);
}

TEST(AlphaToColorEffect, ItsColoursAreNotStored) {
  RegisterStandardEffects();
  TBoxDocument d(10);
  auto owned = std::make_unique<TdtpAlphaToColorEffect>();
  owned->SetColor1(0xFFFF0000u);
  d.Box->AddEffect(std::move(owned));
  TEffectXml xml("Shape");
  // The colours are not written, so the copy's effect comes back with the constructor's black and
  // white instead of the red set above.
  d.Box->SaveToXml(xml.Root());
  TBoxShape copy;
  copy.LoadFromXml(xml.Root());
  auto* e = dynamic_cast<TdtpAlphaToColorEffect*>(copy.GetEffect(0));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Color1(), 0xFF000000u);
  EXPECT_EQ(e->Color2(), 0xFFFFFFFFu);
  EXPECT_EQ(e->DisplayName(), "AlphaToColor");
  // The whole render bitmap becomes opaque, margins included.
  d.Box->GetEffect(0)->Assign(*e);
  copy.AddEffect(std::make_unique<TdtpEffect>());
  const TBitmap32& c = d.Render();
  // The margins have alpha 0 and the box has alpha 255, so each pixel takes one of the effect's
  // two opaque colours in full and none ends at 254 through rounding.
  for (std::size_t i = 0; i < c.PixelCount(); ++i) ASSERT_EQ(c.Bits()[i] >> 24, 255u);
}
