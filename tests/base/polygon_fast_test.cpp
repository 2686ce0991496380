// The fill of TPolygon32 against the scan conversion it replaced, over
// random strokes, rings, rectangles and polygons in every mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "reference_polygon.h"

namespace {

enum class Kind { Stroke, Ring, Rect, Polygon, Ellipse };

TPolygon32 RandomPolygon(std::mt19937& rng, Kind kind) {
  std::uniform_real_distribution<double> X(-20, 140), Y(-20, 100), U(0, 1);
  TPolygon32 p;
  switch (kind) {
    case Kind::Stroke: {  // one segment, 0.3 to 3 pixels wide, as lines and strokes are drawn
      TPolygon32 line;
      line.Closed = false;
      const double x = X(rng), y = Y(rng), a = U(rng) * 2 * std::numbers::pi, l = 1 + 80 * U(rng);
      line.AddPoint(FixedPoint(x, y));
      line.AddPoint(FixedPoint(x + l * std::cos(a), y + l * std::sin(a)));
      auto stroke = line.ToOutline()->Expand(Fixed(0.15 + 1.35 * U(rng)), 0.5f);
      p = *stroke;
      break;
    }
    case Kind::Ring:
    case Kind::Ellipse: {  // an outline ring as polygon shapes stroke their outlines
      TPolygon32 e;
      const double cx = X(rng), cy = Y(rng), rx = 1 + 40 * U(rng), ry = 1 + 40 * U(rng);
      for (int k = 0; k < 64; ++k) {
        const double t = 2 * std::numbers::pi * k / 64;
        e.AddPoint(FixedPoint(cx + rx * std::cos(t), cy + ry * std::sin(t)));
      }
      if (kind == Kind::Ellipse) {
        p = e;
        break;
      }
      auto ring = e.ToOutline()->Expand(Fixed(0.5 + 3 * U(rng)), 0.5f);
      p = *ring;
      break;
    }
    case Kind::Rect: {
      // Either way round, starting along a row or along a column.
      const double l = X(rng), t = Y(rng), r = X(rng), b = Y(rng);
      std::vector<std::pair<double, double>> corners{{l, t}, {r, t}, {r, b}, {l, b}};
      if (rng() % 2) std::reverse(corners.begin(), corners.end());
      std::rotate(corners.begin(), corners.begin() + rng() % 4, corners.end());
      for (const auto& [x, y] : corners) p.AddPoint(FixedPoint(x, y));
      break;
    }
    case Kind::Polygon: {
      const int n = 3 + static_cast<int>(rng() % 9);
      for (int i = 0; i < n; ++i) p.AddPoint(FixedPoint(X(rng), Y(rng)));
      if (rng() % 3 == 0) {  // a second contour
        p.StartLine();
        for (int i = 0; i < 4; ++i) p.AddPoint(FixedPoint(X(rng), Y(rng)));
      }
      break;
    }
  }
  return p;
}

}  // namespace

// Exactly the pixels of the plain scan conversion, fill after fill onto the
// same random picture: every kind, anti-aliased in each mode and aliased,
// both fill rules, opaque and translucent colours.
TEST(PolygonFast, EqualsThePlainScanConversionOverManyRandomFills) {
  std::mt19937 rng(1919);
  TBitmap32 fast(120, 80), plain(120, 80);
  for (std::size_t i = 0; i < fast.PixelCount(); ++i) fast.Bits()[i] = plain.Bits()[i] = rng();
  int drawn = 0;
  for (int k = 0; k < 6000; ++k) {
    TPolygon32 p = RandomPolygon(rng, static_cast<Kind>(k % 5));
    p.Antialiased = k % 7 != 0;
    p.AAMode = static_cast<std::uint8_t>(rng() % 3);
    p.FillRule = static_cast<std::uint8_t>(rng() % 2);
    TColor32 colour = rng();
    if (k % 2) colour |= 0xFF000000u;
    const std::vector<TColor32> before(plain.Bits(), plain.Bits() + plain.PixelCount());
    p.DrawFill(fast, colour);
    reference::DrawFill(p, plain, colour);
    drawn += !std::equal(before.begin(), before.end(), plain.Bits());
    for (std::size_t i = 0; i < fast.PixelCount(); ++i)
      ASSERT_EQ(fast.Bits()[i], plain.Bits()[i]) << "fill " << k << " pixel " << i % 120 << "," << i / 120;
  }
  EXPECT_GT(drawn, 4000);  // most fills land on the picture
}
