#pragma once
// TdtpFrameEffect: a filled and outlined rectangle, optionally with rounded
// corners, drawn behind the shape at a spacing around its frame. Lengths are
// millimetres.

#include "dtp/base/dtpColor.h"
#include "dtp/effects/dtpEffect.h"

class TdtpFrameEffect : public TdtpEffect {
 public:
  std::string ClassName() const override { return "TdtpFrameEffect"; }

  // 0 ... 255; 255 new. Values outside are kept and drawn clamped.
  int FillAlpha() const { return fillAlpha_; }
  void SetFillAlpha(int v);
  TColor FillColor() const { return fillColor_; }
  void SetFillColor(TColor v);
  // The outline width; 0 draws a hairline. 1 new.
  float FrameWidth() const { return frameWidth_; }
  void SetFrameWidth(float v);
  // The corner radius, at most half the shape's shorter side; 0 new.
  float FrameRadius() const { return frameRadius_; }
  void SetFrameRadius(float v);
  // The distance of the frame from the shape's frame on every side; 2 new.
  float FrameSpacing() const { return frameSpacing_; }
  void SetFrameSpacing(float v);
  TColor FrameColor() const { return frameColor_; }
  void SetFrameColor(TColor v);

  // Fills and outlines the spaced frame, then merges the bitmap over it.
  // Nothing without owner (the owner gives size and render matrix).
  void Apply(TBitmap32& bitmap) override;
  // Raises every margin to max(0, FrameWidth + FrameSpacing + 0.5).
  void AdjustCurbs(float& l, float& t, float& r, float& b) const override;
  void SaveToXml(TXmlNode* node) const override;
  void LoadFromXml(TXmlNode* node) override;

 private:
  int fillAlpha_ = 255;
  TColor fillColor_ = clWhite;
  float frameWidth_ = 1;
  float frameRadius_ = 0;
  float frameSpacing_ = 2;
  TColor frameColor_ = clBlack;
};
