/*
 * Keeps a bitmap's pixel memory, size and clip rectangle together and draws fills, spans, lines
 * and copies into it. The clipped calls cut their coordinates to clip_, which stays inside the
 * bitmap, before they reach unchecked code; opaque fills and horizontal spans end in FillPixels,
 * anti-aliased lines in BlendPixelCoverage. Two templates draw the lines, one for whole-pixel and
 * one for fixed-point ends, and stippled lines take their colours from a counter that carries on
 * from line to line. Copies between bitmaps are clipped once in BlockTransfer and combined row by
 * row in CombinePixels.
 */
#include "dtp/base/TBitmap32.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "dtp/base/dtpSimd_p.h"

// One side being zero makes both zero, so an empty bitmap is 0 x 0. Only size and clip change
// here; the caller must bring bits_ to the returned count before a pixel is touched.
std::size_t TBitmap32::SetDimensions(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == 0 || height == 0) width = height = 0;
  width_ = width;
  height_ = height;
  clip_ = BoundsRect();
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

void TBitmap32::SetSize(int width, int height, TColor32 fill) {
  const std::size_t n = SetDimensions(width, height);
  if (n > bits_.capacity()) decltype(bits_)().swap(bits_);  // no copy of the old pixels into the new memory
  // The vector's allocator leaves added elements unset, so the fill over all n pixels has to
  // follow.
  bits_.resize(n);
  FillPixels(bits_.data(), n, fill);
}

void TBitmap32::Recycle(int width, int height, TColor32 fill) {
  // The memory is moved out first, since assigning a fresh bitmap replaces bits_ along with the
  // drawing state. Put back before SetSize, it is reused whenever its capacity covers the new
  // size.
  decltype(bits_) memory = std::move(bits_);
  *this = TBitmap32();
  bits_ = std::move(memory);
  SetSize(width, height, fill);
}

void TBitmap32::Reshape(int width, int height) {
  decltype(bits_) memory = std::move(bits_);
  *this = TBitmap32();
  // kept is read before the resize, as only elements past it are unset. Going from 10 x 10 to 12 x
  // 10 keeps 100 old values and zeroes the last 20; the old ones now fall on other coordinates,
  // because the row length changed.
  const std::size_t kept = memory.size(), n = SetDimensions(width, height);
  memory.resize(n);
  if (n > kept) FillPixels(memory.data() + kept, n - kept, 0);
  bits_ = std::move(memory);
}

void TBitmap32::SwapPixels(TBitmap32& other) noexcept {
  std::swap(bits_, other.bits_);
  std::swap(width_, other.width_);
  std::swap(height_, other.height_);
  clip_ = BoundsRect();
  other.clip_ = other.BoundsRect();
}

TColor32 TBitmap32::PixelS(int x, int y) const { return InBitmap(x, y) ? Pixel(x, y) : 0; }

void TBitmap32::SetPixelS(int x, int y, TColor32 c) {
  if (clip_.Contains({x, y})) SetPixel(x, y, c);
}

void TBitmap32::SetClipRect(const TRect& r) {
  if (!IntersectRect(clip_, r, BoundsRect())) clip_ = {};
}

// A call between BeginUpdate and EndUpdate is dropped, not saved: EndUpdate only lowers the count,
// so Changed has to be called again after the outermost one.
void TBitmap32::Changed() {
  if (updateCount_ == 0 && OnChange) OnChange(*this);
}

// ---- fills ------------------------------------------------------------------

namespace {

using FillKernel = void (*)(TColor32*, std::size_t, TColor32) noexcept;

void FillPlain(TColor32* p, std::size_t n, TColor32 c) noexcept { std::fill(p, p + n, c); }

#if defined(__x86_64__) && defined(__GNUC__)
// At least one vector of pixels (n >= 16): one unaligned store at each end,
// aligned ones in between (a store across two cache lines costs two).
__attribute__((target("avx512f"))) void FillAvx512(TColor32* p, std::size_t n, TColor32 c) noexcept {
  const __m512i v = _mm512_set1_epi32(static_cast<int>(c));
  _mm512_storeu_si512(p, v);
  _mm512_storeu_si512(p + n - 16, v);
  // q is the first 64-byte boundary after p, never p itself, and lies at most 16 pixels on, so the
  // first unaligned store has already covered the gap. With p 8 bytes past a boundary, q is 14
  // pixels further. The loop ends where the last unaligned store begins.
  auto* q = reinterpret_cast<TColor32*>((reinterpret_cast<std::uintptr_t>(p) | 63) + 1);
  for (TColor32* const end = p + n - 16; q < end; q += 16) _mm512_store_si512(q, v);
}

__attribute__((target("avx2"))) void FillAvx2(TColor32* p, std::size_t n, TColor32 c) noexcept {
  const __m256i v = _mm256_set1_epi32(static_cast<int>(c));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + n - 8), v);
  auto* q = reinterpret_cast<TColor32*>((reinterpret_cast<std::uintptr_t>(p) | 31) + 1);
  for (TColor32* const end = p + n - 8; q < end; q += 8) _mm256_store_si256(reinterpret_cast<__m256i*>(q), v);
}
#endif

}  // namespace

void FillPixels(TColor32* p, std::size_t n, TColor32 c) noexcept {
  // The vector kernels write a full vector at each end and would overrun a shorter run, so this
  // one is filled pixel by pixel; n = 0 writes nothing.
  if (n < 16) {
    for (std::size_t i = 0; i < n; ++i) p[i] = c;
    return;
  }
  static const FillKernel kernel = []() -> FillKernel {
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return &FillAvx512;
    if (__builtin_cpu_supports("avx2")) return &FillAvx2;
#endif
    return &FillPlain;
  }();
  kernel(p, n, c);
}

void TBitmap32::Clear(TColor32 c) { FillPixels(bits_.data(), bits_.size(), c); }

void TBitmap32::FillRect(int x1, int y1, int x2, int y2, TColor32 c) {
  // A reversed span has to stop here: its negative width would turn into a huge std::size_t.
  if (x2 <= x1) return;
  for (int y = y1; y < y2; ++y) FillPixels(PixelPtr(x1, y), static_cast<std::size_t>(x2 - x1), c);
}

void TBitmap32::FillRectS(int x1, int y1, int x2, int y2, TColor32 c) {
  TRect r;
  if (IntersectRect(r, {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)}, clip_))
    FillRect(r.Left, r.Top, r.Right, r.Bottom, c);
}

void TBitmap32::FillRectT(int x1, int y1, int x2, int y2, TColor32 c) {
  if (AlphaComponent(c) == 255) {
    FillRect(x1, y1, x2, y2, c);
    return;
  }
  for (int y = y1; y < y2; ++y)
    for (TColor32 *p = PixelPtr(x1, y), *e = PixelPtr(x2, y); p < e; ++p) *p = MergeColor32(c, *p, 255);
}

void TBitmap32::FillRectTS(int x1, int y1, int x2, int y2, TColor32 c) {
  TRect r;
  if (IntersectRect(r, {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)}, clip_))
    FillRectT(r.Left, r.Top, r.Right, r.Bottom, c);
}

void TBitmap32::FrameRectS(int x1, int y1, int x2, int y2, TColor32 c) {
  if (x2 <= x1 || y2 <= y1) return;
  HorzLineS(x1, y1, x2 - 1, c);
  if (y2 - 1 > y1) HorzLineS(x1, y2 - 1, x2 - 1, c);
  // VertLineS sorts its ends, so a reversed range would still draw: without this test a frame one
  // row high would get sides from y1 - 1 to y1 + 1.
  if (y2 - 2 > y1) {
    VertLineS(x1, y1 + 1, y2 - 2, c);
    if (x2 - 1 > x1) VertLineS(x2 - 1, y1 + 1, y2 - 2, c);
  }
}

// ---- spans and pixels -------------------------------------------------------

void TBitmap32::HorzLine(int x1, int y, int x2, TColor32 c) {
  if (x2 >= x1) FillPixels(PixelPtr(x1, y), static_cast<std::size_t>(x2 - x1) + 1, c);
}

void TBitmap32::HorzLineS(int x1, int y, int x2, TColor32 c) {
  if (x1 > x2) std::swap(x1, x2);
  if (y < clip_.Top || y >= clip_.Bottom) return;
  x1 = std::max(x1, clip_.Left);
  x2 = std::min(x2, clip_.Right - 1);
  HorzLine(x1, y, x2, c);
}

void TBitmap32::HorzLineT(int x1, int y, int x2, TColor32 c) {
  if (x2 < x1) return;
  if (AlphaComponent(c) == 255) {
    HorzLine(x1, y, x2, c);
    return;
  }
  for (TColor32 *p = PixelPtr(x1, y), *e = PixelPtr(x2, y); p <= e; ++p) *p = MergeColor32(c, *p, 255);
}

void TBitmap32::HorzLineTS(int x1, int y, int x2, TColor32 c) {
  if (x1 > x2) std::swap(x1, x2);
  if (y < clip_.Top || y >= clip_.Bottom) return;
  x1 = std::max(x1, clip_.Left);
  x2 = std::min(x2, clip_.Right - 1);
  HorzLineT(x1, y, x2, c);
}

void TBitmap32::VertLineS(int x, int y1, int y2, TColor32 c) {
  if (y1 > y2) std::swap(y1, y2);
  if (x < clip_.Left || x >= clip_.Right) return;
  y1 = std::max(y1, clip_.Top);
  y2 = std::min(y2, clip_.Bottom - 1);
  for (int y = y1; y <= y2; ++y) SetPixel(x, y, c);
}

void TBitmap32::VertLineTS(int x, int y1, int y2, TColor32 c) {
  if (y1 > y2) std::swap(y1, y2);
  if (x < clip_.Left || x >= clip_.Right) return;
  y1 = std::max(y1, clip_.Top);
  y2 = std::min(y2, clip_.Bottom - 1);
  for (int y = y1; y <= y2; ++y) SetPixelT(x, y, c);
}

void TBitmap32::SetPixelTS(int x, int y, TColor32 c) {
  if (clip_.Contains({x, y})) SetPixelT(x, y, c);
}

void TBitmap32::BlendPixelCoverage(int x, int y, TColor32 c, std::uint32_t coverage) {
  if (coverage == 0 || !clip_.Contains({x, y})) return;
  TColor32* p = PixelPtr(x, y);
  *p = MergeColor32(c, *p, std::min<std::uint32_t>(coverage, 255));
}

void TBitmap32::SetPixelXS(TFixed x, TFixed y, TColor32 c) {
  // x = 2.5 and y = 1 give ix = 2, fx = 128 and fy = 0: pixel (2, 1) gets weight 127, (3, 1) gets
  // 128, and the two pixels below get 0 and stay untouched.
  const int ix = x >> 16, iy = y >> 16;
  const std::uint32_t fx = (static_cast<std::uint32_t>(x) & 0xFFFF) >> 8;
  const std::uint32_t fy = (static_cast<std::uint32_t>(y) & 0xFFFF) >> 8;
  const std::uint32_t w00 = (255 - fx) * (255 - fy) / 255, w10 = fx * (255 - fy) / 255;
  const std::uint32_t w01 = (255 - fx) * fy / 255, w11 = fx * fy / 255;
  BlendPixelCoverage(ix, iy, c, w00);
  BlendPixelCoverage(ix + 1, iy, c, w10);
  BlendPixelCoverage(ix, iy + 1, c, w01);
  BlendPixelCoverage(ix + 1, iy + 1, c, w11);
}

// ---- lines ------------------------------------------------------------------

namespace {

// The major-axis range [lo, hi] of a line from a to b (step dir) cut down to
// [clipLo, clipHi]; false when nothing is left. Keeps far-away lines cheap.
bool ClipMajor(long long a, long long b, long long clipLo, long long clipHi, long long& lo, long long& hi) {
  lo = std::min(a, b);
  hi = std::max(a, b);
  lo = std::max(lo, clipLo);
  hi = std::min(hi, clipHi);
  return lo <= hi;
}

// floor(n / d) for d > 0.
long long FloorDiv(long long n, long long d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }

}  // namespace

template <bool Blend>
void TBitmap32::BresenhamS(int x1, int y1, int x2, int y2, TColor32 c, bool L) {
  const long long dx = static_cast<long long>(x2) - x1, dy = static_cast<long long>(y2) - y1;
  if (dx == 0 && dy == 0) {
    if (L) Blend ? SetPixelTS(x1, y1, c) : SetPixelS(x1, y1, c);
    return;
  }
  const bool xMajor = std::llabs(dx) >= std::llabs(dy);
  const long long a = xMajor ? x1 : y1, b = xMajor ? x2 : y2;
  const long long d = b - a, m = xMajor ? dy : dx, mStart = xMajor ? y1 : x1;
  // The last point is drawn only with L.
  const long long end = L ? b : b - (d > 0 ? 1 : -1);
  long long lo, hi;
  const long long clipLo = xMajor ? clip_.Left : clip_.Top, clipHi = (xMajor ? clip_.Right : clip_.Bottom) - 1;
  // Only the major axis is cut here; SetPixelS and SetPixelTS test each point and so settle the
  // minor one. The loop still measures from the unclipped start a, so a clipped line hits the same
  // pixels as the whole one.
  if (!ClipMajor(a, end, clipLo, clipHi, lo, hi)) return;
  if ((d > 0 && end < a) || (d < 0 && end > a)) return;
  const long long ad = std::llabs(d);
  for (long long t = lo; t <= hi; ++t) {
    // minor = mStart + round((t - a) * m / d), ties away from the start.
    const long long num = (t - a) * m * (d > 0 ? 1 : -1);
    // Doubling both sides adds the half for rounding without fractions, and num carries the sign
    // of d so that the divisor stays positive, as FloorDiv needs. From (0, 0) to (4, 2), t = 1
    // gives num = 2 and (4 + 4) / 8 = 1, so the pixel is (1, 1).
    const long long minor = mStart + FloorDiv(2 * num + ad, 2 * ad);
    const int px = static_cast<int>(xMajor ? t : minor), py = static_cast<int>(xMajor ? minor : t);
    if (Blend)
      SetPixelTS(px, py, c);
    else
      SetPixelS(px, py, c);
  }
}

void TBitmap32::LineS(int x1, int y1, int x2, int y2, TColor32 c, bool L) { BresenhamS<false>(x1, y1, x2, y2, c, L); }
void TBitmap32::LineTS(int x1, int y1, int x2, int y2, TColor32 c, bool L) { BresenhamS<true>(x1, y1, x2, y2, c, L); }

// Wu's anti-aliased line on the integer pixel lattice: each step along the
// major axis spreads the colour over the two pixels the line passes between.
template <class ColorFn>
void TBitmap32::WuLine(TFixed x1, TFixed y1, TFixed x2, TFixed y2, bool L, ColorFn&& color) {
  const long long dx = static_cast<long long>(x2) - x1, dy = static_cast<long long>(y2) - y1;
  if (dx == 0 && dy == 0) {
    if (L) SetPixelXS(x1, y1, color());
    return;
  }
  const bool xMajor = std::llabs(dx) >= std::llabs(dy);
  const long long a = xMajor ? x1 : y1, b = xMajor ? x2 : y2;
  const long long d = b - a, m = xMajor ? dy : dx, mStart = xMajor ? y1 : x1;
  const int step = d > 0 ? 1 : -1;
  const long long first = FixedRound(static_cast<TFixed>(a));
  long long last = FixedRound(static_cast<TFixed>(b));
  // Without L the line stops one pixel short in its own direction. When both ends round to the
  // same pixel, last then lies before first and nothing is drawn.
  if (!L) last -= step;
  if ((step > 0 && last < first) || (step < 0 && last > first)) return;
  long long lo, hi;
  const long long clipLo = (xMajor ? clip_.Left : clip_.Top) - 1;
  const long long clipHi = (xMajor ? clip_.Right : clip_.Bottom);
  if (!ClipMajor(first, last, clipLo, clipHi, lo, hi)) return;
  // Stipple colours advance from the start of the line even when clipped.
  const long long skipped = step > 0 ? lo - first : first - hi;
  for (long long i = 0; i < skipped; ++i) (void)color();
  for (long long k = 0; k <= hi - lo; ++k) {
    // Steps from the start of the line towards its end, even when that runs downwards, because
    // stipple colours must be taken in that order.
    const long long t = step > 0 ? lo + k : hi - k;
    // Minor coordinate (fixed) where the line crosses major position t.
    const long long minorFixed = mStart + FloorDiv((t * 65536 - a) * m, d);
    const long long base = minorFixed >> 16;
    const auto frac = static_cast<std::uint32_t>((minorFixed & 0xFFFF) >> 8);
    const TColor32 c = color();
    const int p = static_cast<int>(t), q = static_cast<int>(base);
    if (xMajor) {
      // frac is how far the line lies past pixel q, in 1/256: at 3.25 it is 64, so row 3 gets 191
      // and row 4 gets 64.
      BlendPixelCoverage(p, q, c, 255 - frac);
      BlendPixelCoverage(p, q + 1, c, frac);
    } else {
      BlendPixelCoverage(q, p, c, 255 - frac);
      BlendPixelCoverage(q + 1, p, c, frac);
    }
  }
}

void TBitmap32::LineXS(TFixed x1, TFixed y1, TFixed x2, TFixed y2, TColor32 c, bool L) {
  WuLine(x1, y1, x2, y2, L, [c] { return c; });
}

void TBitmap32::LineXSP(TFixed x1, TFixed y1, TFixed x2, TFixed y2, bool L) {
  if (stipple_.empty()) return;
  WuLine(x1, y1, x2, y2, L, [this] { return GetStippleColor(); });
}

void TBitmap32::LineToS(int x, int y) {
  // The end point is left out, as L is false, so a chain of calls does not draw a joint twice,
  // which would show when LineToTS blends. The last point of the chain stays undrawn.
  LineS(FixedRound(penX_), FixedRound(penY_), x, y, PenColor);
  MoveTo(x, y);
}

void TBitmap32::LineToTS(int x, int y) {
  LineTS(FixedRound(penX_), FixedRound(penY_), x, y, PenColor);
  MoveTo(x, y);
}

void TBitmap32::LineToXS(TFixed x, TFixed y) {
  LineXS(penX_, penY_, x, y, PenColor);
  MoveToX(x, y);
}

void TBitmap32::LineToXSP(TFixed x, TFixed y) {
  LineXSP(penX_, penY_, x, y);
  MoveToX(x, y);
}

// ---- stipple ----------------------------------------------------------------

void TBitmap32::SetStipple(std::vector<TColor32> pattern) {
  stipple_ = std::move(pattern);
  StippleCounter = 0;
}

void TBitmap32::AdvanceStippleCounter(float length) {
  if (stipple_.empty()) return;
  const auto n = static_cast<float>(stipple_.size());
  StippleCounter = std::fmod(StippleCounter + length * StippleStep, n);
  if (StippleCounter < 0) StippleCounter += n;
}

TColor32 TBitmap32::GetStippleColor() {
  if (stipple_.empty()) return 0;
  const auto n = static_cast<float>(stipple_.size());
  float counter = std::fmod(StippleCounter, n);
  if (counter < 0) counter += n;
  // A tiny negative counter plus n can round to n itself, and NaN fails the comparison too; both
  // go to 0, which keeps i inside the pattern.
  if (!(counter < n)) counter = 0;
  const auto i = static_cast<std::size_t>(counter);
  // w is the share of the next entry, out of 255. In a pattern of two with the counter at 1.25, i
  // is 1, w is 64 (63.75 + 0.5, cut) and the next entry wraps round to 0. The + 127 below rounds
  // each channel to the nearest.
  const auto w = static_cast<std::uint32_t>((counter - static_cast<float>(i)) * 255.0f + 0.5f);
  const TColor32 c1 = stipple_[i], c2 = stipple_[(i + 1) % stipple_.size()];
  TColor32 result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const std::uint32_t a = (c1 >> shift) & 0xFF, b = (c2 >> shift) & 0xFF;
    result |= ((a * (255 - w) + b * w + 127) / 255) << shift;
  }
  StippleCounter = counter + StippleStep;
  if (StippleCounter >= n) StippleCounter = std::fmod(StippleCounter, n);
  return result;
}

// ---- transfers ----------------------------------------------------------------

void CombinePixels(const TColor32* src, TColor32* dst, int count, TDrawMode mode, std::uint32_t master,
                   const TPixelCombineEvent& combine) {
  if (count <= 0) return;
  switch (mode) {
    case dmOpaque:
      // memmove allows the two runs to overlap when both lie in one bitmap. master plays no part
      // in an opaque copy.
      std::memmove(dst, src, static_cast<std::size_t>(count) * sizeof(TColor32));
      break;
    case dmBlend:
      MergeLine(src, dst, static_cast<std::size_t>(count), master);
      break;
    case dmCustom:
      if (combine)
        for (int i = 0; i < count; ++i) combine(src[i], dst[i], master);
      break;
  }
}

void BlockTransfer(TBitmap32& dst, int dstX, int dstY, const TRect& dstClip, const TBitmap32& src, TRect srcRect,
                   TDrawMode mode, std::uint32_t master, const TPixelCombineEvent& combine) {
  if (!IntersectRect(srcRect, srcRect, src.BoundsRect())) return;
  TRect clip;
  if (!IntersectRect(clip, dstClip, dst.BoundsRect())) return;
  TRect target{dstX, dstY, dstX + srcRect.Width(), dstY + srcRect.Height()};
  if (!IntersectRect(target, target, clip)) return;
  // What the clip took off at the left and top is skipped in the source as well: with dstX = -3
  // and srcRect.Left = 0, target.Left is 0 for a clip starting there, and sx becomes 3. srcRect
  // was cut to the source before, so reads stay inside it.
  const int sx = srcRect.Left + (target.Left - dstX), sy = srcRect.Top + (target.Top - dstY);
  for (int y = target.Top; y < target.Bottom; ++y)
    CombinePixels(src.PixelPtr(sx, sy + y - target.Top), dst.PixelPtr(target.Left, y), target.Width(), mode, master,
                  combine);
}

void TBitmap32::DrawTo(TBitmap32& dst, int x, int y) const {
  BlockTransfer(dst, x, y, dst.ClipRect(), *this, BoundsRect(), DrawMode, MasterAlpha, OnPixelCombine);
}

void TBitmap32::DrawTo(TBitmap32& dst, const TRect& dstRect, const TRect& srcRect) const {
  StretchTransfer(dst, dstRect, dst.ClipRect(), *this, srcRect, StretchFilter, DrawMode, MasterAlpha, OnPixelCombine);
}
