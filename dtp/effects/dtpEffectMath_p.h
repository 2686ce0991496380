#pragma once
// Guards shared by the effects: stored values come from files and the
// clipboard, so a length or factor may be NaN, infinite or absurd. Rendering
// takes them through these; the stored value itself is kept as it is.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace dtpfx {

// Lengths beyond 10 m mean nothing on an insert; the bound keeps pixel
// arithmetic far from integer overflow. Not a number counts as 0.
inline constexpr double kMaxLength = 10000;

inline double Length(float v) {
  const double d = static_cast<double>(v);
  if (!std::isfinite(d)) return 0;
  return std::clamp(d, -kMaxLength, kMaxLength);
}

// Rounds halves to even and holds the result inside +-2^30 (NaN gives 0), so
// that sums and products of two such values stay inside 64 bits.
inline std::int32_t RoundClamped(double v) {
  if (!(v == v)) return 0;
  return static_cast<std::int32_t>(std::nearbyint(std::clamp(v, -1073741824.0, 1073741824.0)));
}

// A stored float as a single: values beyond its range are held at its
// largest magnitude, so that what was read saves back and reads again as
// the same number (an infinity would be written as text no reader takes).
inline float ToSingle(double v) {
  constexpr double kMax = 3.4028234663852886e38;
  return static_cast<float>(std::clamp(v, -kMax, kMax));
}

}  // namespace dtpfx
