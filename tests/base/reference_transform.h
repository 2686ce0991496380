#pragma once
// The plain per-pixel affine transfer the fast Transform replaced: source
// positions stepped along each row in doubles, every pixel tested and
// sampled on its own. The tests hold Transform to it.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "dtp/base/TAffineTransformation.h"

namespace reference {
namespace {

inline TColor32 Lerp(TColor32 a, TColor32 b, std::uint32_t w) {  // w in 0..256 towards b
  const std::uint32_t iw = 256 - w;
  const std::uint32_t rb = ((a & 0x00FF00FFu) * iw + (b & 0x00FF00FFu) * w) >> 8;
  const std::uint32_t ag = ((a >> 8) & 0x00FF00FFu) * iw + ((b >> 8) & 0x00FF00FFu) * w;
  return (rb & 0x00FF00FFu) | (ag & 0xFF00FF00u);
}

}  // namespace

inline void Transform(TBitmap32& dst, const TBitmap32& src, const TAffineTransformation& t) {
  TRect srcRect;
  if (!IntersectRect(srcRect, t.SrcRect, src.BoundsRect())) return;
  if (std::fabs(t.Matrix.Determinant()) < 1e-12f) return;
  const TFloatRect bounds = t.GetTransformedBounds();
  TRect area{static_cast<int>(std::floor(bounds.Left)) - 1, static_cast<int>(std::floor(bounds.Top)) - 1,
             static_cast<int>(std::ceil(bounds.Right)) + 1, static_cast<int>(std::ceil(bounds.Bottom)) + 1};
  TRect clip;
  if (!IntersectRect(clip, dst.ClipRect(), dst.BoundsRect()) || !IntersectRect(area, area, clip)) return;

  const TMatrix3 invF = t.Matrix.Inverse();
  double inv[2][3];
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) inv[i][j] = static_cast<double>(invF.m[i][j]);
  const bool nearest = src.StretchFilter == sfNearest;
  const double l = srcRect.Left, tp = srcRect.Top, r = srcRect.Right, b = srcRect.Bottom;
  // Interpolating filters also write the half pixel around the source, where
  // samples fade into the outer colour.
  const double margin = nearest ? 0.0 : 0.5;
  // Interpolation weight (0..256) of a fraction in 1/256 steps; the cosine
  // filter eases in and out.
  std::uint32_t weights[257];
  for (int i = 0; i <= 256; ++i) {
    double f = i / 256.0;
    if (src.StretchFilter == sfCosine) f = (1.0 - std::cos(f * std::numbers::pi)) * 0.5;
    weights[i] = static_cast<std::uint32_t>(f * 256.0 + 0.5);
  }
  const TColor32 outer = src.OuterColor;
  auto sample = [&](int x, int y) -> TColor32 {
    return (x >= srcRect.Left && x < srcRect.Right && y >= srcRect.Top && y < srcRect.Bottom) ? src.Pixel(x, y) : outer;
  };

  std::vector<TColor32> row(static_cast<std::size_t>(area.Width()));
  std::vector<char> hit(row.size());
  for (int y = area.Top; y < area.Bottom; ++y) {
    // Source position of the pixel centre, stepped along the row.
    const double py = y + 0.5, px0 = area.Left + 0.5;
    double u = inv[0][0] * px0 + inv[0][1] * py + inv[0][2];
    double v = inv[1][0] * px0 + inv[1][1] * py + inv[1][2];
    for (std::size_t i = 0; i < row.size(); ++i, u += inv[0][0], v += inv[1][0]) {
      hit[i] = u >= l - margin && u < r + margin && v >= tp - margin && v < b + margin;
      if (!hit[i]) continue;
      if (nearest) {
        row[i] = sample(static_cast<int>(std::floor(u)), static_cast<int>(std::floor(v)));
        continue;
      }
      const double fu = u - 0.5, fv = v - 0.5;
      const int x0 = static_cast<int>(std::floor(fu)), y0 = static_cast<int>(std::floor(fv));
      const std::uint32_t wx = weights[static_cast<int>((fu - x0) * 256.0)];
      const std::uint32_t wy = weights[static_cast<int>((fv - y0) * 256.0)];
      TColor32 c00, c10, c01, c11;
      if (x0 >= srcRect.Left && x0 + 1 < srcRect.Right && y0 >= srcRect.Top && y0 + 1 < srcRect.Bottom) {
        const TColor32* p = src.PixelPtr(x0, y0);
        c00 = p[0];
        c10 = p[1];
        c01 = p[src.Width()];
        c11 = p[src.Width() + 1];
      } else {
        c00 = sample(x0, y0);
        c10 = sample(x0 + 1, y0);
        c01 = sample(x0, y0 + 1);
        c11 = sample(x0 + 1, y0 + 1);
      }
      row[i] = (c00 == c10 && c00 == c01 && c00 == c11) ? c00 : Lerp(Lerp(c00, c10, wx), Lerp(c01, c11, wx), wy);
    }
    // Combine runs of hit pixels.
    std::size_t i = 0;
    while (i < row.size()) {
      if (!hit[i]) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < row.size() && hit[j]) ++j;
      CombinePixels(row.data() + i, dst.PixelPtr(area.Left + static_cast<int>(i), y), static_cast<int>(j - i),
                    src.DrawMode, src.MasterAlpha, src.OnPixelCombine);
      i = j;
    }
  }
}

}  // namespace reference
