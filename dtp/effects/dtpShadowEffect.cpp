#include "dtp/effects/dtpShadowEffect.h"

#include <algorithm>
#include <new>

#include "dtp/base/dtpBitmapUtils.h"
#include "dtp/effects/dtpEffectMath_p.h"
#include "dtp/effects/dtpEffectShape.h"
#include "dtp/effects/dtpShadowBlur_p.h"
#include "dtp/storage/sdXmlDocuments.h"

namespace {
double D(float v) { return static_cast<double>(v); }
float F(double v) { return static_cast<float>(v); }

// Levels above 255 x 256 x 256 saturate after any blur, and the bound keeps
// them inside 32 bits; a negative or undefined factor draws no shadow.
float LevelFactor(float intensity) {
  if (!(intensity > 0)) return 0;
  return std::min(intensity, 256.0f);
}
}  // namespace

void TdtpShadowEffect::SetMarginLength(float& field, float v) {
  if (v == field) return;
  InvalidateOwner();  // the margins change with it
  field = v;
  Changed();
}

void TdtpShadowEffect::SetDeltaX(float v) { SetMarginLength(deltaX_, v); }
void TdtpShadowEffect::SetDeltaY(float v) { SetMarginLength(deltaY_, v); }
void TdtpShadowEffect::SetBlur(float v) { SetMarginLength(blur_, v); }

void TdtpShadowEffect::SetIntensity(float v) {
  if (v == intensity_) return;
  intensity_ = v;
  Changed();
}

void TdtpShadowEffect::SetColor(TColor v) {
  if (v == color_) return;
  color_ = v;
  Changed();
}

void TdtpShadowEffect::Apply(TBitmap32& bitmap) {
  if (!Shape() || bitmap.Empty()) return;
  const double s = D(Shape()->RenderScale());
  try {
    thread_local TBitmap32 shadow;  // kept: fresh memory of this size costs page faults
    // Every word is written below, so a map of the same size needs no clearing.
    if (shadow.Width() != bitmap.Width() || shadow.Height() != bitmap.Height())
      shadow.Recycle(bitmap.Width(), bitmap.Height(), 0);
    const long long dx = dtpfx::RoundClamped(s * dtpfx::Length(deltaX_));
    const long long dy = dtpfx::RoundClamped(s * dtpfx::Length(deltaY_));
    // A shadow moved by the whole bitmap or more lies entirely outside it.
    const auto n = static_cast<long long>(shadow.PixelCount());
    const long long shift = dx + dy * shadow.Width();
    std::uint32_t most = 0;
    if (shift < n && -shift < n)
      most = dtpfx::LevelsShifted(bitmap, shadow, static_cast<double>(LevelFactor(intensity_)), shift);
    else
      shadow.Clear(0);
    dtpfx::BlurLevelsFast(shadow, F(s * std::max(0.0, dtpfx::Length(blur_))), most);
    dtpfx::MergeOverLevels(bitmap, shadow, Color32(color_));
    if (shadow.PixelCount() > (8u << 20)) shadow = TBitmap32();
  } catch (const std::bad_alloc&) {
    // No room for the shadow's maps: the shape is drawn without it.
  }
}

void TdtpShadowEffect::AdjustCurbs(float& l, float& t, float& r, float& b) const {
  const double blur = 1.5 * dtpfx::Length(blur_), dx = dtpfx::Length(deltaX_), dy = dtpfx::Length(deltaY_);
  l = F(D(l) + std::max(0.0, blur - dx));
  r = F(D(r) + std::max(0.0, blur + dx));
  t = F(D(t) + std::max(0.0, blur - dy));
  b = F(D(b) + std::max(0.0, blur + dy));
}

void TdtpShadowEffect::SaveToXml(TXmlNode* node) const {
  if (!node) return;
  TdtpEffect::SaveToXml(node);
  node->WriteFloat("DeltaX", D(deltaX_), 0);
  node->WriteFloat("DeltaY", D(deltaY_), 0);
  node->WriteFloat("Intensity", D(intensity_), 0);
  node->WriteFloat("Blur", D(blur_), 0);
  node->WriteColor("Color", color_, 0);
}

void TdtpShadowEffect::LoadFromXml(TXmlNode* node) {
  if (!node) return;
  TdtpEffect::LoadFromXml(node);
  deltaX_ = dtpfx::ToSingle(node->ReadFloat("DeltaX", 0));
  deltaY_ = dtpfx::ToSingle(node->ReadFloat("DeltaY", 0));
  intensity_ = dtpfx::ToSingle(node->ReadFloat("Intensity", 0));
  blur_ = dtpfx::ToSingle(node->ReadFloat("Blur", 0));
  color_ = node->ReadColor("Color", 0);
}
