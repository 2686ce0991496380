#pragma once
// The scan conversion TPolygon32 filled with before its flat crossing rows
// and the edge-zone coverage of convex rows: one vector of crossings per
// scan row, every row sorted by quicksort, every pixel row through the cells.
// The tests hold the fills to it.
#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>
#include <vector>

#include "dtp/base/dtpErrors.h"
#include "dtp/base/dtpTypes.h"
#include "dtp/base/sdGR32_Polygons.h"

namespace reference {


constexpr std::uint32_t kUpward = 0x80000000u;
constexpr std::uint32_t kXMask = 0x7FFFFFFFu;

struct AAParams {
  int S, shift, M;
};
constexpr AAParams kAAParams[3] = {{16, 4, 273}, {8, 3, 1167}, {4, 2, 5460}};

inline const AAParams& ParamsOf(std::uint8_t mode) { return kAAParams[mode <= 2 ? mode : 1]; }

// Crossings of every scan row of the polygon's vertical range. Kept per
// thread and reused, so filling many small polygons allocates nothing.
struct ScanData {
  std::vector<std::vector<std::uint32_t>> rows;
  std::vector<std::int32_t> cells;
  std::vector<TColor32> span;
  int smallest = 0;
  int count = 0;
};

inline ScanData& Scratch() {
  thread_local ScanData data;
  return data;
}

inline void SortCrossings(std::uint32_t* crossings, std::size_t count);

struct ScanPoint {
  long long x, y;
};

class ScanBuilder {
 public:
  ScanBuilder(ScanData& data, long long xMax, long long lastRow) : d_(data), xMax_(xMax), lastRow_(lastRow) {}

  void AddLine(const ScanPoint* p, std::size_t n) {
    int dir = 0;
    for (std::size_t k = n - 1; k >= 1; --k) {
      if (p[k].y != p[0].y) {
        dir = p[0].y > p[k].y ? 1 : -1;
        break;
      }
    }
    for (std::size_t k = 0; k < n; ++k) {
      const ScanPoint& a = p[k];
      const ScanPoint& b = p[k + 1 < n ? k + 1 : 0];
      if (a.y == b.y) continue;
      const int g = Step(a, b);
      if (g != dir) Record(a.x, a.y, -g);
      dir = g;
    }
  }

 private:
  ScanData& d_;
  long long xMax_, lastRow_;

  void Record(long long x, long long y, int direction) {
    if (y < 0 || y > lastRow_) return;
    x = std::clamp(x, 0LL, xMax_);
    d_.rows[static_cast<std::size_t>(y - d_.smallest)].push_back(static_cast<std::uint32_t>(x) |
                                                                 (direction < 0 ? kUpward : 0u));
  }

  // Records one crossing on every row from a's row up to, not including, b's
  // row; returns +1 for a downward edge, -1 for an upward one.
  int Step(const ScanPoint& a, const ScanPoint& b) {
    const long long dy = std::llabs(b.y - a.y);
    const int sy = b.y > a.y ? 1 : -1;
    const long long dx = std::llabs(b.x - a.x);
    const long long sx = b.x > a.x ? 1 : -1;
    long long e = (dx % dy) / 2;
    long long x = a.x, y = a.y;
    for (long long i = 0; i < dy; ++i) {
      // Rows past the bitmap in the direction of travel record nothing more.
      if ((sy > 0 && y > lastRow_) || (sy < 0 && y < 0)) break;
      Record(x, y, sy);
      y += sy;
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
    return sy;
  }
};

// Builds the sorted scan rows; false when nothing is to be drawn.
inline bool BuildScanRows(const TArrayOfArrayOfFixedPoint& lines, int width, int height, bool aa, int shift,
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
  if (d.rows.size() < static_cast<std::size_t>(d.count)) d.rows.resize(static_cast<std::size_t>(d.count));
  for (int i = 0; i < d.count; ++i) d.rows[static_cast<std::size_t>(i)].clear();

  const long long xMax = aa ? (static_cast<long long>(width) << shift) - 1 : static_cast<long long>(width) * 256 - 1;
  const long long lastRow = aa ? (static_cast<long long>(height) << shift) - 1 : height - 1;
  ScanBuilder builder(d, xMax, lastRow);
  for (const auto& [first, last] : ranges) builder.AddLine(points.data() + first, last - first);
  for (int i = 0; i < d.count; ++i) {
    auto& row = d.rows[static_cast<std::size_t>(i)];
    SortCrossings(row.data(), row.size());
  }
  return true;
}

inline std::uint32_t XOf(std::uint32_t c) { return c & kXMask; }

// Hoare partition around the middle element, recursing on the left part and
// looping on the right one.
inline void QuickSort(std::uint32_t* a, long long l, long long r) {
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

// round(v / 256) with halves up, for the aliased fill's 1/256 pixel units.
inline long long Round256(long long v) { return (v >> 8) + ((v & 255) >= 128 ? 1 : 0); }



inline void SortCrossings(std::uint32_t* crossings, std::size_t count) {
  if (count & 1) throw EAssertionFailed("sdGR32_Polygons");
  if (count == 2) {
    if (XOf(crossings[0]) > XOf(crossings[1])) std::swap(crossings[0], crossings[1]);
  } else if (count > 2) {
    QuickSort(crossings, 0, static_cast<long long>(count) - 1);
  }
}


inline void FillAliased(const TArrayOfArrayOfFixedPoint& lines_, std::uint8_t FillRule, TBitmap32& bitmap, TColor32 colour) {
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
    const auto& row = d.rows[static_cast<std::size_t>(i)];
    const int y = d.smallest + i;
    if (row.empty() || y >= bitmap.Height()) continue;
    if (FillRule == frEvenOdd) {
      long long prevRight = LLONG_MIN;
      for (std::size_t k = 0; k + 1 < row.size(); k += 2) {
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
      for (std::size_t k = 1; k < row.size(); ++k) {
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

inline void FillAntialiased(const TArrayOfArrayOfFixedPoint& lines_, std::uint8_t FillRule, std::uint8_t AAMode, TBitmap32& bitmap, TColor32 colour) {
  const AAParams& aa = ParamsOf(AAMode);
  const int S = aa.S, shift = aa.shift;
  ScanData& d = Scratch();
  if (!BuildScanRows(lines_, bitmap.Width(), bitmap.Height(), true, shift, d)) return;
  const std::uint32_t master = AlphaComponent(colour);
  const TColor32 rgb = colour & 0x00FFFFFFu;
  const int yFrom = d.smallest >> shift, yTo = (d.smallest + d.count + S - 1) >> shift;
  const auto add = [&](long long a, int sign, long long first) {
    const auto frac = static_cast<std::int32_t>(a & (S - 1));
    const auto cell = static_cast<std::size_t>((a >> shift) - first);
    d.cells[cell] += sign * ((S - 1) - frac);
    d.cells[cell + 1] += sign * frac;
  };
  for (int Y = yFrom; Y < yTo; ++Y) {
    const int r0 = std::max((Y << shift) - d.smallest, 0);
    const int r1 = std::min((Y << shift) - d.smallest + S - 1, d.count - 1);
    long long left = LLONG_MAX, right = LLONG_MIN;
    for (int r = r0; r <= r1; ++r) {
      const auto& row = d.rows[static_cast<std::size_t>(r)];
      if (row.size() < 2) continue;
      left = std::min<long long>(left, XOf(row.front()));
      right = std::max<long long>(right, static_cast<long long>(XOf(row.back())) + S - 1);
    }
    if (right < left) continue;
    const long long first = left >> shift;
    const long long count = (right >> shift) - first + 2;
    if (d.cells.size() < static_cast<std::size_t>(count)) d.cells.resize(static_cast<std::size_t>(count) + 64);
    std::fill(d.cells.begin(), d.cells.begin() + count, 0);
    for (int r = r0; r <= r1; ++r) {
      const auto& row = d.rows[static_cast<std::size_t>(r)];
      if (row.size() < 2) continue;
      if (FillRule == frEvenOdd) {
        for (std::size_t k = 0; k + 1 < row.size(); k += 2) {
          add(XOf(row[k]), 1, first);
          add(XOf(row[k + 1]), -1, first);
        }
      } else {
        int w = 0;
        for (const std::uint32_t c : row) {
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
    if (d.span.size() < n) d.span.resize(n + 64);
    const std::int32_t* cell = d.cells.data() + (xFrom - first);
    TColor32* dst = bitmap.ScanLine(Y) + xFrom;
    // Coverage changes only where a cell is not zero: between such cells a
    // run keeps one alpha. With an opaque colour a fully covered run is the
    // colour itself and an uncovered one leaves the pixels, as the merge
    // would; only the partly covered pixels are merged.
    std::size_t pending = 0, pendingFrom = 0;  // partly covered pixels collected in d.span
    const auto flush = [&] {
      if (pending) MergeLine(d.span.data(), dst + pendingFrom, pending, master);
      pending = 0;
    };
    for (std::size_t i = 0; i < n;) {
      sum += cell[i];
      const auto alpha = static_cast<std::uint32_t>((static_cast<std::int64_t>(sum) * aa.M) >> 8) & 255u;
      std::size_t j = i + 1;
      for (; j + 8 <= n; j += 8) {  // eight cells a step through the long empty runs
        std::int32_t any = 0;
        for (int k = 0; k < 8; ++k) any |= cell[j + static_cast<std::size_t>(k)];
        if (any) break;
      }
      while (j < n && cell[j] == 0) ++j;
      const TColor32 px = rgb | (alpha << 24);
      if (master == 255 && (alpha == 0 || alpha == 255)) {
        flush();
        if (alpha == 255) std::fill(dst + i, dst + j, px);
      } else {
        if (!pending) pendingFrom = i;
        std::fill(d.span.data() + pending, d.span.data() + pending + (j - i), px);
        pending += j - i;
      }
      i = j;
    }
    flush();
  }
}


// Fills p the way TPolygon32::DrawFill did.
inline void DrawFill(const TPolygon32& p, TBitmap32& bitmap, TColor32 colour) {
  if (p.Antialiased)
    FillAntialiased(p.Lines(), p.FillRule, p.AAMode, bitmap, colour);
  else
    FillAliased(p.Lines(), p.FillRule, bitmap, colour);
}

// The lines TPolygon32::Expand built with 64-bit integer divisions, from p's
// lines and normals (BuildNormals first).
inline TArrayOfArrayOfFixedPoint Expand(const TPolygon32& p, TFixed delta, float edgeSharpness) {
  const float sharpness = std::clamp(edgeSharpness, 0.0f, 0.99f);
  const auto limit = static_cast<long long>(RoundHalfEven((1.0 - static_cast<double>(sharpness)) * delta));
  TArrayOfArrayOfFixedPoint result(1);
  if (delta == 0) return p.Lines();
  auto scaled = [delta](const TFixedPoint& n) {
    return TFixedPoint{FixedMulDiv(n.X, delta, 65536), FixedMulDiv(n.Y, delta, 65536)};
  };
  TArrayOfFixedPoint* out = nullptr;
  auto add = [&](const TFixedPoint& q, const TFixedPoint& v) {
    out->push_back({static_cast<TFixed>(static_cast<long long>(q.X) + v.X),
                    static_cast<TFixed>(static_cast<long long>(q.Y) + v.Y)});
  };
  for (std::size_t l = 0; l < p.Lines().size(); ++l) {
    const auto& line = p.Lines()[l];
    const auto& normals = p.Normals()[l];
    const std::size_t n = line.size();
    if (n <= 1) continue;
    out = &result.emplace_back();
    for (std::size_t i = 0; i < n; ++i) {
      const TFixedPoint nv = scaled(normals[i]);
      if (!p.Closed && i == 0) {
        add(line[i], nv);
        continue;
      }
      const TFixedPoint m = scaled(normals[i == 0 ? n - 1 : i - 1]);
      if (!p.Closed && i == n - 1) {
        add(line[i], m);
        continue;
      }
      const TFixedPoint s{m.X + nv.X, m.Y + nv.Y};
      const long long len = FixedMulDiv(m.X, s.X, delta) + static_cast<long long>(FixedMulDiv(m.Y, s.Y, delta));
      if (len > limit && len != 0) {
        add(line[i], {static_cast<TFixed>(static_cast<long long>(s.X) * delta / len),
                      static_cast<TFixed>(static_cast<long long>(s.Y) * delta / len)});
      } else {
        add(line[i], m);
        add(line[i], nv);
      }
    }
  }
  return result;
}

// The normals BuildNormals computed point by point.
inline TArrayOfArrayOfFixedPoint Normals(const TArrayOfArrayOfFixedPoint& lines, bool closed) {
  TArrayOfArrayOfFixedPoint result(lines.size());
  for (std::size_t l = 0; l < lines.size(); ++l) {
    const auto& line = lines[l];
    auto& normals = result[l];
    if (line.empty()) continue;
    if (line.size() == 1) {
      normals.push_back({0, 0});
      continue;
    }
    normals.resize(line.size());
    double dx = 0, dy = 0;
    for (std::size_t k = 0; k < line.size(); ++k) {
      if (k + 1 < line.size() || closed) {
        const TFixedPoint& next = line[k + 1 < line.size() ? k + 1 : 0];
        dx = (static_cast<double>(next.X) - line[k].X) / 65536.0;
        dy = (static_cast<double>(next.Y) - line[k].Y) / 65536.0;
      }
      double nx = dx, ny = dy;
      if (nx != 0 || ny != 0) {
        const double f = 1.0 / std::sqrt(nx * nx + ny * ny);
        nx *= f;
        ny *= f;
      }
      normals[k] = {Fixed(ny), Fixed(-nx)};
    }
  }
  return result;
}

}  // namespace reference


