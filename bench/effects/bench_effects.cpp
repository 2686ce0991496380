// The brightness/contrast effect over a 4000 x 3000 bitmap, against the same
// adjustment computed per pixel in a plain loop, and against memcpy of the
// bitmap (the floor of any pass that touches every pixel once).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>

#include "dtp/effects/dtpColorEffects.h"

namespace {

constexpr int kW = 4000, kH = 3000;
constexpr float kBrightness = 20, kContrast = 1.3f;

TBitmap32 Picture() {
  TBitmap32 b(kW, kH);
  std::mt19937 rng(5);
  TColor32* p = b.Bits();
  // Alpha is forced to FF, so the test for transparent pixels in Loop never skips one and the full
  // bitmap is adjusted.
  for (std::size_t i = 0; i < static_cast<std::size_t>(kW) * kH; ++i) p[i] = 0xFF000000u | (rng() & 0xFFFFFF);
  return b;
}

void Ours(benchmark::State& state) {
  TBitmap32 b = Picture();
  TdtpBrightContrEffect e;
  e.SetBrightness(kBrightness);
  e.SetContrast(kContrast);
  for (auto _ : state) {
    // The effect works in place on its own earlier result, as Loop does; the picture is not
    // restored between passes.
    e.Apply(b);
    benchmark::DoNotOptimize(b.Bits());
  }
  // The 64-bit iteration count comes first, so the product is not computed in int. One pass is
  // 48,000,000 bytes.
  state.SetBytesProcessed(state.iterations() * kW * kH * 4);
}

// Spreads the channel around 127, then adds the brightness: 200 gives 73 * 1.3 + 127 + 20 = 241.9,
// so 242, and 0 gives -18, so 0. The clamp must precede the cast, as converting a negative double
// to an unsigned type is undefined.
std::uint32_t Adjust(std::uint32_t c) {
  const double v = std::nearbyint((static_cast<double>(c) - 127) * static_cast<double>(kContrast) + 127 +
                                  static_cast<double>(kBrightness));
  return static_cast<std::uint32_t>(std::clamp(v, 0.0, 255.0));
}

void Loop(benchmark::State& state) {
  TBitmap32 b = Picture();
  for (auto _ : state) {
    TColor32* p = b.Bits();
    for (std::size_t i = 0; i < static_cast<std::size_t>(kW) * kH; ++i) {
      const TColor32 c = p[i];
      if (!(c >> 24)) continue;
      // Alpha is carried over unchanged while the three colour channels are adjusted one by one.
      p[i] = (c & 0xFF000000u) | (Adjust((c >> 16) & 0xFF) << 16) | (Adjust((c >> 8) & 0xFF) << 8) | Adjust(c & 0xFF);
    }
    benchmark::DoNotOptimize(b.Bits());
  }
  state.SetBytesProcessed(state.iterations() * kW * kH * 4);
}

void Memcpy(benchmark::State& state) {
  TBitmap32 a = Picture(), b(kW, kH);
  for (auto _ : state) {
    std::memcpy(b.Bits(), a.Bits(), static_cast<std::size_t>(kW) * kH * 4);
    benchmark::DoNotOptimize(b.Bits());
    // Makes the compiler treat the copied bytes as used, so the copy cannot be dropped.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kW * kH * 4);
}

}  // namespace

BENCHMARK(Ours)->Name("brightness_contrast_4000x3000@ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Loop)->Name("brightness_contrast_4000x3000@loop")->Unit(benchmark::kMillisecond);
BENCHMARK(Memcpy)->Name("brightness_contrast_4000x3000@memcpy")->Unit(benchmark::kMillisecond);
