// The block codec on a 16 MB 32-bit picture (split into planes, as HCK
// stores it) and a 16 MB flat-colour drawing, against zlib levels 1 and 6
// on the same bytes. Counters give the compressed sizes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "dtp/storage/sdBlockCodec.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int kSide = 2048;  // 2048 x 2048 x 4 bytes = 16 MB

// Smooth shading with texture and sensor noise, opaque, split into planes.
const Bytes& Photo() {
  // Built on the first call and then shared, so the benchmarks must treat it as read only. They
  // fetch it before their timed loops, which keeps the cost of generating it out of the results.
  static const Bytes planes = [] {
    Bytes px(static_cast<std::size_t>(kSide) * kSide * 4);
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 2.0f);
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        const float fx = static_cast<float>(x), fy = static_cast<float>(y);
        // The base stays between 38 and 218 (128 ± 60 ± 30), so the three channels derived from it
        // fit a byte before noise is added.
        const float base = 128.0f + 60.0f * std::sin(fx * 0.01f) * std::cos(fy * 0.013f) + 30.0f * std::sin((fx + fy) * 0.05f);
        const std::size_t i = (static_cast<std::size_t>(y) * kSide + static_cast<std::size_t>(x)) * 4;
        // Each call draws fresh noise, so the channels differ by more than their scale. The clamp
        // comes before the cast because converting a float outside the byte's range is undefined.
        const auto ch = [&](float v) { return static_cast<std::uint8_t>(std::clamp(v + noise(rng), 0.0f, 255.0f)); };
        px[i] = ch(base * 0.8f);
        px[i + 1] = ch(base * 0.9f + 10.0f);
        px[i + 2] = ch(base);
        px[i + 3] = 255;
      }
    }
    // Works in place: the buffer that held interleaved pixels is the one returned as planes.
    SplitPlanes(px.data(), px.size(), 4);
    return px;
  }();
  return planes;
}

// Rectangles, bars and lines in a few colours on white.
const Bytes& Flat() {
  static const Bytes planes = [] {
    std::vector<std::uint32_t> px(static_cast<std::size_t>(kSide) * kSide, 0xFFFFFFFFu);
    const std::uint32_t colours[] = {0xFF1F4E79u, 0xFFC00000u, 0xFF70AD47u, 0xFF000000u, 0xFFFFC000u};
    std::mt19937 rng(3);
    for (int r = 0; r < 300; ++r) {
      // The corner always lies inside the picture, but the far sides may not, so the loops below
      // cut them off. A rectangle at x0 = 2000 with w = 400 fills columns 2000 to 2047.
      const int x0 = static_cast<int>(rng() % kSide), y0 = static_cast<int>(rng() % kSide);
      const int w = 1 + static_cast<int>(rng() % 400), h = 1 + static_cast<int>(rng() % 300);
      const std::uint32_t c = colours[rng() % 5];
      for (int y = y0; y < std::min(kSide, y0 + h); ++y)
        for (int x = x0; x < std::min(kSide, x0 + w); ++x) px[static_cast<std::size_t>(y) * kSide + static_cast<std::size_t>(x)] = c;
    }
    Bytes bytes(px.size() * 4);
    // Copies the pixels as they lie in memory. On a little-endian machine 0xFF1F4E79 becomes the
    // bytes 79 4E 1F FF, so alpha ends up in the last plane.
    std::memcpy(bytes.data(), px.data(), bytes.size());
    SplitPlanes(bytes.data(), bytes.size(), 4);
    return bytes;
  }();
  return planes;
}

const Bytes& Source(int which) { return which == 0 ? Photo() : Flat(); }

// The source has to be restored before every call, so the measured time includes one copy of the
// 16 MB as well as the compression.
void Compress_Ours(benchmark::State& state) {
  const Bytes& src = Source(static_cast<int>(state.range(0)));
  Bytes work(src.size()), block;
  for (auto _ : state) {
    std::memcpy(work.data(), src.data(), src.size());  // the call delta-codes its source
    if (CompressBlock(work.data(), static_cast<std::int64_t>(work.size()), block) < 0) state.SkipWithError("failed");
  }
  // Taken from the block of the last pass; every pass compresses the same bytes.
  state.counters["size"] = static_cast<double>(block.size());
  // Throughput counts uncompressed bytes here and in the other codec benchmarks, so the rates can
  // be compared whatever the compression ratio.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}

void Decompress_Ours(benchmark::State& state) {
  const Bytes& src = Source(static_cast<int>(state.range(0)));
  // Compression alters its input, so it gets a copy. That leaves src intact for the comparison
  // after the loop.
  Bytes work = src, block, out;
  CompressBlock(work.data(), static_cast<std::int64_t>(work.size()), block);
  for (auto _ : state) {
    if (DecompressBlock(block.data(), block.size(), out, static_cast<std::int64_t>(src.size())) < 0)
      state.SkipWithError("failed");
  }
  // Compares the output of the last pass with the source. It stands outside the loop so that the
  // check isn't timed.
  if (out != src) state.SkipWithError("round trip differs");
  state.counters["size"] = static_cast<double>(block.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}

// Packs the input for the decompression benchmark, outside its timed loop. The buffer starts at
// zlib's worst-case size, since the packed length isn't known beforehand.
Bytes Deflate(const Bytes& src, int level) {
  uLongf len = compressBound(static_cast<uLong>(src.size()));
  Bytes out(len);
  compress2(out.data(), &len, src.data(), static_cast<uLong>(src.size()), level);
  // compress2 has replaced the capacity in len with the real packed length, so this cuts off the
  // unused tail.
  out.resize(len);
  return out;
}

void Compress_Zlib(benchmark::State& state) {
  const Bytes& src = Source(static_cast<int>(state.range(0)));
  const int level = static_cast<int>(state.range(1));
  Bytes out(compressBound(static_cast<uLong>(src.size())));
  uLongf len = 0;
  for (auto _ : state) {
    // len is the capacity on the way in and the packed length on the way out. Without the reset,
    // the next pass would tell zlib that the buffer is only as large as the last result.
    len = static_cast<uLongf>(out.size());
    if (compress2(out.data(), &len, src.data(), static_cast<uLong>(src.size()), level) != Z_OK)
      state.SkipWithError("failed");
  }
  state.counters["size"] = static_cast<double>(len);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}

void Decompress_Zlib(benchmark::State& state) {
  const Bytes& src = Source(static_cast<int>(state.range(0)));
  const Bytes packed = Deflate(src, static_cast<int>(state.range(1)));
  Bytes out(src.size());
  for (auto _ : state) {
    // Set anew in each pass for the same reason as in compression: uncompress reads it as the
    // capacity and overwrites it with the length produced.
    uLongf len = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &len, packed.data(), static_cast<uLong>(packed.size())) != Z_OK)
      state.SkipWithError("failed");
  }
  state.counters["size"] = static_cast<double>(packed.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}

}  // namespace

// Argument 0: the photo planes; 1: the flat drawing. The second argument is zlib's level.
BENCHMARK(Compress_Ours)->Name("codec_compress_photo@ours")->Arg(0)->Unit(benchmark::kMillisecond);
// The values in Args arrive as range(0), the source, and range(1), the level. Our codec takes no
// level, so its entries pass a single Arg.
BENCHMARK(Compress_Zlib)->Name("codec_compress_photo@zlib1")->Args({0, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(Compress_Zlib)->Name("codec_compress_photo@zlib6")->Args({0, 6})->Unit(benchmark::kMillisecond);
BENCHMARK(Decompress_Ours)->Name("codec_decompress_photo@ours")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(Decompress_Zlib)->Name("codec_decompress_photo@zlib1")->Args({0, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(Decompress_Zlib)->Name("codec_decompress_photo@zlib6")->Args({0, 6})->Unit(benchmark::kMillisecond);
BENCHMARK(Compress_Ours)->Name("codec_compress_flat@ours")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Compress_Zlib)->Name("codec_compress_flat@zlib1")->Args({1, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(Compress_Zlib)->Name("codec_compress_flat@zlib6")->Args({1, 6})->Unit(benchmark::kMillisecond);
BENCHMARK(Decompress_Ours)->Name("codec_decompress_flat@ours")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Decompress_Zlib)->Name("codec_decompress_flat@zlib1")->Args({1, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(Decompress_Zlib)->Name("codec_decompress_flat@zlib6")->Args({1, 6})->Unit(benchmark::kMillisecond);
