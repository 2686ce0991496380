#pragma once
// An affine mapping from source-bitmap pixels to destination pixels, and the
// transfer that draws a bitmap through it.

#include "dtp/base/TBitmap32.h"
#include "dtp/base/dtpTypes.h"

class TAffineTransformation {
 public:
  TRect SrcRect;       // the part of the source that is drawn
  TMatrix3 Matrix;     // source pixels -> destination pixels

  void Clear() { Matrix = {}; }
  void Translate(float dx, float dy) { Matrix = TMatrix3::Translation(dx, dy) * Matrix; }
  void Scale(float sx, float sy) { Matrix = TMatrix3::Scaling(sx, sy) * Matrix; }
  // Turns by the shape rotation convention about (0, 0).
  void Rotate(float degrees) { Matrix = TMatrix3::Rotation(degrees) * Matrix; }

  TFloatPoint Transform(TFloatPoint p) const { return Matrix.Map(p); }
  TFloatPoint ReverseTransform(TFloatPoint p) const { return Matrix.Inverse().Map(p); }
  // The bounding box of the transformed source rect.
  TFloatRect GetTransformedBounds() const;
};

// Draws src through t into dst, clipped to dst's clip rect, with src's
// StretchFilter (nearest samples; the others interpolate), DrawMode,
// MasterAlpha and OnPixelCombine. Samples beyond t.SrcRect read src's
// OuterColor, which gives soft edges to turned pictures.
void Transform(TBitmap32& dst, const TBitmap32& src, const TAffineTransformation& t);

// Transform as if into a bitmap of width x height whose pixel (0, 0) is dst's
// pixel (x, y), writing only the part inside dst's clip. Combined in dmBlend
// this gives exactly what Transform into a transparent bitmap of that size in
// dmOpaque, merged onto dst at (x, y) with the same master alpha, would: a
// turned picture printed without a bitmap of its own.
void TransformOnto(TBitmap32& dst, int x, int y, int width, int height, const TBitmap32& src,
                   const TAffineTransformation& t);

// The same transfer sampling every pixel one at a time: without filling the
// inside of a uniform source as one colour, without runs of eight and
// without skipping a blend's transparent rim; the reference the fast way is
// held to.
void TransformPerPixel(TBitmap32& dst, const TBitmap32& src, const TAffineTransformation& t);
