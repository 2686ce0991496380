#include "dtp/effects/dtpShadowBlur_p.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dtp/base/dtpBitmapUtils.h"
#include "dtp/base/dtpColor.h"
#include "dtp/base/dtpTypes.h"

namespace dtpfx {

std::uint32_t LevelsShifted(const TBitmap32& src, TBitmap32& shadow, double factor, long long shift) {
  const double f = 256.0 * factor;
  std::array<TColor32, 256> table;
  for (int a = 0; a < 256; ++a) table[static_cast<std::size_t>(a)] = static_cast<TColor32>(RoundHalfEven64(a * f));
  const auto n = static_cast<long long>(src.PixelCount());
  const TColor32* s = src.Bits();
  TColor32* d = shadow.Bits();
  const long long from = std::max(0LL, -shift), to = std::min(n, n - shift);  // source range that stays inside
  std::fill(d, d + std::max(0LL, shift), 0u);
  std::fill(d + std::min(n, n + shift), d + n, 0u);
  for (long long i = from; i < to; ++i) d[i + shift] = table[s[i] >> 24];
  return *std::max_element(table.begin(), table.end());
}

namespace {

// floor(v / d) = (v x M) >> S for every v below 2^31 (M = floor(2^S / d) + 1,
// S = 31 + ceil(log2 d): the error term stays below 1 / d).
struct TReciprocal {
  std::uint64_t M = 0;
  int S = 0;
};
TReciprocal Reciprocal(std::uint32_t d) {
  int l = 0;
  while ((1ull << l) < d) ++l;
  TReciprocal r;
  r.S = 31 + l;
  r.M = ((1ull << r.S) / d) + 1;
  return r;
}

// Not under the thread sanitizer: clone resolvers run while libraries are
// relocated, before its runtime is up, and crash there.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__)
#define KX_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define KX_CLONES
#endif

// One row step of a column pass: out := sum / window, sum += add - sub.
KX_CLONES void RowStep(std::uint32_t* __restrict out, std::uint32_t* __restrict sum, const std::uint32_t* __restrict add,
                       const std::uint32_t* __restrict sub, int w, std::uint32_t M, int S) {
  for (int x = 0; x < w; ++x) {
    const std::uint32_t s = sum[x];
    out[x] = static_cast<std::uint32_t>((static_cast<std::uint64_t>(s) * M) >> S);
    sum[x] = s + add[x] - sub[x];
  }
}

KX_CLONES void AddRow(std::uint32_t* __restrict sum, const std::uint32_t* __restrict row, int w) {
  for (int x = 0; x < w; ++x) sum[x] += row[x];
}

// A box pass over the columns of a w x h map taken as one line: column x
// runs on into column x + 1, positions before the first and after the last
// count as 0. Needs window <= h.
class TColumnPass {
 public:
  TColumnPass(int w, int h) : w_(w), h_(h), sum_(static_cast<std::size_t>(w)), a_(static_cast<std::size_t>(w)), b_(static_cast<std::size_t>(w)) {}

  void Run(const std::uint32_t* in, std::uint32_t* out, int lead, int window, const TReciprocal& r) {
    const int back = window - 1 - lead;
    std::fill(sum_.begin(), sum_.end(), 0u);
    for (int k = -back; k <= lead; ++k) AddRow(sum_.data(), Row(in, k, a_.data()), w_);
    const auto M = static_cast<std::uint32_t>(r.M);
    for (int y = 0; y < h_; ++y)
      RowStep(out + static_cast<std::size_t>(y) * static_cast<std::size_t>(w_), sum_.data(), Row(in, y + lead + 1, a_.data()),
              Row(in, y - back, b_.data()), w_, M, r.S);
  }

 private:
  int w_, h_;
  std::vector<std::uint32_t> sum_, a_, b_;

  // Line position k of every column: beyond the column's end it is the next
  // column's start, before its start the previous column's end.
  const std::uint32_t* Row(const std::uint32_t* in, int k, std::uint32_t* tmp) const {
    const auto w = static_cast<std::size_t>(w_);
    if (k >= 0 && k < h_) return in + static_cast<std::size_t>(k) * w;
    if (k >= h_) {
      const std::uint32_t* src = in + static_cast<std::size_t>(k - h_) * w;
      std::copy(src + 1, src + w, tmp);
      tmp[w - 1] = 0;
    } else {
      const std::uint32_t* src = in + static_cast<std::size_t>(h_ + k) * w;
      std::copy(src, src + w - 1, tmp + 1);
      tmp[0] = 0;
    }
    return tmp;
  }
};

#if defined(__SSE2__)
// Four rows of four words become four columns.
inline void Transpose4(const std::uint32_t* s, std::size_t ss, std::uint32_t* d, std::size_t ds) {
  const auto load = [](const std::uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  const auto store = [](std::uint32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
  const __m128i r0 = load(s), r1 = load(s + ss), r2 = load(s + 2 * ss), r3 = load(s + 3 * ss);
  const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpacklo_epi32(r2, r3);
  const __m128i t2 = _mm_unpackhi_epi32(r0, r1), t3 = _mm_unpackhi_epi32(r2, r3);
  store(d, _mm_unpacklo_epi64(t0, t1));
  store(d + ds, _mm_unpackhi_epi64(t0, t1));
  store(d + 2 * ds, _mm_unpacklo_epi64(t2, t3));
  store(d + 3 * ds, _mm_unpackhi_epi64(t2, t3));
}
#endif

// dst (h x w) := src (w x h) transposed, in tiles that stay in cache.
void Transpose(const std::uint32_t* src, std::uint32_t* dst, int w, int h) {
  constexpr int kTile = 64;
  const auto sw = static_cast<std::size_t>(w), sh = static_cast<std::size_t>(h);
  for (int y0 = 0; y0 < h; y0 += kTile)
    for (int x0 = 0; x0 < w; x0 += kTile) {
      const int y1 = std::min(h, y0 + kTile), x1 = std::min(w, x0 + kTile);
      int y = y0;
#if defined(__SSE2__)
      for (; y + 4 <= y1; y += 4) {
        int x = x0;
        for (; x + 4 <= x1; x += 4)
          Transpose4(src + static_cast<std::size_t>(y) * sw + static_cast<std::size_t>(x), sw,
                     dst + static_cast<std::size_t>(x) * sh + static_cast<std::size_t>(y), sh);
        for (; x < x1; ++x)
          for (int k = y; k < y + 4; ++k)
            dst[static_cast<std::size_t>(x) * sh + static_cast<std::size_t>(k)] = src[static_cast<std::size_t>(k) * sw + static_cast<std::size_t>(x)];
      }
#endif
      for (; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
          dst[static_cast<std::size_t>(x) * sh + static_cast<std::size_t>(y)] = src[static_cast<std::size_t>(y) * sw + static_cast<std::size_t>(x)];
    }
}

// One scratch map per thread, kept between shadows up to 8 M pixels (a
// 600 dpi insert with margins): fresh memory of that size costs more in page
// faults than the blur itself.
constexpr std::size_t kKeptScratch = 8u << 20;
struct TScratchWords {
  std::unique_ptr<std::uint32_t[]> Words;
  std::size_t Size = 0;
};
thread_local TScratchWords scratch;

std::uint32_t* ScratchWords(std::size_t n) {
  if (scratch.Size < n) {
    scratch.Words.reset();
    scratch.Words.reset(new std::uint32_t[n]);  // no clearing: every word is written before it is read
    scratch.Size = n;
  }
  return scratch.Words.get();
}

void ReleaseScratch() {
  if (scratch.Size > kKeptScratch) {
    scratch.Words.reset();
    scratch.Size = 0;
  }
}

}  // namespace

void BlurLevelsFast(TBitmap32& b, float radius, std::uint32_t maxLevel) {
  int r = RoundHalfEven(static_cast<double>(radius));
  if (r < 2) return;
  if (r == 2) r = 3;
  const int w = b.Width(), h = b.Height();
  if (r > w || r > h || static_cast<std::uint64_t>(maxLevel) * static_cast<std::uint64_t>(r) >= (1ull << 31)) {
    BlurLevels(b, radius);
    return;
  }
  const int h1 = r >> 1, h2 = (r & 1) ? h1 : std::max(1, h1 - 1);
  const TReciprocal rec = Reciprocal(static_cast<std::uint32_t>(r));
  std::uint32_t* t = ScratchWords(b.PixelCount());
  std::uint32_t* m = b.Bits();
  // The passes along the rows (the pixel array as one line) run down the
  // columns of the transposed map, whose columns are the rows; the map's own
  // memory holds the passes in between.
  Transpose(m, t, w, h);
  TColumnPass across(h, w);
  for (int round = 0; round < 2; ++round) {
    across.Run(t, m, h1, r, rec);
    across.Run(m, t, h2, r, rec);
  }
  Transpose(t, m, h, w);
  // The passes along the columns (the transposed array as one line).
  TColumnPass down(w, h);
  for (int round = 0; round < 2; ++round) {
    down.Run(m, t, h2, r, rec);
    down.Run(t, m, h1, r, rec);
  }
  ReleaseScratch();
}

void MergeOverLevels(TBitmap32& top, const TBitmap32& levels, TColor32 colour) {
  if (top.PixelCount() != levels.PixelCount()) return;
  const TColor32 rgb = colour & 0x00FFFFFFu;
  constexpr std::size_t kRun = 1024;
  TColor32 run[kRun];
  TColor32* t = top.Bits();
  const TColor32* l = levels.Bits();
  for (std::size_t i = 0, n = top.PixelCount(); i < n; i += kRun) {
    const std::size_t count = std::min(kRun, n - i);
    for (std::size_t k = 0; k < count; ++k) {
      const TColor32 v = l[i + k];
      run[k] = v >= 256 ? ((std::min<TColor32>(v, 65280) >> 8) << 24) | rgb : v;
    }
    MergeLine(t + i, run, count, 255);
    std::memcpy(t + i, run, count * sizeof(TColor32));
  }
}

}  // namespace dtpfx
