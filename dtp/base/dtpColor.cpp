#include "dtp/base/dtpColor.h"

#include <array>

#include "dtp/base/dtpColor_p.h"
#include "dtp/base/dtpSimd_p.h"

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

TColor32 dtpcolor_detail::MergeColor32Rule(TColor32 F, TColor32 B, std::uint32_t M) noexcept {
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
  static const mergeline::Kernel kernel = mergeline::Best();
  kernel(src, dst, count, M);
}

namespace mergeline {

void Scalar(const TColor32* src, TColor32* dst, std::size_t count, std::uint32_t M) noexcept {
  for (std::size_t i = 0; i < count; ++i) dst[i] = MergeColor32(src[i], dst[i], M);
}

#if defined(__x86_64__)
namespace {

// The vector paths run the whole blend on every pixel and then pick, per
// pixel, the blend, F' or B the way MergeColor32's early returns do. They
// work in 16-bit lanes, two per pixel: the low lane holds blue (or green),
// the high lane red (or alpha), and each per-pixel value (Fa, a, Ba, Ra, s)
// sits in both lanes so one multiply serves two channels. Each step is exact:
// - Fa*M div 255 = (Fa * ceil(M*65536/255)) shr 16 for M < 255: the factor
//   is off by less than 1/65536, so the product by less than 255/65536,
//   which is under the 1/255 a non-whole quotient keeps from the next
//   integer;
// - y div 255 = (y * 0x8081) shr 23 for every 16-bit y (a*Ba < 65026);
// - b' + ((Fc - b')*a asr 8) = (Fc*a + b'*(256 - a)) shr 8, and that sum is
//   at most 256*max(Fc, b') < 65536;
// - 65536 div Ra = trunc((65536*65537) / (Ra*65537)) in floats, as both
//   operands are exact floats and the quotient is rounded once; a quotient
//   that is not whole is at least 1/Ra from the next integer, far beyond the
//   rounding error. Ra*65537 is simply Ra in both lanes read as 32 bits;
// - ((t*s) shr 8) and 255 = mulhi(t shl 8, s mod 65536) and 255: only s =
//   65536 (Ra = 1) wraps, and then the low byte is 0 either way;
// - F' is the blend with F's colour: where a = 255 or Ba = 0 (exactly where
//   Ra = a), the blended alpha Ra is already a.
// The tests compare these paths with MergeColor32 over every Fa, Ba and M.

// How the master alpha shapes a: 0, anything between, or 255.
enum class Master { kZero, kPartial, kFull };

Master MasterKind(std::uint32_t M) { return M == 0 ? Master::kZero : M == 255 ? Master::kFull : Master::kPartial; }

// ceil(M*65536/255), the multiplier behind Fa*M div 255 for M < 255.
short MasterFactor(std::uint32_t M) { return static_cast<short>((M * 65536 + 254) / 255); }

// Byte 3 (alpha) of each pixel into both 16-bit lanes, and the low 16 bits
// of each 32-bit lane into both.
#define KX_DUP_ALPHA 3, -128, 3, -128, 7, -128, 7, -128, 11, -128, 11, -128, 15, -128, 15, -128
#define KX_DUP_LOW 0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13

template <Master kMaster>
__attribute__((target("avx2"))) inline __m256i Merge8(__m256i f, __m256i b, __m256i factor) {
  const __m256i dupAlpha = _mm256_setr_epi8(KX_DUP_ALPHA, KX_DUP_ALPHA);
  const __m256i dupLow = _mm256_setr_epi8(KX_DUP_LOW, KX_DUP_LOW);
  const __m256i lowBytes = _mm256_set1_epi32(0x00FF00FF);
  const __m256i highBytes = _mm256_set1_epi32(static_cast<int>(0xFF00FF00u));

  const __m256i fa = _mm256_shuffle_epi8(f, dupAlpha);
  const __m256i ba = _mm256_shuffle_epi8(b, dupAlpha);
  __m256i a = fa;
  if constexpr (kMaster == Master::kZero) a = _mm256_setzero_si256();
  if constexpr (kMaster == Master::kPartial) a = _mm256_mulhi_epu16(fa, factor);
  const __m256i aba =
      _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_mullo_epi16(ba, a), _mm256_set1_epi16(static_cast<short>(0x8081))), 7);
  const __m256i ra = _mm256_sub_epi16(_mm256_add_epi16(ba, a), aba);
  // Ra is 0 only where Ba = 0 and a = 0, pixels that take F' anyway; the
  // divisor 1 there keeps the division clean.
  const __m256 q = _mm256_div_ps(_mm256_set1_ps(65536.0f * 65537.0f),
                                 _mm256_cvtepi32_ps(_mm256_max_epu16(ra, _mm256_set1_epi16(1))));
  const __m256i s = _mm256_shuffle_epi8(_mm256_cvttps_epi32(q), dupLow);
  const __m256i na = _mm256_sub_epi16(_mm256_set1_epi16(256), a);

  // Blue and red.
  const __m256i fRB = _mm256_and_si256(f, lowBytes);
  const __m256i bRB = _mm256_mulhi_epu16(_mm256_slli_epi16(b, 8), ba);
  const __m256i tRB =
      _mm256_and_si256(_mm256_add_epi16(_mm256_mullo_epi16(fRB, a), _mm256_mullo_epi16(bRB, na)), highBytes);
  const __m256i cRB = _mm256_and_si256(_mm256_mulhi_epu16(tRB, s), lowBytes);
  // Green; the alpha lane beside it is replaced by Ra.
  const __m256i fG = _mm256_srli_epi16(f, 8);
  const __m256i bG = _mm256_mulhi_epu16(_mm256_and_si256(b, highBytes), ba);
  const __m256i tG =
      _mm256_and_si256(_mm256_add_epi16(_mm256_mullo_epi16(fG, a), _mm256_mullo_epi16(bG, na)), highBytes);
  const __m256i cG = _mm256_mulhi_epu16(tG, s);
  const __m256i blended = _mm256_or_si256(cRB, _mm256_slli_epi16(_mm256_blend_epi16(cG, ra, 0xAA), 8));

  const __m256i toF = _mm256_and_si256(_mm256_cmpeq_epi32(ra, a), _mm256_set1_epi32(0x00FFFFFF));
  __m256i toB = _mm256_cmpeq_epi32(fa, _mm256_setzero_si256());
  if constexpr (kMaster == Master::kZero)
    toB = _mm256_or_si256(toB, _mm256_cmpeq_epi32(fa, _mm256_set1_epi32(0x00FF00FF)));
  return _mm256_blendv_epi8(_mm256_blendv_epi8(blended, f, toF), b, toB);
}

template <Master kMaster>
__attribute__((target("avx2"))) void MergeAvx2Impl(const TColor32* src, TColor32* dst, std::size_t count,
                                                    std::uint32_t M) {
  const __m256i factor = _mm256_set1_epi16(MasterFactor(M));
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    // Whole blocks of transparent or (at full master) opaque pixels are the
    // common case of shapes composed onto a page: skip the arithmetic.
    const int alpha = _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_srli_epi32(f, 24), _mm256_setzero_si256())) &
                      0x11111111;
    if (alpha == 0x11111111) continue;
    if constexpr (kMaster == Master::kFull) {
      const __m256i full = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
      if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(f, full), full)) == -1) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), f);
        continue;
      }
    }
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), Merge8<kMaster>(f, b, factor));
  }
  if (i < count) {
    // The tail runs the same code on masked loads; masked-off lanes are zeros.
    const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(count - i)),
                                            _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i f = _mm256_maskload_epi32(reinterpret_cast<const int*>(src + i), mask);
    const __m256i b = _mm256_maskload_epi32(reinterpret_cast<const int*>(dst + i), mask);
    _mm256_maskstore_epi32(reinterpret_cast<int*>(dst + i), mask, Merge8<kMaster>(f, b, factor));
  }
}

__attribute__((target("avx2"))) void MergeAvx2(const TColor32* src, TColor32* dst, std::size_t count,
                                               std::uint32_t M) noexcept {
  if (M > 255) return Scalar(src, dst, count, M);
  switch (MasterKind(M)) {
    case Master::kZero: return MergeAvx2Impl<Master::kZero>(src, dst, count, M);
    case Master::kFull: return MergeAvx2Impl<Master::kFull>(src, dst, count, M);
    case Master::kPartial: return MergeAvx2Impl<Master::kPartial>(src, dst, count, M);
  }
}

#define KX_TARGET_512 __attribute__((target("avx512f,avx512bw")))

// Merge8 on 16 pixels; mask registers and three-input logic save a few steps.
// kOpaque: every background pixel is opaque, so Ba = Ra = 255 and s = 257
// (what the general steps compute for them) without the division.
// kSolid (with kOpaque, at a partial master): every foreground pixel is
// opaque too, so a is the master itself in every lane and neither F' nor B
// is ever picked.
template <Master kMaster, bool kOpaque = false, bool kSolid = false>
KX_TARGET_512 inline __m512i Merge16(__m512i f, __m512i b, __m512i factor) {
  const __m512i dupAlpha = _mm512_broadcast_i32x4(_mm_setr_epi8(KX_DUP_ALPHA));
  const __m512i dupLow = _mm512_broadcast_i32x4(_mm_setr_epi8(KX_DUP_LOW));
  const __m512i lowBytes = _mm512_set1_epi32(0x00FF00FF);
  const __m512i highBytes = _mm512_set1_epi32(static_cast<int>(0xFF00FF00u));
  constexpr int kAndOr = 0xEA;   // ternary logic: (x and y) or z
  constexpr int kSelect = 0xD8;  // ternary logic: (y and z) or (x and not z)

  static_assert(!kSolid || (kOpaque && kMaster == Master::kPartial));
  const __m512i fa = kSolid ? _mm512_set1_epi16(255) : _mm512_shuffle_epi8(f, dupAlpha);
  __m512i a = fa;
  if constexpr (kMaster == Master::kZero) a = _mm512_setzero_si512();
  if constexpr (kMaster == Master::kPartial) a = _mm512_mulhi_epu16(fa, factor);
  __m512i ba, ra, s;
  if constexpr (kOpaque) {
    ba = ra = _mm512_set1_epi16(255);
    s = _mm512_set1_epi16(257);
  } else {
    ba = _mm512_shuffle_epi8(b, dupAlpha);
    const __m512i aba = _mm512_srli_epi16(
        _mm512_mulhi_epu16(_mm512_mullo_epi16(ba, a), _mm512_set1_epi16(static_cast<short>(0x8081))), 7);
    ra = _mm512_sub_epi16(_mm512_add_epi16(ba, a), aba);
    const __m512 q = _mm512_div_ps(_mm512_set1_ps(65536.0f * 65537.0f),
                                   _mm512_cvtepi32_ps(_mm512_max_epu16(ra, _mm512_set1_epi16(1))));
    s = _mm512_shuffle_epi8(_mm512_cvttps_epi32(q), dupLow);
  }
  const __m512i na = _mm512_sub_epi16(_mm512_set1_epi16(256), a);

  const __m512i fRB = _mm512_and_si512(f, lowBytes);
  const __m512i bRB = _mm512_mulhi_epu16(_mm512_slli_epi16(b, 8), ba);
  const __m512i tRB =
      _mm512_and_si512(_mm512_add_epi16(_mm512_mullo_epi16(fRB, a), _mm512_mullo_epi16(bRB, na)), highBytes);
  const __m512i mRB = _mm512_mulhi_epu16(tRB, s);
  const __m512i fG = _mm512_srli_epi16(f, 8);
  const __m512i bG = _mm512_mulhi_epu16(_mm512_and_si512(b, highBytes), ba);
  const __m512i tG =
      _mm512_and_si512(_mm512_add_epi16(_mm512_mullo_epi16(fG, a), _mm512_mullo_epi16(bG, na)), highBytes);
  const __m512i cG = _mm512_mulhi_epu16(tG, s);
  const __m512i gA = _mm512_slli_epi16(_mm512_mask_blend_epi16(0xAAAAAAAAu, cG, ra), 8);
  __m512i r = _mm512_ternarylogic_epi32(mRB, lowBytes, gA, kAndOr);
  if constexpr (kSolid) return r;

  // F' takes F's colour bytes and keeps the blended alpha.
  const __mmask16 toF = _mm512_cmpeq_epi32_mask(ra, a);
  r = _mm512_mask_ternarylogic_epi32(r, toF, f, _mm512_set1_epi32(0x00FFFFFF), kSelect);
  auto toB = _mm512_testn_epi32_mask(fa, fa);
  if constexpr (kMaster == Master::kZero)
    toB = static_cast<__mmask16>(toB | _mm512_cmpeq_epi32_mask(fa, _mm512_set1_epi32(0x00FF00FF)));
  return _mm512_mask_blend_epi32(toB, r, b);
}

template <Master kMaster>
KX_TARGET_512 void MergeAvx512Impl(const TColor32* src, TColor32* dst, std::size_t count, std::uint32_t M) {
  const __m512i factor = _mm512_set1_epi16(MasterFactor(M));
  std::size_t i = 0;
  const __m512i alphaOne = _mm512_set1_epi32(0x01000000);
  const __m512i alphaFull = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
  for (; i + 16 <= count; i += 16) {
    const __m512i f = _mm512_loadu_si512(src + i);
    // Whole blocks of transparent or (at full master) opaque pixels are the
    // common case of shapes composed onto a page: skip the arithmetic.
    if (_mm512_cmplt_epu32_mask(f, alphaOne) == 0xFFFF) continue;
    if constexpr (kMaster == Master::kFull) {
      if (_mm512_cmpge_epu32_mask(f, alphaFull) == 0xFFFF) {
        _mm512_storeu_si512(dst + i, f);
        continue;
      }
    }
    const __m512i b = _mm512_loadu_si512(dst + i);
    // Shapes are mostly merged onto opaque pages, and translucent ones are
    // mostly opaque pixels at a partial master.
    if (_mm512_cmpge_epu32_mask(b, alphaFull) == 0xFFFF) {
      if constexpr (kMaster == Master::kPartial) {
        if (_mm512_cmpge_epu32_mask(f, alphaFull) == 0xFFFF) {
          _mm512_storeu_si512(dst + i, Merge16<kMaster, true, true>(f, b, factor));
          continue;
        }
      }
      _mm512_storeu_si512(dst + i, Merge16<kMaster, true>(f, b, factor));
    } else
      _mm512_storeu_si512(dst + i, Merge16<kMaster>(f, b, factor));
  }
  if (i < count) {
    const auto mask = static_cast<__mmask16>((1u << (count - i)) - 1u);
    const __m512i f = _mm512_maskz_loadu_epi32(mask, src + i);
    const __m512i b = _mm512_maskz_loadu_epi32(mask, dst + i);
    _mm512_mask_storeu_epi32(dst + i, mask, Merge16<kMaster>(f, b, factor));
  }
}

KX_TARGET_512 void MergeAvx512(const TColor32* src, TColor32* dst, std::size_t count, std::uint32_t M) noexcept {
  if (M > 255) return Scalar(src, dst, count, M);
  switch (MasterKind(M)) {
    case Master::kZero: return MergeAvx512Impl<Master::kZero>(src, dst, count, M);
    case Master::kFull: return MergeAvx512Impl<Master::kFull>(src, dst, count, M);
    case Master::kPartial: return MergeAvx512Impl<Master::kPartial>(src, dst, count, M);
  }
}

#undef KX_TARGET_512
#undef KX_DUP_ALPHA
#undef KX_DUP_LOW

}  // namespace

Kernel Avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? &MergeAvx2 : nullptr;
}
Kernel Avx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") ? &MergeAvx512 : nullptr;
}
#else
Kernel Avx2() { return nullptr; }
Kernel Avx512() { return nullptr; }
#endif

Kernel Best() {
  if (const Kernel k = Avx512()) return k;
  if (const Kernel k = Avx2()) return k;
  return &Scalar;
}

}  // namespace mergeline
