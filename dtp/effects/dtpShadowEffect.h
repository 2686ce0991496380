#pragma once
// TdtpShadowEffect: a soft, offset, coloured copy of the shape's silhouette
// drawn behind the shape. Lengths are millimetres.

#include "dtp/base/dtpColor.h"
#include "dtp/effects/dtpEffect.h"

class TdtpShadowEffect : public TdtpEffect {
 public:
  std::string ClassName() const override { return "TdtpShadowEffect"; }

  float DeltaX() const { return deltaX_; }
  void SetDeltaX(float v);
  float DeltaY() const { return deltaY_; }
  void SetDeltaY(float v);
  // The shadow's opacity factor on the shape's alpha; 0.7 new.
  float Intensity() const { return intensity_; }
  void SetIntensity(float v);
  // The blur radius; 1.5 new.
  float Blur() const { return blur_; }
  void SetBlur(float v);
  TColor Color() const { return color_; }
  void SetColor(TColor v);

  // The silhouette's alpha times Intensity as a level map, shifted by the
  // deltas, blurred, coloured, and the bitmap merged over it. Nothing without
  // owner (the owner gives the render scale) or when memory runs out.
  void Apply(TBitmap32& bitmap) override;
  // Adds max(0, 1.5 Blur -+ Delta) to each side.
  void AdjustCurbs(float& l, float& t, float& r, float& b) const override;
  void SaveToXml(TXmlNode* node) const override;
  void LoadFromXml(TXmlNode* node) override;

 private:
  float deltaX_ = 2;
  float deltaY_ = 1;
  float intensity_ = 0.7f;
  float blur_ = 1.5f;
  TColor color_ = clBlack;
  void SetMarginLength(float& field, float v);
};
