#pragma once
// Colours: the platform colour TColor ($00BBGGRR or a system colour with the
// high bit set) and the bitmap colour TColor32 ($AARRGGBB, not premultiplied).

#include <cstddef>
#include <cstdint>

using TColor = std::int32_t;
using TColor32 = std::uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;
// System colours: the high bit plus the index of the system colour.
inline constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clHighlight = clSystemColor | 13;
inline constexpr TColor clHighlightText = clSystemColor | 14;

inline constexpr TColor32 clBlack32 = 0xFF000000u;
inline constexpr TColor32 clWhite32 = 0xFFFFFFFFu;
inline constexpr TColor32 clTransparent32 = 0x00000000u;

constexpr std::uint8_t AlphaComponent(TColor32 c) { return static_cast<std::uint8_t>(c >> 24); }
constexpr std::uint8_t RedComponent(TColor32 c) { return static_cast<std::uint8_t>(c >> 16); }
constexpr std::uint8_t GreenComponent(TColor32 c) { return static_cast<std::uint8_t>(c >> 8); }
constexpr std::uint8_t BlueComponent(TColor32 c) { return static_cast<std::uint8_t>(c); }
constexpr TColor32 Color32(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
  return (TColor32{a} << 24) | (TColor32{r} << 16) | (TColor32{g} << 8) | b;
}

// Keeps the low 24 bits and puts min(a, 255) on top; a negative a gives alpha 0.
constexpr TColor32 SetAlpha(TColor32 c, int a) {
  const TColor32 alpha = a < 0 ? 0u : (a > 255 ? 255u : static_cast<TColor32>(a));
  return (c & 0x00FFFFFFu) | (alpha << 24);
}

// The current RGB ($00BBGGRR) of a TColor; system colours are resolved
// through the resolver (a fixed classic palette until the platform sets one).
TColor ColorToRGB(TColor c);
using TSystemColorResolver = TColor (*)(int index);
void SetSystemColorResolver(TSystemColorResolver resolver);

// TColor -> TColor32: resolve, swap to $RRGGBB, alpha 255.
TColor32 Color32(TColor c);
// TColor32 -> TColor, dropping alpha.
TColor WinColor(TColor32 c);

namespace dtpcolor_detail {
// MergeColor32's rule in full, every case.
TColor32 MergeColor32Rule(TColor32 F, TColor32 B, std::uint32_t M) noexcept;
}  // namespace dtpcolor_detail

// The one blending rule of shapes, pages and effects: foreground F over
// background B with master alpha M (0..255), in exact integer arithmetic.
// Its two commonest results are given here, where pixel loops inline them:
// an invisible foreground leaves B, and over a transparent background the
// result is F with its alpha scaled by the master.
inline TColor32 MergeColor32(TColor32 F, TColor32 B, std::uint32_t M) noexcept {
  const std::uint32_t fa = F >> 24;
  if (fa == 0) return B;
  if ((B >> 24) == 0 && M >= 1 && M <= 255) return (F & 0x00FFFFFFu) | (fa * M / 255) << 24;
  return dtpcolor_detail::MergeColor32Rule(F, B, M);
}
// dst[i] := MergeColor32(src[i], dst[i], M), several pixels at a time: src may
// be dst, but the two must not otherwise overlap.
void MergeLine(const TColor32* src, TColor32* dst, std::size_t count, std::uint32_t M) noexcept;
