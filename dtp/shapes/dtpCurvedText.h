#pragma once
// TdtpCurvedText: text bent along a circular arc spanning twice CurveAngle
// degrees: above the centre for a positive angle, below for a negative one;
// as a whole or glyph by glyph (each glyph turned upright on the arc).

#include "dtp/shapes/dtpPolygonText.h"

class TdtpCurvedText : public TdtpPolygonText {
 public:
  TdtpCurvedText();
  std::string ClassName() const override { return "TdtpCurvedText"; }

  float CurveAngle() const { return curveAngle_; }
  // Not a number is refused.
  void SetCurveAngle(float a);

  void DeformOutline(TFixed w, TFixed h) override;
  bool SetPropertyByName(const std::string& name, const std::string& value) override;
  void SaveToXml(TXmlNode* node) const override;
  void LoadFromXml(TXmlNode* node) override;

 private:
  float curveAngle_ = 0;
};
