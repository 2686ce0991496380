// Transform against the plain per-pixel transfer it replaced, over random
// pictures and random mappings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "dtp/base/TAffineTransformation.h"
#include "reference_transform.h"

namespace {

int ChannelDiff(TColor32 a, TColor32 b) {
  int worst = 0;
  for (int s = 0; s < 32; s += 8)
    worst = std::max(worst, std::abs(static_cast<int>((a >> s) & 255) - static_cast<int>((b >> s) & 255)));
  return worst;
}

// A picture of flat blocks (as shapes leave in their scratch), soft edges and noise.
TBitmap32 RandomPicture(std::mt19937& rng, int w, int h) {
  TBitmap32 b(w, h);
  const TColor32 base = rng();
  b.Clear(base);
  for (int k = 0; k < 4; ++k) {
    const int x0 = static_cast<int>(rng() % static_cast<unsigned>(w)), y0 = static_cast<int>(rng() % static_cast<unsigned>(h));
    const int x1 = x0 + static_cast<int>(rng() % static_cast<unsigned>(w)), y1 = y0 + static_cast<int>(rng() % static_cast<unsigned>(h));
    const TColor32 c = rng();
    for (int y = y0; y < std::min(y1, h); ++y)
      for (int x = x0; x < std::min(x1, w); ++x) b.SetPixel(x, y, c);
  }
  for (int k = 0; k < w * h / 8; ++k)
    b.SetPixel(static_cast<int>(rng() % static_cast<unsigned>(w)), static_cast<int>(rng() % static_cast<unsigned>(h)), rng());
  return b;
}

// A mapping of a shape's picture of w x h pixels onto a target of about 220
// pixels: turned, turned a quarter, scaled and turned, or sheared (by k), from
// a source rectangle up to two pixels off the picture's.
TAffineTransformation ShapeMapping(std::mt19937& rng, int w, int h, int k) {
  std::uniform_real_distribution<float> U(0, 1);
  TAffineTransformation t;
  t.SrcRect = {static_cast<int>(rng() % 5) - 2, static_cast<int>(rng() % 5) - 2, w + static_cast<int>(rng() % 5) - 2,
               h + static_cast<int>(rng() % 5) - 2};
  switch (k % 4) {
    case 0: t.Rotate(U(rng) * 360); break;
    case 1: t.Rotate(static_cast<float>(90 * (rng() % 4))); break;
    case 2: t.Scale(0.2f + 2.5f * U(rng), 0.2f + 2.5f * U(rng)); t.Rotate(U(rng) * 360); break;
    default: t.Matrix.m[0][1] = U(rng) - 0.5f; t.Matrix.m[1][0] = U(rng) - 0.5f; break;
  }
  t.Translate(40 + 120 * U(rng), 40 + 120 * U(rng));
  return t;
}

// Transform and TransformPerPixel onto equal targets of side n (cleared to
// back, clipped to clip when it is not empty); the fast result, after
// checking that both are the same.
TBitmap32 FastEqualsPerPixel(const TBitmap32& src, const TAffineTransformation& t, int n, TColor32 back,
                             const TRect& clip, int k) {
  TBitmap32 fast(n, n), plain(n, n);
  fast.Clear(back);
  plain.Clear(back);
  if (!clip.IsEmpty()) {
    fast.SetClipRect(clip);
    plain.SetClipRect(clip);
  }
  Transform(fast, src, t);
  TransformPerPixel(plain, src, t);
  EXPECT_EQ(0, std::memcmp(fast.Bits(), plain.Bits(), fast.PixelCount() * sizeof(TColor32))) << "case " << k;
  return fast;
}

}  // namespace

// Every filter and draw mode, turned, scaled, sheared and shifted: a pixel
// differs from the plain transfer only where an interpolation weight sits on
// a 1/256 boundary (rare; the plain transfer's stepped doubles drift there,
// the fixed point does not), by the step between neighbouring weights: one
// level, two with the cosine filter. Nearest samples may pick the neighbour
// where a position sits on a pixel border.
TEST(TransformFast, EqualsThePlainTransferOverManyRandomMappings) {
  std::mt19937 rng(19);
  std::uniform_real_distribution<float> U(0, 1);
  long long pixels = 0, written = 0, differing = 0, nearestOff = 0;
  int worst = 0, worstCosine = 0;
  for (int k = 0; k < 3000; ++k) {
    const int w = 1 + static_cast<int>(rng() % 90), h = 1 + static_cast<int>(rng() % 90);
    TBitmap32 src = RandomPicture(rng, w, h);
    src.StretchFilter = static_cast<TStretchFilter>(rng() % 4);
    src.DrawMode = (k % 3 == 0) ? dmBlend : dmOpaque;
    src.MasterAlpha = static_cast<std::uint8_t>(rng());
    src.OuterColor = (k % 2) ? 0x00FFFFFFu : rng();
    TAffineTransformation t;
    t.SrcRect = {static_cast<int>(rng() % 3) - 1, static_cast<int>(rng() % 3) - 1, w + static_cast<int>(rng() % 3) - 1,
                 h + static_cast<int>(rng() % 3) - 1};
    switch (k % 4) {
      case 0: t.Rotate(U(rng) * 360); break;
      case 1: t.Rotate(static_cast<float>(90 * (rng() % 4))); break;  // quarter turns: positions on the grid
      case 2: t.Scale(0.3f + 2 * U(rng), 0.3f + 2 * U(rng)); t.Rotate(U(rng) * 360); break;
      default: t.Matrix.m[0][1] = U(rng) - 0.5f; t.Matrix.m[1][0] = U(rng) - 0.5f; break;
    }
    t.Translate(60 + 40 * U(rng), 60 + 40 * U(rng));
    if (k % 7 == 0) t.Translate(std::round(U(rng) * 4), 0);
    TBitmap32 fast(200, 200), plain(200, 200);
    const TColor32 back = rng();
    fast.Clear(back);
    plain.Clear(back);
    if (k % 5 == 0) {
      fast.SetClipRect({20, 40, 140, 180});
      plain.SetClipRect({20, 40, 140, 180});
    }
    Transform(fast, src, t);
    reference::Transform(plain, src, t);
    for (std::size_t i = 0; i < fast.PixelCount(); ++i) {
      ++pixels;
      const TColor32 a = fast.Bits()[i], b = plain.Bits()[i];
      written += b != back;
      if (a == b) continue;
      ++differing;
      if (src.StretchFilter == sfNearest) {
        ++nearestOff;
        continue;
      }
      int& bound = src.StretchFilter == sfCosine ? worstCosine : worst;
      bound = std::max(bound, ChannelDiff(a, b));
    }
  }
  EXPECT_GT(written, pixels / 40);  // the mappings land on the bitmap
  EXPECT_LE(worst, 1);
  // Neighbouring cosine weights differ by up to two 256ths.
  EXPECT_LE(worstCosine, 2);
  EXPECT_LT(differing, pixels / 10000) << differing << " of " << pixels;
  EXPECT_LT(nearestOff, pixels / 100000) << nearestOff;
}

// Pictures with a uniform inside and a ragged rim, as a turned shape's cache
// is: the stretches filled with the inside's colour must be exactly what
// sampling each pixel gives, at every filter, mode, mapping and clip.
TEST(TransformFast, FlatInsidesGiveThePerPixelResultExactly) {
  std::mt19937 rng(1913);
  std::uniform_real_distribution<float> U(0, 1);
  long long inside = 0;
  for (int k = 0; k < 4000; ++k) {
    const int w = 8 + static_cast<int>(rng() % 80), h = 8 + static_cast<int>(rng() % 80);
    TBitmap32 src(w, h);
    src.Clear(rng() & 0x00FFFFFFu);
    const TColor32 fill = (k % 4 == 0) ? rng() : (rng() | 0xFF000000u);
    // An ellipse with noise on its rim, sometimes a second colour inside it.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const float dx = (x + 0.5f - w / 2.0f) / (w / 2.0f), dy = (y + 0.5f - h / 2.0f) / (h / 2.0f);
        const float d = dx * dx + dy * dy;
        if (d < 0.8f) src.SetPixel(x, y, fill);
        else if (d < 1.0f) src.SetPixel(x, y, rng());
      }
    if (k % 6 == 0) src.SetPixel(static_cast<int>(rng() % static_cast<unsigned>(w)), h / 2 + static_cast<int>(rng() % 3) - 1, rng());
    src.StretchFilter = static_cast<TStretchFilter>(rng() % 4);
    src.DrawMode = (k % 3 == 0) ? dmOpaque : dmBlend;
    src.MasterAlpha = (k % 5 == 0) ? static_cast<std::uint8_t>(rng()) : 255;
    src.OuterColor = (k % 2) ? 0x00FFFFFFu : rng();
    const TAffineTransformation t = ShapeMapping(rng, w, h, k);
    const TColor32 back = rng();
    TRect clip;
    if (k % 5 == 0)
      clip = {static_cast<int>(rng() % 100), static_cast<int>(rng() % 100), 100 + static_cast<int>(rng() % 120),
              100 + static_cast<int>(rng() % 120)};
    const TBitmap32 fast = FastEqualsPerPixel(src, t, 220, back, clip, k);
    if (HasFailure()) return;
    if (src.DrawMode == dmOpaque)
      for (std::size_t i = 0; i < fast.PixelCount(); ++i) inside += fast.Bits()[i] == fill;
  }
  EXPECT_GT(inside, 200000);  // the insides were large and drawn
}

// Rectangles with soft edges of fractional width on a transparent ground, as
// a turned rectangle's unturned picture is: between its top and bottom edges
// the rows repeat, between its sides the columns are uniform, and the edges'
// samples there mix only two neighbours. Now and then a pixel of an edge or
// of the ground differs, so that a row no longer repeats or a column is no
// longer uniform. Exactly the per-pixel result, at every filter, mode,
// mapping and clip.
TEST(TransformFast, EdgesOfRectanglesGiveThePerPixelResultExactly) {
  std::mt19937 rng(4711);
  std::uniform_real_distribution<float> U(0, 1);
  for (int k = 0; k < 4000; ++k) {
    const int w = 10 + static_cast<int>(rng() % 90), h = 10 + static_cast<int>(rng() % 90);
    TBitmap32 src(w, h);
    const TColor32 ground = (k % 3 == 0) ? rng() : rng() & 0x00FFFFFFu;
    src.Clear(ground);
    const TColor32 fill = (k % 4 == 0) ? rng() : (rng() | 0xFF000000u);
    // Coverage of the rectangle [x0, x1) x [y0, y1) in each pixel, as alpha.
    const float x0 = 1 + U(rng) * 4, y0 = 1 + U(rng) * 4, x1 = w - 1 - U(rng) * 4, y1 = h - 1 - U(rng) * 4;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const float cx = std::clamp(std::min(x + 1.0f, x1) - std::max(static_cast<float>(x), x0), 0.0f, 1.0f);
        const float cy = std::clamp(std::min(y + 1.0f, y1) - std::max(static_cast<float>(y), y0), 0.0f, 1.0f);
        const auto a = static_cast<std::uint32_t>(std::lround(cx * cy * static_cast<float>(fill >> 24)));
        if (a) src.SetPixel(x, y, (fill & 0x00FFFFFFu) | a << 24);
      }
    for (int n = static_cast<int>(rng() % 3); n > 0; --n) {
      const int x = (rng() & 1) ? static_cast<int>(rng() % 5) : w - 1 - static_cast<int>(rng() % 5);
      src.SetPixel(x, static_cast<int>(rng() % static_cast<unsigned>(h)), rng());
    }
    if (k % 5 == 0) src.SetPixel(static_cast<int>(rng() % static_cast<unsigned>(w)), static_cast<int>(rng() % 4), rng());
    src.StretchFilter = static_cast<TStretchFilter>(1 + rng() % 3);
    src.DrawMode = (k % 3 == 0) ? dmOpaque : dmBlend;
    src.MasterAlpha = (k % 5 == 0) ? static_cast<std::uint8_t>(rng()) : 255;
    src.OuterColor = (k % 2) ? 0x00FFFFFFu : rng();
    const TAffineTransformation t = ShapeMapping(rng, w, h, k);
    TRect clip;
    if (k % 5 == 0)
      clip = {static_cast<int>(rng() % 100), static_cast<int>(rng() % 100), 100 + static_cast<int>(rng() % 120),
              100 + static_cast<int>(rng() % 120)};
    FastEqualsPerPixel(src, t, 220, rng(), clip, k);
    if (HasFailure()) return;
  }
}

// Noise everywhere, so that nearly every pixel is interpolated (runs of eight
// at once where all their samples lie inside the source): exactly the
// per-pixel result, at every filter, mode, mapping and clip.
TEST(TransformFast, InterpolatedRunsGiveThePerPixelResultExactly) {
  std::mt19937 rng(8088);
  std::uniform_real_distribution<float> U(0, 1);
  for (int k = 0; k < 3000; ++k) {
    const int w = 1 + static_cast<int>(rng() % 70), h = 1 + static_cast<int>(rng() % 70);
    TBitmap32 src = RandomPicture(rng, w, h);
    for (int i = 0; i < w * h / 2; ++i)
      src.SetPixel(static_cast<int>(rng() % static_cast<unsigned>(w)), static_cast<int>(rng() % static_cast<unsigned>(h)), rng());
    src.StretchFilter = static_cast<TStretchFilter>(rng() % 4);
    src.DrawMode = (k % 3 == 0) ? dmBlend : dmOpaque;
    src.MasterAlpha = static_cast<std::uint8_t>(rng());
    src.OuterColor = (k % 2) ? 0x00FFFFFFu : rng();
    TAffineTransformation t;
    t.SrcRect = {static_cast<int>(rng() % 5) - 2, static_cast<int>(rng() % 5) - 2, w + static_cast<int>(rng() % 5) - 2,
                 h + static_cast<int>(rng() % 5) - 2};
    switch (k % 3) {
      case 0: t.Rotate(U(rng) * 360); break;
      case 1: t.Scale(0.2f + 3 * U(rng), 0.2f + 3 * U(rng)); t.Rotate(U(rng) * 360); break;
      default: t.Matrix.m[0][1] = U(rng) - 0.5f; t.Matrix.m[1][0] = U(rng) - 0.5f; break;
    }
    t.Translate(20 + 100 * U(rng), 20 + 100 * U(rng));
    const TColor32 back = rng();
    TRect clip;
    if (k % 4 == 0)
      clip = {static_cast<int>(rng() % 100), static_cast<int>(rng() % 100), 100 + static_cast<int>(rng() % 100),
              100 + static_cast<int>(rng() % 100)};
    FastEqualsPerPixel(src, t, 200, back, clip, k);
    if (HasFailure()) return;
  }
}

// A turned picture blended straight onto a band must give what turning it
// into a transparent bitmap of its own and merging that at its place gives,
// whatever part of it the band's clip leaves.
TEST(TransformFast, OntoAFrameEqualsTransferThenMerge) {
  std::mt19937 rng(2024);
  std::uniform_real_distribution<float> U(0, 1);
  long long merged = 0;
  for (int k = 0; k < 3000; ++k) {
    const int w = 4 + static_cast<int>(rng() % 60), h = 4 + static_cast<int>(rng() % 60);
    TBitmap32 src(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) src.SetPixel(x, y, (x + y) % 7 == 0 ? rng() : 0xFF3366CCu);
    src.StretchFilter = static_cast<TStretchFilter>(rng() % 4);
    src.OuterColor = 0x00FFFFFFu;
    TAffineTransformation t;
    t.SrcRect = src.BoundsRect();
    t.Rotate(U(rng) * 360);
    if (k % 3 == 0) t.Scale(0.5f + U(rng), 0.5f + U(rng));
    const TFloatRect b = t.GetTransformedBounds();
    t.Translate(-b.Left, -b.Top);
    const int fw = static_cast<int>(std::ceil(b.Right - b.Left)) + static_cast<int>(rng() % 3);
    const int fh = static_cast<int>(std::ceil(b.Bottom - b.Top)) + static_cast<int>(rng() % 3);
    const std::uint32_t M = (k % 2) ? 255 : rng() % 256;
    // The picture in a bitmap of its own, then merged.
    TBitmap32 own(fw, fh);
    own.Clear(0x00123456u);
    src.DrawMode = dmOpaque;
    Transform(own, src, t);
    TBitmap32 expected(160, 160), direct(160, 160);
    for (std::size_t i = 0; i < expected.PixelCount(); ++i) expected.Bits()[i] = rng() | 0x80000000u;
    std::memcpy(direct.Bits(), expected.Bits(), expected.PixelCount() * sizeof(TColor32));
    const int fx = static_cast<int>(rng() % 160) - 40, fy = static_cast<int>(rng() % 160) - 40;
    TRect clip = expected.BoundsRect();
    if (k % 4 != 0) {
      const int cx = static_cast<int>(rng() % 160), cy = static_cast<int>(rng() % 160);
      clip = {cx / 2, cy / 2, cx / 2 + 10 + static_cast<int>(rng() % 150), cy / 2 + 10 + static_cast<int>(rng() % 150)};
    }
    direct.SetClipRect(clip);
    const TRect c = direct.ClipRect();
    for (int y = std::max(c.Top, fy); y < std::min(c.Bottom, fy + fh); ++y)
      for (int x = std::max(c.Left, fx); x < std::min(c.Right, fx + fw); ++x) {
        expected.SetPixel(x, y, MergeColor32(own.Pixel(x - fx, y - fy), expected.Pixel(x, y), M));
        ++merged;
      }
    src.DrawMode = dmBlend;
    src.MasterAlpha = static_cast<std::uint8_t>(M);
    TransformOnto(direct, fx, fy, fw, fh, src, t);
    ASSERT_EQ(0, std::memcmp(expected.Bits(), direct.Bits(), expected.PixelCount() * sizeof(TColor32))) << "case " << k;
  }
  EXPECT_GT(merged, 1000000);
}
