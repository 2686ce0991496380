#pragma once
// Point lists of the generated outlines (ellipse quadrants, rectangles,
// rounded rectangles) and the step from millimetre points to the pixel
// polygons of fill and stroke. Shared by the polygon shapes and the frame
// effect, which draw the same outlines.

#include <memory>
#include <vector>

#include "dtp/base/dtpTypes.h"
#include "dtp/base/sdGR32_Polygons.h"

using TFloatPointLine = std::vector<TFloatPoint>;
using TFloatPointLines = std::vector<TFloatPointLine>;

// The largest number of steps per quarter circle. Beyond it an arc step is
// longer than ten pixels only on outlines of more than 100,000 pixels, and a
// damaged size or resolution cannot ask for billions of points.
inline constexpr int kMaxQuarterArcSteps = 16384;

// A quarter circle for a length of v pixels: n steps and the unit points
// T[0] = (1, 0) ... T[n] = (0, 1). n grows with v so that a step stays a few
// pixels long; a non-finite or non-positive v gives n = 1.
struct TQuarterArc {
  int N = 1;
  std::vector<TFloatPoint> T;  // N + 1 points
};
TQuarterArc QuarterArc(double v);

// Appends 4 (n + 1) points clockwise (y down) to line: the rounded rectangle
// of the radii rx, ry and the box (x0, y0, w, h), starting at the top-left
// corner on the left edge. s is the resolution the arcs are fitted to.
void AddRoundRectPoints(TFloatPointLine& line, float s, float rx, float ry, float w, float h, float x0, float y0);
// Appends the box along its top edge first: (x0, y0), (x0 + w, y0), (x0 + w, y0 + h), (x0, y0 + h).
void AddRectanglePoints(TFloatPointLine& line, float x0, float y0, float w, float h);

// The pixel polygons of a point outline: the fill (anti-aliased, even-odd,
// every line followed by StartLine) and, when stroke is set and width > 0,
// the stroke polygon of width mm (non-zero rule). m maps millimetres to pixels.
struct TShapePolygons {
  std::unique_ptr<TPolygon32> Fill;
  std::unique_ptr<TPolygon32> Stroke;  // none without a stroke
};
TShapePolygons BuildShapePolygons(const TFloatPointLines& points, const TMatrix3& m, float width, bool closed,
                                  bool stroke);
