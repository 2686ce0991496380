/*
 * Checks the geometry that turns shape outlines into points and then into polygons. Quarter arcs
 * are the building block: their step count depends on a length in pixels, and rounded corners are
 * strung together from them. Finished lists of points are then scaled by a matrix into 16.16
 * fixed-point polygons, one for the fill and one for the stroke, which are drawn into a bitmap.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "dtp/base/dtpPolygonGeometry.h"

TEST(QuarterArc, StepCountFollowsTheArcLength) {
  struct Case {
    double a;  // the quarter arc's length in pixels
    int n;
  };
  // Just inside each limit (the table is given for a = v x pi / 2).
  const Case cases[] = {{0, 1},      {0.4999, 1}, {0.51, 2}, {2.99, 2},     {3.0001, 3},
                        {6.99, 3},   {7.0001, 2}, {12, 3},   {99.9, 20},    {100.001, 11},
                        {3948, 395}, {1e12, kMaxQuarterArcSteps}};
  // The counts fit a / 5 rounded up between 7 and 100 (12 / 5 = 2.4 gives 3) and a / 10 rounded up
  // beyond, so n drops from 3 to 2 at 7 and from 20 to 11 at 100.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a);
    const TQuarterArc q = QuarterArc(c.a * 2 / std::numbers::pi);
    EXPECT_EQ(q.N, c.n);
    ASSERT_EQ(q.T.size(), static_cast<std::size_t>(c.n) + 1);
    // The ends must be exact, since a computed cos(pi / 2) is a tiny number and not 0.
    EXPECT_EQ(q.T.front(), (TFloatPoint{1, 0}));
    EXPECT_EQ(q.T.back(), (TFloatPoint{0, 1}));
  }
  EXPECT_EQ(QuarterArc(std::numeric_limits<double>::quiet_NaN()).N, 1);
  EXPECT_EQ(QuarterArc(-5).N, 1);
}

TEST(QuarterArc, InnerPointsLieOnTheUnitCircleAtEqualAngles) {
  const TQuarterArc q = QuarterArc(40);
  for (int i = 1; i < q.N; ++i) {
    const double t = static_cast<double>(i) / q.N * std::numbers::pi / 2;
    EXPECT_NEAR(q.T[static_cast<std::size_t>(i)].X, std::cos(t), 1e-6);
    EXPECT_NEAR(q.T[static_cast<std::size_t>(i)].Y, std::sin(t), 1e-6);
  }
}

TEST(PointLists, RectangleRunsAlongTheTopEdgeFirst) {
  TFloatPointLine line{{9, 9}};
  AddRectanglePoints(line, 1, 2, 3, 4);
  const TFloatPointLine expected{{9, 9}, {1, 2}, {4, 2}, {4, 6}, {1, 6}};
  EXPECT_EQ(line, expected);
}

TEST(PointLists, RoundRectCornersRunClockwiseFromTheLeftEdge) {
  TFloatPointLine line;
  // a = 2 x 10 x pi / 2 = 31.4: n = 7
  AddRoundRectPoints(line, 10, 2, 1, 10, 6, 1, 1);
  // Four corners of n + 1 = 8 points each; corner k fills the indexes 8k to 8k + 7.
  ASSERT_EQ(line.size(), 32u);
  const auto near = [](TFloatPoint a, TFloatPoint b) { return std::abs(a.X - b.X) < 1e-5f && std::abs(a.Y - b.Y) < 1e-5f; };
  EXPECT_TRUE(near(line[0], {1, 2}));     // left edge, one vertical radius down
  EXPECT_TRUE(near(line[7], {3, 1}));     // top edge, one horizontal radius in
  EXPECT_TRUE(near(line[8], {9, 1}));     // top-right corner starts on the top edge
  EXPECT_TRUE(near(line[15], {11, 2}));
  EXPECT_TRUE(near(line[16], {11, 6}));   // right edge, bottom-right corner
  EXPECT_TRUE(near(line[23], {9, 7}));
  EXPECT_TRUE(near(line[24], {3, 7}));
  EXPECT_TRUE(near(line[31], {1, 6}));
}

TEST(ShapePolygons, FillEndsEveryLineAndStrokeOnlyWithWidth) {
  const TFloatPointLines pts{{{0, 0}, {1, 0}, {1, 1}}, {}, {{2, 2}, {3, 3}, {2, 3}}};
  const TMatrix3 m = TMatrix3::Scaling(10, 10);
  TShapePolygons p = BuildShapePolygons(pts, m, 0.5f, true, true);
  ASSERT_TRUE(p.Fill);
  EXPECT_TRUE(p.Fill->Antialiased);
  EXPECT_EQ(p.Fill->FillRule, frEvenOdd);
  ASSERT_EQ(p.Fill->Lines().size(), 4u);  // three lines, then an empty one
  EXPECT_TRUE(p.Fill->Lines().back().empty());
  EXPECT_EQ(p.Fill->Lines()[0][1], (TFixedPoint{10 * 65536, 0}));
  ASSERT_TRUE(p.Stroke);
  // A stroke's outline may overlap itself, and even-odd would punch holes where it does.
  EXPECT_EQ(p.Stroke->FillRule, frNonZero);
  EXPECT_FALSE(BuildShapePolygons(pts, m, 0, true, true).Stroke);
  EXPECT_FALSE(BuildShapePolygons(pts, m, 0.5f, true, false).Stroke);
  EXPECT_FALSE(BuildShapePolygons(pts, m, std::numeric_limits<float>::quiet_NaN(), true, true).Stroke);
}

TEST(ShapePolygons, HugeAndNonFiniteCoordinatesStayInRange) {
  const float inf = std::numeric_limits<float>::infinity();
  // Scaled by 100, 1e30 is far beyond what 16.16 fixed point holds (about 32768), and infinity and
  // NaN have no integer value at all.
  const TFloatPointLines pts{{{0, 0}, {1e30f, 0}, {inf, -inf}, {std::numeric_limits<float>::quiet_NaN(), 5}}};
  TShapePolygons p = BuildShapePolygons(pts, TMatrix3::Scaling(100, 100), 1e30f, true, true);
  TBitmap32 b(20, 20);
  p.Fill->DrawFill(b, 0xFFFF0000u);
  ASSERT_TRUE(p.Stroke);
  p.Stroke->DrawFill(b, 0xFF000000u);
  for (const auto& line : p.Fill->Lines())
    for (const TFixedPoint& q : line) {
      // The limit 2^30 is 16384 pixels. Widening comes first because abs of the smallest 32-bit
      // value would overflow.
      EXPECT_LE(std::abs(static_cast<long long>(q.X)), 1LL << 30);
      EXPECT_LE(std::abs(static_cast<long long>(q.Y)), 1LL << 30);
    }
}
