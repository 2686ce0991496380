#pragma once
// 16.16 fixed-point numbers: 65536 is one pixel.

#include <cmath>
#include <cstdint>

using TFixed = std::int32_t;

struct TFixedPoint {
  TFixed X = 0;
  TFixed Y = 0;
  friend bool operator==(const TFixedPoint&, const TFixedPoint&) = default;
};

inline constexpr TFixed FixedOne = 0x10000;
inline constexpr TFixed FixedHalf = 0x8000;

// round(v x 65536), ties to even, saturated to the 32-bit range. Adding and
// taking away 1.5 x 2^52 rounds in the processor's default mode, exactly as
// nearbyint does, without a library call (this sits under every point).
inline TFixed Fixed(double v) {
  const double x = v * 65536.0;
  if (!(x > -2147483648.5)) return INT32_MIN;  // also NaN
  if (x >= 2147483647.0) return INT32_MAX;
  constexpr double kShift = 6755399441055744.0;  // not folded: IEEE arithmetic
  const double scaled = (x + kShift) - kShift;
  return static_cast<TFixed>(scaled);
}
inline constexpr TFixed Fixed(int v) { return static_cast<TFixed>(static_cast<std::uint32_t>(v) << 16); }
inline TFixedPoint FixedPoint(double x, double y) { return {Fixed(x), Fixed(y)}; }

// Rounded to a whole pixel: (v + 32767) shifted right by 16, arithmetically.
inline constexpr std::int32_t FixedRound(TFixed v) { return static_cast<std::int32_t>((std::int64_t{v} + 32767) >> 16); }
inline constexpr std::int32_t FixedFloor(TFixed v) { return v >> 16; }
inline constexpr double FixedToFloat(TFixed v) { return v / 65536.0; }
// a * b / c in 64-bit, truncated towards zero (c must not be 0).
inline constexpr std::int32_t FixedMulDiv(std::int32_t a, std::int32_t b, std::int32_t c) {
  return static_cast<std::int32_t>(std::int64_t{a} * b / c);
}
