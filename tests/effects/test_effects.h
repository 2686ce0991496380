#pragma once
// Effects for chain tests: one paints the whole bitmap one colour, one copies
// the bitmap its Source names onto the working bitmap, one widens the margins.
#include "dtp/effects/dtpEffectShape.h"

class TPaintEffect : public TdtpEffect {
 public:
  TColor32 Colour = 0;
  explicit TPaintEffect(TColor32 c = 0) : Colour(c) {}
  std::string ClassName() const override { return "TPaintEffect"; }
  void Apply(TBitmap32& bitmap) override { bitmap.Clear(Colour); }
};

class TCopySourceEffect : public TdtpEffect {
 public:
  bool SawSource = false;
  std::string ClassName() const override { return "TCopySourceEffect"; }
  void Apply(TBitmap32& bitmap) override {
    const TBitmap32* source = Shape() ? Shape()->EffectSource(Source(), bitmap) : nullptr;
    SawSource = source != nullptr;
    if (source && source != &bitmap) bitmap = *source;
  }
};

class TMarginEffect : public TdtpEffect {
 public:
  float Margin = 2;
  std::string ClassName() const override { return "TMarginEffect"; }
  void AdjustCurbs(float& l, float& t, float& r, float& b) const override {
    l = std::max(l, Margin);
    t = std::max(t, Margin);
    r = std::max(r, Margin);
    b = std::max(b, Margin);
  }
};
