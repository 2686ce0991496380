// The fill of TPolygon32 against the scan conversion it replaced, over
// random strokes, rings, rectangles and polygons in every mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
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

// Clearing and filling a rectangle in one pass leaves the bytes of a clear
// and a fill, onto a bitmap of leftovers; any other polygon is refused with
// the bitmap untouched. Rectangles land inside, across the edges and wholly
// outside, and some are narrower or lower than a pixel.
TEST(PolygonFast, ClearAndFillRectangleEqualsAClearAndAFill) {
  std::mt19937 rng(77);
  std::uniform_real_distribution<double> U(0, 1);
  int rectangles = 0;
  for (int k = 0; k < 6000; ++k) {
    const int w = 1 + static_cast<int>(rng() % 90), h = 1 + static_cast<int>(rng() % 60);
    TPolygon32 p;
    if (k % 5 == 4) {
      p = RandomPolygon(rng, static_cast<Kind>(rng() % 5));
    } else {
      const auto at = [&](int extent) { return -0.3 * extent + 1.6 * extent * U(rng); };
      const double l = at(w), t = at(h);
      const double r = k % 5 == 3 ? l + 0.7 * U(rng) : at(w), b = k % 5 == 2 ? t + 0.7 * U(rng) : at(h);
      std::vector<std::pair<double, double>> corners{{l, t}, {r, t}, {r, b}, {l, b}};
      if (rng() % 2) std::reverse(corners.begin(), corners.end());
      std::rotate(corners.begin(), corners.begin() + rng() % 4, corners.end());
      for (const auto& [x, y] : corners) p.AddPoint(FixedPoint(x, y));
    }
    p.Antialiased = k % 11 != 0;
    p.AAMode = static_cast<std::uint8_t>(rng() % 3);
    TColor32 colour = rng();
    if (k % 3 == 0) colour |= 0xFF000000u;
    TBitmap32 once(w, h), twice(w, h);
    for (std::size_t i = 0; i < once.PixelCount(); ++i) once.Bits()[i] = twice.Bits()[i] = rng();
    const std::vector<TColor32> before(once.Bits(), once.Bits() + once.PixelCount());
    if (!p.ClearAndFillRectangle(once, colour)) {
      ASSERT_TRUE(std::equal(before.begin(), before.end(), once.Bits())) << "refused fill " << k << " wrote pixels";
      continue;
    }
    ++rectangles;
    twice.Clear(0);
    p.DrawFill(twice, colour);
    ASSERT_EQ(std::memcmp(once.Bits(), twice.Bits(), once.PixelCount() * sizeof(TColor32)), 0)
        << "fill " << k << " mode " << int{p.AAMode} << " colour " << std::hex << colour;
  }
  EXPECT_GT(rectangles, 3500);  // the anti-aliased rectangles take the one pass
}

namespace {

// Shapes that take the fill's monotone rows: thin strokes of one segment
// (one pixel wide as lines are drawn, built both ways), triangles and convex
// polygons; and concave ones that do not. Points may lie far outside the
// bitmap, and on the sub-pixel grid, where an edge's slope is whole.
TPolygon32 RandomThinOrConvex(std::mt19937& rng, int w, int h) {
  std::uniform_real_distribution<double> U(0, 1);
  const auto coord = [&](double extent) { return -0.2 * extent + 1.4 * extent * U(rng); };
  const int snap = static_cast<int>(rng() % 4);  // 0: free, 1: whole pixels, 2: 1/16 pixel, 3: 1/8 pixel
  const auto snapped = [&](double v) {
    const double g = snap == 1 ? 1.0 : snap == 2 ? 16.0 : snap == 3 ? 8.0 : 0.0;
    return g == 0 ? v : std::round(v * g) / g;
  };
  TPolygon32 p;
  switch (rng() % 5) {
    case 0:
    case 1: {  // a stroke of one segment, mostly a pixel wide
      const double x = coord(w), y = coord(h), a = U(rng) * 2 * std::numbers::pi;
      const double l = rng() % 4 == 0 ? w * U(rng) : 120 * U(rng);
      TPolygon32 line;
      line.Closed = false;
      line.AddPoint(FixedPoint(snapped(x), snapped(y)));
      line.AddPoint(FixedPoint(snapped(x + l * std::cos(a)), snapped(y + l * std::sin(a))));
      const double half = rng() % 3 ? 0.5 : 0.05 + 2 * U(rng);
      auto stroke = rng() % 2 ? line.ToOutline()->Expand(Fixed(half), 0.5f) : line.Expand(Fixed(half), 0.5f);
      p = *stroke;
      break;
    }
    case 2: {  // a triangle
      const double cx = coord(w), cy = coord(h), r = 200 * U(rng);
      for (int k = 0; k < 3; ++k) p.AddPoint(FixedPoint(snapped(cx + r * (U(rng) - 0.5)), snapped(cy + r * (U(rng) - 0.5))));
      break;
    }
    case 3: {  // a convex polygon: points round an ellipse in order, either way round
      const double cx = coord(w), cy = coord(h), rx = 0.3 + 150 * U(rng), ry = 0.3 + 150 * U(rng);
      const int n = 3 + static_cast<int>(rng() % 40);
      std::vector<double> angles(static_cast<std::size_t>(n));
      for (double& t : angles) t = U(rng) * 2 * std::numbers::pi;
      std::sort(angles.begin(), angles.end());
      if (rng() % 2) std::reverse(angles.begin(), angles.end());
      for (const double t : angles) p.AddPoint(FixedPoint(snapped(cx + rx * std::cos(t)), snapped(cy + ry * std::sin(t))));
      break;
    }
    default: {  // a concave polygon, maybe crossing itself
      const double cx = coord(w), cy = coord(h);
      const int n = 4 + static_cast<int>(rng() % 12);
      for (int k = 0; k < n; ++k) {
        const double t = 2 * std::numbers::pi * k / n, r = 2 + 100 * U(rng);
        p.AddPoint(FixedPoint(snapped(cx + r * std::cos(t)), snapped(cy + r * std::sin(t))));
      }
      break;
    }
  }
  return p;
}

}  // namespace

// Thin strokes, convex and concave shapes, onto small and wide bitmaps (in a
// wide one a row's crossings may lie thousands of pixels apart), clipped at
// every edge: each fill leaves exactly the bytes of the plain scan conversion.
TEST(PolygonFast, ThinStrokesAndConvexShapesEqualThePlainScanConversion) {
  std::mt19937 rng(2024);
  struct Size {
    int w, h;
  };
  int changed = 0, fills = 0;
  for (const Size size : {Size{97, 61}, Size{2600, 24}, Size{30, 700}}) {
    TBitmap32 fast(size.w, size.h), plain(size.w, size.h);
    for (std::size_t i = 0; i < fast.PixelCount(); ++i) {
      // Transparent, opaque and translucent backgrounds.
      const TColor32 c = rng();
      fast.Bits()[i] = plain.Bits()[i] = i % 3 == 0 ? c & 0x00FFFFFFu : i % 3 == 1 ? c | 0xFF000000u : c;
    }
    const std::size_t bytes = fast.PixelCount() * sizeof(TColor32);
    std::vector<TColor32> before(fast.PixelCount());
    for (int k = 0; k < 3000; ++k, ++fills) {
      TPolygon32 p = RandomThinOrConvex(rng, size.w, size.h);
      p.Antialiased = k % 9 != 0;
      p.AAMode = static_cast<std::uint8_t>(rng() % 3);
      p.FillRule = static_cast<std::uint8_t>(rng() % 2);
      TColor32 colour = rng();
      if (k % 2) colour |= 0xFF000000u;
      std::memcpy(before.data(), plain.Bits(), bytes);
      p.DrawFill(fast, colour);
      reference::DrawFill(p, plain, colour);
      changed += std::memcmp(before.data(), plain.Bits(), bytes) != 0;
      ASSERT_EQ(std::memcmp(fast.Bits(), plain.Bits(), bytes), 0)
          << "bitmap " << size.w << "x" << size.h << " fill " << k << " mode " << int{p.AAMode} << " rule "
          << int{p.FillRule};
    }
  }
  EXPECT_GT(changed, fills / 2);  // most fills land on the bitmaps
}

namespace {

// A polygon whose edges have whole slopes on the sub-pixel grid (dx a small
// multiple of dy, give or take a sub-pixel): the error walk of an edge
// changes its rule at dx = 2 dy and dx = 4 dy and meets exact multiples
// there. Parallelograms like thin strokes, triangles, and either of them
// with a second contour; corners anywhere around and outside the bitmap.
TPolygon32 GridSlopePolygon(std::mt19937& rng, int w, int h, int grid) {
  const auto unit = [&](long long v) { return static_cast<double>(v) / grid; };
  const auto edge = [&] {
    static constexpr int kRatios[] = {0, 1, 2, 3, 4, 5, 8, 40};
    const long long dy = 1 + static_cast<long long>(rng() % 60);
    long long dx = kRatios[rng() % std::size(kRatios)] * dy + static_cast<long long>(rng() % 3) - 1;
    dx = std::max(dx, 0LL);
    if (rng() % 2) dx = -dx;
    return std::pair{dx, rng() % 2 ? dy : -dy};
  };
  const auto corner = [&] {
    return std::pair{static_cast<long long>(rng() % static_cast<unsigned>(grid * (w + 40))) - 20LL * grid,
                     static_cast<long long>(rng() % static_cast<unsigned>(grid * (h + 40))) - 20LL * grid};
  };
  TPolygon32 p;
  const int contours = rng() % 4 == 0 ? 2 : 1;
  for (int c = 0; c < contours; ++c) {
    if (c) p.StartLine();
    auto [x, y] = corner();
    const auto [dx1, dy1] = edge();
    const auto [dx2, dy2] = edge();
    std::vector<std::pair<long long, long long>> pts{{x, y}, {x + dx1, y + dy1}};
    if (rng() % 2)
      pts.push_back({x + dx1 + dx2, y + dy1 + dy2});  // a triangle
    else {
      // A parallelogram a few sub-pixels across, as a thin stroke is.
      const long long ox = static_cast<long long>(rng() % 9) - 4, oy = static_cast<long long>(rng() % 9) - 4;
      pts.push_back({x + dx1 + ox, y + dy1 + oy});
      pts.push_back({x + ox, y + oy});
    }
    for (const auto& [px, py] : pts) p.AddPoint(FixedPoint(unit(px), unit(py)));
  }
  return p;
}

}  // namespace

// Edges of every whole slope and those a sub-pixel off it, in every mode and
// both rules, clipped at every side: the bytes of the plain scan conversion.
TEST(PolygonFast, WholeSlopesOnTheSubPixelGridEqualThePlainScanConversion) {
  std::mt19937 rng(77);
  const int w = 53, h = 37;
  TBitmap32 fast(w, h), plain(w, h);
  for (std::size_t i = 0; i < fast.PixelCount(); ++i) fast.Bits()[i] = plain.Bits()[i] = rng();
  const std::size_t bytes = fast.PixelCount() * sizeof(TColor32);
  std::vector<TColor32> before(fast.PixelCount());
  int changed = 0;
  const int fills = 8000;
  for (int k = 0; k < fills; ++k) {
    const int mode = k % 4;  // aa16, aa8, aa4, aliased
    TPolygon32 p = GridSlopePolygon(rng, w, h, mode == 3 ? 1 : 16 >> mode);
    p.Antialiased = mode != 3;
    p.AAMode = static_cast<std::uint8_t>(mode % 3);
    p.FillRule = static_cast<std::uint8_t>(rng() % 2);
    const TColor32 colour = k % 2 ? rng() | 0xFF000000u : rng();
    std::memcpy(before.data(), plain.Bits(), bytes);
    p.DrawFill(fast, colour);
    reference::DrawFill(p, plain, colour);
    changed += std::memcmp(before.data(), plain.Bits(), bytes) != 0;
    ASSERT_EQ(std::memcmp(fast.Bits(), plain.Bits(), bytes), 0) << "fill " << k << " mode " << mode;
  }
  EXPECT_GT(changed, fills / 3);  // many land outside or on no sub-row
}

// The normals against the scalar ones, and Expand's divisions in doubles
// (for offsets up to 512 pixels) against the 64-bit integer ones: random
// open and closed lines with repeated points, odd and even counts,
// U-turns and single points, offsets of either sign up to past that bound
// and at it, every edge sharpness.
TEST(PolygonFast, NormalsAndExpandEqualThePlainOnesOverManyRandomLines) {
  std::mt19937 rng(4711);
  std::uniform_real_distribution<double> U(0, 1);
  int mitres = 0;
  for (int k = 0; k < 4000; ++k) {
    TPolygon32 p;
    p.Closed = rng() % 2;
    const int lines = 1 + static_cast<int>(rng() % 3);
    for (int l = 0; l < lines; ++l) {
      if (l) p.StartLine();
      const int n = 1 + static_cast<int>(rng() % 30);
      double x = 2000 * U(rng) - 1000, y = 2000 * U(rng) - 1000;
      for (int i = 0; i < n; ++i) {
        p.AddPoint(FixedPoint(x, y));
        switch (rng() % 6) {
          case 0:  // the same point again
            break;
          case 1:  // back the way it came
            x -= 10 * (U(rng) - 0.5);
            break;
          default:
            x += 300 * (U(rng) - 0.5);
            y += 300 * (U(rng) - 0.5);
        }
      }
    }
    TFixed delta;
    float sharpness = static_cast<float>(1.4 * U(rng) - 0.2);
    switch (rng() % 5) {
      case 0:
        delta = static_cast<TFixed>(rng() % 65536);  // under a pixel
        break;
      case 1:
        delta = Fixed(20 * U(rng));
        break;
      case 2:  // about the bound
        delta = (1 << 25) + static_cast<TFixed>(rng() % 3) - 1;
        sharpness = static_cast<float>(0.5 * U(rng));
        break;
      case 3:  // past it; gentler mitres keep the points in range
        delta = Fixed(512 + 500 * U(rng));
        sharpness = static_cast<float>(0.5 * U(rng));
        break;
      default:
        delta = rng() % 8 == 0 ? 0 : Fixed(3 * U(rng));
    }
    if (rng() % 3 == 0) delta = -delta;
    p.BuildNormals();
    // Normals two at a time in vector lanes, against one by one.
    ASSERT_EQ(p.Normals(), reference::Normals(p.Lines(), p.Closed)) << "line set " << k;
    const TArrayOfArrayOfFixedPoint expected = reference::Expand(p, delta, sharpness);
    const auto expanded = p.Expand(delta, sharpness);
    ASSERT_EQ(expanded->Lines(), expected) << "line set " << k << " delta " << delta << " sharpness " << sharpness;
    std::size_t points = 0, corners = 0;
    for (const auto& line : p.Lines()) points += line.size() > 1 ? line.size() : 0;
    for (const auto& line : expected) corners += line.size();
    mitres += corners < 2 * points;  // some corner took a mitre
  }
  EXPECT_GT(mitres, 2000);
}
