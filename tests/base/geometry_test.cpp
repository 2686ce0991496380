#include <gtest/gtest.h>

#include <cmath>

#include "dtp/base/dtpFixed.h"
#include "dtp/base/dtpTypes.h"

TEST(Rounding, HalfToEven) {
  const struct {
    double in;
    int out;
  } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {118.61, 119}, {2.4999, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(RoundHalfEven(c.in), c.out);
  }
}

TEST(Angles, NormalisedIntoZeroTo360) {
  EXPECT_FLOAT_EQ(NormalizeAngle(370), 10);
  EXPECT_FLOAT_EQ(NormalizeAngle(-90), 270);
  EXPECT_FLOAT_EQ(NormalizeAngle(360), 0);
  EXPECT_FLOAT_EQ(NormalizeAngle(-720), 0);
  EXPECT_FLOAT_EQ(NormalizeAngle(-1e-9f), 0);  // must not round up to 360 itself
  EXPECT_FLOAT_EQ(NormalizeAngle(NAN), 0);
}

TEST(Matrix, RotationTurnsCounterClockwiseOnYDownScreen) {
  // A vector along the shape's x axis of a shape turned 90 degrees points up the page.
  const TFloatPoint v = TMatrix3::Rotation(90).MapVector({1, 0});
  EXPECT_NEAR(v.X, 0, 1e-6);
  EXPECT_NEAR(v.Y, -1, 1e-6);
  const TFloatPoint back = UnrotateVector(v, 90);
  EXPECT_NEAR(back.X, 1, 1e-6);
  EXPECT_NEAR(back.Y, 0, 1e-6);
}

TEST(Matrix, ProductAppliesRightOperandFirstAndInverseUndoes) {
  const TMatrix3 m = TMatrix3::Translation(5, 7) * TMatrix3::Rotation(30) * TMatrix3::Scaling(2, 3);
  const TFloatPoint p = m.Map(1.5f, -2);
  const TFloatPoint q = m.Inverse().Map(p);
  EXPECT_NEAR(q.X, 1.5, 1e-5);
  EXPECT_NEAR(q.Y, -2, 1e-5);
  const TFloatPoint t = (TMatrix3::Translation(5, 0) * TMatrix3::Scaling(2, 2)).Map(1, 1);
  EXPECT_FLOAT_EQ(t.X, 7);
  EXPECT_FLOAT_EQ(t.Y, 2);
  EXPECT_TRUE(TMatrix3::Scaling(0, 1).Inverse().IsIdentity());  // singular: identity
}

TEST(Distance, SegmentDistanceMeasuresToNearestPointOfSegment) {
  EXPECT_EQ(SquaredDistance({1, 2}, {4, 6}), 25);
  EXPECT_DOUBLE_EQ(SegmentDistanceSq({5, 3}, {0, 0}, {10, 0}), 9);    // above the middle
  EXPECT_DOUBLE_EQ(SegmentDistanceSq({14, 3}, {0, 0}, {10, 0}), 25);  // beyond the end: to (10, 0)
  EXPECT_DOUBLE_EQ(SegmentDistanceSq({-3, -4}, {0, 0}, {10, 0}), 25); // before the start
  EXPECT_DOUBLE_EQ(SegmentDistanceSq({3, 4}, {0, 0}, {0, 0}), 25);    // a point segment
}

TEST(Fixed, ConversionsRoundAsTheRasterizerExpects) {
  EXPECT_EQ(Fixed(1.5), 98304);
  EXPECT_EQ(Fixed(-0.25), -16384);
  EXPECT_EQ(FixedRound(Fixed(2.5)), 2);   // (v + 32767) >> 16: halves go down ...
  EXPECT_EQ(FixedRound(Fixed(-2.5)), -3);  // ... towards minus infinity
  EXPECT_EQ(FixedRound(Fixed(2.5001)), 3);
  EXPECT_EQ(Fixed(1e12), INT32_MAX);       // saturates instead of overflowing
  EXPECT_EQ(Fixed(-1e12), INT32_MIN);
  EXPECT_EQ(Fixed(std::nan("")), INT32_MIN);
  // Ties between two fixed steps go to the even one, as nearbyint rounds.
  for (const double units : {0.5, 1.5, 2.5, -0.5, -1.5, 7.5, 1e6 + 0.5, 2147483646.5, -2147483647.5}) {
    SCOPED_TRACE(units);
    EXPECT_EQ(Fixed(units / 65536.0), static_cast<TFixed>(std::nearbyint(units)));
  }
  EXPECT_EQ(Fixed(2147483646.75 / 65536.0), INT32_MAX);
  EXPECT_EQ(Fixed(0.3), static_cast<TFixed>(std::nearbyint(0.3 * 65536.0)));
}
