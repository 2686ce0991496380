#include "dtp/base/TAffineTransformation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "dtp/base/dtpSimd_p.h"

TFloatRect TAffineTransformation::GetTransformedBounds() const {
  const auto l = static_cast<float>(SrcRect.Left), t = static_cast<float>(SrcRect.Top);
  const auto r = static_cast<float>(SrcRect.Right), b = static_cast<float>(SrcRect.Bottom);
  const TFloatPoint c[4] = {Matrix.Map(l, t), Matrix.Map(r, t), Matrix.Map(r, b), Matrix.Map(l, b)};
  return BoundsOfPoints(c, 4);
}

namespace {

inline TColor32 Lerp(TColor32 a, TColor32 b, std::uint32_t w) {  // w in 0..256 towards b
  const std::uint32_t iw = 256 - w;
  const std::uint32_t rb = ((a & 0x00FF00FFu) * iw + (b & 0x00FF00FFu) * w) >> 8;
  const std::uint32_t ag = ((a >> 8) & 0x00FF00FFu) * iw + ((b >> 8) & 0x00FF00FFu) * w;
  return (rb & 0x00FF00FFu) | (ag & 0xFF00FF00u);
}

#if defined(__x86_64__)
// Lerp on eight pixels: the same sums in 16-bit lanes (a channel times a
// weight and its complement adds up to at most 255 * 256, so no lane carries
// into the next), hence the same results.
__attribute__((target("avx2"))) inline __m256i Lerp8(__m256i a, __m256i b, __m256i w, __m256i iw) {
  const __m256i low = _mm256_set1_epi32(0x00FF00FF);
  const __m256i rb = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(a, low), iw),
                                                        _mm256_mullo_epi16(_mm256_and_si256(b, low), w)),
                                       8);
  const __m256i ag = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(a, 8), iw),
                                      _mm256_mullo_epi16(_mm256_srli_epi16(b, 8), w));
  return _mm256_or_si256(rb, _mm256_andnot_si256(low, ag));
}

// Lanes with v in [lo, hi): v > lo - 1 and hi > v.
__attribute__((target("avx2"))) inline __m256i Within(__m256i v, int lo, int hi) {
  return _mm256_and_si256(_mm256_cmpgt_epi32(v, _mm256_set1_epi32(lo - 1)), _mm256_cmpgt_epi32(_mm256_set1_epi32(hi), v));
}

// The high and the low 32 bits of eight 64-bit lanes (four in a, four in b),
// in lane order.
__attribute__((target("avx2"))) inline void Split64(__m256i a, __m256i b, __m256i& high, __m256i& low) {
  const __m256i order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
  const __m256 fa = _mm256_castsi256_ps(a), fb = _mm256_castsi256_ps(b);
  high = _mm256_permutevar8x32_epi32(_mm256_castps_si256(_mm256_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1))), order);
  low = _mm256_permutevar8x32_epi32(_mm256_castps_si256(_mm256_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0))), order);
}

// Eight positions p + k d less half a pixel (k = 0..7, 32.32 fixed point,
// k d in 64 bits from its halves, as the scalar steps add up), four to a
// register.
__attribute__((target("avx2"))) inline void Steps(long long p, long long d, __m256i& first, __m256i& second) {
  const __m256i steps = _mm256_setr_epi64x(0, 1, 2, 3);
  const __m256i times = _mm256_add_epi64(_mm256_mul_epu32(steps, _mm256_set1_epi64x(d)),
                                         _mm256_slli_epi64(_mm256_mul_epu32(steps, _mm256_set1_epi64x(d >> 32)), 32));
  first = _mm256_add_epi64(_mm256_set1_epi64x(p - (1LL << 31)), times);
  second = _mm256_add_epi64(first, _mm256_set1_epi64x(4 * d));
}

// The whole parts of eight positions and the top bytes of their fractions.
__attribute__((target("avx2"))) inline void Positions(__m256i first, __m256i second, __m256i& whole, __m256i& index) {
  __m256i low;
  Split64(first, second, whole, low);
  index = _mm256_srli_epi32(low, 24);
}

// The pixels at the eight indices and their right neighbours, one 64-bit
// read a pair; lanes not inside read the outer colour for both.
__attribute__((target("avx2"))) inline void GatherPairs(const int* base, __m256i outer, __m256i index, __m256i inside,
                                                        __m256i& left, __m256i& right) {
  const auto* pairBase = reinterpret_cast<const long long*>(base);
  const __m256i lo = _mm256_mask_i32gather_epi64(outer, pairBase, _mm256_castsi256_si128(index),
                                                 _mm256_cvtepi32_epi64(_mm256_castsi256_si128(inside)), 4);
  const __m256i hi = _mm256_mask_i32gather_epi64(outer, pairBase, _mm256_extracti128_si256(index, 1),
                                                 _mm256_cvtepi32_epi64(_mm256_extracti128_si256(inside, 1)), 4);
  Split64(lo, hi, right, left);
}

// Bilinear samples of count pixels at source positions (u, v) + k (du, dv),
// 32.32 fixed point, eight at a time, as interpolate takes them: the
// top-left neighbour at the position less half a pixel, the weights from the
// fraction's top byte (the byte itself when the table is the identity, as
// the linear filter's is); a neighbour outside the source rectangle reads
// the outer colour.
__attribute__((target("avx2"))) void BilinearRun(const TBitmap32& src, const TRect& r, long long u, long long v,
                                                 long long du, long long dv, const std::uint32_t* weights,
                                                 bool identity, int count, TColor32* out) {
  __m256i u0, u1, v0, v1;
  Steps(u, du, u0, u1);
  Steps(v, dv, v0, v1);
  const __m256i uStep = _mm256_set1_epi64x(8 * du), vStep = _mm256_set1_epi64x(8 * dv);
  const auto* table = reinterpret_cast<const int*>(weights);
  const auto* base = reinterpret_cast<const int*>(src.Bits());
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i one = _mm256_set1_epi32(1), all = _mm256_set1_epi32(-1);
  const __m256i width = _mm256_set1_epi32(src.Width());
  const __m256i outer = _mm256_set1_epi32(static_cast<int>(src.OuterColor));
  const __m256i full = _mm256_set1_epi16(256);
  for (int i = 0; i < count; i += 8) {
    __m256i x0, y0, x, y;
    Positions(u0, u1, x0, x);
    Positions(v0, v1, y0, y);
    u0 = _mm256_add_epi64(u0, uStep);
    u1 = _mm256_add_epi64(u1, uStep);
    v0 = _mm256_add_epi64(v0, vStep);
    v1 = _mm256_add_epi64(v1, vStep);
    if (!identity) {
      x = _mm256_i32gather_epi32(table, x, 4);
      y = _mm256_i32gather_epi32(table, y, 4);
    }
    const __m256i used = _mm256_cmpgt_epi32(_mm256_set1_epi32(count - i), lanes);
    const __m256i x1 = _mm256_add_epi32(x0, one), y1 = _mm256_add_epi32(y0, one);
    const __m256i inX0 = Within(x0, r.Left, r.Right), inX1 = Within(x1, r.Left, r.Right);
    const __m256i inY0 = _mm256_and_si256(Within(y0, r.Top, r.Bottom), used);
    const __m256i inY1 = _mm256_and_si256(Within(y1, r.Top, r.Bottom), used);
    const __m256i i00 = _mm256_add_epi32(_mm256_mullo_epi32(y0, width), x0);
    const __m256i i01 = _mm256_add_epi32(i00, width);
    __m256i c00, c10, c01, c11;
    if (_mm256_testc_si256(_mm256_cmpeq_epi32(inX0, inX1), all)) {
      // Both columns inside or both outside in every lane: each pair of
      // horizontal neighbours is one 64-bit read, half the elements gathered.
      GatherPairs(base, outer, i00, _mm256_and_si256(inX0, inY0), c00, c10);
      GatherPairs(base, outer, i01, _mm256_and_si256(inX0, inY1), c01, c11);
    } else {
      c00 = _mm256_mask_i32gather_epi32(outer, base, i00, _mm256_and_si256(inX0, inY0), 4);
      c10 = _mm256_mask_i32gather_epi32(outer, base, _mm256_add_epi32(i00, one), _mm256_and_si256(inX1, inY0), 4);
      c01 = _mm256_mask_i32gather_epi32(outer, base, i01, _mm256_and_si256(inX0, inY1), 4);
      c11 = _mm256_mask_i32gather_epi32(outer, base, _mm256_add_epi32(i01, one), _mm256_and_si256(inX1, inY1), 4);
    }
    // Each weight in both 16-bit halves of its pixel.
    x = _mm256_or_si256(x, _mm256_slli_epi32(x, 16));
    y = _mm256_or_si256(y, _mm256_slli_epi32(y, 16));
    const __m256i ix = _mm256_sub_epi16(full, x), iy = _mm256_sub_epi16(full, y);
    const __m256i c = Lerp8(Lerp8(c00, c10, x, ix), Lerp8(c01, c11, x, ix), y, iy);
    if (count - i >= 8)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), c);
    else
      _mm256_maskstore_epi32(reinterpret_cast<int*>(out + i), used, c);
  }
}

#define KX_TARGET_512 __attribute__((target("avx512f,avx512bw")))

// Lerp8 on sixteen pixels.
KX_TARGET_512 inline __m512i Lerp16(__m512i a, __m512i b, __m512i w, __m512i iw) {
  const __m512i low = _mm512_set1_epi32(0x00FF00FF);
  const __m512i rb = _mm512_srli_epi16(_mm512_add_epi16(_mm512_mullo_epi16(_mm512_and_si512(a, low), iw),
                                                        _mm512_mullo_epi16(_mm512_and_si512(b, low), w)),
                                       8);
  const __m512i ag = _mm512_add_epi16(_mm512_mullo_epi16(_mm512_srli_epi16(a, 8), iw),
                                      _mm512_mullo_epi16(_mm512_srli_epi16(b, 8), w));
  return _mm512_or_si512(rb, _mm512_andnot_si512(low, ag));
}

// Samples of count pixels at positions p + k dp (32.32 fixed point) along
// one axis of a profile: profile[i - base] is the colour at index i, and the
// sample is the lerp between the neighbours at the position less half a
// pixel, by the fraction's top byte through the weight table, as
// interpolate takes it where the other axis mixes equal colours; steps[k]
// is k dp for k < 16. The indices a run reaches are looked up in two
// registers, sixteen pixels a step; false (nothing written) when they span
// more than those hold.
KX_TARGET_512 bool ProfileRun(const std::vector<TColor32>& profile, long long base, long long p, long long dp,
                              const long long* steps, const std::uint32_t* weights, bool identity, int count,
                              TColor32* out) {
  const long long first = (p - (1LL << 31)) >> 32, last = (p + (count - 1) * dp - (1LL << 31)) >> 32;
  const long long lo = std::min(first, last), hi = std::max(first, last) + 1;
  // The profile holds every index samples reach and 32 more beyond them.
  if (hi - lo >= 32 || lo < base || lo + 32 > base + static_cast<long long>(profile.size())) return false;
  const TColor32* window = profile.data() + (lo - base);
  const __m512i t0 = _mm512_loadu_si512(window), t1 = _mm512_loadu_si512(window + 16);
  const __m512i start = _mm512_set1_epi64(p - (1LL << 31) - (lo << 32));
  __m512i p0 = _mm512_add_epi64(start, _mm512_loadu_si512(steps));
  __m512i p1 = _mm512_add_epi64(start, _mm512_loadu_si512(steps + 8));
  const __m512i step = _mm512_set1_epi64(16 * dp);
  const __m512i one = _mm512_set1_epi32(1), byte = _mm512_set1_epi32(255), full = _mm512_set1_epi16(256);
  for (int i = 0; i < count; i += 16) {
    const __m512i index = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi64_epi32(_mm512_srai_epi64(p0, 32))),
                                             _mm512_cvtepi64_epi32(_mm512_srai_epi64(p1, 32)), 1);
    __m512i w = _mm512_and_si512(
        _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi64_epi32(_mm512_srli_epi64(p0, 24))),
                           _mm512_cvtepi64_epi32(_mm512_srli_epi64(p1, 24)), 1),
        byte);
    p0 = _mm512_add_epi64(p0, step);
    p1 = _mm512_add_epi64(p1, step);
    if (!identity) w = _mm512_i32gather_epi32(w, weights, 4);
    const __m512i a = _mm512_permutex2var_epi32(t0, index, t1);
    const __m512i b = _mm512_permutex2var_epi32(t0, _mm512_add_epi32(index, one), t1);
    w = _mm512_or_si512(w, _mm512_slli_epi32(w, 16));
    const __m512i c = Lerp16(a, b, w, _mm512_sub_epi16(full, w));
    if (count - i >= 16)
      _mm512_storeu_si512(out + i, c);
    else
      _mm512_mask_storeu_epi32(out + i, static_cast<__mmask16>((1u << (count - i)) - 1u), c);
  }
  return true;
}

#undef KX_TARGET_512

bool ProfileInterpolation() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  }();
  return has;
}

#else
bool ProfileInterpolation() { return false; }
#endif

// Whether runs are interpolated eight pixels at a time (AVX2, checked once).
bool VectorInterpolation() {
#if defined(__x86_64__)
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
#else
  return false;
#endif
}

}  // namespace

// Source positions are 32.32 fixed point: u(i) = U + i * dU along a row, so
// the hit range of a row is found by division rather than by testing every
// pixel, and the pixels inside it need no floating point. A position is off
// the exact one by far less than 1/256 of a pixel, so a pixel can differ from
// the plainly stepped doubles only where a weight sits on a 1/256 boundary,
// by one level.
namespace {

using Fx = long long;
constexpr double kOne = 4294967296.0;  // 2^32

// floor(a / b) for b > 0.
Fx FloorDiv(Fx a, Fx b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The first i >= 0 with p + i * d >= lo, for the i where it holds from there on
// (d > 0), or the end of those where it holds (d < 0): narrows [from, to) to
// the i with lo <= p + i * d < hi.
void Narrow(Fx p, Fx d, Fx lo, Fx hi, Fx& from, Fx& to) {
  if (d == 0) {
    if (p < lo || p >= hi) to = from;
    return;
  }
  if (d > 0) {
    from = std::max(from, p >= lo ? 0 : FloorDiv(lo - p + d - 1, d));  // p + i d >= lo
    to = std::min(to, p >= hi ? 0 : FloorDiv(hi - p + d - 1, d));      // p + i d < hi
  } else {
    const Fx e = -d;
    from = std::max(from, p < hi ? 0 : FloorDiv(p - hi + e, e));    // p - i e < hi
    to = std::min(to, p < lo ? 0 : FloorDiv(p - lo, e) + 1);        // p - i e >= lo
  }
}

// A block of one colour around the middle of the source: its middle row's run,
// grown by the rows above and below that repeat the colour over that run.
// Turned shape caches are mostly such an inside with a thin rim of edge pixels.
struct FlatBlock {
  int left = 0, top = 0, right = 0, bottom = 0;
  TColor32 color = 0;
};

// Whether row[from, to) is all c: without an early exit the compare runs
// many pixels a step.
bool Uniform(const TColor32* row, int from, int to, TColor32 c) {
  TColor32 differ = 0;
  for (int x = from; x < to; ++x) differ |= row[x] ^ c;
  return differ == 0;
}

// Narrows [left, right), which holds x, to the run of row[x]'s colour around x.
void RunAround(const TColor32* row, int x, int& left, int& right) {
  const TColor32 c = row[x];
  int l = x, r = x + 1;
  while (l > left && row[l - 1] == c) --l;
  while (r < right && row[r] == c) ++r;
  left = l;
  right = r;
}

// With columns given, also the rows around the middle one that repeat it
// over those columns: rows [repeatTop, repeatBottom). Such rows are one
// colour over the middle row's run, so the block grows over them without
// looking at them twice.
FlatBlock FindFlatBlock(const TBitmap32& src, const TRect& r, int fromColumn = 0, int toColumn = 0,
                        int* repeatTop = nullptr, int* repeatBottom = nullptr) {
  if (r.Width() < 8 || r.Height() < 8) return {};
  const int cx = (r.Left + r.Right) / 2, cy = (r.Top + r.Bottom) / 2;
  const TColor32 c = src.Pixel(cx, cy);
  int x0 = r.Left, x1 = r.Right;
  RunAround(src.PixelPtr(0, cy), cx, x0, x1);
  auto uniform = [&](int y) { return Uniform(src.PixelPtr(0, y), x0, x1, c); };
  int y0 = cy, y1 = cy + 1;
  if (repeatTop) {
    const std::size_t bytes = static_cast<std::size_t>(toColumn - fromColumn) * sizeof(TColor32);
    const TColor32* middle = src.PixelPtr(fromColumn, cy);
    auto repeats = [&](int y) { return std::memcmp(src.PixelPtr(fromColumn, y), middle, bytes) == 0; };
    while (y0 > r.Top && repeats(y0 - 1)) --y0;
    while (y1 < r.Bottom && repeats(y1)) ++y1;
    *repeatTop = y0;
    *repeatBottom = y1;
  }
  while (y0 > r.Top && uniform(y0 - 1)) --y0;
  while (y1 < r.Bottom && uniform(y1)) ++y1;
  return {x0, y0, x1, y1, c};
}

// Whether one of the eight pixels from p on has an alpha above 0: the alphas
// or'ed together, which the compiler does in vector registers.
inline bool AnyVisible8(const TColor32* p) {
  TColor32 any = 0;
  for (int k = 0; k < 8; ++k) any |= p[k];
  return (any >> 24) != 0;
}

// The first pixel of [from, to) with an alpha above 0, or to; transparent
// stretches (the margins around a shape's picture) are passed eight at a time.
int FirstVisible(const TColor32* p, int from, int to) {
  int x = from;
  while (x + 8 <= to && !AnyVisible8(p + x)) x += 8;
  while (x < to && (p[x] >> 24) == 0) ++x;
  return x;
}

// One past the last pixel of [from, to) with an alpha above 0, or from.
int EndVisible(const TColor32* p, int from, int to) {
  int x = to;
  while (x - 8 >= from && !AnyVisible8(p + x - 8)) x -= 8;
  while (x > from && (p[x - 1] >> 24) == 0) --x;
  return x;
}

// The bounds of the pixels of r with an alpha above 0; false when there are none.
bool VisibleBox(const TBitmap32& src, const TRect& r, TRect& box) {
  int top = r.Bottom, bottom = r.Top, left = r.Right, right = r.Left;
  for (int y = r.Top; y < r.Bottom; ++y) {
    const TColor32* p = src.PixelPtr(0, y);
    const int x0 = FirstVisible(p, r.Left, r.Right);
    if (x0 == r.Right) continue;
    const int x1 = EndVisible(p, x0, r.Right);
    top = std::min(top, y);
    bottom = y + 1;
    left = std::min(left, x0);
    right = std::max(right, x1);
  }
  if (top >= bottom) return false;
  box = {left, top, right, bottom};
  return true;
}

// Where a picture is the same along one axis, as a turned shape's unturned
// picture mostly is: the rows [rowsFrom, rowsTo) repeat one row (between a
// rectangle's top and bottom edges) and the columns [colsFrom, colsTo) hold
// one colour in every row samples reach (between its sides). A sample whose
// four neighbours lie in such rows is the lerp between its two neighbours in
// the repeated row alone, since the other axis mixes equal colours (exactly:
// Lerp of a colour with itself is that colour); likewise for such columns.
// The row and column are kept with the outer colour beyond the source, from
// the index base on, with 32 more entries for the lookups' window.
struct Profiles {
  int rowsFrom = 0, rowsTo = 0, colsFrom = 0, colsTo = 0;
  long long rowBase = 0, colBase = 0;
  std::vector<TColor32> row, col;
};

// The columns the samples of the sampled box can reach (one pixel beyond it).
void ReachedColumns(const TRect& r, const TRect& sampled, int& from, int& to) {
  from = std::max(sampled.Left - 1, r.Left);
  to = std::min(sampled.Right + 1, r.Right);
}

// The profiles around the middle, given the rows [top, bottom) that repeat
// the middle one over the reached columns.
void FindProfiles(const TBitmap32& src, const TRect& r, const TRect& sampled, const FlatBlock& flat, int top,
                  int bottom, Profiles& p) {
  const int cx = (r.Left + r.Right) / 2, cy = (r.Top + r.Bottom) / 2;
  const int xFrom = sampled.Left - 1, xTo = sampled.Right + 1, yFrom = sampled.Top - 1, yTo = sampled.Bottom + 1;
  int cL = 0, cR = 0;
  ReachedColumns(r, sampled, cL, cR);
  const int rT = std::max(yFrom, r.Top), rB = std::min(yTo, r.Bottom);
  // Rows that repeat the middle one are one colour over the flat run.
  int left = flat.left, right = flat.right;
  for (int y = rT; y < rB && right - left >= 2; ++y) {
    if (y == top) {
      y = bottom - 1;
      continue;
    }
    const TColor32* row = src.PixelPtr(0, y);
    if (!Uniform(row, left, right, row[cx])) RunAround(row, cx, left, right);
  }
  const auto outside = [&](int x, int y) { return x < r.Left || x >= r.Right || y < r.Top || y >= r.Bottom; };
  p.row.clear();
  p.col.clear();
  if (bottom - top >= 2) {
    p.rowsFrom = top;
    p.rowsTo = bottom;
    p.rowBase = xFrom;
    p.row.assign(static_cast<std::size_t>(xTo - xFrom) + 32, src.OuterColor);
    for (int x = cL; x < cR; ++x) p.row[static_cast<std::size_t>(x - xFrom)] = src.Pixel(x, cy);
  }
  if (right - left >= 2) {
    p.colsFrom = left;
    p.colsTo = right;
    p.colBase = yFrom;
    p.col.assign(static_cast<std::size_t>(yTo - yFrom) + 32, src.OuterColor);
    for (int y = rT; y < rB; ++y)
      if (!outside(cx, y)) p.col[static_cast<std::size_t>(y - yFrom)] = src.Pixel(cx, y);
  }
}

// Where the transfer draws: a frame of the given size whose pixel (0, 0) is
// dst's pixel (x, y). Positions are stepped from the frame's own area, so a
// transfer onto a frame inside a bigger dst gives the pixels a transfer onto
// a bitmap of the frame's size would; dst's clip only limits the writes.
struct Frame {
  int x, y, width, height;
};

void TransformImpl(TBitmap32& dst, const Frame& frame, const TBitmap32& src, const TAffineTransformation& t,
                   bool flatBlocks) {
  TRect srcRect;
  if (!IntersectRect(srcRect, t.SrcRect, src.BoundsRect())) return;
  if (std::fabs(t.Matrix.Determinant()) < 1e-12f) return;
  const TFloatRect bounds = t.GetTransformedBounds();
  TRect area{static_cast<int>(std::floor(bounds.Left)) - 1, static_cast<int>(std::floor(bounds.Top)) - 1,
             static_cast<int>(std::ceil(bounds.Right)) + 1, static_cast<int>(std::ceil(bounds.Bottom)) + 1};
  TRect writable;
  if (!IntersectRect(area, area, {0, 0, frame.width, frame.height}) ||
      !IntersectRect(writable, dst.ClipRect(), dst.BoundsRect()))
    return;
  writable = {writable.Left - frame.x, writable.Top - frame.y, writable.Right - frame.x, writable.Bottom - frame.y};
  if (!IntersectRect(writable, writable, area)) return;
  auto pixel = [&](Fx i, int y) { return dst.PixelPtr(frame.x + area.Left + static_cast<int>(i), frame.y + y); };

  const TMatrix3 invF = t.Matrix.Inverse();
  double inv[2][3];
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) inv[i][j] = static_cast<double>(invF.m[i][j]);
  // Positions beyond 2^28 pixels do not fit the fixed point; a mapping that
  // reaches them (a shrink of many thousands to one) has its few hits found
  // pixel by pixel in doubles.
  constexpr double kLimit = 268435456.0;
  bool huge = false;
  for (const double px : {area.Left + 0.5, area.Right - 0.5})
    for (const double py : {area.Top + 0.5, area.Bottom - 0.5})
      huge = huge || !(std::fabs(inv[0][0] * px + inv[0][1] * py + inv[0][2]) < kLimit &&
                       std::fabs(inv[1][0] * px + inv[1][1] * py + inv[1][2]) < kLimit);
  const bool nearest = src.StretchFilter == sfNearest;
  // Interpolating filters also write the half pixel around the source, where
  // samples fade into the outer colour.
  const Fx margin = nearest ? 0 : Fx{1} << 31;
  // Blending a transparent pixel leaves the target as it is: with a
  // transparent outer colour only the positions that reach the source's
  // visible pixels change anything (a turned shape's rim is transparent).
  TRect sampled = srcRect;
  if (flatBlocks && src.DrawMode == dmBlend && AlphaComponent(src.OuterColor) == 0 &&
      !VisibleBox(src, srcRect, sampled))
    return;
  const Fx L = (Fx{sampled.Left} << 32) - margin, R = (Fx{sampled.Right} << 32) + margin;
  const Fx T = (Fx{sampled.Top} << 32) - margin, B = (Fx{sampled.Bottom} << 32) + margin;
  // Interpolation weight (0..256) of a fraction in 1/256 steps; the cosine
  // filter eases in and out.
  std::uint32_t weights[256];
  for (int i = 0; i < 256; ++i) {
    double f = i / 256.0;
    if (src.StretchFilter == sfCosine) f = (1.0 - std::cos(f * std::numbers::pi)) * 0.5;
    weights[i] = static_cast<std::uint32_t>(f * 256.0 + 0.5);
  }
  bool identityWeights = true;
  for (std::uint32_t i = 0; i < 256; ++i) identityWeights = identityWeights && weights[i] == i;
  const TColor32 outer = src.OuterColor;
  const int sw = src.Width();
  auto sample = [&](int x, int y) -> TColor32 {
    return (x >= srcRect.Left && x < srcRect.Right && y >= srcRect.Top && y < srcRect.Bottom) ? src.Pixel(x, y) : outer;
  };
  auto interpolate = [&](Fx u, Fx v) -> TColor32 {
    if (nearest) return sample(static_cast<int>(u >> 32), static_cast<int>(v >> 32));
    const Fx fu = u - (Fx{1} << 31), fv = v - (Fx{1} << 31);
    const int x0 = static_cast<int>(fu >> 32), y0 = static_cast<int>(fv >> 32);
    TColor32 c00, c10, c01, c11;
    if (x0 >= srcRect.Left && x0 + 1 < srcRect.Right && y0 >= srcRect.Top && y0 + 1 < srcRect.Bottom) {
      const TColor32* p = src.PixelPtr(x0, y0);
      c00 = p[0];
      c10 = p[1];
      c01 = p[sw];
      c11 = p[sw + 1];
    } else {
      c00 = sample(x0, y0);
      c10 = sample(x0 + 1, y0);
      c01 = sample(x0, y0 + 1);
      c11 = sample(x0 + 1, y0 + 1);
    }
    if (c00 == c10 && c00 == c01 && c00 == c11) return c00;
    const std::uint32_t wx = weights[(fu >> 24) & 255], wy = weights[(fv >> 24) & 255];
    return Lerp(Lerp(c00, c10, wx), Lerp(c01, c11, wx), wy);
  };
  const bool direct = src.DrawMode == dmOpaque;
  std::vector<TColor32> row(static_cast<std::size_t>(area.Width()));
  // Where every sample a pixel reads lies inside the flat block, interpolation
  // gives the block's colour: those stretches are filled without sampling.
  FlatBlock flat;
  // Rows that repeat the middle one, for the edges' one-axis stretches.
  const bool profilesWanted = flatBlocks && !huge && !nearest && VectorInterpolation() && ProfileInterpolation();
  int repeatTop = 0, repeatBottom = 0;
  if (flatBlocks && !huge) {
    if (profilesWanted) {
      int from = 0, to = 0;
      ReachedColumns(srcRect, sampled, from, to);
      flat = FindFlatBlock(src, srcRect, from, to, &repeatTop, &repeatBottom);
    } else {
      flat = FindFlatBlock(src, srcRect);
    }
  }
  const Fx flatOffset = nearest ? 0 : Fx{1} << 31, flatInset = nearest ? 0 : 1;
  const bool useFlat = flat.right - flat.left > flatInset + 2 && flat.bottom - flat.top > flatInset + 2;
  const Fx FL = (Fx{flat.left} << 32) + flatOffset, FR = (Fx{flat.right - flatInset} << 32) + flatOffset;
  const Fx FT = (Fx{flat.top} << 32) + flatOffset, FB = (Fx{flat.bottom - flatInset} << 32) + flatOffset;
  const double lo[2] = {static_cast<double>(L) / kOne, static_cast<double>(T) / kOne};
  const double hi[2] = {static_cast<double>(R) / kOne, static_cast<double>(B) / kOne};
  if (huge) {
    for (int y = writable.Top; y < writable.Bottom; ++y) {
      const double py = y + 0.5;
      for (int x = writable.Left; x < writable.Right; ++x) {
        const double u = inv[0][0] * (x + 0.5) + inv[0][1] * py + inv[0][2];
        const double v = inv[1][0] * (x + 0.5) + inv[1][1] * py + inv[1][2];
        if (!(u >= lo[0] && u < hi[0] && v >= lo[1] && v < hi[1])) continue;
        row[0] = interpolate(std::llround(u * kOne), std::llround(v * kOne));
        CombinePixels(row.data(), pixel(x - area.Left, y), 1, src.DrawMode, src.MasterAlpha, src.OnPixelCombine);
      }
    }
    return;
  }
  const Fx dU = std::llround(inv[0][0] * kOne), dV = std::llround(inv[1][0] * kOne);
  // Runs of interpolated pixels eight at a time, with the same arithmetic
  // as interpolate.
  const bool vector = flatBlocks && !nearest && VectorInterpolation();
  auto interpolateRun = [&](TColor32* o, int count, Fx u, Fx v) {
    int i = 0;
#if defined(__x86_64__)
    if (vector) {
      BilinearRun(src, srcRect, u, v, dU, dV, weights, identityWeights, count, o);
      return;
    }
#endif
    for (; i < count; ++i, u += dU, v += dV) o[i] = interpolate(u, v);
  };
  // Edge pixels where the picture is the same along one axis (the sides of a
  // turned rectangle between its corners) go sixteen at a time without
  // sampling the other axis: a run whose two ends lie in the repeated rows
  // (or the uniform columns) lies in them all along, positions being linear.
  thread_local Profiles profiles;
  const bool useProfiles = profilesWanted && useFlat;
  if (useProfiles) FindProfiles(src, srcRect, sampled, flat, repeatTop, repeatBottom, profiles);
  const bool byRow = useProfiles && !profiles.row.empty(), byColumn = useProfiles && !profiles.col.empty();
  const Fx HT = (Fx{profiles.rowsFrom} << 32) + flatOffset, HB = (Fx{profiles.rowsTo - 1} << 32) + flatOffset;
  const Fx VL = (Fx{profiles.colsFrom} << 32) + flatOffset, VR = (Fx{profiles.colsTo - 1} << 32) + flatOffset;
  alignas(64) long long stepsU[16], stepsV[16];
  for (int k = 0; k < 16; ++k) {
    stepsU[k] = k * dU;
    stepsV[k] = k * dV;
  }
  auto edgeRun = [&](TColor32* o, int count, Fx u, Fx v) {
#if defined(__x86_64__)
    if (count > 0 && (byRow || byColumn)) {
      const Fx v1 = v + (count - 1) * dV, u1 = u + (count - 1) * dU;
      if (byRow && std::min(v, v1) >= HT && std::max(v, v1) < HB &&
          ProfileRun(profiles.row, profiles.rowBase, u, dU, stepsU, weights, identityWeights, count, o))
        return;
      if (byColumn && std::min(u, u1) >= VL && std::max(u, u1) < VR &&
          ProfileRun(profiles.col, profiles.colBase, v, dV, stepsV, weights, identityWeights, count, o))
        return;
    }
#endif
    interpolateRun(o, count, u, v);
  };
  const Fx firstColumn = writable.Left - area.Left, endColumn = writable.Right - area.Left;
  for (int y = writable.Top; y < writable.Bottom; ++y) {
    // Source position of the pixel centre at the row's start.
    const double py = y + 0.5, px0 = area.Left + 0.5;
    const Fx U = std::llround((inv[0][0] * px0 + inv[0][1] * py + inv[0][2]) * kOne);
    const Fx V = std::llround((inv[1][0] * px0 + inv[1][1] * py + inv[1][2]) * kOne);
    Fx from = firstColumn, to = endColumn;
    Narrow(U, dU, L, R, from, to);
    Narrow(V, dV, T, B, from, to);
    if (from >= to) continue;
    TColor32* out = direct ? pixel(from, y) : row.data();
    Fx u = U + from * dU, v = V + from * dV;
    const int n = static_cast<int>(to - from);
    Fx flatFrom = 0, flatTo = 0;
    if (useFlat) {
      flatFrom = from;
      flatTo = to;
      Narrow(U, dU, FL, FR, flatFrom, flatTo);
      Narrow(V, dV, FT, FB, flatFrom, flatTo);
    }
    if (flatFrom < flatTo) {
      const int a = static_cast<int>(flatFrom - from), b = static_cast<int>(flatTo - from);
      edgeRun(out, a, u, v);
      FillPixels(out + a, static_cast<std::size_t>(b - a), flat.color);
      edgeRun(out + b, n - b, U + flatTo * dU, V + flatTo * dV);
    } else {
      edgeRun(out, n, u, v);
    }
    if (!direct)
      CombinePixels(row.data(), pixel(from, y), n, src.DrawMode, src.MasterAlpha, src.OnPixelCombine);
  }
}

}  // namespace

void Transform(TBitmap32& dst, const TBitmap32& src, const TAffineTransformation& t) {
  TransformImpl(dst, {0, 0, dst.Width(), dst.Height()}, src, t, true);
}

void TransformOnto(TBitmap32& dst, int x, int y, int width, int height, const TBitmap32& src,
                   const TAffineTransformation& t) {
  TransformImpl(dst, {x, y, width, height}, src, t, true);
}

void TransformPerPixel(TBitmap32& dst, const TBitmap32& src, const TAffineTransformation& t) {
  TransformImpl(dst, {0, 0, dst.Width(), dst.Height()}, src, t, false);
}
