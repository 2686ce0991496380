#include "dtp/effects/dtpReplacementEffect.h"

#include <algorithm>

#include "dtp/effects/dtpEffectShape.h"
#include "dtp/storage/sdXmlDocuments.h"

void TdtpReplacementEffect::SetReplace(int v) {
  if (v == replace_) return;
  replace_ = v;
  Changed();
}

void TdtpReplacementEffect::SaveToXml(TXmlNode* node) const {
  if (!node) return;
  TdtpEffect::SaveToXml(node);
  node->WriteInt("Replace", replace_, 0);
}

void TdtpReplacementEffect::LoadFromXml(TXmlNode* node) {
  if (!node) return;
  TdtpEffect::LoadFromXml(node);
  replace_ = node->ReadInt("Replace", 0);
}

const TBitmap32* TdtpReplacementEffect::SourceBitmap(const TBitmap32& working) const {
  const TBitmap32* s = Shape() ? Shape()->EffectSource(Source(), working)
                               : (Source() == kSourceWorking ? &working : nullptr);
  if (!s || s->Width() != working.Width() || s->Height() != working.Height()) return nullptr;
  return s;
}

bool TdtpReplacementEffect::FollowsReplacement() const {
  if (!Shape()) return false;
  const int i = Shape()->IndexOfEffect(this);
  return i > 0 && dynamic_cast<const TdtpReplacementEffect*>(Shape()->GetEffect(i - 1)) != nullptr;
}

TdtpReplacementEffect::TRule TdtpReplacementEffect::MakeRule() const {
  TRule r;
  if (replace_ < 0 || replace_ > 2) return r;
  r.Shift = 16 - 8 * replace_;
  r.Mask = 0xFFu << r.Shift;
  r.Blend = FollowsReplacement();
  return r;
}

void TdtpReplacementEffect::ReplacePixel(const TRule& rule, TColor32 s, TColor32 c, TColor32& pixel) {
  const TColor32 channel = s & rule.Mask;
  if (!channel) return;
  const std::uint32_t h = std::min<std::uint32_t>(s >> 24, channel >> rule.Shift);
  if (h == 255) {
    pixel = c;
  } else if (rule.Blend) {
    pixel = SetAlpha(MergeColor32(c, pixel, h), static_cast<int>((s >> 24) * (c >> 24) / 255));
  } else {
    pixel = SetAlpha(c, static_cast<int>(h * (c >> 24) / 255));
  }
}

void TdtpReplacementEffect::ReplaceRun(const TRule& rule, const TColor32* s, const TColor32* c, TColor32* p,
                                       int count) {
  // Opaque source pixels with the full channel (weight 255) take the new colour as it is.
  const TColor32 full = 0xFF000000u | rule.Mask;
  for (int i = 0; i < count; ++i) {
    const TColor32 v = s[i];
    if ((v & full) == full)
      p[i] = c[i];
    else
      ReplacePixel(rule, v, c[i], p[i]);
  }
}
