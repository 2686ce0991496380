#pragma once
// TdtpReplacementEffect: the base of the effects that keep the shape's
// silhouette (a colour channel and the alpha of a source bitmap) and replace
// its colours. Not registered: it draws nothing of its own.

#include <cstdint>

#include "dtp/effects/dtpEffect.h"

class TdtpReplacementEffect : public TdtpEffect {
 public:
  std::string ClassName() const override { return "TdtpReplacementEffect"; }

  // The channel that weighs the new colour: 0 red, 1 green, 2 blue; any
  // other value selects no pixel.
  int Replace() const { return replace_; }
  void SetReplace(int v);

  // Writes "Replace" after the base keys.
  void SaveToXml(TXmlNode* node) const override;
  void LoadFromXml(TXmlNode* node) override;

 protected:
  // The constructor's value, set without notifying.
  void InitReplace(int v) { replace_ = v; }
  // The bitmap Source names (the working bitmap for -2 or without owner);
  // none when it does not exist or differs in size from the working bitmap.
  const TBitmap32* SourceBitmap(const TBitmap32& working) const;
  // Whether the effect just before this one in the owner's list replaces too.
  bool FollowsReplacement() const;

  // The rule that puts one new colour c at a pixel of the working bitmap
  // from the source pixel s; mask and shift select the channel.
  struct TRule {
    std::uint32_t Mask = 0;
    int Shift = 0;
    bool Blend = false;  // FollowsReplacement
    bool Active() const { return Mask != 0; }
  };
  TRule MakeRule() const;
  static void ReplacePixel(const TRule& rule, TColor32 s, TColor32 c, TColor32& pixel);

 public:
  // The rule as the pixel loops see it.
  struct TRuleView {
    std::uint32_t Mask;
    int Shift;
    bool Blend;
    void Pixel(TColor32 s, TColor32 c, TColor32& pixel) const { ReplacePixel({Mask, Shift, Blend}, s, c, pixel); }
  };

 protected:
  // The rule over a run of pixels: source s, new colours c, target p.
  static void ReplaceRun(const TRule& rule, const TColor32* s, const TColor32* c, TColor32* p, int count);

 private:
  int replace_ = 0;
};
