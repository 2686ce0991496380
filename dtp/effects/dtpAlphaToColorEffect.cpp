/*
 * Blends the two colours once per possible alpha into a table, so the pass over the pixels is a
 * single look-up by each pixel's top byte.
 */
#include "dtp/effects/dtpAlphaToColorEffect.h"

#include <array>

void TdtpAlphaToColorEffect::SetColor1(TColor32 v) {
  if (v == color1_) return;
  color1_ = v;
  Changed();
}

void TdtpAlphaToColorEffect::SetColor2(TColor32 v) {
  if (v == color2_) return;
  color2_ = v;
  Changed();
}

void TdtpAlphaToColorEffect::Apply(TBitmap32& bitmap) {
  // 256 possible alphas: one table of results.
  std::array<TColor32, 256> table;
  // The ends are stored directly: at w = 255 the formula would turn a byte of 255 into 254.
  table[0] = color2_;
  table[255] = color1_;
  for (TColor32 w = 1; w < 255; ++w) {
    TColor32 c = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const TColor32 a = (color1_ >> shift) & 0xFF, b = (color2_ >> shift) & 0xFF;
      // Rounding each half apart still sums to at most 255, so no byte carries into the next.
      c |= (((a * w + 128) >> 8) + ((b * (255 - w) + 128) >> 8)) << shift;
    }
    table[w] = c;
  }
  for (TColor32 *p = bitmap.Bits(), *e = p + bitmap.PixelCount(); p < e; ++p) *p = table[*p >> 24];
}
