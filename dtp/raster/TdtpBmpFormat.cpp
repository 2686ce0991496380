/*
 * Reads BMP pictures of 1 to 32 bits per pixel, plain, run-length coded or with channel masks, and
 * writes them with 24 or 32 bits. ReadBmpStream takes the parts in the order they lie in the
 * stream: headers, colour table, a possible gap, then pixels. The steps share a count of consumed
 * bytes, from which the gap before the pixel data is worked out, so a step that reads more must
 * add to it. WriteBmpStream builds the header in one buffer and sends the rows from the bottom up
 * in batches. TdtpBmpFormat checks its arguments and passes the work to these two functions.
 */
#include "dtp/raster/TdtpBmpFormat.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <istream>
#include <ostream>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

#include "dtp/raster/dtpRasterErrors.h"
#include "dtp/raster/dtpRasterStream_p.h"

using namespace rasterio;

namespace {

constexpr std::uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiAlphaBitfields = 6;
constexpr std::uint32_t kFileHeaderSize = 14, kInfoHeaderSize = 40, kV4HeaderSize = 108;

[[noreturn]] void Fail(const char* msg) { throw ERasterError(msg); }

// One colour channel described by a bit mask.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;  // mask >> shift

  explicit Channel(std::uint32_t m = 0) : mask(m) {
    if (m) {
      // For the mask 0x7C00 the shift is 10 and max is 31. A zero mask is left out because it has
      // no lowest set bit; its max of 0 marks the channel as absent.
      shift = std::countr_zero(m);
      max = m >> shift;
    }
  }
  std::uint32_t Get(std::uint32_t v) const {
    if (!max) return 0;
    const std::uint32_t x = (v & mask) >> shift;
    // Scales to 0..255 with rounding: 16 of 31 gives (4080 + 15) / 31 = 132, and 31 of 31 gives
    // 255. The product needs 64 bits because a mask may be up to 32 bits wide.
    return max == 255 ? x : static_cast<std::uint32_t>((static_cast<std::uint64_t>(x) * 255 + max / 2) / max);
  }
};

struct Header {
  std::int64_t width = 0, height = 0;  // height > 0: bottom-up
  int bpp = 0;
  std::uint32_t compression = kBiRgb;
  std::uint32_t sizeImage = 0;
  std::uint32_t clrUsed = 0;
  std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  // Can be set while compression is kBiRgb, since longer headers carry the mask fields regardless;
  // ReadBmpStream therefore tests both before using the masks.
  bool hasMasks = false;
  // The 12-byte header: unsigned 16-bit sizes, no compression field, and colour table entries of
  // three bytes instead of four.
  bool core = false;
};

// Decodes run-length data into the bitmap and returns the bytes consumed.
// Pixels the data skips (deltas, early ends of lines and of the picture) are
// not in the file at all, so they stay transparent. Throws when the data
// ends before the picture does.
std::size_t DecodeRle(const std::vector<std::uint8_t>& d, bool four, const std::array<TColor32, 256>& pal,
                      TBitmap32& b, bool topDown) {
  const int w = b.Width(), h = b.Height();
  b.Clear(clTransparent32);
  std::size_t p = 0;
  int x = 0, y = 0;
  auto put = [&](std::uint8_t v) {
    // Pixels beyond the right edge are dropped, not carried to the next line. y needs no test
    // here: it changes only in branches that draw nothing, and the loop checks it before the next
    // pair.
    if (x < w) b.SetPixel(x++, topDown ? y : h - 1 - y, pal[v]);
  };
  auto need = [&](std::size_t n) {
    // Every advance of p follows a call of this check, so p cannot pass the end and the
    // subtraction cannot wrap.
    if (d.size() - p < n) Fail(rastermsg::kBmpTruncated);
  };
  while (y < h) {
    need(2);
    const std::uint8_t n = d[p], c = d[p + 1];
    p += 2;
    if (n > 0) {
      // A run of n pixels. With 4 bits the two halves of the byte alternate, high half first: n =
      // 5 and c = 0x12 give 1, 2, 1, 2, 1.
      for (int i = 0; i < n; ++i) put(four ? ((i & 1) ? (c & 15) : (c >> 4)) : c);
    } else if (c == 0) {
      x = 0;
      ++y;
    } else if (c == 1) {
      break;
    } else if (c == 2) {
      need(2);
      // A delta moves right and down without drawing. x is held at w, where put ignores pixels,
      // and a y past the last line ends the loop.
      x = std::min(x + d[p], w);
      y += d[p + 1];
      p += 2;
    } else {
      // c literal pixels follow, padded to an even number of bytes: 5 pixels of 4 bits take 3
      // bytes and occupy 4. The padding is required to be present, too.
      const std::size_t bytes = four ? (c + 1u) / 2 : c;
      const std::size_t padded = (bytes + 1) & ~std::size_t{1};
      need(padded);
      for (int i = 0; i < c; ++i) {
        const std::uint8_t v = d[p + (four ? static_cast<std::size_t>(i / 2) : static_cast<std::size_t>(i))];
        put(four ? ((i & 1) ? (v & 15) : (v >> 4)) : v);
      }
      p += padded;
    }
  }
  return p;
}

Header ReadHeaders(std::istream& in, std::uint32_t& offBits, std::int64_t& consumed) {
  std::uint8_t fh[kFileHeaderSize];
  if (!ReadExact(in, fh, sizeof fh)) Fail(rastermsg::kBmpTruncated);
  if (fh[0] != 'B' || fh[1] != 'M') Fail(rastermsg::kBmpInvalid);
  offBits = Le32(fh + 10);

  // Zero-filled, so that fields a short header does not contain read as 0, which stands for no
  // compression and a full colour table.
  std::uint8_t ih[124] = {};
  if (!ReadExact(in, ih, 4)) Fail(rastermsg::kBmpTruncated);
  const std::uint32_t size = Le32(ih);
  if (size != 12 && (size < 16 || size > 4096)) Fail(rastermsg::kBmpInvalid);
  // Of a header longer than the array the rest is skipped but still counted in consumed, because
  // what follows is located from the header's full size.
  const std::uint32_t keep = std::min<std::uint32_t>(size, sizeof ih);
  if (!ReadExact(in, ih + 4, keep - 4)) Fail(rastermsg::kBmpTruncated);
  if (size > keep && !Skip(in, size - keep)) Fail(rastermsg::kBmpTruncated);
  consumed = kFileHeaderSize + size;

  Header h;
  if (size == 12) {
    h.core = true;
    h.width = Le16(ih + 4);
    h.height = Le16(ih + 6);
    h.bpp = Le16(ih + 10);
  } else {
    h.width = Le32s(ih + 4);
    h.height = Le32s(ih + 8);
    h.bpp = Le16(ih + 14);
    h.compression = Le32(ih + 16);
    h.sizeImage = Le32(ih + 20);
    h.clrUsed = Le32(ih + 32);
    // OS/2 2.x headers (16 to 64 bytes) number their compressions differently
    // from 3 on (Huffman, RLE24); none of those is supported.
    const bool os2 = size < 40 || size == 64;
    if (os2 && h.compression >= 3) Fail(rastermsg::kBmpUnsupported);
    // These headers hold the masks inside themselves from offset 40 on; the fourth, for alpha, is
    // there only from 56 bytes up.
    if (size >= 52 && !os2) {
      for (int i = 0; i < (size >= 56 ? 4 : 3); ++i) h.masks[i] = Le32(ih + 40 + 4 * i);
      h.hasMasks = true;
    }
  }
  // The lowest 32-bit height is refused because its positive counterpart does not fit the int row
  // numbers used later.
  if (h.width < 0 || h.height == INT32_MIN) Fail(rastermsg::kBmpInvalid);

  switch (h.bpp) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: Fail(rastermsg::kBmpUnsupported);
  }
  switch (h.compression) {
    case kBiRgb: break;
    case kBiRle8: if (h.bpp != 8) Fail(rastermsg::kBmpInvalid); break;
    case kBiRle4: if (h.bpp != 4) Fail(rastermsg::kBmpInvalid); break;
    case kBiBitfields:
    case kBiAlphaBitfields:
      if (h.bpp != 16 && h.bpp != 32) Fail(rastermsg::kBmpInvalid);
      if (size == kInfoHeaderSize) {
        // The masks follow an info header.
        const int n = h.compression == kBiAlphaBitfields ? 4 : 3;
        std::uint8_t m[16];
        if (!ReadExact(in, m, 4u * static_cast<unsigned>(n))) Fail(rastermsg::kBmpTruncated);
        for (int i = 0; i < n; ++i) h.masks[i] = Le32(m + 4 * i);
        // The masks lie in front of the pixel data, so they count towards the distance to offBits.
        consumed += 4 * n;
      }
      h.hasMasks = true;
      break;
    default: Fail(rastermsg::kBmpUnsupported);
  }
  return h;
}

// Reads the colour table as opaque TColor32 values; 256 entries, the unused
// ones black.
std::array<TColor32, 256> ReadPalette(std::istream& in, const Header& h, std::int64_t& consumed) {
  std::array<TColor32, 256> pal;
  pal.fill(clBlack32);
  // Deeper pictures do not index a table; one that is present anyway is passed over by the skip to
  // offBits.
  if (h.bpp > 8) return pal;
  const std::uint32_t maxColors = 1u << h.bpp;
  // A zero clrUsed means the full table, for example 16 entries at 4 bits. The count is limited to
  // 256 before the buffer is sized, as that is all pal can take.
  std::uint32_t n = h.core || h.clrUsed == 0 ? maxColors : h.clrUsed;
  if (n > 256) Fail(rastermsg::kBmpBadPalette);
  const std::size_t entry = h.core ? 3 : 4;
  std::vector<std::uint8_t> raw(n * entry);
  if (!ReadExact(in, raw.data(), raw.size())) Fail(rastermsg::kBmpTruncated);
  consumed += static_cast<std::int64_t>(raw.size());
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint8_t* e = raw.data() + i * entry;
    // Entries are stored blue, green, red; a fourth byte is ignored.
    pal[i] = Color32(e[2], e[1], e[0]);
  }
  return pal;
}

TColor32* Row(TBitmap32& b, const Header& h, std::int64_t fileRow) {
  // Rows are stored from the bottom up unless the height is negative: with height 3, file row 0
  // goes to bitmap row 2, with height -3 to row 0.
  const auto rows = static_cast<int>(h.height < 0 ? -h.height : h.height);
  return b.ScanLine(h.height < 0 ? static_cast<int>(fileRow) : rows - 1 - static_cast<int>(fileRow));
}

void DecodeRow(const std::uint8_t* src, TColor32* dst, int width, const Header& h,
               const std::array<TColor32, 256>& pal, const Channel (&ch)[4]) {
  switch (h.bpp) {
    case 1:
      // The leftmost pixel is the top bit: x = 10 reads bit 5 of byte 1.
      for (int x = 0; x < width; ++x) dst[x] = pal[(src[x >> 3] >> (7 - (x & 7))) & 1];
      break;
    case 4:
      for (int x = 0; x < width; ++x) dst[x] = pal[(src[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
      break;
    case 8:
      for (int x = 0; x < width; ++x) dst[x] = pal[src[x]];
      break;
    case 24:
      for (int x = 0; x < width; ++x, src += 3) dst[x] = Color32(src[2], src[1], src[0]);
      break;
    case 16:
      for (int x = 0; x < width; ++x, src += 2) {
        const std::uint32_t v = Le16(src);
        // Get returns 0 for an absent channel, which as alpha would make the pixel transparent, so
        // a missing alpha mask is caught here and replaced by 255.
        dst[x] = (ch[3].max ? ch[3].Get(v) << 24 : 0xFF000000u) | (ch[0].Get(v) << 16) | (ch[1].Get(v) << 8) | ch[2].Get(v);
      }
      break;
    case 32:
      if (ch[0].mask == 0xFF0000u && ch[1].mask == 0xFF00u && ch[2].mask == 0xFFu && ch[3].mask == 0xFF000000u) {
        std::memcpy(dst, src, static_cast<std::size_t>(width) * 4);  // the common layout is TColor32 itself
        break;
      }
      for (int x = 0; x < width; ++x, src += 4) {
        const std::uint32_t v = Le32(src);
        dst[x] = (ch[3].max ? ch[3].Get(v) << 24 : 0xFF000000u) | (ch[0].Get(v) << 16) | (ch[1].Get(v) << 8) | ch[2].Get(v);
      }
      break;
    default:
      break;
  }
}

// Whether every pixel has alpha 255. Rows are looked at from the top, so
// that the bottom rows, which the writer takes first, are the ones still in
// the cache afterwards.
bool AllOpaque(const TBitmap32& b) {
  for (int y = 0; y < b.Height(); ++y) {
    const TColor32* p = b.ScanLine(y);
    TColor32 all = 0xFFFFFFFFu;
    // One pixel with a lower alpha clears a bit in the top byte of the running AND, and it stays
    // cleared to the end of the row.
    for (int x = 0; x < b.Width(); ++x) all &= p[x];  // vectorises, unlike an early exit
    if ((all >> 24) != 255) return false;
  }
  // A bitmap without rows counts as opaque too.
  return true;
}

#if defined(__x86_64__) || defined(__i386__)
// Sixteen pixels at a time, each four a shuffle and the pieces joined into
// three 16-byte stores. Returns the pixels done.
[[gnu::target("ssse3")]] int PackBgrSsse3(const TColor32* src, std::uint8_t* d, int w) {
  // Moves the three colour bytes of four pixels into the low 12 bytes and leaves out alpha. The -1
  // entries zero the top four bytes, so that neighbouring pieces can be joined with OR.
  const __m128i drop = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int x = 0;
  // Each round reads 64 bytes and writes exactly 48, so with w pixels of source and 3 * w bytes of
  // room it stays inside both.
  for (; x + 16 <= w; x += 16, d += 48) {
    const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x)), drop);
    const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x + 4)), drop);
    const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x + 8)), drop);
    const __m128i e = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x + 12)), drop);
    // Four pieces of 12 bytes fill three stores: 12 of a and 4 of b, then 8 of b and 8 of c, then
    // 4 of c and 12 of e.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(a, _mm_slli_si128(b, 12)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32), _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(e, 4)));
  }
  return x;
}

// Until this is initialised at program start it reads as false, and PackBgr then takes its
// portable loops.
const bool kHasSsse3 = __builtin_cpu_supports("ssse3");
#endif

// Pixels as blue, green, red bytes: four pixels give three 32-bit words.
void PackBgr(const TColor32* src, std::uint8_t* d, int w) {
  // The loops share x and d, each going on where the one before stopped. For 23 pixels the SSSE3
  // part does 16, the word loop 4 and the last loop 3.
  int x = 0;
#if defined(__x86_64__) || defined(__i386__)
  if (kHasSsse3) {
    x = PackBgrSsse3(src, d, w);
    d += 3 * static_cast<std::size_t>(x);
  }
#endif
  for (; x + 4 <= w; x += 4, d += 12) {
    const std::uint32_t p0 = src[x], p1 = src[x + 1], p2 = src[x + 2], p3 = src[x + 3];
    // In memory the words are B0 G0 R0 B1, G1 R1 B2 G2 and R2 B3 G3 R3; this relies on
    // little-endian order. Alpha is masked off or shifted out.
    const std::uint32_t w0 = (p0 & 0xFFFFFFu) | (p1 << 24);
    const std::uint32_t w1 = ((p1 >> 8) & 0xFFFFu) | (p2 << 16);
    const std::uint32_t w2 = ((p2 >> 16) & 0xFFu) | (p3 << 8);
    // One store each (through an array they would be stored twice and
    // reloaded across the seams).
    std::memcpy(d, &w0, 4);
    std::memcpy(d + 4, &w1, 4);
    std::memcpy(d + 8, &w2, 4);
  }
  for (; x < w; ++x, d += 3) {
    const TColor32 c = src[x];
    d[0] = static_cast<std::uint8_t>(c);
    d[1] = static_cast<std::uint8_t>(c >> 8);
    d[2] = static_cast<std::uint8_t>(c >> 16);
  }
}

}  // namespace

void ReadBmpStream(std::istream& in, TBitmap32& bitmap) {
  static_assert(std::endian::native == std::endian::little, "pixel rows are copied as little-endian words");
  std::uint32_t offBits = 0;
  std::int64_t consumed = 0;
  const Header h = ReadHeaders(in, offBits, consumed);
  const std::int64_t rows = h.height < 0 ? -h.height : h.height;
  // Must come before anything is sized by the header's width and height.
  CheckRasterSize(h.width, rows);
  const auto pal = ReadPalette(in, h, consumed);

  // Pixel data starts at offBits; files that point back into their headers
  // are read from where the headers end.
  if (offBits > consumed && !Skip(in, offBits - consumed)) Fail(rastermsg::kBmpTruncated);

  const int width = static_cast<int>(h.width), height = static_cast<int>(rows);
  if (width == 0 || height == 0) {
    bitmap.SetSize(0, 0);
    return;
  }

  if (h.compression == kBiRle8 || h.compression == kBiRle4) {
    std::int64_t avail = RemainingBytes(in);
    // The header's size is used when it is set and not larger than what is left; otherwise
    // everything up to the end is read.
    if (h.sizeImage && (avail < 0 || h.sizeImage <= avail)) avail = h.sizeImage;
    // Without a known end, read no more than the limit of a decoded picture.
    if (avail < 0) avail = RasterMemoryLimit();
    const std::streampos start = in.tellg();
    std::vector<std::uint8_t> data;
    // Grows by at most 1 MiB at a time, so a size that overstates the data costs little more
    // memory than the stream really fills.
    for (std::size_t got = 0; static_cast<std::int64_t>(got) < avail;) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(avail - static_cast<std::int64_t>(got), 1 << 20));
      data.resize(got + want);
      const std::size_t n = ReadSome(in, data.data() + got, want);
      got += n;
      data.resize(got);
      if (n < want) break;
    }
    // The size must be set first, since DecodeRle takes the picture's width and height from the
    // bitmap.
    bitmap.SetSize(width, height);
    const std::size_t used = DecodeRle(data, h.compression == kBiRle4, pal, bitmap, h.height < 0);
    // More than the picture's own data may have been read; go back to where decoding stopped,
    // provided the stream can report positions.
    if (start != std::streampos(-1)) in.seekg(start + static_cast<std::streamoff>(used));
    return;
  }

  // Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words, so
  // 16 bytes for 15 used.
  const std::int64_t stride = ((h.width * h.bpp + 31) / 32) * 4;
  const std::int64_t avail = RemainingBytes(in);
  // Checked before SetSize, so a file known to be too short leaves the bitmap untouched. When the
  // end is unknown, the row loop finds out instead.
  if (avail >= 0 && avail < stride * rows) Fail(rastermsg::kBmpTruncated);

  Channel ch[4];
  // Without masks, 16 bits mean five per colour and no alpha. For 32 bits the default masks match
  // TColor32, which lets DecodeRow copy whole rows.
  if (h.bpp == 16) {
    if (h.hasMasks && h.compression != kBiRgb)
      for (int i = 0; i < 4; ++i) ch[i] = Channel(h.masks[i]);
    else
      ch[0] = Channel(0x7C00), ch[1] = Channel(0x03E0), ch[2] = Channel(0x001F);
  } else if (h.bpp == 32) {
    if (h.hasMasks && h.compression != kBiRgb)
      for (int i = 0; i < 4; ++i) ch[i] = Channel(h.masks[i]);
    else
      ch[0] = Channel(0xFF0000), ch[1] = Channel(0xFF00), ch[2] = Channel(0xFF), ch[3] = Channel(0xFF000000u);
  }

  bitmap.SetSize(width, height);
  std::vector<std::uint8_t> line(static_cast<std::size_t>(stride));
  // Plain 32-bit files may leave the fourth byte at zero. If that holds for the whole picture it
  // is made opaque at the end; a single nonzero alpha keeps all values as stored.
  bool anyAlpha = false;
  for (std::int64_t r = 0; r < rows; ++r) {
    if (!ReadExact(in, line.data(), line.size())) Fail(rastermsg::kBmpTruncated);
    TColor32* dst = Row(bitmap, h, r);
    DecodeRow(line.data(), dst, width, h, pal, ch);
    if (h.bpp == 32 && h.compression == kBiRgb && !anyAlpha)
      anyAlpha = std::any_of(dst, dst + width, [](TColor32 c) { return (c >> 24) != 0; });
  }
  if (h.bpp == 32 && h.compression == kBiRgb && !anyAlpha)
    for (TColor32 *p = bitmap.Bits(), *e = p + bitmap.PixelCount(); p < e; ++p) *p |= 0xFF000000u;
}

void WriteBmpStream(std::ostream& out, const TBitmap32& bitmap, int bitsPerPixel) {
  const int w = bitmap.Width(), h = bitmap.Height();
  if (bitsPerPixel == 0) {
    // Zero lets the picture decide: 24 bits lose nothing when every pixel is opaque.
    bitsPerPixel = AllOpaque(bitmap) ? 24 : 32;
  }
  const bool alpha = bitsPerPixel == 32;
  // The alpha mask is written at offset 52, beyond the end of the 40-byte header, so 32-bit files
  // need the longer one.
  const std::uint32_t headerSize = alpha ? kV4HeaderSize : kInfoHeaderSize;
  const std::uint64_t stride = ((static_cast<std::uint64_t>(w) * static_cast<unsigned>(bitsPerPixel) + 31) / 32) * 4;
  const std::uint64_t imageSize = stride * static_cast<std::uint64_t>(h);
  const std::uint64_t offBits = kFileHeaderSize + headerSize;
  // The file size is stored in a 32-bit field; all the sums before this test are done in 64 bits
  // so that they cannot wrap first.
  if (offBits + imageSize > 0xFFFFFFFFu) Fail(rastermsg::kBmpTooLarge);

  // Sized for the longer header; only offBits bytes go out, 54 for 24-bit pictures and 122 for
  // 32-bit ones.
  std::uint8_t hdr[kFileHeaderSize + kV4HeaderSize] = {};
  hdr[0] = 'B';
  hdr[1] = 'M';
  PutLe32(hdr + 2, static_cast<std::uint32_t>(offBits + imageSize));
  PutLe32(hdr + 10, static_cast<std::uint32_t>(offBits));
  std::uint8_t* ih = hdr + kFileHeaderSize;
  PutLe32(ih, headerSize);
  PutLe32(ih + 4, static_cast<std::uint32_t>(w));
  PutLe32(ih + 8, static_cast<std::uint32_t>(h));  // bottom-up
  PutLe16(ih + 12, 1);
  PutLe16(ih + 14, static_cast<std::uint32_t>(bitsPerPixel));
  PutLe32(ih + 16, alpha ? kBiBitfields : kBiRgb);
  PutLe32(ih + 20, static_cast<std::uint32_t>(imageSize));
  if (alpha) {
    PutLe32(ih + 40, 0x00FF0000u);
    PutLe32(ih + 44, 0x0000FF00u);
    PutLe32(ih + 48, 0x000000FFu);
    PutLe32(ih + 52, 0xFF000000u);
    PutLe32(ih + 56, 0x73524742u);  // LCS_sRGB
  }
  WriteAll(out, hdr, static_cast<std::size_t>(offBits));

  // Rows are written in batches of about 1 MiB.
  const auto rowBytes = static_cast<std::size_t>(stride);
  // 1000 pixels of 24 bits make rows of 3000 bytes, so 349 per batch. Rows above 1 MiB go singly,
  // and the inner max keeps a width of 0 from dividing by zero.
  const std::size_t batchRows = std::max<std::size_t>(1, (std::size_t{1} << 20) / std::max<std::size_t>(rowBytes, 1));
  // The zeros serve as row padding: PackBgr writes just 3 * w bytes of a row, so the padding stays
  // zero when the batch is used again.
  std::vector<std::uint8_t> batch(batchRows * rowBytes, 0);
  std::size_t filled = 0;
  for (int y = h - 1; y >= 0; --y) {
    const TColor32* src = bitmap.ScanLine(y);
    std::uint8_t* d = batch.data() + filled * rowBytes;
    if (alpha) {
      std::memcpy(d, src, static_cast<std::size_t>(w) * 4);
    } else {
      PackBgr(src, d, w);
    }
    // The last row also sends a batch that is not full.
    if (++filled == batchRows || y == 0) {
      WriteAll(out, batch.data(), filled * rowBytes);
      filled = 0;
    }
  }
}

// ---------------------------------------------------------------- TdtpBmpFormat

namespace {
std::unique_ptr<TdtpRaster> CreateBmp() { return std::make_unique<TdtpBmpFormat>(); }
const TdtpRasterClass kBmpClass{"TdtpBmpFormat", &CreateBmp};
}  // namespace

const TdtpRasterClass& TdtpBmpFormat::RasterClass() { return kBmpClass; }

TdtpBmpFormat::TdtpBmpFormat() : TdtpRaster(kBmpClass) {}

// The two size limits are not used: the picture is loaded at full size. The page is checked before
// the stream is read.
void TdtpBmpFormat::LoadFromStream(std::istream* stream, TBitmap32& bitmap, int pageIndex, int, int) {
  if (!stream) throw ERasterError(rastermsg::kStreamUnassigned);
  CheckSinglePage(pageIndex);
  ReadBmpStream(*stream, bitmap);
  // Set only after a successful read; when ReadBmpStream throws, both keep their former values.
  Width = bitmap.Width();
  Height = bitmap.Height();
}

void TdtpBmpFormat::SaveToStream(std::ostream* stream, const TBitmap32& bitmap) {
  if (!stream) throw ERasterError(rastermsg::kStreamUnassigned);
  WriteBmpStream(*stream, bitmap);
}
