#include "dtp/raster/TdtpGifFormat.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <exception>
#include <istream>
#include <ostream>
#include <system_error>
#include <thread>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <gif_lib.h>

#include "dtp/raster/dtpRasterErrors.h"
#include "dtp/raster/dtpRasterStream_p.h"

namespace {

[[noreturn]] void GifFail(int code) {
  const char* text = GifErrorString(code);
  throw ERasterError(text ? text : "GIF error");
}

int ReadFn(GifFileType* gif, GifByteType* buf, int len) {
  auto* in = static_cast<std::istream*>(gif->UserData);
  try {
    return len <= 0 ? 0 : static_cast<int>(rasterio::ReadSome(*in, buf, static_cast<std::size_t>(len)));
  } catch (...) {
    return 0;
  }
}

struct DecoderCloser {
  GifFileType* gif;
  ~DecoderCloser() {
    int err = 0;
    if (gif) DGifCloseFile(gif, &err);
  }
};

// ---- palette

// Nearest palette entry by squared distance; the lowest index wins ties.
// Colours come in as red << 16 | green << 8 | blue, each 0 to 255.
class NearestColour {
 public:
  explicit NearestColour(const std::vector<TColor32>& palette)
      : size_(static_cast<int>(std::min<std::size_t>(palette.size(), 256))), cache_(1u << 18, 0xFFFF) {
    for (int i = 0; i < size_; ++i) colours_[static_cast<std::size_t>(i)] = palette[static_cast<std::size_t>(i)] & 0xFFFFFFu;
  }
  struct Answer {
    std::uint32_t index;
    std::uint32_t colour;  // red << 16 | green << 8 | blue
  };
  // Bits 24 to 31 of `rgb` do not count.
  [[gnu::always_inline]] Answer Find(std::uint32_t rgb) noexcept {
    // Cells of 4 x 4 x 4 levels share an answer; the dither carries the error
    // against the colour actually chosen, so no bias builds up. Neighbouring
    // colours share the cache's lines (blue the fastest), so the few cells a
    // region of the picture uses stay in the first-level cache.
    const std::uint32_t t = (rgb >> 2) & 0x3F3F3Fu;  // 6 bits a channel, a byte apart
    const std::uint32_t cell = (t & 0x3Fu) | ((t >> 2) & 0xFC0u) | ((t >> 4) & 0x3F000u);
    std::uint32_t i = cache_[cell];
    if (i > 255) [[unlikely]]
      i = Fill(cell);
    return {i, colours_[i]};
  }

 private:
  // Fills the whole block of 8 x 8 x 8 cells around the cell. Only entries
  // that can be nearest somewhere in the block are looked at: an entry
  // whose nearest point of the block is farther than some other entry's
  // farthest point never is (the equal ones are kept, for the ties).
  [[gnu::noinline]] std::uint32_t Fill(std::uint32_t cell) noexcept {
    const int block[3] = {static_cast<int>(cell >> 15), static_cast<int>((cell >> 9) & 7), static_cast<int>((cell >> 3) & 7)};
    int lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
      lo[k] = 32 * block[k] + 2;  // the cells' centres, 2 into the cell
      hi[k] = lo[k] + 28;
    }
    int nearest[256];
    int bound = INT32_MAX;
    for (int i = 0; i < size_; ++i) {
      const int c[3] = {static_cast<int>(colours_[i] >> 16), static_cast<int>((colours_[i] >> 8) & 255), static_cast<int>(colours_[i] & 255)};
      int n = 0, f = 0;
      for (int k = 0; k < 3; ++k) {
        const int dn = c[k] < lo[k] ? lo[k] - c[k] : c[k] > hi[k] ? c[k] - hi[k] : 0;
        const int df = std::max(c[k] - lo[k], hi[k] - c[k]);
        n += dn * dn;
        f += df * df;
      }
      nearest[i] = n;
      bound = std::min(bound, f);
    }
    struct Candidate {
      int r, g, b, i;
    };
    Candidate candidates[256];
    int count = 0;
    for (int i = 0; i < size_; ++i)
      if (nearest[i] <= bound)
        candidates[count++] = {static_cast<int>(colours_[i] >> 16), static_cast<int>((colours_[i] >> 8) & 255),
                               static_cast<int>(colours_[i] & 255), i};
    for (int r = 0; r < 8; ++r)
      for (int g = 0; g < 8; ++g)
        for (int b = 0; b < 8; ++b) {
          const int cr = lo[0] + 4 * r, cg = lo[1] + 4 * g, cb = lo[2] + 4 * b;
          int best = INT32_MAX, index = 0;
          for (int j = 0; j < count; ++j) {
            const Candidate& e = candidates[j];
            const int d = (e.r - cr) * (e.r - cr) + (e.g - cg) * (e.g - cg) + (e.b - cb) * (e.b - cb);
            if (d < best) best = d, index = e.i;  // in index order: ties keep the lower
          }
          cache_[static_cast<std::size_t>(((8 * block[0] + r) << 12) | ((8 * block[1] + g) << 6) | (8 * block[2] + b))] =
              static_cast<std::uint16_t>(index);
        }
    return cache_[cell];
  }

  int size_ = 0;
  std::array<std::uint32_t, 256> colours_{};  // without alpha
  std::vector<std::uint16_t> cache_;          // index, 0xFFFF while not known
};

// ---- median cut

// giflib's quantiser (GifQuantizeBuffer) reduces every pixel to 5 bits per
// channel and cuts that histogram at medians; its palette depends on the
// histogram alone. This is the same cut, step for step, on a histogram we
// count ourselves, so the pixels need not be copied out for it and mapped
// back by it.
constexpr int kBins = 1 << 15;

int BinOf(TColor32 c) noexcept {
  return static_cast<int>(((c >> 9) & 0x7C00u) | ((c >> 6) & 0x03E0u) | ((c >> 3) & 0x001Fu));
}

struct CutEntry {
  std::uint8_t rgb[3];
  std::int64_t count;
};

struct CutBox {
  std::uint8_t min[3] = {0, 0, 0};
  std::uint8_t width[3] = {255, 255, 255};  // wraps as bytes, as the original does
  std::size_t first = 0, size = 0;          // a range of the entries
  std::uint64_t count = 0;
};

std::vector<TColor32> MedianCut(const std::uint32_t* hist, int maxColours) {
  std::vector<CutEntry> entries;
  std::uint64_t total = 0;
  for (int i = 0; i < kBins; ++i)
    if (hist[i]) {
      entries.push_back({{static_cast<std::uint8_t>(i >> 10), static_cast<std::uint8_t>((i >> 5) & 31),
                          static_cast<std::uint8_t>(i & 31)},
                         static_cast<std::int64_t>(hist[i])});
      total += hist[i];
    }
  std::vector<CutBox> boxes(1);
  boxes[0].size = entries.size();
  boxes[0].count = total;
  while (static_cast<int>(boxes.size()) < maxColours) {
    int maxSize = -1;
    std::size_t index = 0;
    int axis = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i)
      for (int j = 0; j < 3; ++j)
        if (boxes[i].width[j] > maxSize && boxes[i].size > 1) {
          maxSize = boxes[i].width[j];
          index = i;
          axis = j;
        }
    if (maxSize == -1) break;
    CutBox& box = boxes[index];
    // Every bin is one colour, so sorting on all three axes is a total order.
    const int a0 = axis, a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
    auto key = [&](const CutEntry& e) { return (e.rgb[a0] << 16) | (e.rgb[a1] << 8) | e.rgb[a2]; };
    std::sort(entries.begin() + static_cast<std::ptrdiff_t>(box.first),
              entries.begin() + static_cast<std::ptrdiff_t>(box.first + box.size),
              [&](const CutEntry& l, const CutEntry& r) { return key(l) < key(r); });
    const CutEntry* e = entries.data() + box.first;
    std::int64_t sum = static_cast<std::int64_t>(box.count / 2) - e[0].count;
    std::size_t n = 1;
    std::int64_t count = e[0].count;
    while (n < box.size && (sum -= e[n].count) >= 0 && n + 1 < box.size) {
      count += e[n].count;
      ++n;
    }
    const unsigned maxColour = static_cast<unsigned>(e[n - 1].rgb[axis]) << 3;
    const unsigned minColour = static_cast<unsigned>(e[n].rgb[axis]) << 3;
    CutBox upper = box;
    upper.first = box.first + n;
    upper.size = box.size - n;
    // The halves' pixel counts come out crossed in the original; kept, as
    // they steer the later cuts.
    upper.count = static_cast<std::uint64_t>(count);
    box.count -= static_cast<std::uint64_t>(count);
    box.size = n;
    upper.width[axis] = static_cast<std::uint8_t>(upper.min[axis] + upper.width[axis] - minColour);
    upper.min[axis] = static_cast<std::uint8_t>(minColour);
    box.width[axis] = static_cast<std::uint8_t>(maxColour - box.min[axis]);
    boxes.push_back(upper);
  }
  std::vector<TColor32> palette;
  for (const CutBox& box : boxes) {
    std::int64_t sum[3] = {0, 0, 0};
    for (std::size_t i = box.first; i < box.first + box.size; ++i)
      for (int k = 0; k < 3; ++k) sum[k] += entries[i].rgb[k];
    const auto n = static_cast<std::int64_t>(box.size);
    const TColor32 c = n ? Color32(static_cast<std::uint8_t>((sum[0] << 3) / n), static_cast<std::uint8_t>((sum[1] << 3) / n),
                                   static_cast<std::uint8_t>((sum[2] << 3) / n))
                         : clBlack32;
    if (std::find(palette.begin(), palette.end(), c) == palette.end()) palette.push_back(c);
  }
  return palette;
}

// ---- palette and indices

// The colours of a picture, as long as there are at most 256 of them.
class SmallColourSet {
 public:
  SmallColourSet() { keys_.fill(0); }
  // Opaque colours only (so 0 marks a free slot). False once a 257th
  // colour came; the set then stops growing.
  bool Add(TColor32 c) noexcept {
    std::size_t h = Hash(c);
    while (keys_[h] != c) {
      if (keys_[h] == 0) {
        if (size_ > 256) return false;
        keys_[h] = c;
        ++size_;
        break;
      }
      h = (h + 1) & (kSlots - 1);
    }
    return size_ <= 256;
  }
  int Size() const { return size_; }
  std::vector<TColor32> Sorted() const {
    std::vector<TColor32> v;
    for (const TColor32 k : keys_)
      if (k) v.push_back(k);
    std::sort(v.begin(), v.end());
    return v;
  }
  void SetIndex(TColor32 c, int i) noexcept {
    std::size_t h = Hash(c);
    while (keys_[h] != c) h = (h + 1) & (kSlots - 1);
    index_[h] = static_cast<std::uint8_t>(i);
  }
  int IndexOf(TColor32 c) const noexcept {
    std::size_t h = Hash(c);
    while (keys_[h] != c) h = (h + 1) & (kSlots - 1);
    return index_[h];
  }

 private:
  static constexpr std::size_t kSlots = 1024;
  static std::size_t Hash(TColor32 c) noexcept { return (c * 2654435761u) >> 22; }
  std::array<TColor32, kSlots> keys_;
  std::array<std::uint8_t, kSlots> index_{};
  int size_ = 0;
};

// The writer's palette: one byte per pixel. Transparent pixels (there are
// then at most 255 colours) get 255.
struct PaletteImage {
  std::vector<TColor32> palette;
  std::vector<std::uint8_t> index;
  bool anyTransparent = false;
  bool dithered = false;
  bool ditherPending = false;  // the palette is made, the indices not yet
};

constexpr std::uint8_t kTransparentMark = 255;

// Floyd-Steinberg onto the palette. Errors are in 1/16 units: each pixel
// gets the error of the row above and 7/16 of its left neighbour's (carried
// along), and leaves 3, 5 and 1 sixteenths for the next row. Transparent
// pixels pass on nothing and drop what they got; errors leaving the picture
// are dropped.
//
// The rows of errors hold four 16-bit values a pixel (blue, green, red and
// a zero), with the 8 that rounds the sixteenths already added, and one
// pixel more in front, where the first pixel's share for x - 1 goes. The
// sums stay within 16 bits: at most 9 x 255 from above and 7 x 255 from the
// left.
constexpr int kErrorLanes = 4;

// The same step on plain integers, for processors without the vector unit.
class DitherRowPortable {
 public:
  DitherRowPortable(const TColor32* src, const std::int16_t* above, std::int16_t* below, std::uint8_t* dst)
      : src_(src), above_(above), below_(below), dst_(dst) {}

  [[gnu::always_inline]] void Step(int x, int threshold, NearestColour& nearest) {
    const TColor32 c = src_[x];
    int err[3] = {0, 0, 0};
    if (static_cast<int>(c >> 24) >= threshold) {
      const std::int16_t* e = above_ + kErrorLanes * x;
      int v[3];
      for (int k = 0; k < 3; ++k)
        v[k] = std::clamp(static_cast<int>((c >> (8 * k)) & 255) + ((e[k] + carry_[k]) >> 4), 0, 255);
      const NearestColour::Answer got = nearest.Find(static_cast<std::uint32_t>(v[2] << 16 | v[1] << 8 | v[0]));
      dst_[x] = static_cast<std::uint8_t>(got.index);
      for (int k = 0; k < 3; ++k) err[k] = v[k] - static_cast<int>((got.colour >> (8 * k)) & 255);
    } else {
      dst_[x] = kTransparentMark;
    }
    std::int16_t* b = below_ + kErrorLanes * (x - 1);
    for (int k = 0; k < 3; ++k) {
      b[k] = static_cast<std::int16_t>(left_[k] + err[k] * 3);
      left_[k] = here_[k] + err[k] * 5;
      here_[k] = err[k] + 8;
      carry_[k] = err[k] * 7;
    }
    b[3] = 0;
  }
  // After the last pixel, at w - 1.
  void Finish(int w) {
    std::int16_t* b = below_ + kErrorLanes * (w - 1);
    for (int k = 0; k < 3; ++k) b[k] = static_cast<std::int16_t>(left_[k]);
    b[3] = 0;
  }

 private:
  const TColor32* src_;
  const std::int16_t* above_;
  std::int16_t* below_;
  std::uint8_t* dst_;
  int carry_[3] = {0, 0, 0};  // 7/16 from the left
  int left_[3] = {0, 0, 0};   // what the row below gets at x - 1, so far
  int here_[3] = {8, 8, 8};   // at x, so far
};

#if defined(__SSE2__)
// Blue, green and red in one register: a pixel's step is a few vector
// operations around the colour lookup.
class DitherRowVector {
 public:
  DitherRowVector(const TColor32* src, const std::int16_t* above, std::int16_t* below, std::uint8_t* dst)
      : src_(src), above_(above), below_(below), dst_(dst) {}

  [[gnu::always_inline]] void Step(int x, int threshold, NearestColour& nearest) {
    const TColor32 c = src_[x];
    const __m128i zero = _mm_setzero_si128();
    __m128i err = zero;
    if (static_cast<int>(c >> 24) >= threshold) {
      const __m128i px = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(c & 0xFFFFFFu)), zero);
      const __m128i e = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(above_ + kErrorLanes * x));
      const __m128i v = _mm_add_epi16(px, _mm_srai_epi16(_mm_add_epi16(e, carry_), 4));
      const __m128i bytes = _mm_packus_epi16(v, v);  // clamped to 0..255
      const NearestColour::Answer got = nearest.Find(static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes)));
      dst_[x] = static_cast<std::uint8_t>(got.index);
      err = _mm_sub_epi16(_mm_unpacklo_epi8(bytes, zero),
                          _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(got.colour)), zero));
    } else {
      dst_[x] = kTransparentMark;
    }
    const __m128i err2 = _mm_add_epi16(err, err);
    const __m128i err4 = _mm_add_epi16(err2, err2);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(below_ + kErrorLanes * (x - 1)), _mm_add_epi16(left_, _mm_add_epi16(err2, err)));
    left_ = _mm_add_epi16(here_, _mm_add_epi16(err4, err));
    here_ = _mm_add_epi16(err, _mm_set1_epi16(8));
    carry_ = _mm_sub_epi16(_mm_add_epi16(err4, err4), err);
  }
  void Finish(int w) { _mm_storel_epi64(reinterpret_cast<__m128i*>(below_ + kErrorLanes * (w - 1)), left_); }

 private:
  const TColor32* src_;
  const std::int16_t* above_;
  std::int16_t* below_;
  std::uint8_t* dst_;
  __m128i carry_ = _mm_setzero_si128();
  __m128i left_ = _mm_setzero_si128();
  __m128i here_ = _mm_set_epi16(0, 0, 0, 0, 0, 8, 8, 8);
};
#endif

// Eight rows at once, each two pixels behind the one above: a pixel waits on
// its left neighbour, but the rows' pixels do not wait on each other, so
// the processor works on all of them at once. A row needs the errors of the
// row above up to x + 1, which two pixels ahead have been left.
//
// `rowsDone`, when given, learns after every band how many rows are final,
// so that a writer on another thread can follow.
template <class Row>
void Dither(const TBitmap32& bmp, int threshold, PaletteImage& out, std::atomic<int>* rowsDone = nullptr) {
  constexpr int kRows = 8;
  const auto publish = [rowsDone](int rows) {
    if (!rowsDone) return;
    rowsDone->store(rows, std::memory_order_release);
    rowsDone->notify_one();
  };
  const int w = bmp.Width(), h = bmp.Height();
  NearestColour nearest(out.palette);
  const std::size_t span = kErrorLanes * (static_cast<std::size_t>(w) + 1);
  std::vector<std::int16_t> store((kRows + 1) * span, 0);
  std::int16_t* errors[kRows + 1];
  for (int j = 0; j <= kRows; ++j) errors[j] = store.data() + static_cast<std::size_t>(j) * span + kErrorLanes;
  for (int x = 0; x < w; ++x)
    for (int k = 0; k < 3; ++k) errors[0][kErrorLanes * x + k] = 8;
  auto dst = [&](int y) { return out.index.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w); };
  int y = 0;
  for (; y + kRows <= h; y += kRows) {
    auto make = [&]<std::size_t... J>(std::index_sequence<J...>) {
      return std::array<Row, kRows>{Row(bmp.ScanLine(y + static_cast<int>(J)), errors[J], errors[J + 1], dst(y + static_cast<int>(J)))...};
    };
    std::array<Row, kRows> rows = make(std::make_index_sequence<kRows>());
    auto edge = [&](int t) {
      for (int j = 0; j < kRows; ++j) {
        const int x = t - 2 * j;
        if (x >= 0 && x < w)
          rows[j].Step(x, threshold, nearest);
        else if (x == w)
          rows[j].Finish(w);
      }
    };
    const int steady = std::max(2 * (kRows - 1), 0);
    int t = 0;
    for (; t < std::min(steady, w); ++t) edge(t);
    for (; t < w; ++t)
      for (int j = 0; j < kRows; ++j) rows[j].Step(t - 2 * j, threshold, nearest);
    for (; t <= w + 2 * (kRows - 1); ++t) edge(t);
    std::swap(errors[0], errors[kRows]);
    publish(y + kRows);
  }
  // The last rows one by one.
  for (; y < h; ++y) {
    Row row(bmp.ScanLine(y), errors[0], errors[1], dst(y));
    for (int x = 0; x < w; ++x) row.Step(x, threshold, nearest);
    row.Finish(w);
    std::swap(errors[0], errors[1]);
    publish(y + 1);
  }
}

void DitherInto(const TBitmap32& bmp, int threshold, PaletteImage& out, bool portable,
                std::atomic<int>* rowsDone = nullptr) {
#if defined(__SSE2__)
  if (!portable) {
    Dither<DitherRowVector>(bmp, threshold, out, rowsDone);
    return;
  }
#endif
  (void)portable;
  Dither<DitherRowPortable>(bmp, threshold, out, rowsDone);
}

// With `deferDither` an opaque picture that needs dithering comes back with
// its palette only (`ditherPending`): the caller dithers, on a thread of its
// choice, with DitherInto.
PaletteImage MakePaletteImage(const TBitmap32& bmp, int threshold, bool portable = false, bool deferDither = false) {
  PaletteImage res;
  const std::size_t n = bmp.PixelCount();
  res.index.resize(n);
  const TColor32* p = bmp.Bits();
  const auto thr = static_cast<std::uint32_t>(std::max(threshold, 0));
  // The exact colours, until there are too many.
  SmallColourSet exact;
  std::size_t i = 0;
  bool fits = true;
  for (; i < n; ++i) {
    if ((p[i] >> 24) < thr) {
      res.anyTransparent = true;
      continue;
    }
    if (!exact.Add(p[i] | 0xFF000000u)) {
      fits = false;
      break;
    }
  }
  std::vector<std::uint32_t> hist;
  if (!fits) {
    hist.assign(2 * kBins, 0);  // two halves, so that neighbours do not wait on each other
    std::uint32_t* h0 = hist.data();
    std::uint32_t* h1 = h0 + kBins;
    std::uint32_t seen = 0xFFFFFFFFu;
    std::size_t k = 0;
    for (; k + 1 < n; k += 2) {
      const TColor32 a = p[k], b = p[k + 1];
      if ((a >> 24) >= thr) ++h0[BinOf(a)];
      if ((b >> 24) >= thr) ++h1[BinOf(b)];
      seen &= a & b;
    }
    if (k < n) {
      if ((p[k] >> 24) >= thr) ++h0[BinOf(p[k])];
      seen &= p[k];
    }
    for (int b = 0; b < kBins; ++b) h0[b] += h1[b];
    if (thr > 0 && (seen >> 24) < thr)
      for (std::size_t j = 0; j < n && !res.anyTransparent; ++j) res.anyTransparent = (p[j] >> 24) < thr;
  }
  const int maxColours = res.anyTransparent ? 255 : 256;
  if (fits && exact.Size() <= maxColours) {
    res.palette = exact.Sorted();
    for (std::size_t j = 0; j < res.palette.size(); ++j) exact.SetIndex(res.palette[j], static_cast<int>(j));
    TColor32 last = 0;  // never an opaque colour
    int lastIndex = 0;
    for (std::size_t j = 0; j < n; ++j) {
      const TColor32 c = p[j];
      if ((c >> 24) < thr) {
        res.index[j] = kTransparentMark;
        continue;
      }
      const TColor32 o = c | 0xFF000000u;
      if (o != last) {
        last = o;
        lastIndex = exact.IndexOf(o);
      }
      res.index[j] = static_cast<std::uint8_t>(lastIndex);
    }
    return res;
  }
  if (hist.empty()) {
    // All pixels were looked at, but the colours just missed the limit
    // (256 with transparent pixels): count them now.
    hist.assign(kBins, 0);
    for (std::size_t j = 0; j < n; ++j)
      if ((p[j] >> 24) >= thr) ++hist[static_cast<std::size_t>(BinOf(p[j]))];
  }
  res.palette = MedianCut(hist.data(), maxColours);
  res.dithered = true;
  if (deferDither && !res.anyTransparent) {
    res.ditherPending = true;
    return res;
  }
  DitherInto(bmp, threshold, res, portable);
  return res;
}

// ---- writing

// Writes that report failure instead of throwing.
bool Put(std::ostream& out, const void* data, std::size_t n) {
  try {
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
    return static_cast<bool>(out);
  } catch (...) {
    return false;
  }
}

// The LZW data of the image in sub-blocks of 255 bytes, as giflib's encoder
// writes it: a clear code first, the code width grown after the code that
// leaves no room for the next entry, a clear code (without an entry) once
// the table reaches 4095, the last string, the end code, the rest of the
// bits padded to a byte, an empty block.
class LzwWriter {
 public:
  LzwWriter(std::ostream& out, int codeSize) : out_(out), codeSize_(codeSize) {
    clear_ = 1 << codeSize;
    table_.assign(kSlots, kEmpty);
    std::uint32_t seed = 0x2545F491u;
    for (std::uint32_t& v : scatter_) {
      seed = seed * 1664525u + 1013904223u;
      v = seed >> (32 - kSlotBits);
    }
    Reset();
    Emit(clear_);
  }

  // The pixels, each through `map`, in one go.
  void Write(const std::uint8_t* pixels, std::size_t n, const std::uint8_t* map) {
    Feed(pixels, n, map);
    Finish();
  }

  // The next pixels; the string in progress carries over to the next call.
  void Feed(const std::uint8_t* pixels, std::size_t n, const std::uint8_t* map) {
    std::size_t i = 0;
    if (n == 0) return;
    if (cur_ < 0) cur_ = map[pixels[i++]];
    int cur = cur_;
    std::uint32_t* t = table_.data();
    for (; i < n; ++i) {
      const int px = map[pixels[i]];
      const std::uint32_t key = (static_cast<std::uint32_t>(cur) << 8) | static_cast<std::uint32_t>(px);
      // The code as it is, scattered by a random value for the byte: one
      // exclusive or on the path from a found code to the next lookup.
      std::uint32_t h = static_cast<std::uint32_t>(cur) ^ scatter_[static_cast<std::size_t>(px)];
      for (;;) {
        const std::uint32_t v = t[h];
        if (v == kEmpty) break;
        if ((v >> 12) == key) goto found;
        h = (h + 1) & (kSlots - 1);
      }
      Emit(cur);
      if (running_ >= 4095) {
        Emit(clear_);
        Reset();
      } else {
        t[h] = (key << 12) | static_cast<std::uint32_t>(running_++);
        filled_[filledCount_++] = h;
      }
      cur = px;
      continue;
    found:
      cur = static_cast<int>(t[h] & 0xFFFu);
    }
    cur_ = cur;
  }

  // The last string, the end code and the rest of the bits.
  void Finish() {
    if (cur_ < 0) return;
    Emit(cur_);
    Emit(clear_ + 1);
    while (bitCount_ > 0) {
      raw_[rawSize_++] = static_cast<std::uint8_t>(bits_);
      bits_ >>= 8;
      bitCount_ = bitCount_ > 8 ? bitCount_ - 8 : 0;
    }
    Frame(rawSize_, true);
  }

 private:
  // A large table keeps the probes short: a byte's entries share a window
  // of 4096 slots (the codes scattered by the byte's value), and the 32
  // windows of this one leave about eight bytes to a window. A reset
  // empties only the slots taken.
  static constexpr int kSlotBits = 17;
  static_assert(kSlotBits >= 12, "a code must not be cut by the scatter");
  static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;  // key 0xFFFFF with code 4095: never an entry
  static constexpr std::size_t kRawChunk = 255 * 256;

  void Reset() {
    running_ = clear_ + 2;
    width_ = codeSize_ + 1;
    limit_ = 1 << width_;
    for (std::size_t i = 0; i < filledCount_; ++i) table_[filled_[i]] = kEmpty;
    filledCount_ = 0;
  }

  void Emit(int code) {
    bits_ |= static_cast<std::uint64_t>(code) << bitCount_;
    bitCount_ += width_;
    if (bitCount_ >= 32) {
      const auto word = static_cast<std::uint32_t>(bits_);
      std::memcpy(raw_.data() + rawSize_, &word, 4);
      rawSize_ += 4;
      bits_ >>= 32;
      bitCount_ -= 32;
      if (rawSize_ >= kRawChunk) Frame(kRawChunk, false);
    }
    if (running_ >= limit_) limit_ = 1 << ++width_;
  }

  // Sends the first n raw bytes in sub-blocks (the last one may be short
  // only at the end) and keeps the rest.
  void Frame(std::size_t n, bool last) {
    std::size_t pos = 0;
    std::size_t f = 0;
    while (pos < n) {
      const std::size_t k = std::min<std::size_t>(255, n - pos);
      framed_[f++] = static_cast<std::uint8_t>(k);
      std::memcpy(framed_.data() + f, raw_.data() + pos, k);
      f += k;
      pos += k;
    }
    if (last) framed_[f++] = 0;
    if (!Put(out_, framed_.data(), f)) GifFail(E_GIF_ERR_DISK_IS_FULL);
    std::memmove(raw_.data(), raw_.data() + n, rawSize_ - n);
    rawSize_ -= n;
  }

  std::ostream& out_;
  int codeSize_;
  int cur_ = -1;  // the code of the string in progress; none before the first pixel
  int clear_ = 0;
  int running_ = 0, width_ = 0, limit_ = 0;
  std::uint64_t bits_ = 0;
  int bitCount_ = 0;
  std::vector<std::uint32_t> table_;
  std::array<std::uint32_t, 256> scatter_;  // below kSlots, so the slot needs no mask
  std::array<std::uint32_t, 4096> filled_;  // the slots taken since the last reset
  std::size_t filledCount_ = 0;
  std::vector<std::uint8_t> raw_ = std::vector<std::uint8_t>(kRawChunk + 16);
  std::size_t rawSize_ = 0;
  std::vector<std::uint8_t> framed_ = std::vector<std::uint8_t>(256 * 256 + 1);
};

std::unique_ptr<TdtpRaster> CreateGif() { return std::make_unique<TdtpGifFormat>(); }
const TdtpRasterClass kGifClass{"TdtpGifFormat", &CreateGif};

// Passes over the frames after the first without decoding them, so that the
// stream ends up after the trailer. Damage there does not spoil the picture
// already read, so it only ends the pass.
void SkipToTrailer(GifFileType* gif) {
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR || type == TERMINATE_RECORD_TYPE) return;
    GifByteType* block = nullptr;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return;
      while (block)
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return;
    } else if (type == IMAGE_DESC_RECORD_TYPE) {
      int codeSize = 0;
      if (DGifGetImageDesc(gif) == GIF_ERROR || DGifGetCode(gif, &codeSize, &block) == GIF_ERROR) return;
      while (block)
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return;
    } else {
      return;
    }
  }
}

constexpr int kInterlaceOffset[] = {0, 4, 2, 1};
constexpr int kInterlaceJump[] = {8, 8, 4, 2};

}  // namespace

TGifPaletteResult BuildGifPalette(const TBitmap32& bmp, int threshold, bool portable) {
  PaletteImage pal = MakePaletteImage(bmp, threshold, portable);
  TGifPaletteResult res;
  res.Palette = std::move(pal.palette);
  res.Dithered = pal.dithered;
  res.Index.resize(pal.index.size());
  for (std::size_t i = 0; i < pal.index.size(); ++i)
    res.Index[i] = pal.anyTransparent && pal.index[i] == kTransparentMark ? std::int16_t{-1} : std::int16_t{pal.index[i]};
  return res;
}

const TdtpRasterClass& TdtpGifFormat::RasterClass() { return kGifClass; }

TdtpGifFormat::TdtpGifFormat() : TdtpRaster(kGifClass) {}

void TdtpGifFormat::LoadFromStream(std::istream* stream, TBitmap32& bitmap, int pageIndex, int, int) {
  if (!stream) throw ERasterError(rastermsg::kStreamUnassigned);
  CheckSinglePage(pageIndex);
  int err = 0;
  GifFileType* gif = DGifOpen(stream, ReadFn, &err);
  if (!gif) GifFail(err);
  DecoderCloser closer{gif};

  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) GifFail(gif->Error);
    if (type == TERMINATE_RECORD_TYPE) throw ERasterError(rastermsg::kGifNoImage);
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) GifFail(gif->Error);
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) GifFail(gif->Error);
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;

    if (DGifGetImageDesc(gif) == GIF_ERROR) GifFail(gif->Error);
    const GifImageDesc& d = gif->Image;
    if (d.Left < 0 || d.Top < 0 || d.Width < 0 || d.Height < 0) throw ERasterError(rastermsg::kImageFileCorrupted);
    const int w = std::max(gif->SWidth, d.Left + d.Width), h = std::max(gif->SHeight, d.Top + d.Height);
    Width = w;
    Height = h;
    CheckRasterSize(w, h);
    std::array<TColor32, 256> colours;
    colours.fill(clBlack32);
    if (const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap) {
      for (int i = 0; i < std::min(map->ColorCount, 256); ++i)
        colours[static_cast<std::size_t>(i)] = Color32(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
    }
    std::vector<GifByteType> line(static_cast<std::size_t>(d.Width));
    bitmap.SetSize(w, h);
    bitmap.Clear(0x00FFFFFFu);
    bitmap.OuterColor = clWhite32;
    if (d.Width == 0 || d.Height == 0) return;
    auto readRow = [&](int y) {
      if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) GifFail(gif->Error);
      TColor32* dst = bitmap.PixelPtr(d.Left, d.Top + y);
      for (int x = 0; x < d.Width; ++x)
        if (line[static_cast<std::size_t>(x)] != transparent) dst[x] = colours[line[static_cast<std::size_t>(x)]];
    };
    if (d.Interlace) {
      for (int pass = 0; pass < 4; ++pass)
        for (int y = kInterlaceOffset[pass]; y < d.Height; y += kInterlaceJump[pass]) readRow(y);
    } else {
      for (int y = 0; y < d.Height; ++y) readRow(y);
    }
    SkipToTrailer(gif);
    return;
  }
}

void TdtpGifFormat::SaveToStream(std::ostream* stream, const TBitmap32& bitmap) {
  if (!stream) throw ERasterError(rastermsg::kStreamUnassigned);
  const int w = bitmap.Width(), h = bitmap.Height();
  if (w > 65535 || h > 65535) throw ERasterError(rastermsg::kGifTooLarge);
  if (w == 0 || h == 0) throw ERasterError(rastermsg::kGifEmpty);

  // A large opaque picture is dithered on a second core while this one
  // codes the rows already dithered: the two halves of the work overlap.
  const bool overlap = TwoThreadPixels >= 0 && static_cast<long long>(w) * h >= TwoThreadPixels &&
                       std::thread::hardware_concurrency() > 1;
  PaletteImage pal = MakePaletteImage(bitmap, AlphaThreshold, false, overlap);
  std::array<std::uint8_t, 256> map;
  for (int i = 0; i < 256; ++i) map[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  int ti = 0;
  if (pal.anyTransparent) {
    // The transparent index: the first unused, else the least used (the
    // mark itself is no colour's index then).
    std::array<std::int64_t, 256> uses{};
    for (const std::uint8_t i : pal.index) ++uses[i];
    uses[kTransparentMark] = 0;
    for (int i = 1; i < 256; ++i)
      if (uses[static_cast<std::size_t>(i)] < uses[static_cast<std::size_t>(ti)]) ti = i;
    if (static_cast<int>(pal.palette.size()) <= ti) pal.palette.resize(static_cast<std::size_t>(ti) + 1, clBlack32);
    pal.palette[static_cast<std::size_t>(ti)] = TransparentColor;
    map[kTransparentMark] = static_cast<std::uint8_t>(ti);
  }

  int bits = 1;
  while ((1 << bits) < static_cast<int>(pal.palette.size())) ++bits;

  // The screen descriptor and the global colour table (of 2^bits entries).
  std::vector<std::uint8_t> head = {'G', 'I', 'F', '8', '9', 'a'};
  auto put16 = [](std::vector<std::uint8_t>& v, int x) {
    v.push_back(static_cast<std::uint8_t>(x));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
  };
  put16(head, w);
  put16(head, h);
  head.push_back(static_cast<std::uint8_t>(0x80 | (7 << 4) | (bits - 1)));  // table, 8-bit colour resolution
  head.push_back(0);  // background
  head.push_back(0);  // aspect
  for (int i = 0; i < (1 << bits); ++i) {
    const TColor32 c = i < static_cast<int>(pal.palette.size()) ? pal.palette[static_cast<std::size_t>(i)] : 0;
    head.push_back(RedComponent(c));
    head.push_back(GreenComponent(c));
    head.push_back(BlueComponent(c));
  }
  if (!Put(*stream, head.data(), head.size())) GifFail(E_GIF_ERR_WRITE_FAILED);

  // The graphic control extension, the image descriptor, the code size.
  // Failures here show up with the image data, as giflib's writer reports.
  head.clear();
  if (pal.anyTransparent) {
    const std::uint8_t gce[] = {0x21, 0xF9, 4, 1, 0, 0, static_cast<std::uint8_t>(ti), 0};
    head.insert(head.end(), std::begin(gce), std::end(gce));
  }
  head.push_back(0x2C);
  put16(head, 0);
  put16(head, 0);
  put16(head, w);
  put16(head, h);
  head.push_back(0);
  const int codeSize = std::max(bits, 2);
  head.push_back(static_cast<std::uint8_t>(codeSize));
  Put(*stream, head.data(), head.size());

  LzwWriter lzw(*stream, codeSize);
  std::atomic<int> rowsDone{0};
  std::exception_ptr failure;
  const int failed = -1;
  std::thread ditherer;
  if (pal.ditherPending) {
    try {
      ditherer = std::thread([&] {
        try {
          DitherInto(bitmap, AlphaThreshold, pal, false, &rowsDone);
        } catch (...) {
          failure = std::current_exception();
          rowsDone.store(failed, std::memory_order_release);
          rowsDone.notify_one();
        }
      });
    } catch (const std::system_error&) {
      DitherInto(bitmap, AlphaThreshold, pal, false);  // no thread to be had: one after the other
    }
  }
  if (ditherer.joinable()) {
    struct Join {
      std::thread& t;
      ~Join() {
        if (t.joinable()) t.join();
      }
    } join{ditherer};
    const auto row = static_cast<std::size_t>(w);
    for (int fed = 0; fed < h;) {
      int ready = rowsDone.load(std::memory_order_acquire);
      while (ready == fed) {
        rowsDone.wait(fed, std::memory_order_acquire);
        ready = rowsDone.load(std::memory_order_acquire);
      }
      if (ready == failed) break;
      lzw.Feed(pal.index.data() + static_cast<std::size_t>(fed) * row, static_cast<std::size_t>(ready - fed) * row,
               map.data());
      fed = ready;
    }
    ditherer.join();
    if (failure) std::rethrow_exception(failure);
    lzw.Finish();
  } else {
    lzw.Write(pal.index.data(), pal.index.size(), map.data());
  }
  const std::uint8_t trailer = 0x3B;
  Put(*stream, &trailer, 1);
}
