#pragma once
// TdtpGradientEffect: replaces the silhouette's colours with a colour ramp
// running in one of nine directions; the ramp comes from two colours, a
// preset or a stored palette of 256 colours.

#include <array>
#include <string>
#include <vector>

#include "dtp/effects/dtpReplacementEffect.h"

// The stored names, matched exactly; the index is the property value.
extern const std::array<const char*, 9> kGradientDirectionNames;
extern const std::array<const char*, 4> kGradientFillMethodNames;
extern const std::array<const char*, 24> kGradientPresetNames;
inline constexpr int kRainbowPreset = 15;

// The opaque colour of light of wavelength lambda nanometres (380 ... 780;
// black outside), with the eye's fall-off at both ends and a 0.8 gamma.
TColor32 SpectrumColor(double lambda);

class TdtpGradientEffect : public TdtpReplacementEffect {
 public:
  using TPalette = std::array<TColor32, 256>;

  TdtpGradientEffect() { InitReplace(2); }  // blue
  std::string ClassName() const override { return "TdtpGradientEffect"; }

  TColor32 Color1() const { return color1_; }
  void SetColor1(TColor32 v);
  TColor32 Color2() const { return color2_; }
  void SetColor2(TColor32 v);
  // Indexes into the name tables; values outside a table are ignored.
  int Direction() const { return direction_; }
  void SetDirection(int v);
  int FillMethod() const { return fillMethod_; }
  void SetFillMethod(int v);
  int Preset() const { return preset_; }
  void SetPreset(int v);
  // 0 two colours, 1 preset, 2 stored palette; other values draw two colours.
  int PaletteMethod() const { return paletteMethod_; }
  void SetPaletteMethod(int v);
  // The 256 colours of a stored palette (PaletteMethod 2), as loaded.
  const TPalette& StoredPalette() const { return stored_; }
  void SetStoredPalette(const TPalette& p);

  // The 256 colours the ramp is sampled from, rebuilt when not valid.
  const TPalette& Palette();
  bool PaletteValid() const { return paletteValid_; }

  // Clears PaletteValid.
  void Update() override { paletteValid_ = false; }
  void Apply(TBitmap32& bitmap) override;
  void SaveToXml(TXmlNode* node) const override;
  void LoadFromXml(TXmlNode* node) override;

 private:
  TColor32 color1_ = 0xFFFFFFFFu;
  TColor32 color2_ = 0xFF000000u;
  int direction_ = 0;
  int fillMethod_ = 0;
  bool paletteValid_ = false;
  TPalette palette_{};
  int paletteMethod_ = 0;
  int preset_ = 0;
  TPalette stored_{};

  void BuildPalette();
};
