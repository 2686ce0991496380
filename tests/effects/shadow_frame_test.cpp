/*
 * Tests the shadow and frame effects through exact pixels, margins, stored keys and extreme
 * values. A slow reference shadow is built here step by step: alpha is scaled to levels, the
 * levels are moved, blurred and coloured, and the result is merged with the source; the real
 * effect must match it bit for bit. Other tests attach effects to a box document, let it lay out
 * the margins and render, and read pixels worked out by hand from millimetres and pixels per
 * millimetre. Storage tests save to XML and load into fresh objects. The fast blur is compared
 * separately with the ordinary box passes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "box_shape.h"
#include "dtp/base/dtpBitmapUtils.h"
#include "dtp/effects/dtpFrameEffect.h"
#include "dtp/effects/dtpShadowBlur_p.h"
#include "dtp/effects/dtpShadowEffect.h"
#include "dtp/effects/dtpStandardEffects.h"
#include <algorithm>
#include <cstring>
#include "dtp/storage/sdXmlDocuments.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// ---- the shadow written out plainly from its definition, as a reference ----

using TLevels = std::vector<std::uint64_t>;

// Averages a sliding window that reaches lead values ahead and window - 1 - lead behind; window 4
// with lead 2 covers j - 1 to j + 2. The whole map is treated as one long line, so values near the
// end of a row spill into the next row. Places beyond either end count as 0 but the divisor stays
// the full window, and the division truncates. With fewer values than the window, dst is left as
// it was.
void PlainBoxLine(const TLevels& src, TLevels& dst, int lead, int window) {
  const long long n = static_cast<long long>(src.size());
  if (n < window) return;
  for (long long j = 0; j < n; ++j) {
    std::uint64_t sum = 0;
    for (long long k = j - (window - 1 - lead); k <= j + lead; ++k)
      if (k >= 0 && k < n) sum += src[static_cast<std::size_t>(k)];
    dst[static_cast<std::size_t>(j)] = sum / static_cast<std::uint64_t>(window);
  }
}

// Turns columns into rows, so that the same line pass can blur vertically. The result is h wide
// and w high, which is why undoing it takes the sizes swapped.
TLevels PlainTranspose(const TLevels& src, int w, int h) {
  TLevels dst(src.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      dst[static_cast<std::size_t>(x) * static_cast<std::size_t>(h) + static_cast<std::size_t>(y)] =
          src[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
  return dst;
}

// Runs four box passes along the rows and four along the columns. The radius is rounded to a whole
// window, halves going to the even number: 1.4 gives 1 and no blur, 1.5 gives 2, which is widened
// to 3, and 3.5 gives 4.
void PlainBlur(TLevels& b, int w, int h, double radius) {
  int r = static_cast<int>(std::nearbyint(radius));
  if (r < 2) return;
  if (r == 2) r = 3;
  // An even window cannot be centred, so two unequal leads alternate and cancel out: for 4 they
  // are 2 and 1, covering j - 1 to j + 2 and then j - 2 to j + 1. An odd window uses the same lead
  // twice.
  const int h1 = r >> 1, h2 = (r & 1) ? h1 : std::max(1, h1 - 1);
  TLevels s(b.size(), 0);
  for (int round = 0; round < 2; ++round) {
    PlainBoxLine(b, s, h1, r);
    PlainBoxLine(s, b, h2, r);
  }
  // The row passes ended in b and the column passes end in s. The leads also come in the opposite
  // order here, and since each pass truncates, swapping passes could change the last digits.
  s = PlainTranspose(b, w, h);
  for (int round = 0; round < 2; ++round) {
    PlainBoxLine(s, b, h2, r);
    PlainBoxLine(b, s, h1, r);
  }
  b = PlainTranspose(s, h, w);
}

// Computes the expected result of one shadow on w without changing w; s is the scale in pixels per
// millimetre. The intensity must not be negative, because the levels are unsigned.
TBitmap32 PlainShadow(const TBitmap32& w, double s, float dx, float dy, float intensity, float blur, TColor32 colour) {
  const int width = w.Width(), height = w.Height();
  TLevels levels(w.PixelCount());
  // Levels are alpha in 1/256 steps, so an opaque pixel at intensity 1 gives 255 * 256 = 65280.
  // Stronger intensities go above that and are limited only after the blur.
  for (std::size_t i = 0; i < levels.size(); ++i)
    levels[i] = static_cast<std::uint64_t>(std::nearbyint((w.Bits()[i] >> 24) * 256.0 * static_cast<double>(intensity)));
  // Both deltas become one offset into the linear buffer: 3 right and 2 down at width 40 is 3 + 80
  // = 83. Levels pushed past a side edge therefore land in a neighbouring row, and those pushed
  // past either end of the buffer are dropped.
  const long long shift = std::lround(std::nearbyint(s * static_cast<double>(dx))) +
                          std::lround(std::nearbyint(s * static_cast<double>(dy))) * width;
  TLevels moved(levels.size(), 0);
  for (long long i = 0; i < static_cast<long long>(levels.size()); ++i) {
    const long long j = i + shift;
    if (j >= 0 && j < static_cast<long long>(levels.size()))
      moved[static_cast<std::size_t>(j)] = levels[static_cast<std::size_t>(i)];
  }
  // The scaled radius is narrowed to float before it is rounded, which can decide the window when
  // it lies close to a half.
  PlainBlur(moved, width, height, static_cast<double>(static_cast<float>(s * static_cast<double>(blur))));
  TBitmap32 out(w);
  for (std::size_t i = 0; i < moved.size(); ++i) {
    const std::uint64_t v = moved[i];
    // From 256 up, the level divided by 256 becomes the alpha, at most 255, beneath the shadow
    // colour. A smaller level would have alpha 0; it is stored as it is, in the low byte, without
    // the colour.
    const TColor32 shadow = v >= 256 ? static_cast<TColor32>((std::min<std::uint64_t>(v, 65280) >> 8) << 24) |
                                           (colour & 0xFFFFFFu)
                                     : static_cast<TColor32>(v);
    out.Bits()[i] = MergeColor32(w.Bits()[i], shadow, 255);
  }
  return out;
}

// Hostile texts in a stored effect: after one load and save, the effect
// saves back exactly what it loaded, and rendering it does not crash.
template <class E>
void ExpectStoredValuesSaveBack(std::initializer_list<const char*> keys) {
  for (const char* text : {"NaN", "INF", "1E300", "-1E300", "1E-300", "1E30", "-3.5", "garbage", "10000"}) {
    SCOPED_TRACE(text);
    TEffectXml stored("Effect");
    stored.Root()->WriteText("Enabled", "True", "");
    for (const char* key : keys) stored.Root()->WriteText(key, text, "");
    E first;
    first.LoadFromXml(stored.Root());
    // The first load may change a hostile value, so a is not compared with the stored text. What
    // must hold is that a second load and save changes nothing more.
    TEffectXml a("Effect"), b("Effect");
    first.SaveToXml(a.Root());
    E second;
    second.LoadFromXml(a.Root());
    second.SaveToXml(b.Root());
    EXPECT_EQ(a.SaveToText(), b.SaveToText());
    // The same texts are loaded again into an effect attached to a box, so that layout and drawing
    // run with them too.
    TBoxDocument d(23.622047f);
    E* e = d.template Add<E>();
    e->LoadFromXml(stored.Root());
    d.Box->UpdateCache();
  }
}

}  // namespace

// ---- shadow ------------------------------------------------------------------------------------

TEST(ShadowEffect, MarginsAddToThoseReceived) {
  TdtpShadowEffect e;  // Blur 1.5, DeltaX 2, DeltaY 1
  struct Case {
    float in;
    float l, t, r, b;
  } cases[] = {{0, 0.25f, 1.25f, 4.25f, 3.25f}, {1, 1.25f, 2.25f, 5.25f, 4.25f}};
  // The blur reaches 2.25 mm to each side and the deltas move that: left 2.25 - 2 = 0.25, right
  // 2.25 + 2 = 4.25, top 2.25 - 1 = 1.25, bottom 2.25 + 1 = 3.25.
  for (const Case& c : cases) {
    float l = c.in, t = c.in, r = c.in, b = c.in;
    e.AdjustCurbs(l, t, r, b);
    EXPECT_FLOAT_EQ(l, c.l);
    EXPECT_FLOAT_EQ(t, c.t);
    EXPECT_FLOAT_EQ(r, c.r);
    EXPECT_FLOAT_EQ(b, c.b);
  }
  TBoxDocument d(10);
  d.Add<TdtpShadowEffect>();
  d.Add<TdtpShadowEffect>();
  const float* ec = d.Box->EffectiveCurbs();
  EXPECT_FLOAT_EQ(ec[0], 0.5f);  // two shadows add their margins
  EXPECT_FLOAT_EQ(ec[2], 8.5f);
}

TEST(ShadowEffect, ShiftsTheSilhouetteByTheDeltasInRenderPixels) {
  TBoxDocument d(10);  // 20 x 10 mm: 200 x 100 pixels
  auto* e = d.Add<TdtpShadowEffect>();
  e->SetBlur(0);
  e->SetIntensity(1);
  e->SetColor(clRed);
  const TBitmap32& c = d.Render();
  // Margins: right 2 mm, bottom 1 mm, none left and top.
  ASSERT_EQ(c.Width(), 220);
  ASSERT_EQ(c.Height(), 110);
  EXPECT_EQ(c.Pixel(100, 50), 0xFF204060u);  // the shape stays on top
  // The shadow covers x from 20 to 219 and y from 10 to 109, while the shape ends at x = 199 and y
  // = 99. The points below lie outside the shape, on both sides of the shadow's edges.
  EXPECT_EQ(c.Pixel(210, 9), 0u);            // above the shadow
  EXPECT_EQ(c.Pixel(210, 10), 0xFFFF0000u);  // moved 20 right and 10 down
  EXPECT_EQ(c.Pixel(19, 105), 0u);
  EXPECT_EQ(c.Pixel(20, 105), 0xFFFF0000u);
  EXPECT_EQ(c.Pixel(219, 109), 0xFFFF0000u);

  e->SetIntensity(0.5f);  // level 32640: alpha 127
  EXPECT_EQ(d.Render().Pixel(210, 50), 0x7FFF0000u);
  e->SetIntensity(0);  // runs, but the shadow vanishes
  EXPECT_EQ(d.Render().Pixel(210, 50), 0u);
  EXPECT_EQ(d.Render().Pixel(100, 50), 0xFF204060u);
}

TEST(ShadowEffect, BlursFromOneAndAHalfPixels) {
  // At 10 pixels per mm: 0.14 mm is 1.4 pixels (no blur), 0.15 mm is 1.5
  // pixels (a window of 3), 0.35 mm is 3.5 pixels (a window of 4).
  struct Case {
    float blur;
    bool blurred;
  } cases[] = {{0.14f, false}, {0.15f, true}, {0.349f, true}, {0.35f, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.blur);
    TBoxDocument d(10);
    auto* e = d.Add<TdtpShadowEffect>();
    e->SetIntensity(1);
    e->SetBlur(k.blur);
    const TBitmap32& c = d.Render();
    // The shadow's left edge in the row below the shape, seen from its first pixel.
    const int x0 = static_cast<int>(std::lround(d.Box->EffectiveCurbs()[0] * 10)) + 20;
    const int y = 105;
    EXPECT_EQ(c.Pixel(x0 - 1, y) != 0u, k.blurred);
    EXPECT_EQ(AlphaComponent(c.Pixel(x0, y)) < 255, k.blurred);
  }
}

TEST(ShadowEffect, EqualsItsPlainDefinitionOverRandomSilhouettes) {
  std::mt19937 rng(14);
  for (int run = 0; run < 60; ++run) {
    SCOPED_TRACE(run);
    const float dpm = std::uniform_real_distribution<float>(4, 24)(rng);
    TBoxDocument d(dpm, std::uniform_real_distribution<float>(1, 5)(rng),
                   std::uniform_real_distribution<float>(1, 5)(rng));
    auto* e = d.Add<TdtpShadowEffect>();
    e->SetDeltaX(std::uniform_real_distribution<float>(-3, 3)(rng));
    e->SetDeltaY(std::uniform_real_distribution<float>(-3, 3)(rng));
    e->SetBlur(std::uniform_real_distribution<float>(0, 1.2f)(rng));
    // Intensities above 1 push levels over 65280, so the limit on the alpha is exercised as well.
    e->SetIntensity(std::uniform_real_distribution<float>(0, 2.5f)(rng));
    e->SetColor(static_cast<TColor>(rng() & 0xFFFFFF));
    d.Box->UpdateCache();  // lays out the margins and the render matrix
    TBitmap32 w(d.Box->Cache()->Width(), d.Box->Cache()->Height());
    // Alpha is random everywhere, and about three pixels in four keep just alpha and green.
    // Transparent pixels with leftover colour bits are thus likely, and they must match too.
    for (std::size_t i = 0; i < w.PixelCount(); ++i) w.Bits()[i] = rng() & ((rng() & 3) ? 0xFF00FF00u : 0xFFFFFFFFu);
    // Computed before Apply, which overwrites w.
    const TBitmap32 expected =
        PlainShadow(w, static_cast<double>(dpm), e->DeltaX(), e->DeltaY(), e->Intensity(), e->Blur(), Color32(e->Color()));
    e->Apply(w);
    ASSERT_EQ(std::memcmp(w.Bits(), expected.Bits(), w.PixelCount() * 4), 0);
  }
}

TEST(ShadowEffect, HostileValuesDrawSomethingOrNothingAndSaveBack) {
  const float values[] = {kNaN, kInf, -kInf, 10000, -10000, 1e30f, -5, 0.001f};
  for (float v : values) {
    SCOPED_TRACE(v);
    TBoxDocument d(23.622047f);
    auto* e = d.Add<TdtpShadowEffect>();
    e->SetBlur(v);
    e->SetDeltaX(v);
    e->SetIntensity(v);
    float l = 0, t = 0, r = 0, b = 0;
    e->AdjustCurbs(l, t, r, b);
    for (float m : {l, t, r, b}) EXPECT_TRUE(std::isfinite(m) && m >= 0 && m <= 30000);
    d.Box->UpdateCache();  // a cache too large to hold is none: the shape draws nothing
    // With NaN the first cache pixel must be the box itself, which means no left or top margin.
    if (d.Box->Cache() && std::isnan(v)) {
      EXPECT_EQ(d.Box->Cache()->Pixel(0, 0), 0xFF204060u);
    }
    // Apply is also called directly, so the drawing code runs even when the cache was too large to
    // exist.
    TBitmap32 small(30, 20, 0xFF000000u);
    e->Apply(small);
  }
  ExpectStoredValuesSaveBack<TdtpShadowEffect>({"DeltaX", "DeltaY", "Intensity", "Blur"});
  // A negative intensity draws no shadow (not an opaque one).
  TBoxDocument d(10);
  auto* e = d.Add<TdtpShadowEffect>();
  e->SetIntensity(-1);
  e->SetBlur(0);
  EXPECT_EQ(d.Render().Pixel(210, 50), 0u);
  // A 1 um blur at 600 dpi is no blur.
  TBoxDocument fine(23.622047f);
  auto* f = fine.Add<TdtpShadowEffect>();
  f->SetBlur(0.001f);
  f->SetIntensity(1);
  const TBitmap32& c = fine.Render();
  // The 2 mm shift is about 47 pixels here, so this pixel near the corner shows pure shadow; a
  // blur would have lowered its alpha.
  EXPECT_EQ(c.Pixel(c.Width() - 3, c.Height() - 3), 0xFF000000u);
}

TEST(ShadowEffect, SavesItsKeysInOrderWithTheirDefaults) {
  TEffectXml xml("Effect");
  TdtpShadowEffect e;
  e.SaveToXml(xml.Root());
  EXPECT_EQ(ChildNames(xml.Root()), (std::vector<std::string>{"ClassName", "Enabled", "DeltaX", "DeltaY", "Intensity", "Blur"}));
  EXPECT_EQ(xml.Root()->ReadText("ClassName", ""), "TdtpShadowEffect");
  EXPECT_EQ(xml.Root()->ReadText("DeltaX", ""), "2");
  EXPECT_EQ(xml.Root()->ReadText("DeltaY", ""), "1");
  // Narrowed to float before comparing, because 0.7 has no exact binary form and the double read
  // from the text differs from 0.7f.
  EXPECT_EQ(static_cast<float>(xml.Root()->ReadFloat("Intensity", 0)), 0.7f);
  EXPECT_EQ(xml.Root()->ReadText("Blur", ""), "1.5");
  e.SetColor(clRed);
  e.SaveToXml(xml.Root());
  EXPECT_EQ(xml.Root()->Child(xml.Root()->ChildCount() - 1)->Name(), "Color");

  // A missing number reads as 0 and not as the constructor's default, so leaving out a Blur of 1.5
  // on saving would lose it.
  TEffectXml empty("Effect");  // every key missing: the reader defaults, all 0
  TdtpShadowEffect loaded;
  loaded.LoadFromXml(empty.Root());
  EXPECT_EQ(loaded.DeltaX(), 0);
  EXPECT_EQ(loaded.DeltaY(), 0);
  EXPECT_EQ(loaded.Intensity(), 0);
  EXPECT_EQ(loaded.Blur(), 0);
  EXPECT_FALSE(loaded.Enabled());
}

// ---- frame -------------------------------------------------------------------------------------

TEST(FrameEffect, MarginsAreRaisedToWidthPlusSpacingPlusAHalf) {
  TdtpFrameEffect e;  // width 1, spacing 2: 3.5
  struct Case {
    float in, out;
  } cases[] = {{0, 3.5f}, {3, 3.5f}, {10, 10}};
  for (const Case& c : cases) {
    float l = c.in, t = c.in, r = c.in, b = c.in;
    e.AdjustCurbs(l, t, r, b);
    EXPECT_FLOAT_EQ(l, c.out);
    EXPECT_FLOAT_EQ(b, c.out);
  }
  e.SetFrameSpacing(-5);  // never below 0
  float l = -1, t = 0, r = 0, b = 0;
  e.AdjustCurbs(l, t, r, b);
  EXPECT_EQ(l, 0);
}

TEST(FrameEffect, FillsAndOutlinesTheSpacedFrameBehindTheShape) {
  TBoxDocument d(10);  // 20 x 10 mm; margins 3.5 mm
  auto* e = d.Add<TdtpFrameEffect>();
  e->SetFillColor(clLime);
  e->SetFrameColor(clBlue);
  const TBitmap32& c = d.Render();
  ASSERT_EQ(c.Width(), 270);
  // Takes millimetres from the shape's top left corner and adds the 3.5 mm margin, so at(10, 5) is
  // pixel (135, 85). The outline is 1 mm wide around -2 mm and covers -2.5 to -1.5.
  const auto at = [&](float x, float y) { return c.Pixel(static_cast<int>((x + 3.5f) * 10), static_cast<int>((y + 3.5f) * 10)); };
  EXPECT_EQ(at(10, 5), 0xFF204060u);   // the shape on top
  EXPECT_EQ(at(-1, 5), 0xFF00FF00u);   // the fill in the spacing
  EXPECT_EQ(at(-2, 5), 0xFF0000FFu);   // the outline centred on the spaced frame
  EXPECT_EQ(at(10, -2.3f), 0xFF0000FFu);
  EXPECT_EQ(at(-3.3f, 5), 0u);         // outside the outline
  e->SetFillAlpha(0);
  // Pixel 25 is at 2.5 - 3.5 = -1 mm, in the spacing that held the fill before.
  EXPECT_EQ(d.Render().Pixel(25, 85), 0u);
  e->SetFrameWidth(0);  // a hairline on the spaced frame; margins now 2.5 mm
  const TBitmap32& h = d.Render();
  // With 2.5 mm margins the spaced frame lies at 0.5 mm, which is pixel 5; pixel 2 is outside it
  // and pixel 15 is in the unfilled spacing.
  EXPECT_EQ(h.Pixel(2, 85), 0u);
  EXPECT_NE(h.Pixel(5, 85), 0u);
  EXPECT_EQ(h.Pixel(15, 85), 0u);
}

TEST(FrameEffect, CornerRadiusIsLimitedByTheShapesOwnSize) {
  const auto render = [](float radius) {
    TBoxDocument d(10);
    d.Add<TdtpFrameEffect>()->SetFrameRadius(radius);
    return d.Render();
  };
  // The limit is 5 mm, half the shape's 10 mm height. The spaced frame is 14 mm high, so a limit
  // taken from it would be 7 and would make 100 and 5 differ.
  const TBitmap32 big = render(100), five = render(5), four = render(4), none = render(0);
  EXPECT_EQ(std::memcmp(big.Bits(), five.Bits(), big.PixelCount() * 4), 0);
  EXPECT_NE(std::memcmp(five.Bits(), four.Bits(), five.PixelCount() * 4), 0);
  // Pixel 12 lies at 1.2 - 3.5 = -2.3 mm both ways, inside the outline's square corner.
  EXPECT_NE(none.Pixel(12, 12), five.Pixel(12, 12));  // the rounded corner leaves it out
}

TEST(FrameEffect, SavesItsKeysInTheWriterOrder) {
  TEffectXml xml("Effect");
  TdtpFrameEffect e;
  e.SetFrameRadius(1);
  e.SetFrameColor(clRed);
  e.SaveToXml(xml.Root());
  EXPECT_EQ(ChildNames(xml.Root()), (std::vector<std::string>{"ClassName", "Enabled", "FillAlpha", "FillColor",
                                                               "FrameWidth", "FrameSpacing", "FrameRadius", "FrameColor"}));
  TdtpFrameEffect back;
  back.LoadFromXml(xml.Root());
  EXPECT_EQ(back.FillAlpha(), 255);
  EXPECT_EQ(back.FillColor(), clWhite);
  EXPECT_EQ(back.FrameWidth(), 1);
  EXPECT_EQ(back.FrameSpacing(), 2);
  EXPECT_EQ(back.FrameRadius(), 1);
  EXPECT_EQ(back.FrameColor(), clRed);
  // Radius and frame colour are written only once they have been changed; the other keys appear
  // even at their defaults.
  TEffectXml fresh("Effect");
  TdtpFrameEffect plain;
  plain.SaveToXml(fresh.Root());
  EXPECT_EQ(ChildNames(fresh.Root()),
            (std::vector<std::string>{"ClassName", "Enabled", "FillAlpha", "FillColor", "FrameWidth", "FrameSpacing"}));
}

TEST(FrameEffect, HostileValuesDrawSomethingOrNothingAndSaveBack) {
  const float values[] = {kNaN, kInf, -kInf, 1e30f, -3, 10000};
  for (float v : values) {
    SCOPED_TRACE(v);
    TBoxDocument d(23.622047f);
    auto* e = d.Add<TdtpFrameEffect>();
    e->SetFrameWidth(v);
    e->SetFrameSpacing(v);
    e->SetFrameRadius(v);
    // NaN compares false with 0, so it takes the negative alpha together with the negative values.
    e->SetFillAlpha(static_cast<int>(v > 0 ? 100000 : -7));
    float l = 0, t = 0, r = 0, b = 0;
    e->AdjustCurbs(l, t, r, b);
    EXPECT_TRUE(std::isfinite(l) && l >= 0);
    d.Box->UpdateCache();
    TBitmap32 small(30, 20, 0xFF000000u);
    e->Apply(small);
  }
  ExpectStoredValuesSaveBack<TdtpFrameEffect>({"FrameWidth", "FrameSpacing", "FrameRadius"});
}

TEST(ShadowAndFrame, LoadByClassNameThroughTheEffectShape) {
  RegisterStandardEffects();
  TBoxDocument d(10);
  auto* s = d.Add<TdtpShadowEffect>();
  s->SetColor(clRed);
  d.Add<TdtpFrameEffect>()->SetFrameRadius(2);
  TEffectXml xml("Shape");
  d.Box->SaveToXml(xml.Root());
  TBoxShape copy;
  // The copy starts without effects and creates them from the stored class names, which is why the
  // standard effects are registered first.
  copy.LoadFromXml(xml.Root());
  ASSERT_EQ(copy.EffectCount(), 2);
  auto* shadow = dynamic_cast<TdtpShadowEffect*>(copy.GetEffect(0));
  auto* frame = dynamic_cast<TdtpFrameEffect*>(copy.GetEffect(1));
  ASSERT_TRUE(shadow && frame);
  EXPECT_EQ(shadow->Color(), clRed);
  EXPECT_EQ(shadow->Blur(), 1.5f);
  EXPECT_EQ(frame->FrameRadius(), 2);
  // The effect panel's list, in registration order.
  std::vector<std::string> names;
  for (const auto& item : ListEffectClasses()) names.push_back(item.DisplayName);
  EXPECT_EQ(names, (std::vector<std::string>{"Mask", "Brightness/Contrast", "HSL Adjustment", "Shadow", "Frame",
                                             "Gradient", "AlphaToColor", "Texture"}));
}

TEST(ShadowEffect, FastBlurGivesExactlyTheBoxPassesOverManyRandomMaps) {
  std::mt19937 rng(77);
  for (int run = 0; run < 3000; ++run) {
    const int w = 1 + static_cast<int>(rng() % 48), h = 1 + static_cast<int>(rng() % 48);
    const float radius = std::uniform_real_distribution<float>(0, 50)(rng);
    // Levels of every size up to those of the strongest shadows, mostly sparse.
    const std::uint32_t most = (rng() & 1) ? 65280u : (rng() & 1) ? 16711680u : 300u;
    TBitmap32 map(w, h);
    for (std::size_t i = 0; i < map.PixelCount(); ++i) map.Bits()[i] = (rng() % 3) ? 0 : rng() % (most + 1);
    if (run % 7 == 0) map.SetPixel(static_cast<int>(rng() % static_cast<unsigned>(w)), 0, most);  // an impulse at an edge
    // Both blurs work in place, so each gets its own copy of the map. Sizes start at 1 x 1 while
    // the radius goes up to 50, so windows larger than the whole map occur too.
    TBitmap32 expected = map;
    BlurLevels(expected, radius);
    dtpfx::BlurLevelsFast(map, radius, most);
    ASSERT_EQ(std::memcmp(map.Bits(), expected.Bits(), map.PixelCount() * 4), 0)
        << "run " << run << " size " << w << "x" << h << " radius " << radius;
  }
}

TEST(ShadowEffect, AShadowMovedOutOfTheBitmapLeavesNothingBehind) {
  TBoxDocument d(10);
  auto* e = d.Add<TdtpShadowEffect>();
  TBitmap32 first(40, 20, 0xFF000000u), second(40, 20, 0xFF000000u);
  e->Apply(first);  // a shadow of the same size was made before
  // A transparent row is needed because a leftover shadow would be hidden behind opaque pixels.
  for (int x = 0; x < 40; ++x) second.SetPixel(x, 10, 0);
  // 1000 mm is 10000 rows at 10 pixels per mm, so every level falls off the 20 rows and the
  // earlier shadow must not show through.
  e->SetDeltaY(1000);  // far below the bitmap: no shadow at all
  e->Apply(second);
  EXPECT_EQ(second.Pixel(5, 10), 0u);
}
