#pragma once
// TdtpPolygonText: text as vector outlines (fixed-point millimetres) that a
// subclass may deform, filled anti-aliased in the font colour.

#include <memory>

#include "dtp/shapes/dtpPolygonFont.h"
#include "dtp/shapes/dtpTextBaseShape.h"

class TdtpPolygonText : public TdtpTextBaseShape {
 public:
  TdtpPolygonText();
  std::string ClassName() const override { return "TdtpPolygonText"; }

  const TGlyphList& Glyphs() const { return glyphs_; }
  // The outline in local millimetres (16.16), one line per contour.
  const TFixedLines& TextPolygon() const { return lines_; }
  // 0 deforms the text as a whole, 1 glyph by glyph.
  std::uint8_t TransformMethod() const { return transformMethod_; }
  void SetTransformMethod(std::uint8_t m);
  bool SubdivideLines = false;
  // After building and deforming, the outline moves to the origin and, with
  // AutoSize, the shape takes its size.
  bool AutoFit = true;
  TdtpPolygonFont& PolygonFont() { return font_; }

  // ---- text operations ----
  std::string GetFontName() const override { return fontName_; }
  void SetFontName(const std::string& name) override;
  TFontStyles GetFontStyle() const override { return fontStyle_; }
  void SetFontStyle(TFontStyles s) override;
  TColor GetFontColor() const override { return fontColor_; }
  void SetFontColor(TColor c) override;
  void ApplyAutoSize() override;

  virtual void DeformOutline(TFixed /*w*/, TFixed /*h*/) {}
  virtual void RebuildOutline();

  // ---- TdtpShape ----
  void PaintContent(TBitmap32& target) override;
  bool ContentSetsEveryPixel() const override { return true; }  // it starts by clearing
  void Refresh() override;
  bool SetPropertyByName(const std::string& name, const std::string& value) override;
  void SaveToXml(TXmlNode* node) const override;
  void LoadFromXml(TXmlNode* node) override;
  void AfterLoad() override;

 protected:
  TFixedLines lines_;
  TGlyphList glyphs_;
  bool rebuildNeeded_ = true;
  // Moves the outline so that its bounds start at (0, 0); returns the size.
  void Normalize(TFixed& w, TFixed& h);

 private:
  std::string fontName_ = "Arial";
  TColor fontColor_ = 0;
  TFontStyles fontStyle_ = 0;
  std::uint8_t transformMethod_ = 0;
  TdtpPolygonFont font_;
};
