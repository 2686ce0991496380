// Page painting: 500 unturned and 500 turned translucent rectangle shapes
// (filled, without outline) painted at screen resolution (warm and cold
// caches) against QPainter drawing the same rectangles; and banded printing
// of the page at 600 dpi with its peak memory.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <cstdio>
#include <random>
#include <string>

#include "dtp/document/dtpPage.h"
#include "dtp/shapes/dtpPolygonShape.h"
#include "alloc_meter.h"
#include "qt_peer.h"

namespace {

// Position and size are in document units and the angle is in degrees. The shape's overall alpha
// is kept apart from the colour, whose own alpha is always FF here.
struct RectSpec {
  float x, y, w, h, angle;
  TColor32 colour;
  int alpha;
};

// The fixed seed gives both sides the same 1000 rectangles on each call.
std::vector<RectSpec> Scene() {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> X(0, 40), Y(0, 150), S(2, 12), A(1, 359);
  std::vector<RectSpec> v;
  for (int i = 0; i < 1000; ++i) {
    const bool turned = i >= 500;
    const TColor32 c = 0xFF000000u | (rng() & 0xFFFFFF);
    // Values in braces are evaluated from left to right, so the random sequence is well defined.
    // The first 500 have angle 0 and alpha 255; the rest are turned by 1 to 359 degrees and have
    // alpha 160.
    v.push_back({X(rng), Y(rng), S(rng), S(rng), turned ? A(rng) : 0.0f, c, turned ? 160 : 255});
  }
  return v;
}

class BenchDocument : public TdtpDocumentLink {};

// The page is given the document's address. Callers declare the document before the page, so it is
// destroyed after it.
void Build(TdtpPage& page, BenchDocument& doc) {
  page.SetDocument(&doc);
  for (const RectSpec& r : Scene()) {
    auto s = std::make_unique<TdtpRectangleShape>();
    s->SetBounds(r.x, r.y, r.w, r.h);
    s->SetFillColor(WinColor(r.colour));
    s->SetUseOutline(false);
    if (r.angle != 0) s->SetDocAngle(r.angle);
    if (r.alpha != 255) s->SetMasterAlpha(r.alpha);
    page.AddShape(std::move(s));
  }
}

// The page's size times the dots per unit, rounded to whole pixels with halves going to the even
// number.
TBitmap32 ScreenBuffer(const TdtpPage& page, float dpm) {
  return TBitmap32(RoundHalfEven(static_cast<double>(page.DocWidth() * dpm)),
                   RoundHalfEven(static_cast<double>(page.DocHeight() * dpm)));
}

void PaintOurs(benchmark::State& state, bool warm) {
  BenchDocument doc;
  TdtpPage page;
  Build(page, doc);
  TBitmap32 screen = ScreenBuffer(page, doc.ScreenDpm());
  page.Paint({&screen, screen.BoundsRect()});  // warms the caches
  for (auto _ : state) {
    // For the cold case the caches are dropped before each pass. This happens inside the timed
    // loop, so the cost of freeing them counts too.
    if (!warm) page.FreeCaches();
    page.Paint({&screen, screen.BoundsRect()});
    benchmark::DoNotOptimize(screen.Bits());
  }
}

void PaintQt(benchmark::State& state) {
  const float dpm = kDpm300;
  const auto scene = Scene();
  // There is no page on this side, so its size of 46 x 160 is written out. The comparison is like
  // for like only while size and resolution match those PaintOurs gets from its page and document.
  QImage image(RoundHalfEven(46.0 * static_cast<double>(dpm)), RoundHalfEven(160.0 * static_cast<double>(dpm)),
               QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) RunAsQtPaints([&] {
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.scale(static_cast<double>(dpm), static_cast<double>(dpm));
    for (const RectSpec& r : scene) {
      p.save();
      // Moving before turning makes the rectangle turn about its own top left corner. In the other
      // order its position would swing around the page's origin.
      p.translate(static_cast<double>(r.x), static_cast<double>(r.y));
      p.rotate(-static_cast<double>(r.angle));  // counter-clockwise on screen
      p.setOpacity(r.alpha / 255.0);
      p.fillRect(QRectF(0, 0, static_cast<double>(r.w), static_cast<double>(r.h)), QColor::fromRgba(r.colour));
      p.restore();
    }
    p.end();
    benchmark::DoNotOptimize(image.constBits());
  });
}

void PrintOurs(benchmark::State& state) {
  BenchDocument doc;
  TdtpPage page;
  Build(page, doc);
  // The page's 46 x 160 mm at 600 dpi: 46 * 600 / 25.4 = 1086.6 and 160 * 600 / 25.4 = 3779.5,
  // rounded to 1087 x 3780. The image exists before Reset, so it is not part of the extra memory.
  QImage device(1087, 3780, QImage::Format_RGB32);
  device.fill(Qt::white);
  double peakMb = 0;
  for (auto _ : state) {
    // Caches go before Reset. If they were freed after it, they would count in the base and hide
    // that much of the peak.
    page.FreeCaches();
    allocmeter::Reset();
    {
      // The inner block ends the painter before the peak is read, so whatever finishing it takes
      // is included.
      QPainter p(&device);
      page.PrintTo(p, {0, 0, 1087, 3780}, false, false, 0, kDpm600);
    }
    // Keeps the highest peak of all passes, in units of 1024 * 1024 bytes.
    peakMb = std::max(peakMb, static_cast<double>(allocmeter::PeakExtra()) / (1024.0 * 1024.0));
  }
  state.counters["peak_extra_MB"] = peakMb;
}

void PrintQt(benchmark::State& state) {
  const auto scene = Scene();
  // The whole page is painted into one full-size image here, not in bands, and no memory is
  // reported.
  QImage image(1087, 3780, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) RunAsQtPaints([&] {
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.scale(static_cast<double>(kDpm600), static_cast<double>(kDpm600));
    for (const RectSpec& r : scene) {
      p.save();
      p.translate(static_cast<double>(r.x), static_cast<double>(r.y));
      p.rotate(-static_cast<double>(r.angle));
      p.setOpacity(r.alpha / 255.0);
      p.fillRect(QRectF(0, 0, static_cast<double>(r.w), static_cast<double>(r.h)), QColor::fromRgba(r.colour));
      p.restore();
    }
    p.end();
    benchmark::DoNotOptimize(image.constBits());
  });
}

BENCHMARK_CAPTURE(PaintOurs, warm, true)->Name("page_paint_warm@ours")->Unit(benchmark::kMillisecond);
BENCHMARK(PaintQt)->Name("page_paint_warm@qpainter")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PaintOurs, cold, false)->Name("page_paint_cold@ours")->Unit(benchmark::kMillisecond);
// PaintQt makes no distinction between warm and cold. It is registered under both names so that
// each of our results has a partner with the same prefix.
BENCHMARK(PaintQt)->Name("page_paint_cold@qpainter")->Unit(benchmark::kMillisecond);
BENCHMARK(PrintOurs)->Name("page_print_600dpi@ours")->Unit(benchmark::kMillisecond);
BENCHMARK(PrintQt)->Name("page_print_600dpi@qpainter")->Unit(benchmark::kMillisecond);

}  // namespace
