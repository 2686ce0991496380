#pragma once
// TdtpPolygonShape: everything drawn from vector outlines. Keeps lines of
// points in millimetres in the shape's own frame, either as its own data
// (StorePoints: free polygon) or regenerated from the size by BuildPoints
// (rectangle, ellipse, rounded rectangle), and draws fill, stroke and an
// optional dashed hairline anti-aliased into the render bitmap.

#include <memory>

#include "dtp/base/dtpColor.h"
#include "dtp/base/dtpPolygonGeometry.h"
#include "dtp/effects/dtpEffectShape.h"

class TdtpPolygonShape : public TdtpEffectShape {
 public:
  TdtpPolygonShape();
  ~TdtpPolygonShape() override;
  std::string ClassName() const override { return "TdtpPolygonShape"; }

  // ---- points ----
  const TFloatPointLines& Points() const { return points_; }
  // Bounds of all points; all 0 when there are none.
  virtual TFloatRect PointBounds() const;
  // Moves and scales the points onto rect.
  virtual void FitPointsToRect(const TFloatRect& rect);
  // Regenerates the points from the size; nothing for a free polygon.
  virtual void BuildPoints() {}
  virtual void TranslatePoints(float dx, float dy);
  virtual void ScalePoints(float sx, float sy);
  // Points (unless stored) and both pixel polygons anew for the render matrix.
  virtual void RebuildPolygons();
  // Appends to the last line.
  virtual void AddPoint(TFloatPoint p) { points_.back().push_back(p); }
  virtual void AddPointXY(float x, float y) { AddPoint({x, y}); }
  // The points become one empty line.
  virtual void ClearPoints() { points_.assign(1, {}); }
  virtual void StartPointLine() { points_.emplace_back(); }

  // ---- properties (undoable unless said otherwise) ----
  int FillAlpha() const { return fillAlpha_; }
  void SetFillAlpha(int v);
  TColor FillColor() const { return fillColor_; }
  void SetFillColor(TColor c);
  TColor OutlineColor() const { return outlineColor_; }
  void SetOutlineColor(TColor c);
  bool IsClosed() const { return isClosed_; }
  void SetIsClosed(bool b);
  bool UseFill() const { return useFill_; }
  void SetUseFill(bool b);
  bool UseOutline() const { return useOutline_; }
  void SetUseOutline(bool b);
  // Not undoable.
  bool UseStipple() const { return useStipple_; }
  void SetUseStipple(bool b);
  // Millimetres; also sets every curb to max(width / 2, 0.1). A width that
  // is not a number counts as 0; widths are kept at most 100 mm.
  float OutlineWidth() const { return outlineWidth_; }
  void SetOutlineWidth(float w);
  // The dash period of the stippled hairline in mm (plain setter).
  float StippleSize() const { return stippleSize_; }
  void SetStippleSize(float v) { stippleSize_ = v; }
  bool StorePoints() const { return storePoints_; }
  void SetStorePoints(bool b) { storePoints_ = b; }
  bool GeometryDirty() const { return geometryDirty_; }

  // The pixel polygons of the last rebuild (none before the first).
  const TPolygon32* FillPolygon() const { return fillPolygon_.get(); }
  const TPolygon32* StrokePolygon() const { return strokePolygon_.get(); }

  // ---- TdtpShape ----
  void Clear() override;
  void Animate() override {}
  void SetSize(float w, float h) override;
  void SetRenderMatrix(const TMatrix3& m) override;
  // The pixel polygons go with the cache: they are only good for the
  // resolution the cache was made at, and at a printer's they are large.
  void FreeCache() override;
  void PaintContent(TBitmap32& target) override;
  bool ContentSetsEveryPixel() const override { return true; }  // it starts by clearing
  // A fill alone or an outline alone; subclasses keep to this class's
  // content (no GDI stage, no overlay).
  bool PaintContentOnto(TBitmap32& target, const TRect& frame) override;
  // Polygons of its own drawn into its own bitmaps; effects stay on the painting thread.
  bool RendersOffThread() const override { return ShapeCount() == 0 && EffectCount() == 0; }
  // One polygon per line of points (alternate fill) in client pixels; the
  // first line only, since the base takes one polygon: HitTest uses them all.
  std::vector<TFloatPoint> GetOutlineRegion() const override;
  bool HitTest(TPoint p) const override;
  void AdjustCurbs(float& l, float& t, float& r, float& b) const override;
  bool SetPropertyByName(const std::string& name, const std::string& value) override;
  void SaveToXml(TXmlNode* node) const override;
  void LoadFromXml(TXmlNode* node) override;

 protected:
  // The constructor of a generated outline: points and margins from the
  // default size (the base constructor cannot reach the subclass's BuildPoints).
  void Generated() {
    BuildPoints();
    UpdateEffectiveCurbs();
  }
  // Pixels per millimetre along x of the render matrix (1 when 0).
  float RenderPixelScale() const;
  // Re-render: ClearCache, effective curbs, Invalidate, parent's cache.
  void Rerender();
  TFloatPointLines points_;

 private:
  std::unique_ptr<TPolygon32> fillPolygon_;
  std::unique_ptr<TPolygon32> strokePolygon_;
  bool isClosed_ = true;
  float outlineWidth_ = 0.5f;
  bool geometryDirty_ = true;
  int fillAlpha_ = 255;
  TColor fillColor_ = 0xFF0000;
  TColor outlineColor_ = 0;
  int stipplePhase_ = 0;
  float stippleSize_ = 2;
  bool useFill_ = true;
  bool useOutline_ = true;
  bool useStipple_ = false;
  bool storePoints_ = false;

  void DrawStipple(TBitmap32& target);
  std::vector<std::vector<TFloatPoint>> ClientLines() const;
};

// An ellipse inscribed in the frame; its point count follows the resolution.
class TdtpEllipseShape : public TdtpPolygonShape {
 public:
  TdtpEllipseShape() { Cursor = -36; Generated(); }
  std::string ClassName() const override { return "TdtpEllipseShape"; }
  void BuildPoints() override;
};

// The frame, down the left edge first.
class TdtpRectangleShape : public TdtpPolygonShape {
 public:
  TdtpRectangleShape() { Cursor = -35; Generated(); }
  std::string ClassName() const override { return "TdtpRectangleShape"; }
  void BuildPoints() override;
};

// The frame with elliptic corners of CornerWidth x CornerHeight mm; building
// the points stores back radii clamped to half the size.
class TdtpRoundRectShape : public TdtpPolygonShape {
 public:
  TdtpRoundRectShape() { Cursor = -35; Generated(); }
  std::string ClassName() const override { return "TdtpRoundRectShape"; }
  void BuildPoints() override;

  float CornerWidth() const { return cornerWidth_; }
  void SetCornerWidth(float v);
  float CornerHeight() const { return cornerHeight_; }
  void SetCornerHeight(float v);

  bool SetPropertyByName(const std::string& name, const std::string& value) override;
  void SaveToXml(TXmlNode* node) const override;
  void LoadFromXml(TXmlNode* node) override;

 private:
  float cornerWidth_ = 3;
  float cornerHeight_ = 3;
};
