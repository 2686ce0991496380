#pragma once
// TdtpAlphaToColorEffect: every pixel becomes a blend of two colours
// weighted by its alpha (Color1 where opaque, Color2 where transparent),
// margins included. The colours are not stored: a loaded effect has the
// constructor's black and white.

#include "dtp/base/dtpColor.h"
#include "dtp/effects/dtpEffect.h"

class TdtpAlphaToColorEffect : public TdtpEffect {
 public:
  std::string ClassName() const override { return "TdtpAlphaToColorEffect"; }

  TColor32 Color1() const { return color1_; }
  void SetColor1(TColor32 v);
  TColor32 Color2() const { return color2_; }
  void SetColor2(TColor32 v);

  // Each byte: (Color1 byte x w + 128) shr 8 + (Color2 byte x (255 - w) + 128) shr 8.
  void Apply(TBitmap32& bitmap) override;

 private:
  TColor32 color1_ = 0xFF000000u;
  TColor32 color2_ = 0xFFFFFFFFu;
};
