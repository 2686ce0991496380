// The shadow of a 48 x 162 mm shape with a 3 mm blur at 600 dpi (the whole
// effect: levels, shift, four box passes per axis, colour and merge), against
// libvips blurring the same alpha plane, ready as one byte per pixel, with a
// Gaussian of the same spread (sigma of four boxes of the same window), at
// its best: its approximate precision (its own sum of boxes, several times
// faster here than its integer kernel), its own threads, no operation cache.
// And against memcpy of the bitmap.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <cmath>
#include <cstring>

#include "dtp/document/dtpDocument.h"
#include "dtp/effects/dtpEffectShape.h"
#include "dtp/effects/dtpShadowEffect.h"

namespace {

constexpr float kBlur = 3;

struct TShadowSetup {
  TdtpDocument Doc;
  TdtpEffectShape* Shape = nullptr;
  TdtpShadowEffect* Shadow = nullptr;
  TBitmap32 Silhouette;  // the shape's rendering with the shadow's margins
  TShadowSetup() {
    Doc.SetRenderDpm(kDpm600);
    auto s = std::make_unique<TdtpEffectShape>();
    Shape = s.get();
    Shape->SetBounds(0, 0, 48, 162);
    Doc.AddShape(std::move(s));
    auto e = std::make_unique<TdtpShadowEffect>();
    Shadow = e.get();
    Shadow->SetBlur(kBlur);
    Shape->AddEffect(std::move(e));
    const float* c = Shape->EffectiveCurbs();
    const double s600 = static_cast<double>(kDpm600);
    const int w = static_cast<int>(std::lround((48 + static_cast<double>(c[0] + c[2])) * s600));
    const int h = static_cast<int>(std::lround((162 + static_cast<double>(c[1] + c[3])) * s600));
    Silhouette.SetSize(w, h, 0);
    // An opaque insert-sized shape inside the margins.
    Silhouette.FillRect(static_cast<int>(static_cast<double>(c[0]) * s600), static_cast<int>(static_cast<double>(c[1]) * s600),
                        static_cast<int>((static_cast<double>(c[0]) + 48) * s600),
                        static_cast<int>((static_cast<double>(c[1]) + 162) * s600), 0xFF3060C0u);
  }
};

TShadowSetup& Setup() {
  static TShadowSetup setup;
  return setup;
}

void Ours(benchmark::State& state) {
  TShadowSetup& s = Setup();
  TBitmap32 w = s.Silhouette;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(w.Bits(), s.Silhouette.Bits(), w.PixelCount() * 4);
    state.ResumeTiming();
    s.Shadow->Apply(w);
    benchmark::DoNotOptimize(w.Bits());
  }
  state.counters["pixels"] = static_cast<double>(w.PixelCount());
}

void Vips(benchmark::State& state) {
  static const bool started = [] {
    if (VIPS_INIT("bench")) return false;
    vips_cache_set_max(0);
    return true;
  }();
  if (!started) {
    state.SkipWithError("vips did not start");
    return;
  }
  TShadowSetup& s = Setup();
  const int w = s.Silhouette.Width(), h = s.Silhouette.Height();
  std::vector<unsigned char> alpha(s.Silhouette.PixelCount()), out(alpha.size());
  for (std::size_t i = 0; i < alpha.size(); ++i) alpha[i] = static_cast<unsigned char>(s.Silhouette.Bits()[i] >> 24);
  const int window = static_cast<int>(std::nearbyint(static_cast<double>(kBlur * kDpm600)));
  const double sigma = std::sqrt((window * window - 1) / 3.0);  // four boxes of that window
  for (auto _ : state) {
    VipsImage* in = vips_image_new_from_memory(alpha.data(), alpha.size(), w, h, 1, VIPS_FORMAT_UCHAR);
    VipsImage* blurred = nullptr;
    if (vips_gaussblur(in, &blurred, sigma, "precision", VIPS_PRECISION_APPROXIMATE, nullptr)) {
      state.SkipWithError(vips_error_buffer());
      g_object_unref(in);
      return;
    }
    std::size_t size = 0;
    void* bytes = vips_image_write_to_memory(blurred, &size);
    benchmark::DoNotOptimize(bytes);
    g_free(bytes);
    g_object_unref(blurred);
    g_object_unref(in);
  }
  state.counters["threads"] = vips_concurrency_get();
}

void Memcpy(benchmark::State& state) {
  TShadowSetup& s = Setup();
  TBitmap32 w(s.Silhouette.Width(), s.Silhouette.Height());
  for (auto _ : state) {
    std::memcpy(w.Bits(), s.Silhouette.Bits(), w.PixelCount() * 4);
    benchmark::DoNotOptimize(w.Bits());
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(Ours)->Name("shadow_3mm_48x162mm_600dpi@ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Vips)->Name("shadow_3mm_48x162mm_600dpi@libvips")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Memcpy)->Name("shadow_3mm_48x162mm_600dpi@memcpy")->Unit(benchmark::kMillisecond);
