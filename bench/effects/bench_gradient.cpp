// A gradient effect over a 2000 x 2000 opaque silhouette, linear (left to
// right) and from the centre, against cairo filling the same area with a
// linear and a radial gradient of the same two colours.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstring>

#include "dtp/effects/dtpGradientEffect.h"

namespace {

constexpr int kSize = 2000;

void Ours(benchmark::State& state, int direction) {
  const TBitmap32 silhouette(kSize, kSize, 0xFFFFFFFFu);
  TBitmap32 w = silhouette;
  TdtpGradientEffect g;
  g.SetColor1(0xFF2040C0u);
  g.SetColor2(0xFFF0E020u);
  g.SetReplace(0);
  g.SetDirection(direction);
  for (auto _ : state) {
    state.PauseTiming();
    // Apply changes the bitmap in place, so the plain silhouette is put back before each pass,
    // with the timer stopped.
    std::memcpy(w.Bits(), silhouette.Bits(), w.PixelCount() * 4);
    state.ResumeTiming();
    g.Apply(w);
    benchmark::DoNotOptimize(w.Bits());
  }
}

void Cairo(benchmark::State& state, bool radial) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
  cairo_t* cr = cairo_create(surface);
  // The radial gradient runs from radius 0 at the centre to 1000 at the middle of each edge. The
  // corners lie about 1414 away, where cairo's default for gradients continues the last colour.
  cairo_pattern_t* p = radial ? cairo_pattern_create_radial(kSize / 2.0, kSize / 2.0, 0, kSize / 2.0, kSize / 2.0, kSize / 2.0)
                              : cairo_pattern_create_linear(0, 0, kSize, 0);
  // The stops repeat the bytes of Color1 and Color2 in Ours, scaled to 0..1. They are opaque, so
  // each fill fully covers the last and no clearing is needed.
  cairo_pattern_add_color_stop_rgb(p, 0, 0x20 / 255.0, 0x40 / 255.0, 0xC0 / 255.0);
  cairo_pattern_add_color_stop_rgb(p, 1, 0xF0 / 255.0, 0xE0 / 255.0, 0x20 / 255.0);
  for (auto _ : state) {
    cairo_set_source(cr, p);
    // The fill consumes the path, so the rectangle is added again in each pass.
    cairo_rectangle(cr, 0, 0, kSize, kSize);
    cairo_fill(cr);
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  cairo_pattern_destroy(p);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

}  // namespace

BENCHMARK_CAPTURE(Ours, linear, 0)->Name("gradient_linear_2000x2000@ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Cairo, linear, false)->Name("gradient_linear_2000x2000@cairo")->Unit(benchmark::kMillisecond);
// Direction 8 is the gradient from the centre and 0 the one from left to right.
BENCHMARK_CAPTURE(Ours, centre, 8)->Name("gradient_radial_2000x2000@ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Cairo, radial, true)->Name("gradient_radial_2000x2000@cairo")->Unit(benchmark::kMillisecond);
