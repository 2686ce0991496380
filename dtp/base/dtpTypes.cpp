/*
 * Does the arithmetic behind the rectangle, matrix and distance helpers; the functions keep no
 * state between calls. Matrices are built by the factories, chained with operator*, and applied
 * with Map to points or MapVector to directions, which ignore the translation. RotateVector goes
 * through the Rotation matrix, while UnrotateVector applies its transpose, so the sign convention
 * of the two has to change together.
 */
#include "dtp/base/dtpTypes.h"

#include <algorithm>
#include <numbers>

bool IntersectRect(TRect& result, const TRect& a, const TRect& b) {
  // All four sides are computed before the assignment, so result may be the same object as a or b.
  result = {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
  if (result.IsEmpty()) {
    result = {};
    return false;
  }
  return true;
}

// When both are empty, b comes back unchanged, not zeroed.
TRect UnionRect(const TRect& a, const TRect& b) {
  if (a.IsEmpty()) return b;
  if (b.IsEmpty()) return a;
  return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right), std::max(a.Bottom, b.Bottom)};
}

float NormalizeAngle(float degrees) {
  if (!std::isfinite(degrees)) return 0;
  // fmod keeps the sign: -450 gives -90, which the next line lifts to 270.
  float a = std::fmod(degrees, 360.0f);
  if (a < 0) a += 360.0f;
  // fmod of a tiny negative number plus 360 can round up to 360 itself.
  if (a >= 360.0f) a = 0;
  return a;
}

TMatrix3 TMatrix3::Translation(float dx, float dy) {
  TMatrix3 r;
  r.m[0][2] = dx;
  r.m[1][2] = dy;
  return r;
}

TMatrix3 TMatrix3::Scaling(float sx, float sy) {
  TMatrix3 r;
  r.m[0][0] = sx;
  r.m[1][1] = sy;
  return r;
}

TMatrix3 TMatrix3::Rotation(float degrees) {
  const double rad = static_cast<double>(degrees) * std::numbers::pi / 180.0;
  const auto c = static_cast<float>(std::cos(rad));
  const auto s = static_cast<float>(std::sin(rad));
  TMatrix3 r;
  r.m[0][0] = c;
  // At 90 degrees (1, 0) maps to (0, -1), which is up on the screen.
  r.m[0][1] = s;
  r.m[1][0] = -s;
  r.m[1][1] = c;
  return r;
}

TFloatPoint TMatrix3::Map(TFloatPoint p) const {
  return {m[0][0] * p.X + m[0][1] * p.Y + m[0][2], m[1][0] * p.X + m[1][1] * p.Y + m[1][2]};
}

TFloatPoint TMatrix3::MapVector(TFloatPoint v) const {
  return {m[0][0] * v.X + m[0][1] * v.Y, m[1][0] * v.X + m[1][1] * v.Y};
}

float TMatrix3::Determinant() const { return m[0][0] * m[1][1] - m[0][1] * m[1][0]; }

TMatrix3 TMatrix3::Inverse() const {
  // Products of two floats are exact in double, so only the subtraction rounds and a nearly
  // singular matrix is judged more finely than by Determinant.
  const double det = static_cast<double>(m[0][0]) * static_cast<double>(m[1][1]) - static_cast<double>(m[0][1]) * static_cast<double>(m[1][0]);
  if (det == 0 || !std::isfinite(det)) return {};
  const auto a = static_cast<double>(m[0][0]), b = static_cast<double>(m[0][1]), c = static_cast<double>(m[0][2]);
  const auto d = static_cast<double>(m[1][0]), e = static_cast<double>(m[1][1]), f = static_cast<double>(m[1][2]);
  TMatrix3 r;
  r.m[0][0] = static_cast<float>(e / det);
  r.m[0][1] = static_cast<float>(-b / det);
  // Undoes the translation after the inverse linear part: for scale 2 and shift 6 it is (0 - 6 *
  // 2) / 4 = -3, so 8 maps back to 0.5 * 8 - 3 = 1.
  r.m[0][2] = static_cast<float>((b * f - c * e) / det);
  r.m[1][0] = static_cast<float>(-d / det);
  r.m[1][1] = static_cast<float>(a / det);
  r.m[1][2] = static_cast<float>((c * d - a * f) / det);
  return r;
}

// The comparison is exact: Rotation(360) fails it, because its sine is a tiny non-zero value.
bool TMatrix3::IsIdentity() const { return *this == TMatrix3{}; }

TMatrix3 operator*(const TMatrix3& a, const TMatrix3& b) {
  TMatrix3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      float sum = 0;
      for (int k = 0; k < 3; ++k) sum += a.m[i][k] * b.m[k][j];
      r.m[i][j] = sum;
    }
  return r;
}

TFloatPoint RotateVector(TFloatPoint v, float degrees) { return TMatrix3::Rotation(degrees).MapVector(v); }

TFloatPoint UnrotateVector(TFloatPoint v, float degrees) {
  const double rad = static_cast<double>(degrees) * std::numbers::pi / 180.0;
  const auto c = static_cast<float>(std::cos(rad));
  const auto s = static_cast<float>(std::sin(rad));
  return {c * v.X - s * v.Y, s * v.X + c * v.Y};
}

// The sum must fit 32 bits; differences up to 32767 on both axes do.
std::int32_t SquaredDistance(TPoint a, TPoint b) {
  const std::int32_t dx = b.X - a.X, dy = b.Y - a.Y;
  return dx * dx + dy * dy;
}

double SegmentDistanceSq(TPoint p, TPoint a, TPoint b) {
  if (a == b) return SquaredDistance(p, a);
  const double bx = b.X - a.X, by = b.Y - a.Y;
  // Projects p onto the line; a == b was handled above, so the divisor is not zero. For a (0, 0),
  // b (3, 1), p (1, 2), t is 0.5 and the foot (1.5, 0.5) rounds to (2, 0), giving 5.
  double t = (static_cast<double>(p.Y - a.Y) * by - static_cast<double>(a.X - p.X) * bx) / (bx * bx + by * by);
  t = std::clamp(t, 0.0, 1.0);
  const TPoint foot{RoundHalfEven((1 - t) * a.X + t * b.X), RoundHalfEven((1 - t) * a.Y + t * b.Y)};
  return SquaredDistance(p, foot);
}

bool PointInPolygon(const TFloatPoint* poly, int count, float x, float y) {
  bool inside = false;
  for (int i = 0, j = count - 1; i < count; j = i++) {
    const TFloatPoint a = poly[i], b = poly[j];
    // The half-open test counts a shared vertex once and skips horizontal edges, which would
    // divide by zero.
    if ((a.Y > y) != (b.Y > y) && x < (b.X - a.X) * (y - a.Y) / (b.Y - a.Y) + a.X) inside = !inside;
  }
  return inside;
}

TFloatRect BoundsOfPoints(const TFloatPoint* p, int n) {
  TFloatRect r{p[0].X, p[0].Y, p[0].X, p[0].Y};
  for (int i = 1; i < n; ++i) {
    r.Left = std::min(r.Left, p[i].X);
    r.Top = std::min(r.Top, p[i].Y);
    r.Right = std::max(r.Right, p[i].X);
    r.Bottom = std::max(r.Bottom, p[i].Y);
  }
  return r;
}
