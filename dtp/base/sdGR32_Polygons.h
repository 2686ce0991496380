#pragma once
// TPolygon32: the scan-line rasterizer every vector drawing goes through.
// Holds lines (contours) of 16.16 fixed-point pixel coordinates; fills them
// with the even-odd or non-zero rule, optionally anti-aliased with 4, 8 or 16
// sub-rows per pixel, draws their edges, and builds inflated and outline copies.

#include <cstdint>
#include <memory>
#include <vector>

#include "dtp/base/TBitmap32.h"
#include "dtp/base/dtpFixed.h"

enum TPolyFillMode : std::uint8_t { frEvenOdd = 0, frNonZero = 1 };
enum TAntialiasMode : std::uint8_t { aa16 = 0, aa8 = 1, aa4 = 2 };

using TArrayOfFixedPoint = std::vector<TFixedPoint>;
using TArrayOfArrayOfFixedPoint = std::vector<TArrayOfFixedPoint>;

class TPolygon32 {
 public:
  TPolygon32() : lines_(1) {}

  bool Antialiased = false;
  bool Closed = true;                 // edges, normals, Expand, ToOutline; filling closes every line
  std::uint8_t FillRule = frEvenOdd;  // 0 even-odd, anything else non-zero
  std::uint8_t AAMode = aa8;

  const TArrayOfArrayOfFixedPoint& Lines() const { return lines_; }
  const TArrayOfArrayOfFixedPoint& Normals() const { return normals_; }

  // Points always go to the last line.
  void AddPoint(TFixedPoint p);
  void AddPoints(const TFixedPoint* points, int count);
  void StartLine();
  // Removes every line and the normals, leaving one empty line.
  void ClearLines();
  // Moves every point; the normals stay valid.
  void Translate(TFixed dx, TFixed dy);

  // Computes the unit normals of every point unless they are cached.
  void BuildNormals();
  // An inflated copy by delta pixels with mitre joins while the turn is gentle
  // enough for the edge sharpness (0 ... 0.99), bevels otherwise. Caller owns it.
  std::unique_ptr<TPolygon32> Expand(TFixed delta, float edgeSharpness);
  // A copy that walks every line forward and back; expanded and filled
  // non-zero it strokes the lines. Caller owns it.
  std::unique_ptr<TPolygon32> ToOutline();

  // Fills all lines with the colour; its alpha is the master alpha.
  void DrawFill(TBitmap32& bitmap, TColor32 colour);
  // Clear(0) of the bitmap and DrawFill in one pass, every pixel written
  // once, when the polygon is an anti-aliased axis-parallel rectangle (a
  // rectangle shape's scratch); false, with nothing written, otherwise.
  bool ClearAndFillRectangle(TBitmap32& bitmap, TColor32 colour);
  // Draws every line as a polyline (closed when Closed).
  void DrawEdges(TBitmap32& bitmap, TColor32 colour);

 private:
  TArrayOfArrayOfFixedPoint lines_;
  TArrayOfArrayOfFixedPoint normals_;

  void FillAliased(TBitmap32& bitmap, TColor32 colour);
  void FillAntialiased(TBitmap32& bitmap, TColor32 colour);
  // FillAntialiased for an axis-parallel rectangle; false for other shapes.
  // With `cleared` the bitmap is taken as cleared to 0 first: pixels the
  // rectangle leaves become 0 and the covered ones what blending onto 0 gives.
  bool FillRectangle(TBitmap32& bitmap, TColor32 colour, bool cleared = false);
};

// Sorts one scan row of crossings ascending by x (bit 31, the direction, is
// ignored); throws EAssertionFailed("sdGR32_Polygons") for an odd count.
void SortCrossings(std::uint32_t* crossings, std::size_t count);
