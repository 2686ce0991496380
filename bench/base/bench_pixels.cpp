// Pixel kernels: MergeLine against QPainter::drawImage with opacity and
// against memcpy (the physical limit); BoxDownsample against QImage::scaled.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <cstring>
#include <random>

#include "dtp/base/dtpBitmapUtils.h"
#include "dtp/platform/dtpQtBridge.h"
#include "qt_peer.h"

namespace {

// Each pixel takes 32 random bits, alpha included, so all degrees of transparency occur. Equal
// seeds give equal bitmaps, which lets the sides start from the same data.
TBitmap32 Noise(int w, int h, std::uint32_t seed) {
  TBitmap32 b(w, h);
  std::mt19937 rng(seed);
  for (std::size_t i = 0; i < b.PixelCount(); ++i) b.Bits()[i] = rng();
  return b;
}

void MergeOurs(benchmark::State& state) {
  const TBitmap32 src = Noise(2000, 2000, 1);
  TBitmap32 dst = Noise(2000, 2000, 2);
  for (auto _ : state) {
    // dst is not refilled between passes, so each one merges onto the result of the last. The
    // weight 128 stands against the opacity of 0.5 in MergeQt.
    MergeLine(src.Bits(), dst.Bits(), src.PixelCount(), 128);
    benchmark::DoNotOptimize(dst.Bits());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2000 * 2000 * 4);
}
BENCHMARK(MergeOurs)->Name("merge_2000x2000@ours")->Unit(benchmark::kMillisecond);

void MergeQt(benchmark::State& state) {
  TBitmap32 s = Noise(2000, 2000, 1), d = Noise(2000, 2000, 2);
  // Qt at its best: premultiplied source and destination.
  const QImage src = ConstImageView(s).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // Both conversions happen before the loop, so their cost stays out of the timing.
  QImage dst = ConstImageView(d).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) RunAsQtPaints([&] {
    QPainter p(&dst);
    p.setOpacity(0.5);
    p.drawImage(0, 0, src);
    p.end();
    benchmark::DoNotOptimize(dst.constBits());
  });
}
BENCHMARK(MergeQt)->Name("merge_2000x2000@qpainter")->Unit(benchmark::kMillisecond);

void MergeMemcpy(benchmark::State& state) {
  const TBitmap32 src = Noise(2000, 2000, 1);
  TBitmap32 dst = Noise(2000, 2000, 2);
  for (auto _ : state) {
    // The byte count is four per pixel, 16,000,000 for this bitmap.
    std::memcpy(dst.Bits(), src.Bits(), src.PixelCount() * 4);
    benchmark::DoNotOptimize(dst.Bits());
  }
}
BENCHMARK(MergeMemcpy)->Name("merge_2000x2000@memcpy")->Unit(benchmark::kMillisecond);

void BoxOurs(benchmark::State& state) {
  const TBitmap32 src = Noise(4000, 3000, 3);
  TBitmap32 dst(1000, 750);
  for (auto _ : state) {
    // 4000 / 1000 and 3000 / 750 are both 4, so each target pixel covers a block of 4 x 4 source
    // pixels.
    BoxDownsample(dst, dst.BoundsRect(), src, src.BoundsRect());
    benchmark::DoNotOptimize(dst.Bits());
  }
}
BENCHMARK(BoxOurs)->Name("box_downsample_4000x3000@ours")->Unit(benchmark::kMillisecond);

void BoxQt(benchmark::State& state) {
  TBitmap32 s = Noise(4000, 3000, 3);
  // The copy gives the image pixels of its own, not a view of s.
  const QImage src = ConstImageView(s).copy();
  for (auto _ : state) RunAsQtPaints([&] {
    // scaled returns a new image, so allocating it is timed here, while BoxOurs reuses one target.
    QImage dst = src.scaled(1000, 750, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    benchmark::DoNotOptimize(dst.constBits());
  });
}
BENCHMARK(BoxQt)->Name("box_downsample_4000x3000@qimage")->Unit(benchmark::kMillisecond);

}  // namespace
