/*
 * Puts new colours on a bitmap, weighted by the alpha and one colour channel of a source bitmap. A
 * derived effect takes its source from SourceBitmap and its rule from MakeRule, then passes runs
 * of new colours to ReplaceRun. That chooses an AVX-512 or a scalar loop; both give the result of
 * ReplacePixel, which holds the rule itself.
 */
#include "dtp/effects/dtpReplacementEffect.h"

#include <algorithm>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
  // ReplaceRun walks source and target with a single count, so a source of another size is refused
  // here.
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
  // Replace 0 gives shift 16 and mask 0x00FF0000, 1 gives 8 and 0x0000FF00, 2 gives 0 and
  // 0x000000FF. Outside that range the mask stays 0 and Active() is false.
  r.Shift = 16 - 8 * replace_;
  r.Mask = 0xFFu << r.Shift;
  r.Blend = FollowsReplacement();
  return r;
}

void TdtpReplacementEffect::ReplacePixel(const TRule& rule, TColor32 s, TColor32 c, TColor32& pixel) {
  const TColor32 channel = s & rule.Mask;
  if (!channel) return;
  // The weight is the smaller of alpha and channel: s = 0x80400000 under the red rule gives
  // min(128, 64) = 64.
  const std::uint32_t h = std::min<std::uint32_t>(s >> 24, channel >> rule.Shift);
  if (h == 255) {
    pixel = c;
  } else if (rule.Blend) {
    // Here the alpha comes from the source's alpha, not from the weight: for s = 0x80400000 and an
    // opaque c it becomes 128, where the branch below gives 64.
    pixel = SetAlpha(MergeColor32(c, pixel, h), static_cast<int>((s >> 24) * (c >> 24) / 255));
  } else {
    pixel = SetAlpha(c, static_cast<int>(h * (c >> 24) / 255));
  }
}

namespace {

using TRule = TdtpReplacementEffect::TRuleView;

// s and p may be the same row: pixel i is read before it is written, and no other pixel affects
// it.
void ReplaceScalar(const TRule& rule, const TColor32* s, const TColor32* c, TColor32* p, std::size_t n) {
  const TColor32 full = 0xFF000000u | rule.Mask;
  for (std::size_t i = 0; i < n; ++i) {
    // Alpha and channel both at 255 mean weight 255, where ReplacePixel would store c as well; the
    // test only saves the call.
    if ((s[i] & full) == full)
      p[i] = c[i];
    else
      rule.Pixel(s[i], c[i], p[i]);
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// Sixteen pixels at a time: where all take the new colour as it is, one
// store; otherwise pixel by pixel.
__attribute__((target("avx512f"))) void ReplaceAvx512(const TRule& rule, const TColor32* s, const TColor32* c,
                                                     TColor32* p, std::size_t n) {
  const TColor32 full = 0xFF000000u | rule.Mask;
  const __m512i f = _mm512_set1_epi32(static_cast<int>(full));
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m512i v = _mm512_loadu_si512(s + i);
    const __mmask16 m = _mm512_cmpeq_epi32_mask(_mm512_and_si512(v, f), f);
    if (m == 0xFFFF)
      _mm512_storeu_si512(p + i, _mm512_loadu_si512(c + i));
    else
      ReplaceScalar(rule, s + i, c + i, p + i, 16);
  }
  // Up to 15 pixels are left over here.
  ReplaceScalar(rule, s + i, c + i, p + i, n - i);
}

bool HasAvx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f");
}
#endif

}  // namespace

void TdtpReplacementEffect::ReplaceRun(const TRule& rule, const TColor32* s, const TColor32* c, TColor32* p,
                                       int count) {
  // Opaque source pixels with the full channel (weight 255) take the new
  // colours as they are; silhouettes are mostly such pixels.
  const TRuleView view{rule.Mask, rule.Shift, rule.Blend};
  // A negative count must become 0 before the cast, which would otherwise make it a huge unsigned
  // length.
  const auto n = static_cast<std::size_t>(std::max(count, 0));
#if defined(__x86_64__) && defined(__GNUC__)
  // Tested once and then remembered. ReplaceAvx512 may run only after this check, since a
  // processor without AVX-512F faults on its instructions.
  static const bool avx512 = HasAvx512();
  if (avx512) {
    ReplaceAvx512(view, s, c, p, n);
    return;
  }
#endif
  ReplaceScalar(view, s, c, p, n);
}
