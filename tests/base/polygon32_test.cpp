#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "dtp/base/dtpErrors.h"
#include "dtp/base/sdGR32_Polygons.h"

namespace {

void AddRect(TPolygon32& p, double l, double t, double r, double b) {
  p.AddPoint(FixedPoint(l, t));
  p.AddPoint(FixedPoint(r, t));
  p.AddPoint(FixedPoint(r, b));
  p.AddPoint(FixedPoint(l, b));
}

TPolygon32 Rect(double l, double t, double r, double b, bool aa, std::uint8_t mode = aa8) {
  TPolygon32 p;
  p.Antialiased = aa;
  p.AAMode = mode;
  AddRect(p, l, t, r, b);
  return p;
}

int Alpha(const TBitmap32& b, int x, int y) { return AlphaComponent(b.Pixel(x, y)); }

// Exact-ish coverage of a pixel by the polygon's even-odd interior, by 64 x 64 point sampling.
double ReferenceCoverage(const std::vector<std::pair<double, double>>& pts, int px, int py) {
  int inside = 0;
  const int n = 64;
  for (int sy = 0; sy < n; ++sy)
    for (int sx = 0; sx < n; ++sx) {
      const double x = px + (sx + 0.5) / n, y = py + (sy + 0.5) / n;
      bool in = false;
      for (std::size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
        const auto [xi, yi] = pts[i];
        const auto [xj, yj] = pts[j];
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
      }
      inside += in;
    }
  return static_cast<double>(inside) / (n * n);
}

}  // namespace

TEST(Polygon32, DegenerateInputDrawsNothing) {
  TBitmap32 b(20, 20);
  for (bool aa : {false, true}) {
    TPolygon32 flat;  // all points on one scan row
    flat.Antialiased = aa;
    flat.AddPoint(FixedPoint(1, 5));
    flat.AddPoint(FixedPoint(15, 5));
    flat.AddPoint(FixedPoint(8, 5.01));
    flat.DrawFill(b, 0xFFFFFFFFu);
    TPolygon32 two;  // fewer than three points
    two.Antialiased = aa;
    two.AddPoint(FixedPoint(1, 1));
    two.AddPoint(FixedPoint(15, 15));
    two.DrawFill(b, 0xFFFFFFFFu);
    TPolygon32 none;
    none.Antialiased = aa;
    none.DrawFill(b, 0xFFFFFFFFu);
  }
  for (std::size_t i = 0; i < b.PixelCount(); ++i) ASSERT_EQ(b.Bits()[i], 0u);
}

TEST(Polygon32, WholePixelSquareIsOpaqueInsideAndEmptyOutsideInEveryMode) {
  // Full coverage reaches exactly 255 in every mode (S sub-rows of S - 1 units).
  // The top sub-row of a horizontal top edge holds only an empty pair, so the
  // first pixel row of the square has S - 1 sub-rows of coverage.
  const struct {
    std::uint8_t mode;
    int topRow;
  } modes[] = {{aa16, (15 * 15 * 273) >> 8}, {aa8, (7 * 7 * 1167) >> 8}, {aa4, (3 * 3 * 5460) >> 8}};
  for (const auto& m : modes) {
    SCOPED_TRACE(int(m.mode));
    TBitmap32 b(12, 12);
    TPolygon32 p = Rect(2, 3, 8, 9, true, m.mode);
    p.DrawFill(b, 0xFF204060u);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 12; ++x) {
        const bool inside = x >= 2 && x < 8 && y >= 3 && y < 9;
        const int expected = !inside ? 0 : (y == 3 ? m.topRow : 255);
        ASSERT_EQ(Alpha(b, x, y), expected) << x << "," << y;
        if (inside) {
          ASSERT_EQ(b.Pixel(x, y) & 0xFFFFFF, 0x204060u);
        }
      }
  }
}

TEST(Polygon32, HalfCoveredColumnGetsAboutHalfAlpha) {
  TBitmap32 b(10, 10);
  TPolygon32 p = Rect(2, 1, 5.5, 9, true);
  p.DrawFill(b, 0xFF000000u);
  EXPECT_EQ(Alpha(b, 4, 5), 255);
  EXPECT_NEAR(Alpha(b, 5, 5), 128, 20);
  EXPECT_EQ(Alpha(b, 6, 5), 0);
}

TEST(Polygon32, TranslucentColourGivesItsAlphaWhereFullyCovered) {
  TBitmap32 b(10, 10);
  TPolygon32 p = Rect(1, 1, 9, 9, true);
  p.DrawFill(b, 0x80FF0000u);
  EXPECT_EQ(b.Pixel(5, 5), 0x80FF0000u);
  TBitmap32 c(10, 10);
  TPolygon32 q = Rect(1, 1, 9, 9, false);
  q.DrawFill(c, 0x80FF0000u);
  EXPECT_EQ(c.Pixel(5, 5), 0x80FF0000u);
}

TEST(Polygon32, FillRulesOnOverlappingSquares) {
  for (bool aa : {false, true}) {
    SCOPED_TRACE(aa);
    for (std::uint8_t rule : {std::uint8_t{frEvenOdd}, std::uint8_t{frNonZero}, std::uint8_t{7}}) {
      TBitmap32 b(20, 20);
      TPolygon32 p;
      p.Antialiased = aa;
      p.FillRule = rule;
      AddRect(p, 2, 2, 12, 12);
      p.StartLine();
      AddRect(p, 6, 6, 16, 16);  // same orientation
      p.DrawFill(b, 0xFF000000u);
      EXPECT_EQ(Alpha(b, 4, 4), 255);
      EXPECT_EQ(Alpha(b, 14, 14), 255);
      // Any non-zero byte is the non-zero rule.
      EXPECT_EQ(Alpha(b, 9, 9), rule == frEvenOdd ? 0 : 255);
    }
  }
}

TEST(Polygon32, AliasedFillFollowsTheSpanRules) {
  // Rows strictly between the top and bottom edge; columns from round(left)
  // to round(right - 1/256), i.e. the right edge's pixel included.
  TBitmap32 b(12, 12);
  TPolygon32 p = Rect(2, 2, 6, 5, false);
  p.DrawFill(b, 0xFFFFFFFFu);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) {
      const bool set = y >= 3 && y <= 4 && x >= 2 && x <= 6;
      ASSERT_EQ(b.Pixel(x, y), set ? 0xFFFFFFFFu : 0u) << x << "," << y;
    }
}

TEST(Polygon32, AliasedRulesEndASpanAtAHalfPixelCrossingDifferently) {
  // The triangle (0,0), (1,2), (0,4): its sloped edges cross rows 1 and 3 at
  // x = 0.5 exactly (128 in 1/256 pixel). Even-odd ends a span at
  // round(b - 1/256), which stays left of the half; non-zero ends it at
  // round(c), which takes the half pixel. Rows 0 and 4, where the contour
  // turns, hold two crossings at one x: no width, so neither rule draws there.
  const struct {
    std::uint8_t rule;
    const char* rows[5];  // "#" set, "." untouched, columns 0 to 2
  } cases[] = {
      {frEvenOdd, {"...", "#..", "##.", "#..", "..."}},
      {frNonZero, {"...", "##.", "##.", "##.", "..."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule == frEvenOdd ? "even-odd" : "non-zero");
    TBitmap32 b(3, 6);
    TPolygon32 p;
    p.FillRule = c.rule;
    for (auto [x, y] : {std::pair{0, 0}, std::pair{1, 2}, std::pair{0, 4}}) p.AddPoint(FixedPoint(x, y));
    p.DrawFill(b, 0xFF00FF00u);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 3; ++x) {
        const bool set = y < 5 && c.rows[y][x] == '#';
        EXPECT_EQ(b.Pixel(x, y), set ? 0xFF00FF00u : 0u) << x << "," << y;
      }
  }
}

TEST(Polygon32, AliasedRectangleIsTheSameInBothRules) {
  // Where the contour turns on its top and bottom rows (after the right edge
  // goes down, after the left edge goes up) non-zero once drew a stray pixel
  // at the top-right and the bottom-left corner.
  for (std::uint8_t rule : {std::uint8_t{frEvenOdd}, std::uint8_t{frNonZero}}) {
    for (bool clockwise : {true, false}) {
      SCOPED_TRACE(testing::Message() << "rule " << int{rule} << (clockwise ? " clockwise" : " anticlockwise"));
      TBitmap32 b(10, 8);
      TPolygon32 p;
      p.FillRule = rule;
      const std::pair<int, int> corners[4] = {{2, 2}, {6, 2}, {6, 5}, {2, 5}};
      for (int i = 0; i < 4; ++i) {
        const auto [x, y] = corners[clockwise ? i : 3 - i];
        p.AddPoint(FixedPoint(x, y));
      }
      p.DrawFill(b, 0xFF000000u);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x)
          EXPECT_EQ(b.Pixel(x, y), y >= 3 && y <= 4 && x >= 2 && x <= 6 ? 0xFF000000u : 0u) << x << "," << y;
    }
  }
}

TEST(Polygon32, TouchingTranslucentSpansBlendEveryPixelOnce) {
  // Two rectangles in one polygon, columns 1..4 and left..7 of row 1 (the
  // right edge's pixel included). Where spans of one row touch or overlap,
  // a span starts after the previous one's right end, so a translucent
  // colour is blended once into every pixel and the row stays even.
  const struct {
    const char* what;
    std::uint8_t rule;
    double left;
  } cases[] = {
      {"even-odd, side by side", frEvenOdd, 4},
      {"non-zero, side by side", frNonZero, 4},
      {"non-zero, overlapping", frNonZero, 3},
      {"even-odd, overlapping (the overlap is outside, its edge pixels drawn)", frEvenOdd, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TBitmap32 b(10, 4);
    TPolygon32 p;
    p.FillRule = c.rule;
    AddRect(p, 1, 0, 4, 3);
    p.StartLine();
    AddRect(p, c.left, 0, 7, 3);
    p.DrawFill(b, 0x80FF0000u);
    for (int x = 0; x < 10; ++x) EXPECT_EQ(b.Pixel(x, 1), x >= 1 && x <= 7 ? 0x80FF0000u : 0u) << x;
  }
}

TEST(Polygon32, ClipsAtEverySideWithoutWritingOutside) {
  for (bool aa : {false, true}) {
    for (std::uint8_t rule : {std::uint8_t{frEvenOdd}, std::uint8_t{frNonZero}}) {
      SCOPED_TRACE(testing::Message() << aa << " " << int(rule));
      TBitmap32 b(16, 10);
      TPolygon32 p;
      p.Antialiased = aa;
      p.FillRule = rule;
      p.AddPoint(FixedPoint(-30000.0, 5));
      p.AddPoint(FixedPoint(8, -30000.0));
      p.AddPoint(FixedPoint(30000.0, 5));
      p.AddPoint(FixedPoint(8, 30000.0));
      p.DrawFill(b, 0xFF00FF00u);
      for (std::size_t i = 0; i < b.PixelCount(); ++i) ASSERT_EQ(b.Bits()[i], 0xFF00FF00u) << i;
    }
  }
}

TEST(Polygon32, AntialiasedCoverageMatchesASupersampledReference) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<double> coord(-4, 36);
  for (std::uint8_t mode : {std::uint8_t{aa16}, std::uint8_t{aa8}, std::uint8_t{aa4}}) {
    double sumError = 0;
    int count = 0, worst = 0;
    for (int tri = 0; tri < 40; ++tri) {
      std::vector<std::pair<double, double>> pts = {{coord(rng), coord(rng)}, {coord(rng), coord(rng)},
                                                    {coord(rng), coord(rng)}};
      TPolygon32 p;
      p.Antialiased = true;
      p.AAMode = mode;
      for (auto [x, y] : pts) p.AddPoint(FixedPoint(x, y));
      TBitmap32 b(32, 32);
      p.DrawFill(b, 0xFF000000u);
      for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
          const int expected = static_cast<int>(std::lround(ReferenceCoverage(pts, x, y) * 255));
          const int err = std::abs(Alpha(b, x, y) - expected);
          worst = std::max(worst, err);
          sumError += err;
          ++count;
        }
    }
    SCOPED_TRACE(int(mode));
    // Coverage is sampled on S sub-rows in steps of 1/S pixel, so a pixel at a
    // sharp vertex can be off by a few sub-rows' worth; on average the error is tiny.
    const int S = mode == aa16 ? 16 : mode == aa8 ? 8 : 4;
    EXPECT_LE(worst, 3 * 255 / S + 8);
    EXPECT_LT(sumError / count, 1.5);
  }
}

TEST(Polygon32, RowSortRejectsAnOddCount) {
  std::uint32_t row[3] = {5, 1, 3};
  try {
    SortCrossings(row, 3);
    FAIL() << "no assertion";
  } catch (const EAssertionFailed& e) {
    EXPECT_NE(std::string(e.what()).find("sdGR32_Polygons"), std::string::npos);
  }
  // Direction bits are ignored by the order.
  std::uint32_t four[4] = {9u | 0x80000000u, 2, 7u | 0x80000000u, 4};
  SortCrossings(four, 4);
  EXPECT_EQ(four[0], 2u);
  EXPECT_EQ(four[1], 4u);
  EXPECT_EQ(four[2], 7u | 0x80000000u);
  EXPECT_EQ(four[3], 9u | 0x80000000u);
}

TEST(Polygon32, LineEditingAndNormalsCache) {
  TPolygon32 p;
  EXPECT_EQ(p.Lines().size(), 1u);
  p.AddPoint(FixedPoint(0, 0));
  p.StartLine();
  const TFixedPoint pts[3] = {FixedPoint(0, 0), FixedPoint(10, 0), FixedPoint(10, 10)};
  p.AddPoints(pts, 3);
  p.BuildNormals();
  ASSERT_EQ(p.Normals().size(), 2u);
  ASSERT_EQ(p.Normals()[0].size(), 1u);
  EXPECT_EQ(p.Normals()[0][0], (TFixedPoint{0, 0}));
  ASSERT_EQ(p.Normals()[1].size(), 3u);  // a one-point line before it does not stop the second
  EXPECT_EQ(p.Normals()[1][0], (TFixedPoint{0, -65536}));  // (dy, -dx) of a step right
  EXPECT_EQ(p.Normals()[1][1], (TFixedPoint{65536, 0}));
  p.Translate(Fixed(1), 0);
  EXPECT_EQ(p.Normals().size(), 2u);  // moving keeps the normals
  EXPECT_EQ(p.Lines()[1][0].X, Fixed(1));
  p.AddPoint(FixedPoint(0, 5));
  EXPECT_TRUE(p.Normals().empty());
  p.ClearLines();
  EXPECT_EQ(p.Lines().size(), 1u);
  EXPECT_TRUE(p.Lines()[0].empty());
}

TEST(Polygon32, ExpandCopiesMitresAndBevels) {
  TPolygon32 p;
  p.Closed = false;
  p.AddPoint(FixedPoint(0, 0));
  p.AddPoint(FixedPoint(10, 0));
  p.AddPoint(FixedPoint(10, 10));
  auto same = p.Expand(0, 0.5f);
  EXPECT_EQ(same->Lines(), p.Lines());
  EXPECT_FALSE(same->Closed);

  // The right-angle corner (10, 0) gets one mitre point at delta * sqrt 2.
  auto grown = p.Expand(Fixed(2), 0.5f);
  ASSERT_EQ(grown->Lines().back().size(), 3u);
  const TFixedPoint corner = grown->Lines().back()[1];
  const double dist = std::hypot(FixedToFloat(corner.X) - 10, FixedToFloat(corner.Y));
  EXPECT_NEAR(dist, 2 * std::sqrt(2.0), 1e-3);

  // A U-turn has no usable mitre: two bevel points.
  TPolygon32 u;
  u.Closed = false;
  u.AddPoint(FixedPoint(0, 0));
  u.AddPoint(FixedPoint(10, 0));
  u.AddPoint(FixedPoint(0, 0.001));
  EXPECT_EQ(u.Expand(Fixed(2), 0.5f)->Lines().back().size(), 4u);
  EXPECT_EQ(u.Expand(Fixed(-2), 0.5f)->Lines().back().size(), 4u);  // no division by a zero length
}

TEST(Polygon32, OutlineOfOpenAndClosedLines) {
  TPolygon32 open;
  open.Closed = false;
  open.AddPoint(FixedPoint(1, 1));
  open.AddPoint(FixedPoint(5, 1));
  auto o = open.ToOutline();
  ASSERT_EQ(o->Lines().size(), 1u);
  EXPECT_EQ(o->Lines()[0].size(), 4u);  // there and back in one line
  EXPECT_EQ(o->Lines()[0][3], FixedPoint(1, 1));

  TPolygon32 closed;
  AddRect(closed, 0, 0, 4, 4);
  auto c = closed.ToOutline();
  ASSERT_EQ(c->Lines().size(), 2u);  // forward, then backward as a second line
  EXPECT_EQ(c->Lines()[1][0], FixedPoint(0, 4));
}

TEST(Polygon32, OpenSegmentStrokeIsABarWithSquareEnds) {
  // Segment (5, 10) to (25, 10), width 4: a bar from x 5 to 25, y 8 to 12.
  TPolygon32 seg;
  seg.Closed = false;
  seg.AddPoint(FixedPoint(5, 10));
  seg.AddPoint(FixedPoint(25, 10));
  auto outline = seg.ToOutline();
  auto stroke = outline->Expand(Fixed(2), 0.5f);
  stroke->FillRule = frNonZero;
  stroke->Antialiased = true;
  TBitmap32 b(32, 20);
  stroke->DrawFill(b, 0xFF000000u);
  EXPECT_EQ(Alpha(b, 15, 10), 255);
  EXPECT_EQ(Alpha(b, 15, 11), 255);
  EXPECT_EQ(Alpha(b, 15, 12), 0);
  EXPECT_EQ(Alpha(b, 15, 7), 0);
  EXPECT_EQ(Alpha(b, 5, 10), 255);
  EXPECT_EQ(Alpha(b, 24, 10), 255);
  EXPECT_EQ(Alpha(b, 4, 10), 0);
  EXPECT_EQ(Alpha(b, 25, 10), 0);
  int rows = 0;
  for (int y = 0; y < 20; ++y) rows += Alpha(b, 15, y) > 0;
  EXPECT_EQ(rows, 4);
}

TEST(Polygon32, EdgesOfAClosedSquare) {
  TBitmap32 b(8, 8);
  TPolygon32 p = Rect(1, 1, 5, 5, false);
  p.DrawEdges(b, 0xFFFFFFFFu);
  int set = 0;
  for (std::size_t i = 0; i < b.PixelCount(); ++i) set += b.Bits()[i] != 0;
  EXPECT_EQ(set, 16);  // the 4 x 4 ring of a 5 x 5 outline
  EXPECT_EQ(b.Pixel(1, 1), 0xFFFFFFFFu);
  EXPECT_EQ(b.Pixel(5, 5), 0xFFFFFFFFu);
  EXPECT_EQ(b.Pixel(3, 3), 0u);
  // One point draws one pixel only when closed.
  TBitmap32 c(4, 4);
  TPolygon32 dot;
  dot.AddPoint(FixedPoint(2, 2));
  dot.Closed = false;
  dot.DrawEdges(c, 0xFFFFFFFFu);
  EXPECT_EQ(c.Pixel(2, 2), 0u);
  dot.Closed = true;
  dot.DrawEdges(c, 0xFFFFFFFFu);
  EXPECT_EQ(c.Pixel(2, 2), 0xFFFFFFFFu);
}

// 3000 random polygons in every mode and fill rule, opaque and translucent,
// over random pixels: the picture's hash pins every pixel, so speed-ups of
// the coverage rows (runs written directly, partly covered pixels merged)
// cannot change a result. The hash was taken from the plain per-pixel merge.
TEST(Polygon32, ManyRandomFillsGiveExactlyTheKnownPixels) {
  std::mt19937 rng(5);
  TBitmap32 bitmap(300, 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) bitmap.SetPixel(x, y, rng());
  const auto coord = [&](int lo, int span) { return lo + static_cast<double>(rng() % (span * 100u)) / 100.0; };
  for (int k = 0; k < 3000; ++k) {
    TPolygon32 p;
    p.Antialiased = true;
    p.AAMode = static_cast<std::uint8_t>(k % 3);
    p.FillRule = static_cast<TPolyFillMode>((k / 3) % 2);
    if (k % 5 == 0) {  // big rectangles: long fully covered runs
      const double x0 = coord(-30, 360), y0 = coord(-30, 260), x1 = coord(-30, 360), y1 = coord(-30, 260);
      for (const auto& [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}) p.AddPoint(FixedPoint(x, y));
    } else {
      const int n = 3 + static_cast<int>(rng() % 8);
      for (int i = 0; i < n; ++i) {
        const double x = coord(-30, 360);
        p.AddPoint(FixedPoint(x, coord(-30, 260)));
      }
    }
    TColor32 colour = rng();
    if (k % 2) colour |= 0xFF000000u;
    p.DrawFill(bitmap, colour);
  }
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a over the pixels
  for (int i = 0; i < 300 * 200; ++i) {
    for (int b = 0; b < 32; b += 8) {
      hash ^= (bitmap.Bits()[i] >> b) & 0xFFu;
      hash *= 1099511628211ull;
    }
  }
  EXPECT_EQ(hash, 1276274503055956354ull);
}
