/*
 * Merges, turns, shifts, shrinks and blurs whole bitmaps, often treating the pixels as one flat
 * run. To blur a shape, AlphaToLevels turns each pixel into a single number, BlurLevels smooths
 * these numbers along rows and, after a transpose, along columns, and LevelsToAlpha makes colours
 * of them again, so the three belong in that order. For shrinking, BoxDownsample averages blocks
 * laid out by SplitRange, and StretchOrBoxDownsample decides between it and StretchTransfer.
 */
#include "dtp/base/dtpBitmapUtils.h"

#include <algorithm>
#include <cstring>

void MergeBitmapAt(const TBitmap32& src, TBitmap32& dst, int x, int y, std::uint32_t M) {
  TRect target;
  if (!IntersectRect(target, {x, y, x + src.Width(), y + src.Height()}, dst.BoundsRect())) return;
  for (int row = target.Top; row < target.Bottom; ++row)
    MergeLine(src.PixelPtr(target.Left - x, row - y), dst.PixelPtr(target.Left, row),
              static_cast<std::size_t>(target.Width()), M);
}

void MergeBitmaps(TBitmap32& top, const TBitmap32& bottom, std::uint32_t M) {
  if (top.PixelCount() != bottom.PixelCount()) return;
  TColor32* t = top.Bits();
  const TColor32* b = bottom.Bits();
  for (std::size_t i = 0, n = top.PixelCount(); i < n; ++i) t[i] = MergeColor32(t[i], b[i], M);
}

void MirrorBitmap(TBitmap32& b) {
  for (int y = 0; y < b.Height(); ++y) std::reverse(b.ScanLine(y), b.ScanLine(y) + b.Width());
}

void FlipBitmap(TBitmap32& b) {
  for (int y = 0, y2 = b.Height() - 1; y < y2; ++y, --y2) std::swap_ranges(b.ScanLine(y), b.ScanLine(y) + b.Width(), b.ScanLine(y2));
}

void RotateBitmap180(TBitmap32& b) {
  MirrorBitmap(b);
  FlipBitmap(b);
}

void RotateBitmapLeft(TBitmap32& b) {
  const int w = b.Width(), h = b.Height();
  TBitmap32 r(h, w);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) r.SetPixel(y, w - 1 - x, b.Pixel(x, y));
  // The top right pixel of a 3 x 2 bitmap, (2, 0), lands on (0, 0). r is a new bitmap, so b takes
  // on default drawing state and events with it.
  b = std::move(r);
}

void RotateBitmapRight(TBitmap32& b) {
  const int w = b.Width(), h = b.Height();
  TBitmap32 r(h, w);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) r.SetPixel(h - 1 - y, x, b.Pixel(x, y));
  b = std::move(r);
}

void InvertAlpha(TBitmap32& b) {
  for (TColor32 *p = b.Bits(), *e = p + b.PixelCount(); p < e; ++p) *p ^= 0xFF000000u;
}

void ShiftPixels(TBitmap32& b, int dx, int dy) {
  const long long n = static_cast<long long>(b.PixelCount());
  // The bitmap moves as one long run, so pixels pushed past the end of a row go on in the next. At
  // width 10, dx = 2 and dy = 1 give 12. A shift as long as the run or longer changes nothing.
  const long long shift = dx + static_cast<long long>(dy) * b.Width();
  if (shift == 0 || shift >= n || -shift >= n) return;
  TColor32* p = b.Bits();
  const auto moved = static_cast<std::size_t>(n - (shift > 0 ? shift : -shift));
  const auto cleared = static_cast<std::size_t>(shift > 0 ? shift : -shift);
  if (shift > 0) {
    // The move comes first, as the part cleared afterwards still holds pixels to be moved.
    std::memmove(p + shift, p, moved * sizeof(TColor32));
    FillPixels(p, cleared, 0u);
  } else {
    std::memmove(p, p - shift, moved * sizeof(TColor32));
    FillPixels(p + moved, cleared, 0u);
  }
}

std::vector<TRangePart> SplitRange(int total, int count) {
  std::vector<TRangePart> parts;
  if (count <= 0) return parts;
  parts.reserve(static_cast<std::size_t>(count));
  // The remainder is spread over the parts: 10 in 4 gives base 2 and step 2, so acc reaches 4 at
  // every second part and the sizes are 2, 3, 2, 3 at offsets 0, 2, 5, 7.
  const int base = total / count;
  const int step = total - count * base;
  int acc = 0, offset = 0;
  for (int i = 0; i < count; ++i) {
    int size = base;
    acc += step;
    if (acc >= count) {
      ++size;
      acc -= count;
    }
    parts.push_back({offset, size});
    offset += size;
  }
  return parts;
}

void BoxDownsample(TBitmap32& dst, const TRect& dstRect, const TBitmap32& src, const TRect& srcRect) {
  const int dw = dstRect.Width(), dh = dstRect.Height();
  const int sw = srcRect.Width(), sh = srcRect.Height();
  // With a target no larger than the source, every part holds at least one pixel, so the block
  // size n divided by below is never zero.
  if (dw <= 0 || dh <= 0 || sw < dw || sh < dh) return;
  TRect inside;
  if (!IntersectRect(inside, srcRect, src.BoundsRect()) || inside != srcRect) return;
  const auto cols = SplitRange(sw, dw);
  const auto rows = SplitRange(sh, dh);
  // Block sums need 64 bits once a block holds more than 2^32 / 255 pixels
  // (a large picture shrunk to a few pixels); a row of one column part stays
  // in 32 bits unless that part alone is that wide.
  std::vector<std::uint64_t> acc(static_cast<std::size_t>(dw) * 4);
  const bool wideParts = sw / dw + 1 > static_cast<int>(0xFFFFFFFFu / 255);
  for (int j = 0; j < dh; ++j) {
    const int y = dstRect.Top + j;
    if (y < 0 || y >= dst.Height()) continue;
    std::fill(acc.begin(), acc.end(), 0u);
    const TRangePart rp = rows[static_cast<std::size_t>(j)];
    for (int sy = 0; sy < rp.Size; ++sy) {
      const TColor32* line = src.PixelPtr(srcRect.Left, srcRect.Top + rp.Offset + sy);
      std::uint64_t* a = acc.data();
      for (const TRangePart& cp : cols) {
        const auto sum = [&](auto zero) {
          decltype(zero) b = 0, g = 0, r = 0, al = 0;
          for (const TColor32 *p = line + cp.Offset, *e = p + cp.Size; p < e; ++p) {
            b += *p & 0xFF;
            g += (*p >> 8) & 0xFF;
            r += (*p >> 16) & 0xFF;
            al += *p >> 24;
          }
          a[0] += b;
          a[1] += g;
          a[2] += r;
          a[3] += al;
        };
        if (wideParts)
          sum(std::uint64_t{0});
        else
          sum(std::uint32_t{0});
        a += 4;
      }
    }
    TColor32* out = dst.ScanLine(y);
    for (int i = 0; i < dw; ++i) {
      const int x = dstRect.Left + i;
      if (x < 0 || x >= dst.Width()) continue;
      const std::uint64_t n = static_cast<std::uint64_t>(cols[static_cast<std::size_t>(i)].Size) * static_cast<std::uint64_t>(rp.Size);
      const std::uint64_t* a = acc.data() + 4 * i;
      out[x] = static_cast<TColor32>((a[0] / n) | ((a[1] / n) << 8) | ((a[2] / n) << 16) | ((a[3] / n) << 24));
    }
  }
}

void StretchOrBoxDownsample(TBitmap32& dst, const TRect& dstRect, const TBitmap32& src, const TRect& srcRect,
                            TStretchFilter filter, TDrawMode mode, const TPixelCombineEvent& combine,
                            std::uint32_t master) {
  // Equal sizes take the box path too: each block is then one pixel and the result a plain copy.
  if (srcRect.Width() >= dstRect.Width() && srcRect.Height() >= dstRect.Height() && filter == sfLinear &&
      mode == dmOpaque)
    BoxDownsample(dst, dstRect, src, srcRect);
  else
    StretchTransfer(dst, dstRect, dst.ClipRect(), src, srcRect, filter, mode, master, combine);
}

void AlphaToLevels(TBitmap32* b, float factor) {
  if (!b) return;
  // Levels count alpha in 1/256 steps, which leaves the blur room for fractions: alpha 128 at
  // factor 1 becomes 32768. The colour is lost.
  const double f = 256.0 * static_cast<double>(factor);
  for (TColor32 *p = b->Bits(), *e = p + b->PixelCount(); p < e; ++p)
    *p = static_cast<TColor32>(RoundHalfEven64(static_cast<double>(*p >> 24) * f));
}

// Levels under 256 stay as they are; their top byte is zero, so they read as alpha 0. 32768
// becomes alpha 128, and 65280 or more becomes 255.
void LevelsToAlpha(TBitmap32& b, TColor32 colour) {
  const TColor32 rgb = colour & 0x00FFFFFFu;
  for (TColor32 *p = b.Bits(), *e = p + b.PixelCount(); p < e; ++p)
    if (*p >= 256) *p = ((std::min<TColor32>(*p, 65280) >> 8) << 24) | rgb;
}

void BoxBlurLine(const TBitmap32& src, TBitmap32& dst, int lead, int window) {
  const auto n = static_cast<long long>(src.PixelCount());
  if (n != static_cast<long long>(dst.PixelCount()) || window <= 0 || n < window) return;
  const TColor32* s = src.Bits();
  TColor32* d = dst.Bits();
  // The window runs across row ends, and the sum is divided by window even where part of it lies
  // outside, so values fade at both ends of the run. With lead 1 and window 3, 0 0 9 0 0 becomes 0
  // 3 3 3 0. src and dst must be different bitmaps, as s[out] is read after d at that index was
  // written.
  const long long back = window - 1 - lead;
  // Sum over k in [j - back, j + lead], kept as a running sum.
  unsigned long long sum = 0;
  for (long long k = -back; k <= lead; ++k)
    if (k >= 0 && k < n) sum += s[k];
  for (long long j = 0; j < n; ++j) {
    d[j] = static_cast<TColor32>(sum / static_cast<unsigned long long>(window));
    const long long in = j + lead + 1, out = j - back;
    if (in >= 0 && in < n) sum += s[in];
    if (out >= 0 && out < n) sum -= s[out];
  }
}

void TransposeBitmap(const TBitmap32& src, TBitmap32& dst) {
  const int w = src.Width(), h = src.Height();
  if (dst.Width() != h || dst.Height() != w) dst.SetSize(h, w);
  for (int i = 0; i < h; ++i) {
    const TColor32* row = src.ScanLine(i);
    for (int x = 0; x < w; ++x) dst.SetPixel(i, x, row[x]);
  }
}

void BlurLevels(TBitmap32& b, float radius) {
  int r = RoundHalfEven(radius);
  if (r < 2) return;
  if (r == 2) r = 3;
  const int h = r >> 1;
  // An even window has no middle: r = 4 gives leads 2 and 1, so the two passes shift by half a
  // pixel in opposite directions and cancel out. An odd r has equal leads.
  const int h2 = (r & 1) ? h : std::max(1, h - 1);
  TBitmap32 scratch(b.Width(), b.Height());
  for (int round = 0; round < 2; ++round) {
    BoxBlurLine(b, scratch, h, r);
    BoxBlurLine(scratch, b, h2, r);
  }
  // From here the picture lies transposed in scratch, and b only lends memory of the same pixel
  // count until the last transpose brings the picture back.
  TransposeBitmap(b, scratch);
  for (int round = 0; round < 2; ++round) {
    BoxBlurLine(scratch, b, h2, r);
    BoxBlurLine(b, scratch, h, r);
  }
  TransposeBitmap(scratch, b);
}
