#pragma once
// Value types of the document library: millimetre geometry in single
// precision, integer device geometry, colours and the 3 x 3 affine matrix.

#include <cmath>
#include <cstdint>

// ---- rounding -------------------------------------------------------------

// Round half to even, the rounding of every real-to-integer conversion
// (pixel sizes, grid snapping, angle steps). Assumes the default FP rounding
// mode, which the library never changes.
inline std::int32_t RoundHalfEven(double v) { return static_cast<std::int32_t>(std::nearbyint(v)); }
inline std::int64_t RoundHalfEven64(double v) { return static_cast<std::int64_t>(std::nearbyint(v)); }
// Truncation towards zero, as the platform's Trunc.
inline std::int32_t Trunc(double v) { return static_cast<std::int32_t>(v); }
// Smallest integer not below v.
inline std::int32_t Ceil(double v) { return static_cast<std::int32_t>(std::ceil(v)); }

// ---- geometry -------------------------------------------------------------

struct TFloatPoint {
  float X = 0;
  float Y = 0;
  friend bool operator==(const TFloatPoint&, const TFloatPoint&) = default;
};

struct TFloatRect {
  float Left = 0;
  float Top = 0;
  float Right = 0;
  float Bottom = 0;
  float Width() const { return Right - Left; }
  float Height() const { return Bottom - Top; }
  friend bool operator==(const TFloatRect&, const TFloatRect&) = default;
};

struct TPoint {
  std::int32_t X = 0;
  std::int32_t Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

// A device rectangle; it excludes its Right and Bottom.
struct TRect {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;
  std::int32_t Width() const { return Right - Left; }
  std::int32_t Height() const { return Bottom - Top; }
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  bool Contains(TPoint p) const { return p.X >= Left && p.X < Right && p.Y >= Top && p.Y < Bottom; }
  friend bool operator==(const TRect&, const TRect&) = default;
};

inline TFloatPoint FloatPoint(float x, float y) { return {x, y}; }
inline TFloatRect FloatRect(float l, float t, float r, float b) { return {l, t, r, b}; }
inline TRect Rect(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) { return {l, t, r, b}; }

// Intersection of two rects; false (and an empty result) when they do not meet.
bool IntersectRect(TRect& result, const TRect& a, const TRect& b);
// Smallest rect holding both (an empty rect adds nothing).
TRect UnionRect(const TRect& a, const TRect& b);

// Resolutions in dots per millimetre.
inline constexpr float kDpm150 = 5.905512f;
inline constexpr float kDpm300 = 11.811024f;  // the fallback wherever no document supplies one
inline constexpr float kDpm600 = 23.622047f;
// Divisor from pixels of a stored background picture to millimetres (exactly 300 dpi).
inline constexpr double kBackgroundDpm = 11.8110236220472440945;

// Angles are kept in [0, 360).
float NormalizeAngle(float degrees);

// ---- the 3 x 3 affine matrix ------------------------------------------------

// Row-major; (x, y) maps to (m00 x + m01 y + m02, m10 x + m11 y + m12).
// The third row stays 0, 0, 1. Defaults to the identity.
struct TMatrix3 {
  float m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

  static TMatrix3 Identity() { return {}; }
  static TMatrix3 Translation(float dx, float dy);
  static TMatrix3 Scaling(float sx, float sy);
  // The shape rotation: a vector (x, y) of the turned axes points to
  // (c x + s y, -s x + c y), i.e. counter-clockwise on a y-down screen.
  static TMatrix3 Rotation(float degrees);

  TFloatPoint Map(TFloatPoint p) const;
  TFloatPoint Map(float x, float y) const { return Map(TFloatPoint{x, y}); }
  // Maps a vector (no translation).
  TFloatPoint MapVector(TFloatPoint v) const;
  float Determinant() const;
  // The inverse; the identity when the matrix is singular.
  TMatrix3 Inverse() const;
  bool IsIdentity() const;

  friend bool operator==(const TMatrix3&, const TMatrix3&) = default;
};

// a * b: apply b first, then a.
TMatrix3 operator*(const TMatrix3& a, const TMatrix3& b);

// The rotation convention applied to one vector, and its reverse.
TFloatPoint RotateVector(TFloatPoint v, float degrees);
TFloatPoint UnrotateVector(TFloatPoint v, float degrees);

// The axis-parallel box around n points (n >= 1).
TFloatRect BoundsOfPoints(const TFloatPoint* p, int n);

// Whether (x, y) lies inside the polygon by the alternate (even-odd) rule.
bool PointInPolygon(const TFloatPoint* poly, int count, float x, float y);

// ---- distance helpers -------------------------------------------------------

std::int32_t SquaredDistance(TPoint a, TPoint b);
// Squared distance from p to the segment a-b, measured to the foot point
// rounded to whole pixels.
double SegmentDistanceSq(TPoint p, TPoint a, TPoint b);
