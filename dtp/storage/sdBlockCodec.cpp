/*
 * Compresses byte blocks without loss in four stages: differences between neighbouring bytes, rank
 * coding, run-length coding of that result, and rank coding once more. DecompressBlock undoes them
 * in reverse order and takes each buffer size from a length check made before decoding. The stages
 * share two scratch buffers per thread, so their slot numbers and the order of use belong
 * together. CompressFramed and DecompressFramed put the source and block lengths in front of a
 * block. SplitPlanes and JoinPlanes are separate steps that the pipeline does not call itself.
 */
#include "dtp/storage/sdBlockCodec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Lengths are stored in four bytes and returned as signed 32-bit numbers, with negative values
// kept for errors.
constexpr std::int64_t kMaxBlock = std::numeric_limits<std::int32_t>::max();
constexpr std::size_t kRankHeader = 13;  // N, two area offsets, H

// Put together byte by byte, so neither the alignment of the pointer nor the byte order of the
// machine matters.
inline std::uint32_t GetLe32(const std::uint8_t* p) noexcept {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void PutLe32(std::uint8_t* p, std::uint32_t v) noexcept {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Rank 0 needs nothing beyond its 2-bit class, ranks 1-2 one more bit, ranks 3-18 four bits and
// the rest a whole byte. The encoder's offsets and kRankBase in RankDecode depend on these limits.
inline int ClassOfRank(int rank) noexcept { return rank == 0 ? 0 : rank < 3 ? 1 : rank < 19 ? 2 : 3; }

// Packed class counts of one class byte: class 1 in bits 0-7, 2 in 8-15, 3 in 16-23.
constexpr std::array<std::uint32_t, 256> MakeClassCounts() {
  std::array<std::uint32_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      const int c = (b >> (2 * k)) & 3;
      // A class byte holds four items, so a count is at most 4 and cannot spill into the next
      // field. Byte 0x39 holds classes 1, 2, 3, 0 from the low end and gives 0x010101.
      if (c) v += 1u << (8 * (c - 1));
    }
    t[static_cast<std::size_t>(b)] = v;
  }
  return t;
}
constexpr std::array<std::uint32_t, 256> kClassCounts = MakeClassCounts();

// Bits set in a word, without relying on a popcount instruction.
inline std::int64_t Ones(std::uint64_t x) noexcept {
  x -= (x >> 1) & 0x5555555555555555ull;
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  // The multiplication adds all eight byte counts into the top byte; the largest sum, 64, fits
  // there.
  return static_cast<std::int64_t>((x * 0x0101010101010101ull) >> 56);
}

// Uninitialised working memory, kept per thread between calls: fresh large
// blocks cost a page fault per 4 KiB, more than a whole stage on them.
class Scratch {
 public:
  // Two objects with the same slot share one buffer, so creating the second ends the use of the
  // first. The memory is neither cleared nor preserved when it is replaced.
  Scratch(int slot, std::int64_t n) : buf_(Slot(slot)) {
    const auto need = static_cast<std::size_t>(std::max<std::int64_t>(n, 1));
    // Also gives back a buffer far larger than needed: for a need of 1 MiB, one above 68 MiB is
    // replaced and one of 60 MiB is kept.
    if (buf_.size < need || buf_.size > 4 * need + (64u << 20)) {
      buf_.data.reset(new std::uint8_t[need]);
      buf_.size = need;
    }
  }
  std::uint8_t* get() const { return buf_.data.get(); }

 private:
  struct Buffer {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;
  };
  static Buffer& Slot(int slot) {
    // One pair of buffers per thread, so blocks can be coded in parallel without a lock.
    thread_local Buffer slots[2];
    return slots[slot];
  }
  Buffer& buf_;
};

// The layout a rank-coded block claims, checked against its length.
struct RankLayout {
  std::int32_t n = 0;
  int h = 0;
  std::size_t classStart = 0, byteStart = 0, off4 = 0, off1 = 0;
  std::int64_t c1 = 0, c2 = 0, c3 = 0;
};

bool ReadRankLayout(const std::uint8_t* block, std::size_t length, RankLayout& lay) noexcept {
  // The smallest block has 13 header bytes, a table of 20 entries (H is at least 19) and one class
  // byte.
  if (block == nullptr || length < kRankHeader + 20 + 1) return false;
  const auto n = static_cast<std::int32_t>(GetLe32(block));
  const std::uint32_t off1 = GetLe32(block + 4);
  const std::uint32_t off4 = GetLe32(block + 8);
  const int h = block[12];
  // Ranks 0 to 18 are looked up without a check while decoding, so the table must cover them.
  if (n < 0 || h < 19) return false;
  lay.n = n;
  lay.h = h;
  lay.classStart = kRankHeader + static_cast<std::size_t>(h) + 1;
  // One class byte more than n / 4, even when n is a multiple of four: n = 8 takes 3 bytes.
  const std::size_t classLen = static_cast<std::size_t>(n) / 4 + 1;
  if (lay.classStart > length || classLen > length - lay.classStart) return false;
  lay.byteStart = lay.classStart + classLen;
  lay.off1 = off1;
  lay.off4 = off4;
  // Count the classes so every area can be checked before a byte is decoded.
  const std::uint8_t* cls = block + lay.classStart;
  const std::size_t full = static_cast<std::size_t>(n) / 4;
  std::int64_t c1 = 0, c2 = 0, c3 = 0;
  std::size_t i = 0;
  // 32 classes per word: low and high bit of each 2-bit field, counted by popcount.
  constexpr std::uint64_t kLow = 0x5555555555555555ull;
  for (; i + 8 <= full; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, cls + i, 8);
    if (w == 0) continue;
    // Class 1 has just the low bit set, class 2 just the high bit and class 3 both. Only totals
    // are needed, so the byte order of the loaded word does not matter.
    const std::uint64_t lo = w & kLow, hi = (w >> 1) & kLow;
    c1 += Ones(lo & ~hi);
    c2 += Ones(hi & ~lo);
    c3 += Ones(lo & hi);
  }
  for (; i < full; ++i) {
    const std::uint32_t acc = kClassCounts[cls[i]];
    c1 += acc & 0xFF;
    c2 += (acc >> 8) & 0xFF;
    c3 += (acc >> 16) & 0xFF;
  }
  // The last class byte holds n % 4 items; its other fields are ignored.
  for (int k = 0; k < n % 4; ++k) {
    const int c = (cls[full] >> (2 * k)) & 3;
    c1 += c == 1;
    c2 += c == 2;
    c3 += c == 3;
  }
  lay.c1 = c1;
  lay.c2 = c2;
  lay.c3 = c3;
  // Compares the start first, so that the subtraction cannot wrap around.
  const auto fits = [length](std::size_t start, std::int64_t count) {
    return start <= length && static_cast<std::uint64_t>(count) <= length - start;
  };
  // Class 3 takes a byte per item, class 2 shares a byte between two items and class 1 between
  // eight, both rounded up.
  return fits(lay.byteStart, c3) && fits(lay.off4, (c2 + 1) / 2) && fits(lay.off1, (c1 + 7) / 8);
}

}  // namespace

// ---- delta -----------------------------------------------------------------------

void DeltaEncode(std::uint8_t* bytes, std::size_t n) noexcept { DeltaEncode(bytes, bytes, n); }

// The first byte is taken against 0 and differences wrap at 256: 10 12 12 9 becomes 10 2 0 253.
// Source and destination may be the same buffer.
void DeltaEncode(const std::uint8_t* source, std::uint8_t* dest, std::size_t n) noexcept {
  std::size_t i = 0;
  std::uint8_t prev = 0;
#if defined(__SSE2__)
  // Sixteen differences at a time; the byte before each block comes from the
  // previous block as loaded, so working in place is safe.
  __m128i before = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
    // Moves the block up by one byte and puts the last byte of the previous block in front, so
    // each lane faces its left neighbour.
    const __m128i shifted = _mm_or_si128(_mm_slli_si128(cur, 1), _mm_srli_si128(before, 15));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i), _mm_sub_epi8(cur, shifted));
    before = cur;
  }
  // The tail needs the last original byte; in place, memory already holds its difference instead.
  if (i) prev = static_cast<std::uint8_t>(_mm_cvtsi128_si32(_mm_srli_si128(before, 15)));
#endif
  for (; i < n; ++i) {
    // Read before the write, which in place goes to the same address.
    const std::uint8_t b = source[i];
    dest[i] = static_cast<std::uint8_t>(b - prev);
    prev = b;
  }
}

void DeltaDecode(std::uint8_t* bytes, std::size_t n) noexcept { DeltaDecode(bytes, bytes, n); }

// A running sum modulo 256 restores the bytes: 10 2 0 253 becomes 10 12 12 9, since 12 + 253 wraps
// to 9. It too may work in place.
void DeltaDecode(const std::uint8_t* source, std::uint8_t* dest, std::size_t n) noexcept {
  std::size_t i = 0;
  std::uint8_t sum = 0;
#if defined(__SSE2__)
  // Prefix sums of sixteen bytes in four shift-and-add steps, plus the
  // running total of everything before, broadcast to every lane.
  __m128i carry = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
    // After the four steps a lane holds the sum of itself and up to 1, 3, 7 and then 15 lanes
    // before it.
    x = _mm_add_epi8(x, _mm_slli_si128(x, 1));
    x = _mm_add_epi8(x, _mm_slli_si128(x, 2));
    x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
    x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
    x = _mm_add_epi8(x, carry);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i), x);
    __m128i last = _mm_srli_si128(x, 15);
    last = _mm_unpacklo_epi8(last, last);
    last = _mm_unpacklo_epi16(last, last);
    carry = _mm_shuffle_epi32(last, 0);
  }
  if (i) sum = static_cast<std::uint8_t>(_mm_cvtsi128_si32(carry));
#endif
  for (; i < n; ++i) {
    sum = static_cast<std::uint8_t>(sum + source[i]);
    dest[i] = sum;
  }
}

// ---- rank coding ---------------------------------------------------------------------

std::int64_t RankEncodeBound(std::int64_t n) noexcept { return n + n / 4 + 272; }

// Gives each byte value a rank by frequency and writes a 2-bit class per item, plus the position
// within the class. The output needs RankEncodeBound(n) bytes; nothing here checks its size.
std::int32_t RankEncode(const std::uint8_t* source, std::int64_t n, std::uint8_t* output) noexcept {
  if (n < 0 || RankEncodeBound(n) > kMaxBlock) return kCodecTooLarge;
  // Four histograms break the store-to-load chain on runs of one value.
  std::uint32_t hist[4][256] = {};
  std::int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    ++hist[0][source[i]];
    ++hist[1][source[i + 1]];
    ++hist[2][source[i + 2]];
    ++hist[3][source[i + 3]];
  }
  for (; i < n; ++i) ++hist[0][source[i]];
  std::uint32_t count[256];
  for (int v = 0; v < 256; ++v) count[v] = hist[0][v] + hist[1][v] + hist[2][v] + hist[3][v];

  // The fixed exchange procedure decides ties; decoders only read the table.
  std::uint8_t table[256];
  for (int v = 0; v < 256; ++v) table[v] = static_cast<std::uint8_t>(v);
  // After pass a, table[a] holds the most frequent value of those left. Another sort would still
  // decode, but could order equal counts differently and so change the bytes of the block.
  for (int a = 0; a < 255; ++a) {
    for (int b = 255; b > a; --b) {
      if (count[table[b]] > count[table[a]]) std::swap(table[a], table[b]);
    }
  }
  // H is the last table index written. Five distinct values give H = 19 and 20 entries, 30
  // distinct values give H = 30. If all 256 values occur, it stays 255.
  int h = 255;
  for (int r = 19; r < 256; ++r) {
    if (count[table[r]] == 0) {
      h = r;
      break;
    }
  }

  std::uint8_t cls[256], val[256];
  std::int64_t c1 = 0, c2 = 0, c3 = 0;
  for (int r = 0; r < 256; ++r) {
    const std::uint8_t v = table[r];
    const int c = ClassOfRank(r);
    cls[v] = static_cast<std::uint8_t>(c);
    // Stores the rank relative to the first rank of its class: rank 7 is class 2 with value 4,
    // rank 25 is class 3 with value 6.
    val[v] = static_cast<std::uint8_t>(c == 0 ? 0 : c == 1 ? r - 1 : c == 2 ? r - 3 : r - 19);
    if (c == 1) c1 += count[v];
    if (c == 2) c2 += count[v];
    if (c == 3) c3 += count[v];
  }

  // The areas follow one another: header, table, classes, class-3 bytes, nibbles, single bits.
  // Eight equal bytes give a class start of 33, a byte start and nibble offset of 36, a bit offset
  // of 37 and a total of 38. The added 1 in the nibble and bit areas leaves the byte after the
  // last item on which RankDecode's fast path depends.
  const std::size_t classStart = kRankHeader + static_cast<std::size_t>(h) + 1;
  const std::size_t classLen = static_cast<std::size_t>(n) / 4 + 1;
  const std::size_t byteStart = classStart + classLen;
  const std::size_t off4 = byteStart + static_cast<std::size_t>(c3);
  const std::size_t off1 = off4 + static_cast<std::size_t>(c2) / 2 + 1;
  const std::size_t total = off1 + static_cast<std::size_t>(c1) / 8 + 1;

  PutLe32(output, static_cast<std::uint32_t>(n));
  PutLe32(output + 4, static_cast<std::uint32_t>(off1));
  PutLe32(output + 8, static_cast<std::uint32_t>(off4));
  output[12] = static_cast<std::uint8_t>(h);
  std::memcpy(output + kRankHeader, table, static_cast<std::size_t>(h) + 1);
  // Spare bits and the padding bytes of the packed areas are zero.
  output[classStart + classLen - 1] = 0;
  std::memset(output + off4, 0, total - off4);

  std::uint8_t* cp = output + classStart;
  std::uint8_t* bp = output + byteStart;
  std::uint8_t* np = output + off4;
  std::uint8_t* lp = output + off1;
  unsigned nibbles = 0, bits = 0;
  std::uint8_t nibAcc = 0, bitAcc = 0;
  // Appends one item to the area of its class. Bits fill a byte from the lowest up and the first
  // nibble goes into the low half; RankDecode takes them out in the same order.
  const auto put = [&](std::uint8_t v) {
    switch (cls[v]) {
      case 1:
        bitAcc = static_cast<std::uint8_t>(bitAcc | (val[v] << bits));
        if (++bits == 8) {
          *lp++ = bitAcc;
          bitAcc = 0;
          bits = 0;
        }
        break;
      case 2:
        if (nibbles) {
          *np++ = static_cast<std::uint8_t>(nibAcc | (val[v] << 4));
          nibbles = 0;
        } else {
          // Kept back until the next class-2 item supplies the upper half.
          nibAcc = val[v];
          nibbles = 1;
        }
        break;
      case 3:
        *bp++ = val[v];
        break;
      default:
        break;
    }
  };
  const std::size_t full = static_cast<std::size_t>(n) / 4;
  const std::uint8_t* s = source;
  for (std::size_t q = 0; q < full; ++q, s += 4) {
    const std::uint8_t a = s[0], b = s[1], c = s[2], d = s[3];
    // The first of the four items sits in the lowest two bits.
    const std::uint8_t packed = static_cast<std::uint8_t>(cls[a] | (cls[b] << 2) | (cls[c] << 4) | (cls[d] << 6));
    *cp++ = packed;
    // Four items of rank 0 have nothing to store beyond their classes.
    if (packed == 0) continue;
    put(a);
    put(b);
    put(c);
    put(d);
  }
  // Written even when no items are left over, since the layout counts this byte in any case.
  std::uint8_t last = 0;
  for (int k = 0; k < static_cast<int>(n % 4); ++k) {
    last = static_cast<std::uint8_t>(last | (cls[s[k]] << (2 * k)));
    put(s[k]);
  }
  *cp = last;
  // A half-filled nibble or bit byte is still in its accumulator at this point.
  if (nibbles) *np = nibAcc;
  if (bits) *lp = bitAcc;
  return static_cast<std::int32_t>(total);
}

std::int32_t RankDecodedLength(const std::uint8_t* block, std::size_t length) noexcept {
  RankLayout lay;
  return ReadRankLayout(block, length, lay) ? lay.n : kCodecCorrupt;
}

// Returns the decoded length, or kCodecCorrupt. On a corrupt block the output may already be
// partly written, because bad ranks are reported at the end.
std::int32_t RankDecode(const std::uint8_t* block, std::size_t length, std::uint8_t* output,
                        std::size_t capacity) noexcept {
  RankLayout lay;
  if (!ReadRankLayout(block, length, lay) || static_cast<std::size_t>(lay.n) > capacity) return kCodecCorrupt;
  // Ranks above H have no table entry: the table is padded with a marker the
  // loop checks only for class-3 bytes, the one class that can reach past H.
  std::uint8_t table[19 + 256] = {};
  std::memcpy(table, block + kRankHeader, static_cast<std::size_t>(lay.h) + 1);
  // The largest class-3 byte that still has a table entry: with H = 30 the bytes 0 to 11 are
  // valid.
  const int maxByte = lay.h - 19;
  const std::uint8_t* cls = block + lay.classStart;
  const std::uint8_t* bp = block + lay.byteStart;
  const std::uint8_t* np = block + lay.off4;
  const std::uint8_t* lp = block + lay.off1;
  unsigned bit = 0, nibbleShift = 0;
  const std::uint8_t t0 = table[0];
  bool ok = true;
  static constexpr unsigned kRankBase[4] = {0, 1, 3, 19};
  // True when a byte follows the last item of each area, as in the blocks RankEncode writes; the
  // branch-free loop reads such a byte even when no item is left.
  const bool spare = lay.byteStart + static_cast<std::size_t>(lay.c3) < length &&
                     lay.off4 + static_cast<std::size_t>(lay.c2 / 2) < length &&
                     lay.off1 + static_cast<std::size_t>(lay.c1 / 8) < length;
  // Takes the next item from the area of class c and moves on in it, so calls must follow the
  // order of the items.
  const auto get = [&](int c) -> std::uint8_t {
    switch (c) {
      case 0:
        return t0;
      case 1: {
        const int r = 1 + ((*lp >> bit) & 1);
        if (++bit == 8) {
          bit = 0;
          ++lp;
        }
        return table[r];
      }
      case 2: {
        const int r = 3 + ((*np >> nibbleShift) & 15);
        // Moves on after the upper half only: the shift alternates between 0 and 4, and 4 >> 2 is
        // 1.
        np += nibbleShift >> 2;
        nibbleShift ^= 4;
        return table[r];
      }
      default: {
        const int b = *bp++;
        // Just noted, not acted on: the padded table keeps the lookup in bounds for any byte, and
        // the result is judged after the loop.
        ok &= b <= maxByte;
        return table[19 + b];
      }
    }
  };
  const std::size_t full = static_cast<std::size_t>(lay.n) / 4;
  std::uint8_t* o = output;
  std::size_t q = 0;
  while (q < full) {
    // Runs of rank 0 (long stretches in flat pictures) fill 32 bytes at a time.
    if (q + 8 <= full) {
      std::uint64_t w;
      std::memcpy(&w, cls + q, 8);
      // Eight class bytes of zero stand for 32 items of rank 0.
      if (w == 0) {
        std::memset(o, t0, 32);
        o += 32;
        q += 8;
        continue;
      }
    }
    const std::uint8_t packed = cls[q++];
    if (packed == 0) {
      o[0] = o[1] = o[2] = o[3] = t0;
      o += 4;
      continue;
    }
    if (spare) {
      // Mixed classes: every area is read for every item and the class picks,
      // which avoids a mispredicted branch per byte on noisy pictures. Each
      // area has a byte after its last item, so the reads stay in the block.
      for (int k = 0; k < 4; ++k) {
        const unsigned c = (packed >> (2 * k)) & 3u;
        const unsigned is1 = c == 1, is2 = c == 2, is3 = c == 3;
        const unsigned b8 = *bp;
        // Subtracting a flag from 0 gives a mask of all ones or all zeros, so only the value of
        // the item's own class gets through; class 0 leaves v at 0.
        const unsigned v = (((*lp >> bit) & 1u) & (0u - is1)) | (((*np >> nibbleShift) & 15u) & (0u - is2)) |
                           (b8 & (0u - is3));
        ok &= !(is3 & (b8 > static_cast<unsigned>(maxByte)));
        o[k] = table[kRankBase[c] + v];
        bit += is1;
        // When the bit index reaches 8, the pointer moves on by one and the index returns to 0.
        lp += bit >> 3;
        bit &= 7;
        np += is2 & (nibbleShift >> 2);
        nibbleShift ^= is2 << 2;
        bp += is3;
      }
      o += 4;
      continue;
    }
    // Without the spare bytes, items are fetched one by one, touching an area only when an item
    // needs it.
    o[0] = get(packed & 3);
    o[1] = get((packed >> 2) & 3);
    o[2] = get((packed >> 4) & 3);
    o[3] = get(packed >> 6);
    o += 4;
  }
  for (int k = 0; k < lay.n % 4; ++k) o[k] = get((cls[full] >> (2 * k)) & 3);
  return ok ? lay.n : kCodecCorrupt;
}

// ---- run-length coding -----------------------------------------------------------------

std::int64_t RunLengthEncodeBound(std::int64_t n) noexcept { return n + n / 3 + 4; }

// A group starts with a signed count: 1 to 127 announces that many literal bytes, -1 to -126
// repeats the next byte 2 to 127 times. Returns kCodecTooLarge when the output would not fit in
// capacity.
std::int64_t RunLengthEncode(const std::uint8_t* source, std::size_t n, std::uint8_t* output,
                             std::size_t capacity) noexcept {
  // Too short for a run, so it is one literal group. Empty input gives a single 0 byte, which the
  // decoders skip.
  if (n < 3) {
    if (capacity < n + 1) return kCodecTooLarge;
    output[0] = static_cast<std::uint8_t>(n);
    if (n) std::memcpy(output + 1, source, n);
    return static_cast<std::int64_t>(n) + 1;
  }
  std::size_t out = 0;
  const auto literals = [&](std::size_t from, std::size_t to) -> bool {
    while (from < to) {
      // 127 is the largest count a positive signed byte can hold, so longer stretches are split
      // into groups.
      const std::size_t g = std::min<std::size_t>(to - from, 127);
      if (capacity - out < g + 1) return false;
      output[out] = static_cast<std::uint8_t>(g);
      std::memcpy(output + out + 1, source + from, g);
      out += g + 1;
      from += g;
    }
    return true;
  };
  const auto repeats = [&](std::uint8_t value, std::size_t copies) -> bool {
    while (copies > 0) {
      std::size_t g = std::min<std::size_t>(copies, 127);
      // A single copy would need the count 0, which means nothing to the decoder. So 128 copies
      // are split into 126 and 2 rather than 127 and 1.
      if (copies - g == 1) --g;  // never leave a single copy for the next group
      if (capacity - out < 2) return false;
      // Two copies give -1 and 127 copies give -126.
      output[out] = static_cast<std::uint8_t>(1 - static_cast<int>(g));
      output[out + 1] = value;
      out += 2;
      copies -= g;
    }
    return true;
  };
  std::size_t literalStart = 0;
  std::size_t i = 0;
  // Looks for three equal bytes in a row; pairs stay inside the literals. What lies between
  // literalStart and i has not been written yet.
  while (i + 2 < n) {
    const std::uint8_t v = source[i];
    if (source[i + 1] != v) {
      ++i;
      continue;
    }
    if (source[i + 2] != v) {
      i += 2;  // source[i + 1] cannot start a run: source[i + 2] differs from it
      continue;
    }
    if (!literals(literalStart, i)) return kCodecTooLarge;
    std::size_t j = i + 3;
    while (j < n && source[j] == v) ++j;
    if (j == n) {  // the run reaches the end: its last byte belongs to it
      if (!repeats(v, j - i)) return kCodecTooLarge;
      return static_cast<std::int64_t>(out);
    }
    // At least two copies remain after holding one back, since a run found here has three or more
    // bytes.
    if (!repeats(v, j - i - 1)) return kCodecTooLarge;
    literalStart = j - 1;  // the run's last byte opens the next literal stretch
    i = j;
  }
  // Writes what is left after the last run, which may be nothing.
  if (!literals(literalStart, n)) return kCodecTooLarge;
  return static_cast<std::int64_t>(out);
}

// Makes the same checks as RunLengthDecode without writing, so that the caller can size the output
// first.
std::int64_t RunLengthDecodedLength(const std::uint8_t* stream, std::size_t length) noexcept {
  std::int64_t total = 0;
  std::size_t i = 0;
  while (i < length) {
    const auto h = static_cast<std::int8_t>(stream[i]);
    if (h > 0) {
      if (length - i - 1 < static_cast<std::size_t>(h)) return kCodecCorrupt;
      total += h;
      i += 1 + static_cast<std::size_t>(h);
    } else if (h < 0) {
      // The encoder does not produce -127 and -128; they are refused along with a repeat whose
      // value byte is missing.
      if (h < -126 || length - i < 2) return kCodecCorrupt;
      // A count of -1 stands for two copies, hence 1 - h.
      total += 1 - h;
      i += 2;
    } else {
      ++i;
    }
  }
  return total;
}

std::int64_t RunLengthDecode(const std::uint8_t* stream, std::size_t length, std::uint8_t* output,
                             std::size_t capacity) noexcept {
  std::size_t out = 0;
  std::size_t i = 0;
  while (i < length) {
    const auto h = static_cast<std::int8_t>(stream[i]);
    if (h > 0) {
      const auto g = static_cast<std::size_t>(h);
      // Both the bytes left in the input and the room left in the output are checked before
      // copying.
      if (length - i - 1 < g || capacity - out < g) return kCodecCorrupt;
      std::memcpy(output + out, stream + i + 1, g);
      out += g;
      i += 1 + g;
    } else if (h < 0) {
      const auto g = static_cast<std::size_t>(1 - h);
      if (h < -126 || length - i < 2 || capacity - out < g) return kCodecCorrupt;
      std::memset(output + out, stream[i + 1], g);
      out += g;
      i += 2;
    } else {
      ++i;
    }
  }
  return static_cast<std::int64_t>(out);
}

// ---- pipeline ----------------------------------------------------------------------------

std::int64_t CompressBound(std::int64_t n) noexcept {
  // The bounds are nested in the order of the stages, as the largest result of one is the input of
  // the next.
  return RankEncodeBound(RunLengthEncodeBound(RankEncodeBound(n)));
}

// Replaces the contents of source with their differences, so a caller who still needs the bytes
// must pass a copy. Returns the block length or a negative code.
std::int32_t CompressBlock(std::uint8_t* source, std::int64_t n, std::vector<std::uint8_t>& output) {
  // The bound for the whole chain covers the first stage too, so the RankEncode call below cannot
  // fail for its size.
  if (n < 0 || CompressBound(n) > kMaxBlock) return kCodecTooLarge;
  DeltaEncode(source, static_cast<std::size_t>(n));
  const Scratch ranked(0, RankEncodeBound(n));
  const std::int32_t len1 = RankEncode(source, n, ranked.get());
  const std::int64_t bound2 = RunLengthEncodeBound(len1);
  // Slot 1, because the ranked bytes in slot 0 are still being read.
  const Scratch runs(1, bound2);
  const std::int64_t len2 =
      RunLengthEncode(ranked.get(), static_cast<std::size_t>(len1), runs.get(), static_cast<std::size_t>(bound2));
  if (len2 < 0) return kCodecTooLarge;
  const Scratch block(0, RankEncodeBound(len2));  // the first stage's buffer is free again
  const std::int32_t len3 = RankEncode(runs.get(), len2, block.get());
  if (len3 < 0) return len3;
  output.assign(block.get(), block.get() + len3);
  return len3;
}

// A negative expectedSize means the length is not known. Otherwise the inner block must lie
// between the smallest possible layout and the encoder's bound: for 8 bytes the least is 13 + 20 +
// 2 + 3 = 38. On failure output is left empty.
std::int64_t DecompressBlock(const std::uint8_t* block, std::size_t length, std::vector<std::uint8_t>& output,
                             std::int64_t expectedSize) {
  const auto fail = [&output] {
    output.clear();
    return kCodecCorrupt;
  };
  const std::int32_t len1 = RankDecodedLength(block, length);
  if (len1 < 0) return fail();
  // The slots alternate, as each stage reads one buffer and fills the other.
  const Scratch runs(0, len1);
  if (RankDecode(block, length, runs.get(), static_cast<std::size_t>(len1)) != len1) return fail();
  const std::int64_t len2 = RunLengthDecodedLength(runs.get(), static_cast<std::size_t>(len1));
  if (len2 < 0 || len2 > kMaxBlock) return fail();
  // With the source length known, the inner block's length is known within
  // bounds too: refuse a block that claims more before allocating it.
  if (expectedSize >= 0 && (len2 < static_cast<std::int64_t>(kRankHeader) + 20 + expectedSize / 4 + 3 ||
                            len2 > RankEncodeBound(expectedSize)))
    return fail();
  const Scratch ranked(1, len2);
  if (RunLengthDecode(runs.get(), static_cast<std::size_t>(len1), ranked.get(), static_cast<std::size_t>(len2)) !=
      len2)
    return fail();
  // Must be read before output is resized, because the length comes from the inner block itself.
  const std::int32_t len3 = RankDecodedLength(ranked.get(), static_cast<std::size_t>(len2));
  if (len3 < 0 || (expectedSize >= 0 && len3 != expectedSize)) return fail();
  output.resize(static_cast<std::size_t>(len3));  // a buffer of the right size is reused as it is
  if (RankDecode(ranked.get(), static_cast<std::size_t>(len2), output.data(), output.size()) != len3) return fail();
  DeltaDecode(output.data(), output.size());
  return len3;
}

// ---- planes -------------------------------------------------------------------------------

namespace {

// Gathers byte p of every K-byte item into plane p: with K = 2, a0 b0 a1 b1 a2 b2 becomes a0 a1 a2
// b0 b1 b2. JoinK reverses this.
template <int K>
void SplitK(const std::uint8_t* src, std::uint8_t* dst, std::size_t s) {
  for (std::size_t i = 0; i < s; ++i)
    for (int p = 0; p < K; ++p) dst[static_cast<std::size_t>(p) * s + i] = src[i * K + static_cast<std::size_t>(p)];
}
template <int K>
void JoinK(const std::uint8_t* src, std::uint8_t* dst, std::size_t s) {
  for (std::size_t i = 0; i < s; ++i)
    for (int p = 0; p < K; ++p) dst[i * K + static_cast<std::size_t>(p)] = src[static_cast<std::size_t>(p) * s + i];
}

// Works on whole items only: with n = 10 and k = 4 there are two items, and the last two bytes
// stay where they are. Returns 0, or kCodecBadPlaneCount for k outside 1 to 8.
template <bool Split>
int Planes(std::uint8_t* bytes, std::size_t n, int k) {
  if (k < 1 || k > 8) return kCodecBadPlaneCount;
  const std::size_t s = n / static_cast<std::size_t>(k);
  if (k == 1 || s == 0) return 0;
  const std::size_t m = s * static_cast<std::size_t>(k);
  // The bytes change places across the whole range, so the loops read from a copy.
  std::vector<std::uint8_t> tmp(bytes, bytes + m);
  using Fn = void (*)(const std::uint8_t*, std::uint8_t*, std::size_t);
  // Index 0 is a filler so that k can be used directly as the index.
  static constexpr Fn kSplit[] = {nullptr, SplitK<1>, SplitK<2>, SplitK<3>, SplitK<4>,
                                  SplitK<5>, SplitK<6>, SplitK<7>, SplitK<8>};
  static constexpr Fn kJoin[] = {nullptr, JoinK<1>, JoinK<2>, JoinK<3>, JoinK<4>,
                                 JoinK<5>, JoinK<6>, JoinK<7>, JoinK<8>};
  (Split ? kSplit : kJoin)[k](tmp.data(), bytes, s);
  return 0;
}

}  // namespace

int SplitPlanes(std::uint8_t* bytes, std::size_t n, int k) { return Planes<true>(bytes, n, k); }
int JoinPlanes(std::uint8_t* bytes, std::size_t n, int k) { return Planes<false>(bytes, n, k); }

// ---- framing ---------------------------------------------------------------------------------

std::vector<std::uint8_t> CompressFramed(const std::uint8_t* source, std::size_t n) {
  if (static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(kMaxBlock)) return {};
  // CompressBlock overwrites its input, and the caller's bytes must stay as they are.
  std::vector<std::uint8_t> work(source, source + n);
  std::vector<std::uint8_t> block;
  const std::int32_t len = CompressBlock(work.data(), static_cast<std::int64_t>(n), block);
  if (len < 0) return {};
  std::vector<std::uint8_t> framed(kFrameHeaderSize + block.size());
  PutLe32(framed.data(), static_cast<std::uint32_t>(n));
  PutLe32(framed.data() + 4, static_cast<std::uint32_t>(len));
  std::memcpy(framed.data() + kFrameHeaderSize, block.data(), block.size());
  return framed;
}

// Bytes after the block are allowed, and consumed tells where they begin, so frames can be read
// one after another. It is set on success only.
std::int64_t DecompressFramed(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>& output,
                              std::size_t* consumed) {
  output.clear();
  if (length < kFrameHeaderSize) return kCodecCorrupt;
  const auto sourceLen = static_cast<std::int32_t>(GetLe32(data));
  const auto blockLen = static_cast<std::int32_t>(GetLe32(data + 4));
  // Lengths of 2^31 or more turn negative in the casts above and are refused here.
  if (sourceLen < 0 || blockLen < 0 || static_cast<std::size_t>(blockLen) > length - kFrameHeaderSize)
    return kCodecCorrupt;
  // The stored source length goes along as the expected size, so a block that decodes to another
  // length is refused.
  const std::int64_t got =
      DecompressBlock(data + kFrameHeaderSize, static_cast<std::size_t>(blockLen), output, sourceLen);
  if (got < 0) return got;
  if (consumed) *consumed = kFrameHeaderSize + static_cast<std::size_t>(blockLen);
  return got;
}
