#include "dtp/base/sdGR32_Polygons.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dtp/base/dtpErrors.h"

namespace {

constexpr std::uint32_t kUpward = 0x80000000u;
constexpr std::uint32_t kXMask = 0x7FFFFFFFu;

inline std::uint32_t XOf(std::uint32_t c) { return c & kXMask; }

// Asks for the cache line of p ahead of its use. GCC dropped the
// __builtin_prefetch of the fill's row loop, so x86 says it in assembly.
inline void Prefetch(const void* p) {
#if defined(__x86_64__) || defined(__i386__)
  __asm__ volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
  __builtin_prefetch(p, 1);
#endif
}

struct AAParams {
  int S, shift, M;
};
constexpr AAParams kAAParams[3] = {{16, 4, 273}, {8, 3, 1167}, {4, 2, 5460}};

const AAParams& ParamsOf(std::uint8_t mode) { return kAAParams[mode <= 2 ? mode : 1]; }

// Crossings of every scan row of the polygon's vertical range, in one flat
// array, row after row: row i's are xs[first[i]] ... xs[first[i + 1] - 1].
// Kept per thread and reused, so filling many small polygons allocates nothing.
struct ScanData {
  std::vector<std::uint32_t> xs;
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> cursor;
  std::vector<std::int32_t> cells;
  std::vector<TColor32> span;
  int smallest = 0;
  int count = 0;
  // Every row holds exactly two crossings (one contour that turns up and
  // down once: rectangles, convex shapes, strokes of one segment), sorted
  // for the aliased fill; the anti-aliased one needs only their x and takes
  // the lesser and the greater itself, saving a pass over the rows.
  bool monotone = false;

  std::size_t Size(int row) const { return first[static_cast<std::size_t>(row) + 1] - first[static_cast<std::size_t>(row)]; }
  const std::uint32_t* Row(int row) const { return xs.data() + first[static_cast<std::size_t>(row)]; }
  std::uint32_t* Row(int row) { return xs.data() + first[static_cast<std::size_t>(row)]; }
};

ScanData& Scratch() {
  thread_local ScanData data;
  return data;
}

struct ScanPoint {
  long long x, y;
};

#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 U128;
#endif

// Walks the edges of a line the way the scan conversion records them: at a
// turn of vertical direction one crossing at the vertex, then one crossing
// per row from an edge's first row up to, not including, its last. Counting
// first and then filling the rows lets all crossings live in one array.
class ScanBuilder {
 public:
  ScanBuilder(ScanData& data, long long xMax, long long lastRow) : d_(data), xMax_(xMax), lastRow_(lastRow) {}

  // With one contour that turns twice, every row of its range gets one
  // downward and one upward crossing (the turn at the top counts as upward,
  // the one at the bottom as downward): each has its own place in the row.
  bool pairs = false;

  // Adds the number of crossings per row to d_.cursor (a difference array).
  void CountLine(const ScanPoint* p, std::size_t n) {
    int dir = StartDirection(p, n);
    for (std::size_t k = 0; k < n; ++k) {
      const ScanPoint& a = p[k];
      const ScanPoint& b = p[k + 1 < n ? k + 1 : 0];
      if (a.y == b.y) continue;
      const int g = b.y > a.y ? 1 : -1;
      if (g != dir) CountRows(a.y, a.y);
      // Rows past the bitmap record nothing.
      if (g > 0)
        CountRows(a.y, b.y - 1);
      else
        CountRows(b.y + 1, a.y);
      dir = g;
    }
  }

  void AddLine(const ScanPoint* p, std::size_t n) {
    int dir = StartDirection(p, n);
    for (std::size_t k = 0; k < n; ++k) {
      const ScanPoint& a = p[k];
      const ScanPoint& b = p[k + 1 < n ? k + 1 : 0];
      if (a.y == b.y) continue;
      dir = Step(a, b, dir);
    }
  }

 private:
  ScanData& d_;
  long long xMax_, lastRow_;

  static int StartDirection(const ScanPoint* p, std::size_t n) {
    for (std::size_t k = n - 1; k >= 1; --k)
      if (p[k].y != p[0].y) return p[0].y > p[k].y ? 1 : -1;
    return 0;
  }

  void CountRows(long long from, long long to) {
    from = std::max(from, 0LL);
    to = std::min(to, lastRow_);
    if (from > to) return;
    ++d_.cursor[static_cast<std::size_t>(from - d_.smallest)];
    --d_.cursor[static_cast<std::size_t>(to + 1 - d_.smallest)];
  }

  void Record(long long x, long long y, int direction) {
    if (y < 0 || y > lastRow_) return;
    x = std::clamp(x, 0LL, xMax_);
    const std::uint32_t c = static_cast<std::uint32_t>(x) | (direction < 0 ? kUpward : 0u);
    const auto row = static_cast<std::size_t>(y - d_.smallest);
    if (pairs)
      d_.xs[2 * row + (direction < 0 ? 1 : 0)] = c;
    else
      d_.xs[d_.cursor[row]++] = c;
  }

  // The crossing at a turn (when the direction changes), then one crossing on
  // every row from a's row up to, not including, b's row; returns +1 for a
  // downward edge, -1 for an upward one.
  int Step(const ScanPoint& a, const ScanPoint& b, int dir) {
    const int sy = b.y > a.y ? 1 : -1;
    if (sy != dir) Record(a.x, a.y, -sy);
    const std::uint32_t up = sy < 0 ? kUpward : 0u;
    const long long xMax = xMax_;
    // Locals: a store into the crossings could otherwise alias the fields.
    const long long base = a.y - d_.smallest;
    std::uint32_t* const xs = d_.xs.data();
    // Every x of the walk lies between a.x and b.x: inside the bitmap's
    // columns there is nothing to clamp.
    const bool inside = std::min(a.x, b.x) >= 0 && std::max(a.x, b.x) <= xMax;
    const auto walk = [&](auto clip) {
      const auto value = [&](long long x) {
        if constexpr (decltype(clip)::value) x = std::clamp(x, 0LL, xMax);
        return static_cast<std::uint32_t>(x) | up;
      };
      if (pairs) {
        std::uint32_t* const at = xs + (sy < 0 ? 1 : 0);
        Walk(a, b, [&](long long i, long long x) { at[2 * (base + sy * i)] = value(x); });
      } else {
        std::uint32_t* const cursor = d_.cursor.data();
        Walk(a, b, [&](long long i, long long x) { xs[cursor[base + sy * i]++] = value(x); });
      }
    };
    if (inside)
      walk(std::false_type{});
    else
      walk(std::true_type{});
    return sy;
  }

  // Calls put(i, x) for the rows a.y + i * sy of the edge a -> b that lie in
  // the bitmap, 0 <= i < |b.y - a.y|, with the x of the error-term walk: x
  // starts at a.x with the error (dx mod dy) / 2; each row adds dx to the
  // error and moves x one step per dy taken off while it exceeds dy, except
  // that an error still above dy after two steps is taken down to at most 0.
  // Where dx <= 2 dy the error always stays in (0, dy] after a row, where
  // dx >= 4 dy it always ends in (-dy, 0]; either way x on row i >= 1 is
  // a.x + floor((c + i dx) / dy) steps for a fixed c. That floor is the high
  // word of (c + i dx) ceil(2^64 / dy) while (c + i dx) dy < 2^64: rounding
  // the reciprocal up adds (c + i dx) e / (dy 2^64) with e < dy to the
  // quotient, less than 1 / dy, which cannot carry it past a whole number.
  // So a row costs one 128-bit add, no division and no branch. Slopes in
  // between count their steps; edges too long for the bound (none of 32-bit
  // fixed points) take the plain walk.
  template <class Put>
  void Walk(const ScanPoint& a, const ScanPoint& b, const Put& put) const {
    const long long dy = std::llabs(b.y - a.y);
    const long long dx = std::llabs(b.x - a.x);
    const long long sx = b.x > a.x ? 1 : -1;
    long long i0, i1;  // the rows in the bitmap
    if (b.y > a.y) {
      i0 = std::max(0LL, -a.y);
      i1 = std::min(dy - 1, lastRow_ - a.y);
    } else {
      i0 = std::max(0LL, a.y - lastRow_);
      i1 = std::min(dy - 1, a.y);
    }
    if (i0 > i1) return;
    const long long e0 = (dx % dy) / 2;
    const long long c = dx <= 2 * dy ? e0 - 1 : e0 + dy - 1;
#if defined(__SIZEOF_INT128__)
    const bool oneRule = dx <= 2 * dy || dx >= 4 * dy;
    // The largest numerator stays below 2^62 for any 32-bit fixed point.
    const auto largest = static_cast<unsigned long long>(c + std::max(i1, 1LL) * dx);
    if (oneRule && (dx == 0 || largest <= ~0ULL / static_cast<unsigned long long>(dy))) {
      long long i = i0;
      if (i == 0) {
        put(0, a.x);
        if (++i > i1) return;
      }
      if (dx == 0) {
        for (; i <= i1; ++i) put(i, a.x);
        return;
      }
      const unsigned long long m = ~0ULL / static_cast<unsigned long long>(dy) + 1;  // dy >= 2 with a row i >= 1
      U128 acc = static_cast<U128>(c + i * dx) * m;  // c + i dx >= 0 with i, dx >= 1
      const U128 step = static_cast<U128>(dx) * m;
      for (;;) {
        put(i, a.x + sx * static_cast<long long>(acc >> 64));
        if (++i > i1) break;
        acc += step;
      }
      return;
    }
#endif
    if (dx > 2 * dy && dx < 4 * dy) {
      // The rule changes from row to row here, but e + dx lies in (dy, 5dy):
      // x moves ceil((e + dx) / dy) steps when e + dx > 3dy, one fewer
      // otherwise, counted by comparisons (masks, as the branches would
      // follow no pattern).
      long long e = e0, x = a.x;
      for (long long i = 0; i <= i1; ++i) {
        if (i >= i0) put(i, x);
        const long long t = e + dx;
        const long long q = -(((dy - t) >> 63) + ((2 * dy - t) >> 63) + 2 * ((3 * dy - t) >> 63) + ((4 * dy - t) >> 63));
        e = t - q * dy;
        x += sx * q;
      }
      return;
    }
    long long e = e0, x = a.x;
    for (long long i = 0; i <= i1; ++i) {
      if (i >= i0) put(i, x);
      e += dx;
      if (e > dy) {
        x += sx;
        e -= dy;
        if (e > dy) {
          x += sx;
          e -= dy;
          if (e > dy) {
            const long long q = (e + dy - 1) / dy;
            x += sx * q;
            e -= dy * q;
          }
        }
      }
    }
  }
};

// Sorts one row of crossings by x; rows of two (every row of a convex
// polygon) need one comparison.
inline void SortRow(std::uint32_t* row, std::size_t n);

// How often the contour turns between going down and going up.
int Turns(const ScanPoint* p, std::size_t n) {
  int turns = 0, dir = 0, firstDir = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const long long dy = p[k + 1 < n ? k + 1 : 0].y - p[k].y;
    if (dy == 0) continue;
    const int g = dy > 0 ? 1 : -1;
    if (dir == 0)
      firstDir = g;
    else if (g != dir)
      ++turns;
    dir = g;
  }
  return turns + (dir != 0 && dir != firstDir ? 1 : 0);
}

// Builds the sorted scan rows; false when nothing is to be drawn.
bool BuildScanRows(const TArrayOfArrayOfFixedPoint& lines, int width, int height, bool aa, int shift,
                   ScanData& d) {
  if (width <= 0 || height <= 0) return false;
  // Converted points of the lines that take part, reused between fills.
  thread_local std::vector<ScanPoint> points;
  thread_local std::vector<std::pair<std::size_t, std::size_t>> ranges;
  points.clear();
  ranges.clear();
  long long lo = LLONG_MAX, hi = LLONG_MIN;
  for (const auto& line : lines) {
    const std::size_t first = points.size();
    for (const TFixedPoint& p : line) {
      if (aa)
        points.push_back({(static_cast<long long>(p.X) + 2047) >> (16 - shift),
                          (static_cast<long long>(p.Y) + 2047) >> (16 - shift)});
      else
        points.push_back({static_cast<long long>(FixedRound(p.X)) * 256, FixedRound(p.Y)});
    }
    const bool fills = line.size() >= 3;
    // Without anti-aliasing every line counts for the vertical range.
    if (!aa || fills)
      for (std::size_t k = first; k < points.size(); ++k) {
        lo = std::min(lo, points[k].y);
        hi = std::max(hi, points[k].y);
      }
    if (fills)
      ranges.emplace_back(first, points.size());
    else
      points.resize(first);
  }
  if (lo > hi) return false;
  const long long yMax = aa ? (static_cast<long long>(height) << shift) - 1 : height;
  lo = std::clamp(lo, 0LL, yMax);
  hi = std::clamp(hi, 0LL, yMax);
  if (lo >= hi) return false;
  d.smallest = static_cast<int>(lo);
  d.count = static_cast<int>(hi - lo + 1);
  const auto rows = static_cast<std::size_t>(d.count);
  if (d.first.size() < rows + 1) {
    d.first.resize(rows + 1);
    d.cursor.resize(rows + 1);
  }
  const long long xMax = aa ? (static_cast<long long>(width) << shift) - 1 : static_cast<long long>(width) * 256 - 1;
  const long long lastRow = aa ? (static_cast<long long>(height) << shift) - 1 : height - 1;
  ScanBuilder builder(d, xMax, lastRow);
  d.monotone = ranges.size() == 1 && Turns(points.data() + ranges[0].first, ranges[0].second - ranges[0].first) == 2;
  if (d.monotone) {
    if (d.xs.size() < 2 * rows) d.xs.resize(2 * rows);
    for (std::size_t i = 0; i <= rows; ++i) d.first[i] = static_cast<std::uint32_t>(2 * i);
    builder.pairs = true;
    builder.AddLine(points.data() + ranges[0].first, ranges[0].second - ranges[0].first);
    if (!aa)
      for (std::size_t i = 0; i < rows; ++i)
        if (XOf(d.xs[2 * i]) > XOf(d.xs[2 * i + 1])) std::swap(d.xs[2 * i], d.xs[2 * i + 1]);
    return true;
  }
  std::fill(d.cursor.begin(), d.cursor.begin() + static_cast<std::ptrdiff_t>(rows + 1), 0u);
  for (const auto& [first, last] : ranges) builder.CountLine(points.data() + first, last - first);
  std::uint32_t total = 0, running = 0;
  for (std::size_t i = 0; i < rows; ++i) {
    running += d.cursor[i];  // the number of crossings of row i
    d.first[i] = total;
    d.cursor[i] = total;
    total += running;
  }
  d.first[rows] = total;
  if (d.xs.size() < total) d.xs.resize(total);
  for (const auto& [first, last] : ranges) builder.AddLine(points.data() + first, last - first);
  for (int i = 0; i < d.count; ++i) {
    const std::size_t n = d.Size(i);
    if (n & 1) throw EAssertionFailed("sdGR32_Polygons");
    SortRow(d.Row(i), n);
  }
  return true;
}

// Hoare partition around the middle element, recursing on the left part and
// looping on the right one.
void QuickSort(std::uint32_t* a, long long l, long long r) {
  long long i;
  do {
    i = l;
    long long j = r;
    const std::uint32_t p = XOf(a[(l + r) >> 1]);
    do {
      while (XOf(a[i]) < p) ++i;
      while (XOf(a[j]) > p) --j;
      if (i <= j) {
        std::swap(a[i], a[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (l < j) QuickSort(a, l, j);
    l = i;
  } while (i < r);
}

inline void SortRow(std::uint32_t* row, std::size_t n) {
  if (n == 2) {
    if (XOf(row[0]) > XOf(row[1])) std::swap(row[0], row[1]);
  } else if (n <= 16) {
    // Crossings of one x may end in any order: every use of a row depends on
    // the x values and on the sum of directions before each x, not on the
    // order within equal x.
    for (std::size_t i = 1; i < n; ++i) {
      const std::uint32_t c = row[i];
      std::size_t j = i;
      for (; j > 0 && XOf(row[j - 1]) > XOf(c); --j) row[j] = row[j - 1];
      row[j] = c;
    }
  } else if (n > 2) {
    QuickSort(row, 0, static_cast<long long>(n) - 1);
  }
}

// round(v / 256) with halves up, for the aliased fill's 1/256 pixel units.
inline long long Round256(long long v) { return (v >> 8) + ((v & 255) >= 128 ? 1 : 0); }

}  // namespace

void SortCrossings(std::uint32_t* crossings, std::size_t count) {
  if (count & 1) throw EAssertionFailed("sdGR32_Polygons");
  if (count == 2) {
    if (XOf(crossings[0]) > XOf(crossings[1])) std::swap(crossings[0], crossings[1]);
  } else if (count > 2) {
    QuickSort(crossings, 0, static_cast<long long>(count) - 1);
  }
}

// ---- lines ------------------------------------------------------------------

void TPolygon32::AddPoint(TFixedPoint p) {
  if (lines_.empty()) lines_.emplace_back();
  lines_.back().push_back(p);
  normals_.clear();
}

void TPolygon32::AddPoints(const TFixedPoint* points, int count) {
  if (count <= 0) return;
  if (lines_.empty()) lines_.emplace_back();
  lines_.back().insert(lines_.back().end(), points, points + count);
  normals_.clear();
}

void TPolygon32::StartLine() {
  lines_.emplace_back();
  normals_.clear();
}

void TPolygon32::ClearLines() {
  lines_.clear();
  normals_.clear();
  StartLine();
}

void TPolygon32::Translate(TFixed dx, TFixed dy) {
  for (auto& line : lines_)
    for (auto& p : line) {
      p.X += dx;
      p.Y += dy;
    }
}

// ---- filling ----------------------------------------------------------------

void TPolygon32::DrawFill(TBitmap32& bitmap, TColor32 colour) {
  bitmap.BeginUpdate();
  if (Antialiased)
    FillAntialiased(bitmap, colour);
  else
    FillAliased(bitmap, colour);
  bitmap.EndUpdate();
  bitmap.Changed();
}

bool TPolygon32::ClearAndFillRectangle(TBitmap32& bitmap, TColor32 colour) {
  if (!Antialiased) return false;
  bitmap.BeginUpdate();
  const bool done = FillRectangle(bitmap, colour, true);
  bitmap.EndUpdate();
  if (done) bitmap.Changed();
  return done;
}

void TPolygon32::FillAliased(TBitmap32& bitmap, TColor32 colour) {
  ScanData& d = Scratch();
  if (!BuildScanRows(lines_, bitmap.Width(), bitmap.Height(), false, 0, d)) return;
  const long long wLast = bitmap.Width() - 1;
  const bool opaque = AlphaComponent(colour) == 255;
  auto span = [&](int y, long long l, long long r) {
    if (opaque)
      bitmap.HorzLine(static_cast<int>(l), y, static_cast<int>(r), colour);
    else
      bitmap.HorzLineT(static_cast<int>(l), y, static_cast<int>(r), colour);
  };
  for (int i = 0; i < d.count; ++i) {
    const std::uint32_t* row = d.Row(i);
    const std::size_t n = d.Size(i);
    const int y = d.smallest + i;
    if (n == 0 || y >= bitmap.Height()) continue;
    if (FillRule == frEvenOdd) {
      long long prevRight = LLONG_MIN;
      for (std::size_t k = 0; k + 1 < n; k += 2) {
        const long long a = XOf(row[k]), b = static_cast<long long>(XOf(row[k + 1])) - 1;
        if (a >= b) continue;
        long long left = Round256(a);
        const long long right = std::min(Round256(b), wLast);
        if (left <= prevRight) left = prevRight + 1;
        prevRight = right;
        if (left <= right) span(y, left, right);
      }
    } else {
      // Spans between successive crossings share their end pixels; like the
      // even-odd pairs, each starts after the previous one's right end, so a
      // translucent colour is blended into every pixel once. And like an
      // empty even-odd pair, a stretch of no width (the two crossings where a
      // contour turns on a row) draws nothing: no stray pixel at a corner.
      long long prevRight = LLONG_MIN;
      int w = (row[0] & kUpward) ? 1 : -1;
      long long prev = XOf(row[0]);
      for (std::size_t k = 1; k < n; ++k) {
        const long long c = XOf(row[k]);
        if (w != 0 && c > prev) {
          const long long l = std::max(Round256(prev), prevRight + 1), r = std::min(Round256(c), wLast);
          if (l <= r) {
            span(y, l, r);
            prevRight = r;
          }
        }
        w += (row[k] & kUpward) ? 1 : -1;
        prev = c;
      }
    }
  }
}

namespace {

// Writes the pixels of one row run by run. Coverage changes only where a run
// ends: with an opaque colour a fully covered run is the colour itself and an
// uncovered one leaves the pixels, as the merge would; only the partly
// covered pixels are merged, collected into one merge.
class RowBlender {
 public:
  RowBlender(TColor32* dst, std::vector<TColor32>& span, TColor32 rgb, std::uint32_t master)
      : dst_(dst), span_(span), rgb_(rgb), master_(master) {}
  ~RowBlender() { Flush(); }
  RowBlender(const RowBlender&) = delete;
  RowBlender& operator=(const RowBlender&) = delete;

  // Pixels [i, j) of the row take coverage alpha; runs come left to right.
  void Run(std::size_t i, std::size_t j, std::uint32_t alpha) {
    const TColor32 px = rgb_ | (alpha << 24);
    if (master_ == 255 && (alpha == 0 || alpha == 255)) {
      Flush();
      if (alpha == 255) FillPixels(dst_ + i, j - i, px);
      return;
    }
    if (!pending_) {
      pendingFrom_ = i;
      if (span_.size() < 64) span_.resize(64);
    }
    if (span_.size() < pending_ + (j - i)) span_.resize(pending_ + (j - i) + 64);
    std::fill(span_.data() + pending_, span_.data() + pending_ + (j - i), px);
    pending_ += j - i;
  }

  void Flush() {
    // A few pixels (the edges of thin strokes) cost less one by one.
    if (pending_ > 4)
      MergeLine(span_.data(), dst_ + pendingFrom_, pending_, master_);
    else
      for (std::size_t k = 0; k < pending_; ++k)
        dst_[pendingFrom_ + k] = MergeColor32(span_[k], dst_[pendingFrom_ + k], master_);
    pending_ = 0;
  }

 private:
  TColor32* dst_;
  std::vector<TColor32>& span_;
  TColor32 rgb_;
  std::uint32_t master_;
  std::size_t pending_ = 0, pendingFrom_ = 0;
};

#if defined(__SSE2__)
// The crossings of a pixel row's S sub-rows of a monotone polygon (S = 8 or
// 16), eight sub-rows to a register in 16-bit lanes, less an origin near
// them: one pixel's coverage from all sub-rows is a few vector steps.
struct EdgeLanes {
  __m128i l[2], r[2];
  int groups = 0;
  long long origin = 0;
  long long lMin = 0, lMax = 0, rMin = 0, rMax = 0;  // pixels of the left and right crossings

  // False when the crossings lie too far apart for 16-bit lanes.
  bool Load(const std::uint32_t* row, int S, int shift) {
    const __m128i mask = _mm_set1_epi32(static_cast<int>(kXMask));
    origin = static_cast<long long>(XOf(row[0]) & ~static_cast<std::uint32_t>(S - 1));
    const __m128i o = _mm_set1_epi32(static_cast<int>(origin));
    __m128i lLo = _mm_set1_epi16(SHRT_MAX), lHi = _mm_set1_epi16(SHRT_MIN);
    __m128i rLo = lLo, rHi = lHi;
    groups = S / 8;
    for (int g = 0; g < groups; ++g) {
      const auto* p = reinterpret_cast<const __m128i*>(row + 16 * g);
      const auto load = [&](int i) {
        return _mm_castsi128_ps(_mm_sub_epi32(_mm_and_si128(_mm_loadu_si128(p + i), mask), o));
      };
      const __m128 a0 = load(0), a1 = load(1), a2 = load(2), a3 = load(3);
      // Signed saturation keeps a far crossing far, caught below.
      // The two crossings of a sub-row come in either order: the lesser
      // is its left one (saturation keeps the order).
      const __m128i even = _mm_packs_epi32(_mm_castps_si128(_mm_shuffle_ps(a0, a1, _MM_SHUFFLE(2, 0, 2, 0))),
                                           _mm_castps_si128(_mm_shuffle_ps(a2, a3, _MM_SHUFFLE(2, 0, 2, 0))));
      const __m128i odd = _mm_packs_epi32(_mm_castps_si128(_mm_shuffle_ps(a0, a1, _MM_SHUFFLE(3, 1, 3, 1))),
                                          _mm_castps_si128(_mm_shuffle_ps(a2, a3, _MM_SHUFFLE(3, 1, 3, 1))));
      l[g] = _mm_min_epi16(even, odd);
      r[g] = _mm_max_epi16(even, odd);
      lLo = _mm_min_epi16(lLo, l[g]);
      lHi = _mm_max_epi16(lHi, l[g]);
      rLo = _mm_min_epi16(rLo, r[g]);
      rHi = _mm_max_epi16(rHi, r[g]);
    }
    const auto fold = [](__m128i v, auto op) {
      v = op(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
      v = op(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
      v = op(v, _mm_srli_epi32(v, 16));
      return static_cast<std::int16_t>(_mm_cvtsi128_si32(v));
    };
    const auto mn = [](__m128i a, __m128i b) { return _mm_min_epi16(a, b); };
    const auto mx = [](__m128i a, __m128i b) { return _mm_max_epi16(a, b); };
    // The right crossing of a sub-row is not left of its left one: the
    // lanes span [least left, greatest right], and the pixels' bases in
    // between stay clear of the 16-bit limits.
    const int lowest = fold(lLo, mn), highest = fold(rHi, mx);
    if (lowest < -16384 || highest > 16383) return false;
    lMin = (origin + lowest) >> shift;
    lMax = (origin + fold(lHi, mx)) >> shift;
    rMin = (origin + fold(rLo, mn)) >> shift;
    rMax = (origin + highest) >> shift;
    return true;
  }

  // Pixel p's coverage: the sum over the sub-rows of
  // min(max(S p + S - 1 - l, 0), S - 1) - min(max(S p + S - 1 - r, 0), S - 1).
  std::int32_t Sum(long long p, int S) const {
    const __m128i b = _mm_set1_epi16(static_cast<short>(S * p + S - 1 - origin));
    const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi16(static_cast<short>(S - 1));
    __m128i v = zero;
    for (int g = 0; g < groups; ++g) {
      const __m128i a = _mm_min_epi16(_mm_max_epi16(_mm_subs_epi16(b, l[g]), zero), top);
      const __m128i c = _mm_min_epi16(_mm_max_epi16(_mm_subs_epi16(b, r[g]), zero), top);
      v = _mm_add_epi16(v, _mm_sub_epi16(a, c));
    }
    // Every lane is 0 ... 2 (S - 1): its low byte; the sums of bytes add them.
    const __m128i sad = _mm_sad_epu8(v, zero);
    return _mm_cvtsi128_si32(sad) + _mm_cvtsi128_si32(_mm_srli_si128(sad, 8));
  }
};
#endif

// An axis-parallel rectangle (the one line that fills has four corners, two
// on each row and each column) in sub-pixel units, or false.
bool AxisRectangle(const TArrayOfArrayOfFixedPoint& lines, int shift, long long& x0, long long& y0, long long& x1,
                   long long& y1) {
  const TArrayOfFixedPoint* rect = nullptr;
  for (const auto& line : lines) {
    if (line.size() < 3) continue;
    if (rect || line.size() != 4) return false;
    rect = &line;
  }
  if (!rect) return false;
  const auto& q = *rect;
  const bool across = q[0].Y == q[1].Y && q[1].X == q[2].X && q[2].Y == q[3].Y && q[3].X == q[0].X;
  const bool down = q[0].X == q[1].X && q[1].Y == q[2].Y && q[2].X == q[3].X && q[3].Y == q[0].Y;
  if (!across && !down) return false;
  const auto sub = [shift](TFixed v) { return (static_cast<long long>(v) + 2047) >> (16 - shift); };
  x0 = std::min(sub(q[0].X), sub(q[2].X));
  x1 = std::max(sub(q[0].X), sub(q[2].X));
  y0 = std::min(sub(q[0].Y), sub(q[2].Y));
  y1 = std::max(sub(q[0].Y), sub(q[2].Y));
  return true;
}

}  // namespace

// The scan conversion of a rectangle, without its rows: its first and last
// sub-rows hold two crossings at one x (the turns), so only the sub-rows
// between them cover anything, each from the left to the right side; a pixel
// row of k such sub-rows has k times the coverage of one.
bool TPolygon32::FillRectangle(TBitmap32& bitmap, TColor32 colour, bool cleared) {
  const AAParams& aa = ParamsOf(AAMode);
  const int S = aa.S, shift = aa.shift;
  long long x0, y0, x1, y1;
  if (!AxisRectangle(lines_, shift, x0, y0, x1, y1)) return false;
  const int width = bitmap.Width(), height = bitmap.Height();
  if (width <= 0 || height <= 0) return true;
  const long long lastRow = (static_cast<long long>(height) << shift) - 1, xMax = (static_cast<long long>(width) << shift) - 1;
  const long long top = std::max(y0 + 1, 0LL), bottom = std::min(y1 - 1, lastRow);
  const auto clearRows = [&](long long from, long long to) {
    if (cleared && from < to)
      FillPixels(bitmap.ScanLine(static_cast<int>(from)), static_cast<std::size_t>(to - from) * static_cast<std::size_t>(width), 0u);
  };
  if (top > bottom) {
    clearRows(0, height);
    return true;
  }
  const long long l = std::clamp(x0, 0LL, xMax), r = std::clamp(x1, 0LL, xMax);
  const long long lp = l >> shift, rp = r >> shift;
  const std::uint32_t master = AlphaComponent(colour);
  const TColor32 rgb = colour & 0x00FFFFFFu;
  // One sub-row's part of pixel p.
  const auto part = [&](long long p) {
    const long long base = S * p + S - 1;
    return static_cast<std::int32_t>(std::clamp(base - l, 0LL, S - 1LL) - std::clamp(base - r, 0LL, S - 1LL));
  };
  const std::int32_t left = part(lp), right = part(rp);
  ScanData& d = Scratch();
  const auto alphaOf = [&](std::int32_t sum) {
    return static_cast<std::uint32_t>((static_cast<std::int64_t>(sum) * aa.M) >> 8) & 255u;
  };
  clearRows(0, top >> shift);
  clearRows((bottom >> shift) + 1, height);
  for (long long Y = top >> shift; Y <= bottom >> shift; ++Y) {
    const auto k = static_cast<std::int32_t>(std::min(bottom, (Y << shift) + S - 1) - std::max(top, Y << shift) + 1);
    if (cleared) {
      // Blending onto 0 as the runs below would: each of the row's three
      // coverages gives one value.
      const auto onto0 = [&](std::int32_t sum) { return MergeColor32(rgb | alphaOf(sum) << 24, 0, master); };
      TColor32* row = bitmap.ScanLine(static_cast<int>(Y));
      FillPixels(row, static_cast<std::size_t>(lp), 0u);
      row[lp] = onto0(k * left);
      if (rp > lp) {
        FillPixels(row + lp + 1, static_cast<std::size_t>(rp - lp - 1), onto0(k * (S - 1)));
        row[rp] = onto0(k * right);
      }
      FillPixels(row + rp + 1, static_cast<std::size_t>(width - rp - 1), 0u);
      continue;
    }
    RowBlender blend(bitmap.ScanLine(static_cast<int>(Y)) + lp, d.span, rgb, master);
    blend.Run(0, 1, alphaOf(k * left));
    if (rp == lp) continue;
    if (rp > lp + 1) blend.Run(1, static_cast<std::size_t>(rp - lp), alphaOf(k * (S - 1)));
    blend.Run(static_cast<std::size_t>(rp - lp), static_cast<std::size_t>(rp - lp + 1), alphaOf(k * right));
  }
  return true;
}

void TPolygon32::FillAntialiased(TBitmap32& bitmap, TColor32 colour) {
  if (FillRectangle(bitmap, colour)) return;
  const AAParams& aa = ParamsOf(AAMode);
  const int S = aa.S, shift = aa.shift;
  ScanData& d = Scratch();
  if (!BuildScanRows(lines_, bitmap.Width(), bitmap.Height(), true, shift, d)) return;
  const std::uint32_t master = AlphaComponent(colour);
  const TColor32 rgb = colour & 0x00FFFFFFu;
  const int yFrom = d.smallest >> shift, yTo = (d.smallest + d.count + S - 1) >> shift;
  const auto alphaOf = [&](std::int32_t sum) {
    return static_cast<std::uint32_t>((static_cast<std::int64_t>(sum) * aa.M) >> 8) & 255u;
  };
  const auto add = [&](long long a, int sign, long long first) {
    const auto frac = static_cast<std::int32_t>(a & (S - 1));
    const auto cell = static_cast<std::size_t>((a >> shift) - first);
    d.cells[cell] += sign * ((S - 1) - frac);
    d.cells[cell + 1] += sign * frac;
  };
  // A monotone row: the pixels of the left crossings [lMin, lMax] and of the
  // right ones [rMin, rMax] one by one with sumAt's coverage, the pixels
  // between them at full coverage. The edges' colours go into the span,
  // then one merge per stretch: a thin stroke's row is a few pixels, each
  // merged as MergeColor32 would, so a run of several calls per pixel would
  // cost more than the pixel. A fully covered middle with an opaque colour
  // is the colour itself, an uncovered one leaves the pixels.
  if (d.monotone && d.span.size() < static_cast<std::size_t>(bitmap.Width()) + 64)
    d.span.resize(static_cast<std::size_t>(bitmap.Width()) + 64);
  const auto merge = [&](const TColor32* src, TColor32* dst, long long n) {
    if (n > 4)
      MergeLine(src, dst, static_cast<std::size_t>(n), master);
    else
      for (long long k = 0; k < n; ++k) dst[k] = MergeColor32(src[k], dst[k], master);
  };
  const auto blendEdges = [&](int Y, long long lMin, long long lMax, long long rMin, long long rMax,
                              std::int32_t full, const auto& sumAt) {
    TColor32* const span = d.span.data();
    TColor32* const dst = bitmap.ScanLine(Y) + lMin;
    for (long long p = lMin; p <= lMax; ++p) span[p - lMin] = rgb | alphaOf(sumAt(p)) << 24;
    const long long rFrom = std::max(rMin, lMax + 1);
    for (long long p = rFrom; p <= rMax; ++p) span[p - lMin] = rgb | alphaOf(sumAt(p)) << 24;
    const long long n = rMax - lMin + 1;
    if (lMax + 1 >= rMin) {
      merge(span, dst, n);
      return;
    }
    const std::uint32_t alpha = alphaOf(full);
    const TColor32 middle = rgb | alpha << 24;
    if (master == 255 && (alpha == 0 || alpha == 255)) {
      const long long l = lMax - lMin + 1, r = rFrom - lMin;
      merge(span, dst, l);
      if (alpha == 255) FillPixels(dst + l, static_cast<std::size_t>(r - l), middle);
      merge(span + r, dst + r, n - r);
      return;
    }
    std::fill(span + (lMax + 1 - lMin), span + (rMin - lMin), middle);
    merge(span, dst, n);
  };
  // A page's pixels are seldom in cache when a shape is drawn onto it, and
  // pixel rows lie far apart: the edge pixels of the rows ahead are asked
  // for while this row is blended.
  constexpr int kAhead = 8;
  const auto prefetchRow = [&](int Y) {
    if (Y >= yTo) return;
    const int r0 = std::max((Y << shift) - d.smallest, 0);
    const int r1 = std::min((Y << shift) - d.smallest + S - 1, d.count - 1);
    const std::uint32_t* a = d.Row(r0);
    const std::uint32_t* b = d.Row(r1);
    const std::uint32_t l = std::min({XOf(a[0]), XOf(a[1]), XOf(b[0]), XOf(b[1])}) >> shift;
    const std::uint32_t r = std::max({XOf(a[0]), XOf(a[1]), XOf(b[0]), XOf(b[1])}) >> shift;
    const TColor32* line = bitmap.ScanLine(Y);
    Prefetch(line + l);
    // A second line when the right edge lies in another.
    if ((reinterpret_cast<std::uintptr_t>(line + l) ^ reinterpret_cast<std::uintptr_t>(line + r)) >> 6) Prefetch(line + r);
  };
  if (d.monotone)
    for (int Y = yFrom; Y < yFrom + kAhead; ++Y) prefetchRow(Y);
  for (int Y = yFrom; Y < yTo; ++Y) {
    const int r0 = std::max((Y << shift) - d.smallest, 0);
    const int r1 = std::min((Y << shift) - d.smallest + S - 1, d.count - 1);
    if (d.monotone) {
      prefetchRow(Y + kAhead);
      // Two crossings l <= r on every sub-row: a sub-row adds to pixel p
      // min(max(S p + S - 1 - l, 0), S - 1) - min(max(S p + S - 1 - r, 0), S - 1),
      // the prefix sum of what its two crossings put into the cells. Left of
      // every right crossing's pixel and right of every left one's, that is
      // S - 1 from each sub-row: only the pixels of the two edges need the sum.
#if defined(__SSE2__)
      EdgeLanes lanes;
      if (S >= 8 && r1 - r0 + 1 == S && lanes.Load(d.Row(r0), S, shift)) {
        blendEdges(Y, lanes.lMin, lanes.lMax, lanes.rMin, lanes.rMax, S * (S - 1),
                   [&](long long p) { return lanes.Sum(p, S); });
        continue;
      }
#endif
      std::int32_t ls[16], rs[16];
      int k = 0;
      long long lMin = LLONG_MAX, lMax = LLONG_MIN, rMin = LLONG_MAX, rMax = LLONG_MIN;
      for (int r = r0; r <= r1; ++r, ++k) {
        const std::uint32_t* row = d.Row(r);
        ls[k] = static_cast<std::int32_t>(std::min(XOf(row[0]), XOf(row[1])));
        rs[k] = static_cast<std::int32_t>(std::max(XOf(row[0]), XOf(row[1])));
        lMin = std::min<long long>(lMin, ls[k] >> shift);
        lMax = std::max<long long>(lMax, ls[k] >> shift);
        rMin = std::min<long long>(rMin, rs[k] >> shift);
        rMax = std::max<long long>(rMax, rs[k] >> shift);
      }
      blendEdges(Y, lMin, lMax, rMin, rMax, k * (S - 1), [&](long long p) {
        const auto base = static_cast<std::int32_t>(S * p + S - 1);
        std::int32_t sum = 0;
        for (int i = 0; i < k; ++i) sum += std::clamp(base - ls[i], 0, S - 1) - std::clamp(base - rs[i], 0, S - 1);
        return sum;
      });
      continue;
    }
    long long left = LLONG_MAX, right = LLONG_MIN;
    for (int r = r0; r <= r1; ++r) {
      const std::size_t n = d.Size(r);
      if (n < 2) continue;
      const std::uint32_t* row = d.Row(r);
      left = std::min<long long>(left, XOf(row[0]));
      right = std::max<long long>(right, static_cast<long long>(XOf(row[n - 1])) + S - 1);
    }
    if (right < left) continue;
    const long long first = left >> shift;
    const long long count = (right >> shift) - first + 2;
    if (d.cells.size() < static_cast<std::size_t>(count)) d.cells.resize(static_cast<std::size_t>(count) + 64);
    std::fill(d.cells.begin(), d.cells.begin() + count, 0);
    for (int r = r0; r <= r1; ++r) {
      const std::size_t n = d.Size(r);
      if (n < 2) continue;
      const std::uint32_t* row = d.Row(r);
      if (FillRule == frEvenOdd) {
        for (std::size_t k = 0; k + 1 < n; k += 2) {
          add(XOf(row[k]), 1, first);
          add(XOf(row[k + 1]), -1, first);
        }
      } else {
        int w = 0;
        for (std::size_t k = 0; k < n; ++k) {
          const std::uint32_t c = row[k];
          const bool start = w == 0;
          w += (c & kUpward) ? 1 : -1;
          if (start) add(XOf(c), 1, first);
          if (w == 0) add(XOf(c), -1, first);
        }
      }
    }
    // Blend the pixels of the span that lie in the bitmap.
    const long long xFrom = std::max(first, 0LL);
    const long long xTo = std::min(first + count, static_cast<long long>(bitmap.Width()));
    std::int32_t sum = 0;
    for (long long x = first; x < xFrom; ++x) sum += d.cells[static_cast<std::size_t>(x - first)];
    if (xTo <= xFrom) continue;
    const auto n = static_cast<std::size_t>(xTo - xFrom);
    const std::int32_t* cell = d.cells.data() + (xFrom - first);
    RowBlender blend(bitmap.ScanLine(Y) + xFrom, d.span, rgb, master);
    for (std::size_t i = 0; i < n;) {
      sum += cell[i];
      std::size_t j = i + 1;
      for (; j + 8 <= n; j += 8) {  // eight cells a step through the long empty runs
        std::int32_t any = 0;
        for (int k = 0; k < 8; ++k) any |= cell[j + static_cast<std::size_t>(k)];
        if (any) break;
      }
      while (j < n && cell[j] == 0) ++j;
      blend.Run(i, j, alphaOf(sum));
      i = j;
    }
  }
}

// ---- edges --------------------------------------------------------------------

void TPolygon32::DrawEdges(TBitmap32& bitmap, TColor32 colour) {
  bitmap.BeginUpdate();
  const bool opaque = AlphaComponent(colour) == 255;
  for (const auto& line : lines_) {
    if (line.size() == 1) {
      if (!Closed) continue;
      if (Antialiased)
        bitmap.SetPixelXS(line[0].X, line[0].Y, colour);
      else
        bitmap.SetPixelTS(FixedRound(line[0].X), FixedRound(line[0].Y), colour);
      continue;
    }
    if (line.size() < 2) continue;
    bitmap.PenColor = colour;
    if (Antialiased) {
      bitmap.MoveToX(line[0].X, line[0].Y);
      for (std::size_t k = 1; k < line.size(); ++k) bitmap.LineToXS(line[k].X, line[k].Y);
      if (Closed) bitmap.LineToXS(line[0].X, line[0].Y);
    } else {
      bitmap.MoveTo(FixedRound(line[0].X), FixedRound(line[0].Y));
      for (std::size_t k = 1; k < line.size(); ++k) {
        if (opaque)
          bitmap.LineToS(FixedRound(line[k].X), FixedRound(line[k].Y));
        else
          bitmap.LineToTS(FixedRound(line[k].X), FixedRound(line[k].Y));
      }
      if (Closed) bitmap.LineToTS(FixedRound(line[0].X), FixedRound(line[0].Y));
    }
  }
  bitmap.EndUpdate();
  bitmap.Changed();
}

// ---- normals, Expand, ToOutline ---------------------------------------------

void TPolygon32::BuildNormals() {
  if (!normals_.empty()) return;
  normals_.resize(lines_.size());
  for (std::size_t l = 0; l < lines_.size(); ++l) {
    const auto& line = lines_[l];
    auto& normals = normals_[l];
    if (line.empty()) continue;
    if (line.size() == 1) {
      normals.push_back({0, 0});
      continue;
    }
    const std::size_t n = line.size();
    normals.resize(n);
    // Every point of a closed line has a next one, all but the last of an
    // open line; that one keeps the previous segment and so its normal.
    const std::size_t withNext = Closed ? n : n - 1;
    const auto next = [&](std::size_t k) -> const TFixedPoint& { return line[k + 1 < n ? k + 1 : 0]; };
    std::size_t k = 0;
#if defined(__SSE2__)
    // Two points a step: the packed square root and division round each
    // lane as the scalar ones do. A zero segment keeps its zero normal.
    for (; k + 2 <= withNext; k += 2) {
      const __m128d scale = _mm_set1_pd(1.0 / 65536.0);
      const __m128d dx = _mm_mul_pd(_mm_set_pd(static_cast<double>(next(k + 1).X) - line[k + 1].X,
                                               static_cast<double>(next(k).X) - line[k].X),
                                    scale);
      const __m128d dy = _mm_mul_pd(_mm_set_pd(static_cast<double>(next(k + 1).Y) - line[k + 1].Y,
                                               static_cast<double>(next(k).Y) - line[k].Y),
                                    scale);
      const __m128d q = _mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy));
      const __m128d f = _mm_and_pd(_mm_div_pd(_mm_set1_pd(1.0), _mm_sqrt_pd(q)), _mm_cmpneq_pd(q, _mm_setzero_pd()));
      alignas(16) double nx[2], ny[2];
      _mm_store_pd(nx, _mm_mul_pd(dx, f));
      _mm_store_pd(ny, _mm_mul_pd(dy, f));
      normals[k] = {Fixed(ny[0]), Fixed(-nx[0])};
      normals[k + 1] = {Fixed(ny[1]), Fixed(-nx[1])};
    }
#endif
    for (; k < withNext; ++k) {
      double nx = (static_cast<double>(next(k).X) - line[k].X) / 65536.0;
      double ny = (static_cast<double>(next(k).Y) - line[k].Y) / 65536.0;
      if (nx != 0 || ny != 0) {
        // Fixed-point coordinates stay within 32768 pixels: the squares cannot overflow.
        const double f = 1.0 / std::sqrt(nx * nx + ny * ny);
        nx *= f;
        ny *= f;
      }
      normals[k] = {Fixed(ny), Fixed(-nx)};
    }
    if (withNext < n) normals[n - 1] = normals[n - 2];
  }
}

std::unique_ptr<TPolygon32> TPolygon32::Expand(TFixed delta, float edgeSharpness) {
  BuildNormals();
  const float sharpness = std::clamp(edgeSharpness, 0.0f, 0.99f);
  const auto limit = static_cast<long long>(RoundHalfEven((1.0 - static_cast<double>(sharpness)) * delta));
  auto result = std::make_unique<TPolygon32>();
  result->Antialiased = Antialiased;
  result->Closed = Closed;
  result->FillRule = FillRule;
  if (delta == 0) {
    result->lines_ = lines_;
    return result;
  }
  auto scaled = [delta](const TFixedPoint& n) {
    return TFixedPoint{FixedMulDiv(n.X, delta, 65536), FixedMulDiv(n.Y, delta, 65536)};
  };
  // A scaled normal is at most |delta| a component, their sums twice that:
  // with |delta| <= 2^25 every product below stays under 2^52, exact as a
  // double, and the double quotient truncated is the integer one. Rounding
  // moves it by half an ulp at most, less than its distance 1 / divisor to
  // any whole number it is not, and a whole quotient is exact: the same
  // result as the 64-bit division, several times faster.
  const bool viaDouble = delta >= -(1 << 25) && delta <= (1 << 25);
  const auto quotient = [viaDouble](long long a, long long b) {
    return viaDouble ? static_cast<long long>(static_cast<double>(a) / static_cast<double>(b)) : a / b;
  };
  TArrayOfFixedPoint* out = nullptr;
  // A mitre of an inward expansion can reach far past the fixed-point range:
  // the sums wrap as two's complement instead of overflowing.
  auto add = [&](const TFixedPoint& p, const TFixedPoint& v) {
    out->push_back({static_cast<TFixed>(static_cast<long long>(p.X) + v.X),
                    static_cast<TFixed>(static_cast<long long>(p.Y) + v.Y)});
  };
  for (std::size_t l = 0; l < lines_.size(); ++l) {
    const auto& line = lines_[l];
    const auto& normals = normals_[l];
    const std::size_t n = line.size();
    if (n <= 1) continue;
    result->StartLine();
    out = &result->lines_.back();
    out->reserve(2 * n);  // a bevel adds two points
    for (std::size_t i = 0; i < n; ++i) {
      const TFixedPoint nv = scaled(normals[i]);
      if (!Closed && i == 0) {
        add(line[i], nv);
        continue;
      }
      const TFixedPoint m = scaled(normals[i == 0 ? n - 1 : i - 1]);
      if (!Closed && i == n - 1) {
        add(line[i], m);
        continue;
      }
      const TFixedPoint s{m.X + nv.X, m.Y + nv.Y};
      const long long len = static_cast<std::int32_t>(quotient(static_cast<long long>(m.X) * s.X, delta)) +
                            static_cast<long long>(static_cast<std::int32_t>(quotient(static_cast<long long>(m.Y) * s.Y, delta)));
      // A zero length (a U-turn with a negative delta) cannot carry a mitre.
      if (len > limit && len != 0) {
        add(line[i], {static_cast<TFixed>(quotient(static_cast<long long>(s.X) * delta, len)),
                      static_cast<TFixed>(quotient(static_cast<long long>(s.Y) * delta, len))});
      } else {
        add(line[i], m);
        add(line[i], nv);
      }
    }
  }
  return result;
}

std::unique_ptr<TPolygon32> TPolygon32::ToOutline() {
  BuildNormals();
  auto result = std::make_unique<TPolygon32>();
  result->Antialiased = Antialiased;
  result->Closed = Closed;
  result->FillRule = FillRule;
  result->lines_.clear();
  for (const auto& line : lines_) {
    if (line.size() <= 1) continue;
    result->StartLine();
    if (Closed) {
      result->lines_.back() = line;
      result->StartLine();
      result->lines_.back().assign(line.rbegin(), line.rend());
    } else {
      auto& out = result->lines_.back();
      out.reserve(2 * line.size());
      out.assign(line.begin(), line.end());
      out.insert(out.end(), line.rbegin(), line.rend());
    }
  }
  return result;
}
