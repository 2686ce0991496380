// Stretching one bitmap into another with the four resampling filters.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "dtp/base/TBitmap32.h"

namespace {

// Weights are fractions of 16384. A channel of 255 under full weight sums to 255 * 16384 =
// 4177920, far inside an int.
constexpr int kWeightBits = 14;
constexpr int kWeightOne = 1 << kWeightBits;

// weights[k] belongs to source pixel first + k. first already includes sLo, so it is a bitmap
// coordinate, and the vertical pass has to subtract its row origin again.
struct Contribution {
  int first = 0;               // first source index
  std::vector<int> weights;    // sum to kWeightOne
};

// x is the distance from the centre in units of the unstretched kernel. The values are not
// normalised; BuildContributions divides by their sum. sfNearest has no case because
// StretchTransfer handles it before any kernel is used.
double Kernel(TStretchFilter filter, double x) {
  x = std::fabs(x);
  switch (filter) {
    case sfDraft:  // a box when shrinking
      return x <= 0.5 ? 1.0 : 0.0;
    case sfCosine:
      return x < 1.0 ? (std::cos(std::numbers::pi * x) + 1.0) * 0.5 : 0.0;
    default:  // linear
      return x < 1.0 ? 1.0 - x : 0.0;
  }
}

// Must reach as far as Kernel is non-zero, because BuildContributions evaluates taps only out to
// this distance times the stretch.
double KernelWidth(TStretchFilter filter) { return filter == sfDraft ? 0.5 : 1.0; }

// Weights of every destination pixel in [dFrom, dTo) of a destination span
// of dLen pixels covering source span [sLo, sLo + sLen).
std::vector<Contribution> BuildContributions(int dLen, int dFrom, int dTo, int sLo, int sLen,
                                             TStretchFilter filter) {
  std::vector<Contribution> out(static_cast<std::size_t>(std::max(0, dTo - dFrom)));
  const double scale = static_cast<double>(sLen) / dLen;
  // Shrinking widens the kernel so every source pixel counts; enlarging with
  // the draft filter interpolates linearly.
  const TStretchFilter f = (filter == sfDraft && scale < 1.0) ? sfLinear : filter;
  const double stretch = std::max(1.0, scale);
  const double radius = KernelWidth(f) * stretch;
  for (int i = dFrom; i < dTo; ++i) {
    Contribution& c = out[static_cast<std::size_t>(i - dFrom)];
    // The halves align pixel centres. Halving 4 pixels to 2 with the linear filter puts pixel 0 at
    // 0.5, where taps -1 to 2 weigh 0.25, 0.75, 0.75, 0.25. Folding tap -1 onto pixel 0 gives 1,
    // 0.75, 0.25, stored as 8192, 6144, 2048.
    const double centre = (i + 0.5) * scale - 0.5;  // in source pixels from sLo
    int lo = static_cast<int>(std::floor(centre - radius));
    int hi = static_cast<int>(std::ceil(centre + radius));
    std::vector<double> w;
    double sum = 0;
    for (int j = lo; j <= hi; ++j) {
      const double v = Kernel(f, (j - centre) / stretch);
      w.push_back(v);
      sum += v;
    }
    if (sum <= 0) {  // a box narrower than the pixel spacing: take the nearest
      lo = hi = static_cast<int>(std::floor(centre + 0.5));
      w.assign(1, 1.0);
      sum = 1;
    }
    // Fold taps beyond the edges onto the edge pixels.
    std::vector<double> folded(static_cast<std::size_t>(sLen), 0.0);
    int minJ = sLen, maxJ = -1;
    for (int j = lo; j <= hi; ++j) {
      const double v = w[static_cast<std::size_t>(j - lo)];
      // Zero taps must not widen minJ to maxJ: that range sets how many weights are stored and
      // which rows the horizontal pass prepares.
      if (v == 0) continue;
      const int jj = std::clamp(j, 0, sLen - 1);
      folded[static_cast<std::size_t>(jj)] += v;
      minJ = std::min(minJ, jj);
      maxJ = std::max(maxJ, jj);
    }
    c.first = sLo + minJ;
    int total = 0, biggest = 0;
    for (int j = minJ; j <= maxJ; ++j) {
      const int iw = static_cast<int>(std::lround(folded[static_cast<std::size_t>(j)] / sum * kWeightOne));
      c.weights.push_back(iw);
      total += iw;
      if (iw > c.weights[static_cast<std::size_t>(biggest)]) biggest = static_cast<int>(c.weights.size()) - 1;
    }
    // The rounding remainder goes to the largest weight, where it shows least, so that an evenly
    // coloured area keeps its value. Shrinking 3 to 1 with the draft filter gives 5461 three
    // times, 16383 in all; the first becomes 5462.
    c.weights[static_cast<std::size_t>(biggest)] += kWeightOne - total;
  }
  return out;
}

inline TColor32 WeighPixels(const TColor32* p, std::ptrdiff_t stride, const std::vector<int>& weights) {
  int b = 0, g = 0, r = 0, a = 0;
  for (int w : weights) {
    const TColor32 c = *p;
    b += static_cast<int>(c & 0xFF) * w;
    g += static_cast<int>((c >> 8) & 0xFF) * w;
    r += static_cast<int>((c >> 16) & 0xFF) * w;
    a += static_cast<int>(c >> 24) * w;
    p += stride;
  }
  // Adding half a unit rounds to nearest. The clamp keeps a channel within its 8 bits, so it
  // cannot spill into its neighbour when they are packed.
  auto ch = [](int v) { return static_cast<TColor32>(std::clamp((v + kWeightOne / 2) >> kWeightBits, 0, 255)); };
  return ch(b) | (ch(g) << 8) | (ch(r) << 16) | (ch(a) << 24);
}

}  // namespace

void StretchTransfer(TBitmap32& dst, const TRect& dstRect, const TRect& dstClip, const TBitmap32& src,
                     const TRect& srcRect, TStretchFilter filter, TDrawMode mode, std::uint32_t master,
                     const TPixelCombineEvent& combine) {
  if (dstRect.IsEmpty() || srcRect.IsEmpty()) return;
  // Only the part of the source rect inside the bitmap can be read.
  TRect s;
  if (!IntersectRect(s, srcRect, src.BoundsRect())) return;
  if (dstRect.Width() == s.Width() && dstRect.Height() == s.Height()) {
    BlockTransfer(dst, dstRect.Left, dstRect.Top, dstClip, src, s, mode, master, combine);
    return;
  }
  TRect clip, target;
  // Only target is computed, but the sampling positions below still count from dstRect, so a
  // clipped draw yields the same pixels as that part of a full one.
  if (!IntersectRect(clip, dstClip, dst.BoundsRect()) || !IntersectRect(target, dstRect, clip)) return;
  const int dw = dstRect.Width(), dh = dstRect.Height();
  std::vector<TColor32> row(static_cast<std::size_t>(target.Width()));

  if (filter == sfNearest) {
    std::vector<int> xs(static_cast<std::size_t>(target.Width()));
    for (int x = target.Left; x < target.Right; ++x) {
      // Samples at the destination pixel's centre in whole numbers: 5 pixels onto 2 give 1 * 5 / 4
      // = 1 and 3 * 5 / 4 = 3. The product can exceed 32 bits, hence long long.
      const long long sx = (2LL * (x - dstRect.Left) + 1) * s.Width() / (2LL * dw);
      xs[static_cast<std::size_t>(x - target.Left)] = s.Left + static_cast<int>(std::min<long long>(sx, s.Width() - 1));
    }
    for (int y = target.Top; y < target.Bottom; ++y) {
      const long long syl = (2LL * (y - dstRect.Top) + 1) * s.Height() / (2LL * dh);
      const TColor32* line = src.ScanLine(s.Top + static_cast<int>(std::min<long long>(syl, s.Height() - 1)));
      for (std::size_t i = 0; i < row.size(); ++i) row[i] = line[xs[i]];
      CombinePixels(row.data(), dst.PixelPtr(target.Left, y), target.Width(), mode, master, combine);
    }
    return;
  }

  const auto cx = BuildContributions(dw, target.Left - dstRect.Left, target.Right - dstRect.Left, s.Left, s.Width(), filter);
  const auto cy = BuildContributions(dh, target.Top - dstRect.Top, target.Bottom - dstRect.Top, s.Top, s.Height(), filter);
  // Horizontal pass over the source rows the vertical pass needs.
  const int rowLo = cy.front().first - s.Top;
  // Centres grow with the destination row, so the first entry holds the lowest source row and the
  // last entry the highest.
  const int rowHi = cy.back().first + static_cast<int>(cy.back().weights.size()) - s.Top;
  const int tw = target.Width();
  std::vector<TColor32> tmp(static_cast<std::size_t>(rowHi - rowLo) * static_cast<std::size_t>(tw));
  for (int r = rowLo; r < rowHi; ++r) {
    const TColor32* line = src.ScanLine(s.Top + r);
    TColor32* out = tmp.data() + static_cast<std::size_t>(r - rowLo) * static_cast<std::size_t>(tw);
    for (int x = 0; x < tw; ++x) out[x] = WeighPixels(line + cx[static_cast<std::size_t>(x)].first, 1, cx[static_cast<std::size_t>(x)].weights);
  }
  for (int y = target.Top; y < target.Bottom; ++y) {
    const Contribution& c = cy[static_cast<std::size_t>(y - target.Top)];
    // tmp begins at source row rowLo of s, so both offsets come off the absolute c.first. The
    // stride tw then steps down one column of tmp.
    const TColor32* col = tmp.data() + static_cast<std::size_t>(c.first - s.Top - rowLo) * static_cast<std::size_t>(tw);
    for (int x = 0; x < tw; ++x) row[static_cast<std::size_t>(x)] = WeighPixels(col + x, tw, c.weights);
    CombinePixels(row.data(), dst.PixelPtr(target.Left, y), tw, mode, master, combine);
  }
}
