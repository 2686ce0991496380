// The vector paths of MergeLine against MergeColor32, pixel for pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dtp/base/dtpColor.h"
#include "dtp/base/dtpColor_p.h"

namespace {

// Ties a kernel to the label its failures print. The pointer is called as kernel(src, dst, count,
// M) and merges into dst in place.
struct NamedKernel {
  std::string name;
  mergeline::Kernel kernel;
};

// Every path this machine runs, and MergeLine itself.
std::vector<NamedKernel> Kernels() {
  std::vector<NamedKernel> k;
  // A null pointer means this machine cannot run that path, so it is left out; MergeLine is added
  // regardless, and the list is never empty.
  if (const auto p = mergeline::Avx2()) k.push_back({"avx2", p});
  if (const auto p = mergeline::Avx512()) k.push_back({"avx512", p});
  k.push_back({"MergeLine", &MergeLine});
  return k;
}

// An xorshift generator: the state must start non-zero, since zero would stay zero forever. Fixed
// seeds make a failing pixel repeatable.
std::uint32_t Next(std::uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

// A channel value: the edges of the arithmetic half of the time, any byte otherwise.
std::uint32_t Channel(std::uint32_t& state) {
  static constexpr std::uint32_t kEdges[] = {0x00, 0x01, 0x02, 0x7F, 0x80, 0x81, 0xFE, 0xFF};
  const std::uint32_t r = Next(state);
  // Bit 8 makes the choice, bits 0 to 2 pick the edge and bits 16 to 23 give the plain byte, so
  // the selector never shapes the value it selects.
  return (r & 0x100) ? kEdges[r & 7] : (r >> 16) & 0xFF;
}

// Leaves the top byte zero so that callers can OR in an alpha of their own.
std::uint32_t Rgb(std::uint32_t& state) { return Channel(state) << 16 | Channel(state) << 8 | Channel(state); }

std::string Hex(std::uint32_t v) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s(8, '0');
  // Fills from the last digit backwards: 0x1A puts 'A' at index 7 and '1' at index 6, and the rest
  // become zeros.
  for (int i = 7; i >= 0; --i, v >>= 4) s[static_cast<std::size_t>(i)] = kDigits[v & 15];
  return s;
}

// Runs the kernel on copies and reports the first pixel that differs from the rule.
::testing::AssertionResult SameAsRule(const NamedKernel& k, const std::vector<TColor32>& src,
                                      const std::vector<TColor32>& dst, std::uint32_t M) {
  // The kernel overwrites its destination, so dst itself must stay as it was for the rule to be
  // worked out from the same background.
  std::vector<TColor32> got = dst;
  k.kernel(src.data(), got.data(), src.size(), M);
  for (std::size_t i = 0; i < src.size(); ++i) {
    const TColor32 want = MergeColor32(src[i], dst[i], M);
    if (got[i] != want)
      return ::testing::AssertionFailure() << k.name << ": MergeColor32(" << Hex(src[i]) << ", " << Hex(dst[i])
                                           << ", " << M << ") = " << Hex(want) << ", got " << Hex(got[i])
                                           << " at pixel " << i;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace

TEST(MergeLineVector, EveryForegroundAlphaBackgroundAlphaAndMaster) {
  const auto kernels = Kernels();
  std::uint32_t state = 0x2545F491u;
  std::vector<TColor32> src(65536), dst(65536);
  for (std::uint32_t M = 0; M < 256; ++M) {
    for (std::uint32_t i = 0; i < 65536; ++i) {
      // The high byte of i is the foreground alpha and the low byte the background alpha, so 65536
      // pixels hold each pair once: i = 0x80FF gives 0x80 over 0xFF.
      src[i] = (i >> 8) << 24 | Rgb(state);
      dst[i] = (i & 0xFF) << 24 | Rgb(state);
    }
    for (const auto& k : kernels) ASSERT_TRUE(SameAsRule(k, src, dst, M));
  }
}

TEST(MergeLineVector, MasterAboveOpaqueFollowsTheRuleToo) {
  std::uint32_t state = 7;
  std::vector<TColor32> src(4096), dst(4096);
  for (std::size_t i = 0; i < src.size(); ++i) {
    src[i] = Next(state);
    dst[i] = Next(state);
  }
  for (const auto& k : Kernels())
    for (const std::uint32_t M : {256u, 300u, 65535u}) EXPECT_TRUE(SameAsRule(k, src, dst, M));
}

TEST(MergeLineVector, TailsAndUnalignedLinesLeaveTheNeighboursAlone) {
  constexpr TColor32 kGuard = 0x5A5A5A5Au;
  std::uint32_t state = 99;
  for (const auto& k : Kernels()) {
    for (const std::size_t count : {0u, 1u, 2u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 33u, 63u, 65u, 100u}) {
      for (std::size_t offset = 0; offset < 4; ++offset) {
        // Eight spare pixels leave guards behind the line at every offset: count 7 at offset 3
        // uses pixels 3 to 9 of 15, with 10 to 14 as guards.
        std::vector<TColor32> src(count + 8), dst(count + 8, kGuard), want;
        for (std::size_t i = 0; i < count; ++i) {
          src[offset + i] = Next(state);
          dst[offset + i] = Next(state);
        }
        // Copied before the kernel runs, guards included, so comparing whole vectors also catches
        // a write outside the line.
        want = dst;
        for (std::size_t i = 0; i < count; ++i) want[offset + i] = MergeColor32(src[offset + i], dst[offset + i], 200);
        k.kernel(src.data() + offset, dst.data() + offset, count, 200);
        EXPECT_EQ(dst, want) << k.name << ", " << count << " pixels at offset " << offset;
      }
    }
  }
}

TEST(MergeLineVector, SourceMayBeTheDestination) {
  std::uint32_t state = 12345;
  for (const auto& k : Kernels()) {
    std::vector<TColor32> line(77), want(77);
    for (std::size_t i = 0; i < line.size(); ++i) {
      line[i] = Next(state);
      // Worked out before the call, because the kernel then overwrites its own source. A length of
      // 77 leaves a tail for blocks of 8 or 16 pixels.
      want[i] = MergeColor32(line[i], line[i], 77);
    }
    k.kernel(line.data(), line.data(), line.size(), 77);
    EXPECT_EQ(line, want) << k.name;
  }
}

namespace {

// The processor's features as the operating system reports them.
std::set<std::string> CpuFlags() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);) {
    // Searching backwards from position 0 can match only there, which makes this a prefix test.
    // The first such line is enough, as the function returns from it.
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    return {std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
  }
  return {};
}

}  // namespace

TEST(MergeLineVector, MergeLineUsesTheWidestPathTheProcessorHas) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "no vector paths for this processor";
#endif
  const std::set<std::string> flags = CpuFlags();
  if (flags.empty()) GTEST_SKIP() << "no /proc/cpuinfo";
  // The avx512 path needs both features; a processor with avx512f alone counts as not having it.
  const bool avx512 = flags.count("avx512f") && flags.count("avx512bw"), avx2 = flags.count("avx2");
  EXPECT_EQ(mergeline::Avx512() != nullptr, avx512);
  EXPECT_EQ(mergeline::Avx2() != nullptr, avx2);
  const char* want = avx512 ? "avx512" : avx2 ? "avx2" : "scalar";
  const mergeline::Kernel best = mergeline::Best();
  // The null checks matter: a null best would otherwise equal the null Avx512() of a machine
  // without that path and be reported as "avx512".
  const char* got = best == &mergeline::Scalar                       ? "scalar"
                    : best != nullptr && best == mergeline::Avx512() ? "avx512"
                    : best != nullptr && best == mergeline::Avx2()   ? "avx2"
                                                                     : "unknown";
  EXPECT_STREQ(got, want);
}

TEST(MergeLineVector, BlocksOfOpaqueOrTransparentPixelsTakeTheShortCutsExactly) {
  // Runs long enough to fill whole vector blocks, mixed with ragged edges.
  std::vector<TColor32> src(100), dst(100);
  for (std::size_t i = 0; i < src.size(); ++i) {
    // Runs of 20: pixels 0 to 19, 40 to 59 and 80 to 99 are opaque, the others transparent.
    const bool opaque = (i / 20) % 2 == 0;
    src[i] = (opaque ? 0xFF000000u : 0x00000000u) | static_cast<TColor32>(i * 0x010203);
    // From i = 86 the product passes 24 bits and sets the lowest alpha bit, so background alpha is
    // 0x80 or 0x81, translucent either way.
    dst[i] = 0x80000000u | static_cast<TColor32>(i * 0x030201);
  }
  src[45] = 0x7F123456u;  // one translucent pixel inside a transparent run
  for (const NamedKernel& k : Kernels())
    for (std::uint32_t M : {0u, 1u, 128u, 254u, 255u}) EXPECT_TRUE(SameAsRule(k, src, dst, M)) << k.name << " M=" << M;
}

// Whole blocks of opaque background (a shape merged onto a page) take a
// shorter way through the arithmetic: every foreground alpha and master.
TEST(MergeLineVector, OpaqueBackgroundBlocksFollowTheRule) {
  const auto kernels = Kernels();
  std::uint32_t state = 0x9E3779B9u;
  std::vector<TColor32> src(4096), dst(4096);
  for (std::uint32_t M = 0; M < 256; ++M) {
    for (std::uint32_t i = 0; i < src.size(); ++i) {
      src[i] = (i & 0xFF) << 24 | Rgb(state);
      dst[i] = 0xFF000000u | Rgb(state);
    }
    // Turns one alpha from 0xFF into 0x7F. It has to be repeated for each master, because the loop
    // above refills the whole background.
    dst[4000] &= 0x7FFFFFFFu;  // one block of mixed background
    for (const auto& k : kernels) ASSERT_TRUE(SameAsRule(k, src, dst, M)) << "M=" << M;
  }
}

// Blocks of opaque pixels over an opaque background at a partial master (a
// translucent shape's inside on a page) take the shortest way: every master,
// with single translucent pixels breaking some blocks.
TEST(MergeLineVector, OpaqueOverOpaqueBlocksFollowTheRule) {
  const auto kernels = Kernels();
  std::uint32_t state = 0x2545F491u;
  std::vector<TColor32> src(1024), dst(1024);
  for (std::uint32_t M = 0; M < 256; ++M) {
    for (std::uint32_t i = 0; i < src.size(); ++i) {
      src[i] = 0xFF000000u | Rgb(state);
      dst[i] = 0xFF000000u | Rgb(state);
    }
    // The mask keeps the colour and, as alpha was 0xFF, puts the drawn value in its place. A draw
    // of 0xFF or a repeated index means fewer than eight pixels may change.
    for (int k = 0; k < 8; ++k) src[Next(state) % src.size()] &= 0x00FFFFFFu | (Channel(state) << 24);
    for (const auto& k : kernels) ASSERT_TRUE(SameAsRule(k, src, dst, M)) << "M=" << M;
  }
}
