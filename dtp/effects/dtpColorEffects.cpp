/*
 * Recolours bitmaps in place, either through three 256-entry channel tables or through a virtual
 * function called per pixel. Brightness and contrast are turned into tables by Update, so that
 * must run after either value changes and before Apply; the setters see to it through Changed,
 * while loading leaves it to the caller. The hue, saturation and lightness form keeps no derived
 * data: each pixel goes to HSL, is shifted, and comes back.
 */
#include "dtp/effects/dtpColorEffects.h"
#include "dtp/effects/dtpColorTables_p.h"

#include <algorithm>
#include <cmath>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "dtp/base/dtpTypes.h"
#include "dtp/storage/sdXmlDocuments.h"

namespace {

double D(float v) { return static_cast<double>(v); }
float F(double v) { return static_cast<float>(v); }

// A channel value from a real: halves to even, clamped to 0 ... 255; NaN gives 0.
std::uint8_t Channel(double v) {
  // Under the default rounding mode 2.5 gives 2 and 3.5 gives 4. The negated comparison also
  // catches NaN, which must not reach the integer cast.
  const double r = std::nearbyint(v);
  if (!(r > 0)) return 0;
  return static_cast<std::uint8_t>(std::min(r, 255.0));
}

}  // namespace

// ---- look-up table ----------------------------------------------------------------------------

TdtpColorLUTEffect::TdtpColorLUTEffect() {
  for (int i = 0; i < 256; ++i) R[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  G = B = R;
}

namespace {
inline TColor32 MapPixel(TColor32 c, const std::uint8_t* r, const std::uint8_t* g, const std::uint8_t* b) {
  if (!(c & 0xFF000000u)) return c;
  return (c & 0xFF000000u) | (TColor32{r[(c >> 16) & 0xFF]} << 16) | (TColor32{g[(c >> 8) & 0xFF]} << 8) | b[c & 0xFF];
}

#if defined(__x86_64__) && defined(__GNUC__)
// Enables the instructions for the marked functions alone, so the rest of the file still runs on
// processors without them. Call such a function only after HasVbmi returned true.
#define KX_TARGET_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// A 256-entry byte table applied to every byte of v: two 128-entry
// permutes, chosen by the top bit of each byte.
KX_TARGET_VBMI inline __m512i Lookup(__m512i v, const __m512i* t) {
  // The permute uses the low seven bits of each index byte and ignores the top one. Byte 200
  // therefore picks entry 72 of both halves, and its set top bit selects the upper one: 128 + 72 =
  // 200.
  const __m512i lo = _mm512_permutex2var_epi8(t[0], v, t[1]);
  const __m512i hi = _mm512_permutex2var_epi8(t[2], v, t[3]);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), lo, hi);
}

// Sixteen pixels per step: every byte through the three tables, each result
// kept at its channel's byte position, pixels with alpha 0 left as they were.
KX_TARGET_VBMI std::size_t ApplyVbmi(TColor32* p, std::size_t n, const std::uint8_t* r, const std::uint8_t* g,
                                     const std::uint8_t* b) {
  __m512i tr[4], tg[4], tb[4];
  for (int k = 0; k < 4; ++k) {
    tr[k] = _mm512_loadu_si512(r + 64 * k);
    tg[k] = _mm512_loadu_si512(g + 64 * k);
    tb[k] = _mm512_loadu_si512(b + 64 * k);
  }
  // One mask bit stands for one byte. A pixel's lowest byte is blue, so every fourth bit starting
  // at 0 is blue, at 1 green and at 2 red; the alpha byte is in no mask and passes through.
  const __mmask64 blue = 0x1111111111111111ull, green = blue << 1, red = blue << 2;
  const __m512i alpha = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m512i v = _mm512_loadu_si512(p + i);
    // All three look-ups read the untouched v, not out, so no channel is mapped twice.
    __m512i out = _mm512_mask_blend_epi8(blue, v, Lookup(v, tb));
    out = _mm512_mask_blend_epi8(green, out, Lookup(v, tg));
    out = _mm512_mask_blend_epi8(red, out, Lookup(v, tr));
    out = _mm512_mask_blend_epi32(_mm512_test_epi32_mask(v, alpha), v, out);
    _mm512_storeu_si512(p + i, out);
  }
  // The count handled is a multiple of 16; the caller must finish the rest. Of 35 pixels, 32 are
  // done here.
  return i;
}
#undef KX_TARGET_VBMI

bool HasVbmi() {
  __builtin_cpu_init();
  // The kernel uses instructions from all three sets, so one missing set rules it out.
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi");
}
#endif
}  // namespace

void ApplyColorTablesScalar(TColor32* p, std::size_t n, const std::uint8_t* r, const std::uint8_t* g,
                            const std::uint8_t* b) {
  for (std::size_t i = 0; i < n; ++i) p[i] = MapPixel(p[i], r, g, b);
}

void ApplyColorTables(TColor32* p, std::size_t n, const std::uint8_t* r, const std::uint8_t* g, const std::uint8_t* b) {
  std::size_t done = 0;
#if defined(__x86_64__) && defined(__GNUC__)
  // The processor is asked once, on the first call. Without the kernel done stays 0 and the scalar
  // loop takes the whole range.
  static const bool vbmi = HasVbmi();
  if (vbmi) done = ApplyVbmi(p, n, r, g, b);
#endif
  ApplyColorTablesScalar(p + done, n - done, r, g, b);
}

void TdtpColorLUTEffect::Apply(TBitmap32& bitmap) {
  ApplyColorTables(bitmap.Bits(), static_cast<std::size_t>(bitmap.Width()) * static_cast<std::size_t>(bitmap.Height()),
                   R.data(), G.data(), B.data());
}

// ---- brightness and contrast ------------------------------------------------------------------

void TdtpBrightContrEffect::SetBrightness(float v) {
  if (v == brightness_) return;
  brightness_ = v;
  Changed();
}

void TdtpBrightContrEffect::SetContrast(float v) {
  if (v == contrast_) return;
  contrast_ = v;
  Changed();
}

void TdtpBrightContrEffect::Update() {
  // Contrast pivots on 127, which only brightness can move. With contrast 2 and brightness 0,
  // entry 100 becomes 73, and entry 200 reaches 273 and is held at 255.
  for (int i = 0; i < 256; ++i)
    R[static_cast<std::size_t>(i)] = Channel((i - 127) * D(contrast_) + 127 + D(brightness_));
  G = B = R;
}

void TdtpBrightContrEffect::SaveToXml(TXmlNode* node) const {
  if (!node) return;
  TdtpEffect::SaveToXml(node);
  node->WriteFloat("Brightness", D(brightness_), 0);
  node->WriteFloat("Contrast", D(contrast_), 0);
}

void TdtpBrightContrEffect::LoadFromXml(TXmlNode* node) {
  if (!node) return;
  TdtpEffect::LoadFromXml(node);
  // The fields are set without the setters, so the tables are stale until the caller runs Update.
  // A missing contrast reads as 0, the default also passed on saving, not as the constructor's 1.
  brightness_ = F(node->ReadFloat("Brightness", 0));
  contrast_ = F(node->ReadFloat("Contrast", 0));
}

// ---- colour function ----------------------------------------------------------------------

void TdtpColorFunctionEffect::Apply(TBitmap32& bitmap) {
  TColor32* p = bitmap.Bits();
  TColor32* const end = p + static_cast<std::size_t>(bitmap.Width()) * static_cast<std::size_t>(bitmap.Height());
  for (; p != end; ++p)
    if (*p & 0xFF000000u) ProcessPixel(*p);
}

// ---- hue, saturation, lightness -------------------------------------------------------------

THSL RGBToHSL(TColor32 c) {
  const double r = RedComponent(c) / 255.0, g = GreenComponent(c) / 255.0, b = BlueComponent(c) / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  THSL hsl;
  hsl.L = (mx + mn) / 2;
  // Greys leave with hue and saturation 0. This also keeps the divisions below away from zero,
  // since black and white both end here.
  if (mx == mn) return hsl;
  const double d = mx - mn;
  hsl.S = hsl.L < 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
  double h;
  // The largest channel picks the base of the hue in sixths of the circle. Pure green gives 2 / 6
  // = 1/3; a red with more blue than green comes out negative and is moved up by one turn.
  if (mx == r)
    h = (g - b) / d;
  else if (mx == g)
    h = 2 + (b - r) / d;
  else
    h = 4 + (r - g) / d;
  h /= 6;
  if (h < 0) h += 1;
  hsl.H = h;
  return hsl;
}

namespace {
// One channel along the hue circle, with p as its lowest and q as its highest value: it rises for
// a sixth, stays at q until a half, falls until two thirds, then rests at p. The two corrections
// suffice only because t is at most a third outside 0 ... 1.
double HueToChannel(double p, double q, double t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0 / 6) return p + (q - p) * 6 * t;
  if (t < 0.5) return q;
  if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}
}  // namespace

TColor32 HSLToRGB(const THSL& hsl) {
  if (hsl.S == 0) {
    const std::uint8_t v = Channel(hsl.L * 255);
    return Color32(v, v, v);
  }
  // The channels share one curve, read a third of a turn apart. Pure red (H 0, S 1, L 0.5) gives q
  // = 1 and p = 0, so red is 255 and the others 0.
  const double q = hsl.L < 0.5 ? hsl.L * (1 + hsl.S) : hsl.L + hsl.S - hsl.L * hsl.S;
  const double p = 2 * hsl.L - q;
  return Color32(Channel(HueToChannel(p, q, hsl.H + 1.0 / 3) * 255), Channel(HueToChannel(p, q, hsl.H) * 255),
                 Channel(HueToChannel(p, q, hsl.H - 1.0 / 3) * 255));
}

void TdtpHSLAdjustEffect::SetHue(float v) {
  if (v == hue_) return;
  hue_ = v;
  Changed();
}

void TdtpHSLAdjustEffect::SetLightness(float v) {
  if (v == lightness_) return;
  lightness_ = v;
  Changed();
}

void TdtpHSLAdjustEffect::SetSaturation(float v) {
  if (v == saturation_) return;
  saturation_ = v;
  Changed();
}

namespace {
// The value that subtracting (adding) 1 while above 1 (below 0) reaches, in
// one step: a huge hue would otherwise take forever.
double WrapHue(double h) {
  // Examples: 2.3 loses 2 and gives 0.3, -0.25 gains 1 and gives 0.75, and 2 ends at 1 rather than
  // 0. The clamp holds what rounding leaves just outside.
  if (h > 1) h -= std::ceil(h - 1);
  if (h < 0) h += std::ceil(-h);
  return std::clamp(h, 0.0, 1.0);
}
double Clamp01(double v) { return v > 0 ? std::min(v, 1.0) : 0; }  // NaN gives 0
}  // namespace

void TdtpHSLAdjustEffect::ProcessPixel(TColor32& c) const {
  THSL hsl = RGBToHSL(c);
  // A stored shift that is infinite or NaN counts as no shift, which also keeps WrapHue's
  // arithmetic finite.
  const auto finite = [](float v) { return std::isfinite(v) ? D(v) : 0.0; };
  hsl.H = WrapHue(hsl.H + finite(hue_));
  hsl.S = Clamp01(hsl.S + finite(saturation_));
  hsl.L = Clamp01(hsl.L + finite(lightness_));
  // HSLToRGB returns an opaque colour, so its alpha is replaced by the pixel's own.
  c = (HSLToRGB(hsl) & 0x00FFFFFFu) | (c & 0xFF000000u);
}

void TdtpHSLAdjustEffect::SaveToXml(TXmlNode* node) const {
  if (!node) return;
  TdtpEffect::SaveToXml(node);
  node->WriteFloat("Hue", D(hue_), 0);
  node->WriteFloat("Saturation", D(saturation_), 0);
  node->WriteFloat("Lightness", D(lightness_), 0);
}

void TdtpHSLAdjustEffect::LoadFromXml(TXmlNode* node) {
  if (!node) return;
  TdtpEffect::LoadFromXml(node);
  hue_ = F(node->ReadFloat("Hue", 0));
  saturation_ = F(node->ReadFloat("Saturation", 0));
  lightness_ = F(node->ReadFloat("Lightness", 0));
}
