#pragma once
// TdtpPage: one page of a document. Its children are the page's shapes; it
// carries the paper (colour, margins, grid, background picture), inherits them
// from the document while it is a default page, paints the screen aids, keeps
// a thumbnail and renders itself for thumbnails, export and printing.

#include <QImage>
#include <functional>
#include <memory>

#include "dtp/document/dtpBitmapResource.h"
#include "dtp/document/dtpShape.h"

class QPainter;

class TdtpPage : public TdtpShape {
 public:
  TdtpPage();
  std::string ClassName() const override { return "TdtpPage"; }

  // ---- own values (used while not a default page) ----
  bool BackgroundTiled = false;
  TColor GridColor = clBlack;
  float GridSize = 2.5f;
  float MarginLeft = 20, MarginTop = 5, MarginRight = 20, MarginBottom = 5;
  TColor PageColor = clWhite;
  // False for pages of an opened file whose content has not been read yet.
  bool Loaded = true;

  bool IsDefaultPage() const { return isDefaultPage_; }
  void SetIsDefaultPage(bool b);
  void SetBackgroundTiled(bool b);
  // Copies the picture into the page's own background resource; none clears it.
  void SetBackground(std::shared_ptr<const TBitmap32> picture);
  // The page's own background resource (owned by the page).
  TdtpBitmapResource& Background() const { return *background_; }

  // ---- effective values ----
  TColor EffectivePageColor() const;
  TColor EffectiveGridColor() const;
  float EffectiveGridSize() const;
  float EffectiveMarginLeft() const;
  float EffectiveMarginTop() const;
  float EffectiveMarginRight() const;
  float EffectiveMarginBottom() const;
  bool EffectiveBackgroundTiled() const;
  // The resource of the background in effect (the document's while a default
  // page); none without one.
  TdtpBitmapResource* EffectiveBackground() const;
  TFloatRect GetMarginRect() const;

  // ---- overrides ----
  TFloatPoint SnapPoint(TFloatPoint p) const override;
  TColor32 GetColor() const override { return ::Color32(EffectivePageColor()); }
  std::string GetName() const override;
  void PaintContent(TBitmap32& target) override;
  void PaintOverlay(TBitmap32& target) override;
  void SetModified(bool b) override;
  void SetDocument(TdtpDocumentLink* doc) override;
  void CollectResources(std::vector<std::string>& names) const override;
  void SetBoundsAndAngle(float l, float t, float w, float h, float a) override;
  // Its own keys (when not a default page) before the shape's.
  void SaveToXml(TXmlNode* node) const override;
  void LoadFromXml(TXmlNode* node) override;

  // ---- page operations ----
  // Places the page in the view: no undo record, no notification.
  void SetOrigin(float l, float t);
  void EnsureLoaded();
  int PageIndex() const { return Document() ? Document()->PageIndex(*this) : -1; }

  // Renders into rect of a device at dpm dots per mm (0: fit the rect), in
  // bands of fewer than 1,920,001 pixels; turns (0-3 quarter turns) and
  // mirrors for the printing layout.
  void PrintTo(QPainter& canvas, const TRect& rect, bool mirrorVertical, bool mirrorHorizontal, int turns, float dpm);
  void PrintToDefault(QPainter& canvas, const TRect& rect, bool mirrorVertical, bool mirrorHorizontal, int turns) {
    PrintTo(canvas, rect, mirrorVertical, mirrorHorizontal, turns, kDpm150);
  }
  // One bitmap of the whole page, scaled into rect (thumbnails).
  void RenderToCanvas(QPainter& canvas, const TRect& rect, float dpm, bool fit);
  // The thumbnail (a 24-bit picture), drawn again when missing or dirty.
  const QImage& GetThumbnail();
  void SetThumbnail(const QImage* image);
  bool ThumbnailDirty() const { return thumbnailDirty_; }
  void SetThumbnailDirty(bool b = true) { thumbnailDirty_ = b; }
  void UpdateThumbnail();

  // Called after every band of PrintTo with the pixel rectangle of the band
  // (for tests and measurement).
  std::function<void(const TRect&)> OnBand;

 private:
  bool isDefaultPage_ = true;
  std::unique_ptr<TdtpBitmapResource> background_;
  QImage thumbnail_;
  bool thumbnailDirty_ = false;

  void PaintBackgroundPicture(TBitmap32& target, const TBitmap32& picture, TFloatPoint p0, TFloatPoint p1);
  void PaintHelpers(TBitmap32& target);
  void PaintDecorations(TBitmap32& target);
  void CallPaintHandler(TBitmap32& target, bool foreground);
  TRect PageRectPixels() const;
};
