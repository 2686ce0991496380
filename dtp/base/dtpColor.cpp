#include "dtp/base/dtpColor.h"

#include <array>

namespace {

// The classic desktop palette, indexed by system colour number.
TColor ClassicSystemColor(int index) {
  static constexpr std::array<TColor, 31> kColors = {
      0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, 0x000000, 0x000000,
      0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xFF9933, 0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000,
      0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000, 0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xFF9933,
      0xF0F0F0};
  return (index >= 0 && index < static_cast<int>(kColors.size())) ? kColors[static_cast<std::size_t>(index)] : 0;
}

TSystemColorResolver gResolver = &ClassicSystemColor;

// 65536 div Ra for every possible result alpha (entry 0 is never used).
constexpr std::array<std::uint32_t, 256> MakeRecipTable() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 1; i < 256; ++i) t[i] = 65536u / i;
  return t;
}
constexpr auto kRecip = MakeRecipTable();

}  // namespace

void SetSystemColorResolver(TSystemColorResolver resolver) { gResolver = resolver ? resolver : &ClassicSystemColor; }

TColor ColorToRGB(TColor c) {
  if (c < 0) return gResolver(c & 0xFF) & 0xFFFFFF;
  return c & 0xFFFFFF;
}

TColor32 Color32(TColor c) {
  const auto rgb = static_cast<TColor32>(ColorToRGB(c));
  return 0xFF000000u | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

TColor WinColor(TColor32 c) {
  return static_cast<TColor>(((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16));
}

TColor32 MergeColor32(TColor32 F, TColor32 B, std::uint32_t M) noexcept {
  const std::uint32_t fa = F >> 24;
  if (fa == 255) {
    if (M == 255) return F;
    if (M == 0) return B;
  }
  if (fa == 0) return B;
  const std::uint32_t a = fa * M / 255;
  const TColor32 fPrime = (F & 0x00FFFFFFu) | (a << 24);
  if (a == 255) return fPrime;
  const std::uint32_t ba = B >> 24;
  if (ba == 0) return fPrime;
  const std::uint32_t ra = (ba + a - a * ba / 255) & 0xFF;
  const std::uint32_t s = kRecip[ra];
  const auto ia = static_cast<std::int32_t>(a);
  TColor32 result = ra << 24;
  for (int shift = 0; shift <= 16; shift += 8) {
    const auto bc = static_cast<std::int32_t>(((B >> shift) & 0xFF) * ba >> 8);
    const auto fc = static_cast<std::int32_t>((F >> shift) & 0xFF);
    // >> on a negative int is an arithmetic shift (C++20), rounding towards -inf.
    const std::int32_t mixed = bc + ((fc - bc) * ia >> 8);
    const std::uint32_t c = (static_cast<std::uint32_t>(mixed) * s >> 8) & 0xFF;
    result |= c << shift;
  }
  return result;
}

void MergeLine(const TColor32* src, TColor32* dst, std::size_t count, std::uint32_t M) noexcept {
  for (std::size_t i = 0; i < count; ++i) dst[i] = MergeColor32(src[i], dst[i], M);
}
