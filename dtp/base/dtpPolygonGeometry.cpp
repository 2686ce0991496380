/*
 * Turns shape outlines into polygons ready for filling and stroking. Rounded and plain rectangles
 * are first appended as float points to a caller's line, with curves cut into a number of steps
 * that depends on their size. BuildShapePolygons then maps such lines through a matrix into 16.16
 * pixels, and derives the stroke from the finished fill polygon.
 */
#include "dtp/base/dtpPolygonGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// The step count follows the arc length a of a quarter circle of radius v: v = 10 gives a = 15.7,
// so N = ceil(15.7 / 5) = 4. T holds N + 1 cosine and sine pairs.
TQuarterArc QuarterArc(double v) {
  TQuarterArc r;
  const double a = v * std::numbers::pi / 2;
  if (!(a > 0.5))
    r.N = 1;  // also NaN
  else if (a < 3)
    r.N = 2;
  else if (a < 7)
    r.N = 3;
  else if (a < 100)
    r.N = static_cast<int>(std::ceil(a / 5));
  else
    r.N = static_cast<int>(std::min(std::ceil(a / 10), double{kMaxQuarterArcSteps}));
  r.T.resize(static_cast<std::size_t>(r.N) + 1);
  // Both ends are set exactly, since a computed cos(pi/2) is not quite 0 and would leave the arc
  // short of the straight side.
  r.T.front() = {1, 0};
  for (int i = 1; i < r.N; ++i) {
    const double t = static_cast<double>(i) / r.N * std::numbers::pi / 2;
    r.T[static_cast<std::size_t>(i)] = {static_cast<float>(std::cos(t)), static_cast<float>(std::sin(t))};
  }
  r.T.back() = {0, 1};
  return r;
}

// s affects only the step count; the points stay in unscaled units.
void AddRoundRectPoints(TFloatPointLine& line, float s, float rx, float ry, float w, float h, float x0, float y0) {
  const TQuarterArc q = QuarterArc(static_cast<double>(std::max(rx, ry)) * static_cast<double>(s));
  const int n = q.N;
  std::vector<TFloatPoint> c(q.T.size());
  // Insets from a corner, running from (0, ry) to (rx, 0). Mirroring them and alternating the
  // index direction walks the four corners in one continuous turn, the straight sides being the
  // gaps between arcs.
  for (std::size_t i = 0; i < c.size(); ++i) c[i] = {rx * (1 - q.T[i].X), ry * (1 - q.T[i].Y)};
  line.reserve(line.size() + 4 * (static_cast<std::size_t>(n) + 1));
  const auto at = [&](int i) { return c[static_cast<std::size_t>(i)]; };
  for (int i = 0; i <= n; ++i) line.push_back({x0 + at(i).X, y0 + at(i).Y});
  for (int i = n; i >= 0; --i) line.push_back({x0 + w - at(i).X, y0 + at(i).Y});
  for (int i = 0; i <= n; ++i) line.push_back({x0 + w - at(i).X, y0 + h - at(i).Y});
  for (int i = n; i >= 0; --i) line.push_back({x0 + at(i).X, y0 + h - at(i).Y});
}

void AddRectanglePoints(TFloatPointLine& line, float x0, float y0, float w, float h) {
  line.push_back({x0, y0});
  line.push_back({x0 + w, y0});
  line.push_back({x0 + w, y0 + h});
  line.push_back({x0, y0 + h});
}

namespace {
// Pixel coordinates and the stroke offset stay inside ranges whose sums
// cannot leave 32-bit fixed point: a damaged size or width must not wrap.
constexpr double kMaxCoordinate = 1073741824.0;  // 16384 pixels
constexpr double kMaxStrokeDelta = 536870912.0;  // 8192 pixels
TFixed Coordinate(float v) {
  const double f = std::nearbyint(static_cast<double>(v) * 65536.0);
  if (!(f > -kMaxCoordinate)) return -static_cast<TFixed>(kMaxCoordinate);  // also NaN
  return static_cast<TFixed>(std::min(f, kMaxCoordinate));
}
}  // namespace

// Stroke stays null unless stroke is set and width is positive.
TShapePolygons BuildShapePolygons(const TFloatPointLines& points, const TMatrix3& m, float width, bool closed,
                                  bool stroke) {
  TShapePolygons r;
  r.Fill = std::make_unique<TPolygon32>();
  TPolygon32& fill = *r.Fill;
  fill.Antialiased = true;
  fill.FillRule = frEvenOdd;
  fill.Closed = closed;
  std::vector<TFixedPoint> pixels;
  for (const TFloatPointLine& line : points) {
    pixels.clear();
    pixels.reserve(line.size());
    for (const TFloatPoint& p : line) {
      const TFloatPoint q = m.Map(p);
      pixels.push_back({Coordinate(q.X), Coordinate(q.Y)});
    }
    if (!pixels.empty()) fill.AddPoints(pixels.data(), static_cast<int>(pixels.size()));
    fill.StartLine();
  }
  if (stroke && width > 0) {
    std::unique_ptr<TPolygon32> outline = fill.ToOutline();
    outline->Antialiased = true;
    outline->FillRule = frNonZero;
    outline->Closed = closed;
    // Half the width, scaled by the matrix's first entry: width 3 at scale 2 gives 3 pixels, or
    // 196608.
    double delta = std::nearbyint(static_cast<double>(width) * static_cast<double>(m.m[0][0]) * 0.5 * 65536.0);
    if (!(delta > -kMaxStrokeDelta)) delta = 0;  // also NaN
    r.Stroke = outline->Expand(static_cast<TFixed>(std::min(delta, kMaxStrokeDelta)), 0.5f);
  }
  return r;
}
