#pragma once
// The colour effects: a per-channel look-up table effect with its
// brightness/contrast form, and a per-pixel colour function effect with its
// hue/saturation/lightness form. Fully transparent pixels are never touched.

#include <array>
#include <cstdint>

#include "dtp/effects/dtpEffect.h"

class TdtpColorLUTEffect : public TdtpEffect {
 public:
  TdtpColorLUTEffect();
  std::string ClassName() const override { return "TdtpColorLUTEffect"; }
  // red := R[red], green := G[green], blue := B[blue] where alpha is not 0.
  void Apply(TBitmap32& bitmap) override;

  using TTable = std::array<std::uint8_t, 256>;
  TTable R, G, B;  // the identity after construction
};

class TdtpBrightContrEffect : public TdtpColorLUTEffect {
 public:
  TdtpBrightContrEffect() { Update(); }
  std::string ClassName() const override { return "TdtpBrightContrEffect"; }
  std::string DisplayName() const override { return "Brightness/Contrast"; }

  float Brightness() const { return brightness_; }
  void SetBrightness(float v);
  float Contrast() const { return contrast_; }
  void SetContrast(float v);

  // R[i] = clamp(round((i - 127) x Contrast + 127 + Brightness), 0, 255), halves
  // to even; G and B copy R.
  void Update() override;
  void SaveToXml(TXmlNode* node) const override;
  void LoadFromXml(TXmlNode* node) override;

 private:
  float brightness_ = 0;
  float contrast_ = 1;
};

class TdtpColorFunctionEffect : public TdtpEffect {
 public:
  std::string ClassName() const override { return "TdtpColorFunctionEffect"; }
  // ProcessPixel on every pixel whose alpha is not 0.
  void Apply(TBitmap32& bitmap) override;
  virtual void ProcessPixel(TColor32& /*c*/) const {}
};

class TdtpHSLAdjustEffect : public TdtpColorFunctionEffect {
 public:
  std::string ClassName() const override { return "TdtpHSLAdjustEffect"; }
  std::string DisplayName() const override { return "HSL Adjustment"; }

  float Hue() const { return hue_; }
  void SetHue(float v);
  float Lightness() const { return lightness_; }
  void SetLightness(float v);
  float Saturation() const { return saturation_; }
  void SetSaturation(float v);

  // Hue is added and wrapped into 0 ... 1 (1 stays 1); saturation and
  // lightness are added and clamped; the alpha is kept.
  void ProcessPixel(TColor32& c) const override;
  void SaveToXml(TXmlNode* node) const override;
  void LoadFromXml(TXmlNode* node) override;

 private:
  float hue_ = 0;
  float lightness_ = 0;
  float saturation_ = 0;
};

// Hue, saturation and lightness (each 0 ... 1) of an RGB colour by the
// hexcone model, and back (the alpha of the result is 255).
struct THSL {
  double H = 0, S = 0, L = 0;
};
THSL RGBToHSL(TColor32 c);
TColor32 HSLToRGB(const THSL& hsl);
