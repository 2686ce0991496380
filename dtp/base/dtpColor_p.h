#pragma once
// MergeLine's implementations (internal), exposed so the tests can hold every
// vector path against the pixel-by-pixel rule on this machine.

#include <cstddef>
#include <cstdint>

#include "dtp/base/dtpColor.h"

namespace mergeline {

using Kernel = void (*)(const TColor32* src, TColor32* dst, std::size_t count, std::uint32_t M) noexcept;

// dst[i] := MergeColor32(src[i], dst[i], M), one pixel at a time: the
// reference, and the fallback on CPUs without the vector paths.
void Scalar(const TColor32* src, TColor32* dst, std::size_t count, std::uint32_t M) noexcept;

// The vector paths, or nullptr when the CPU (or the target) lacks them.
Kernel Avx2();
Kernel Avx512();

// The fastest path this CPU runs; MergeLine calls it.
Kernel Best();

}  // namespace mergeline
