/*
 * Reads and writes pictures stored as a 24-byte little-endian header and separate planes of alpha,
 * red, green, blue and grey. Loading puts the header into the object's fields, checks them, walks
 * to the wanted page, unpacks its planes and has PlanesToBitmap merge them into pixels.
 * UnpackedSize and PlanesToBitmap take the depths from those fields, so the fields must be set
 * before either is called. Saving overwrites the same fields and writes one page of four 8-bit
 * planes through the block codec.
 */
#include "dtp/raster/THckImage.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <istream>
#include <ostream>

#include "dtp/base/dtpBitmapUtils.h"
#include "dtp/raster/dtpRasterErrors.h"
#include "dtp/raster/dtpRasterStream_p.h"
#include "dtp/storage/sdBlockCodec.h"

using namespace rasterio;

namespace {

constexpr std::size_t kHeaderSize = 24;

std::unique_ptr<TdtpRaster> CreateHck() { return std::make_unique<THckImage>(); }
const TdtpRasterClass kHckClass{"THckImage", &CreateHck};

[[noreturn]] void Corrupted() { throw ERasterError(rastermsg::kImageFileCorrupted); }

// The caller supplies the message because a short read means a corrupted file among the page
// lengths but a failed unpacking in front of a compressed block.
std::int32_t ReadInt32(std::istream& in, const char* messageWhenShort) {
  std::uint8_t b[4];
  if (!ReadExact(in, b, 4)) throw ERasterError(messageWhenShort);
  return Le32s(b);
}

// One plane's bytes, or "Image file is corrupted" when the data ends first.
const std::uint8_t* Plane(const std::vector<std::uint8_t>& data, std::size_t& pos, std::size_t bytes) {
  // pos advances only after this check, so it stays within the data and the subtraction cannot
  // wrap.
  if (data.size() - pos < bytes) Corrupted();
  const std::uint8_t* p = data.data() + pos;
  pos += bytes;
  return p;
}

}  // namespace

const TdtpRasterClass& THckImage::RasterClass() { return kHckClass; }

THckImage::THckImage() : TdtpRaster(kHckClass) {}

bool THckImage::CanRead(std::istream* stream) {
  if (!stream) return false;
  const std::streampos start = stream->tellg();
  std::uint8_t header[kHeaderSize] = {};
  const std::size_t got = ReadSome(*stream, header, kHeaderSize);
  // A stream shorter than the header can be left in a failed state, in which seekg does nothing;
  // clearing it first lets the position be restored.
  stream->clear();
  stream->seekg(start);
  // The magic as a string that ends at its first zero byte.
  return got >= 4 && std::memcmp(header, "HCK", 4) == 0;
}

std::int64_t THckImage::UnpackedSize() const {
  // The depths are summed before rounding up to whole bytes per pixel: 8+8+8+8+0 gives 4 bytes, so
  // a 10 x 3 picture takes 120. One-bit alpha with three 8-bit colours sums to 25 and also counts
  // as 4 bytes, more than PlanesToBitmap reads.
  const int depths = AlphaDepth + RedDepth + GreenDepth + BlueDepth + GreyDepth;
  return std::int64_t{Height} * ((depths + 7) / 8) * Width;
}

void THckImage::DecodeOther(int, std::istream&, std::vector<std::uint8_t>&) {
  throw ERasterError(rastermsg::kNoSuitableCodec);
}

void THckImage::PlanesToBitmap(const std::vector<std::uint8_t>& data, TBitmap32& bitmap) {
  const std::size_t n = bitmap.PixelCount();
  TColor32* px = bitmap.Bits();
  std::size_t pos = 0;
  // One-bit planes hold the leftmost pixel in the top bit and run on across rows without padding:
  // pixel 10 is bit 5 of byte 1.
  auto bitsOf = [&](const std::uint8_t* p, std::size_t i) { return (p[i >> 3] >> (7 - (i & 7))) & 1; };
  switch (AlphaDepth) {
    case 0:
      // Each alpha case assigns the whole pixel, which also clears old colours; a colour plane of
      // depth 0 therefore leaves its channel at 0.
      std::fill(px, px + n, 0xFF000000u);
      break;
    case 1: {
      const std::uint8_t* p = Plane(data, pos, (n + 7) / 8);
      for (std::size_t i = 0; i < n; ++i) px[i] = bitsOf(p, i) ? 0xFF000000u : 0u;
      break;
    }
    case 8: {
      const std::uint8_t* p = Plane(data, pos, n);
      for (std::size_t i = 0; i < n; ++i) px[i] = TColor32{p[i]} << 24;
      break;
    }
    default:
      Corrupted();
  }
  const struct {
    std::uint8_t depth;
    int shift;
  } colours[] = {{RedDepth, 16}, {GreenDepth, 8}, {BlueDepth, 0}};
  for (const auto& c : colours) {
    if (c.depth == 0) continue;
    if (c.depth != 8) Corrupted();
    const std::uint8_t* p = Plane(data, pos, n);
    // Clears just the channel about to be set; for red, shift 16, the mask is 0xFF00FFFF.
    const TColor32 keep = ~(TColor32{0xFF} << c.shift);
    for (std::size_t i = 0; i < n; ++i) px[i] = (px[i] & keep) | (TColor32{p[i]} << c.shift);
  }
  // Grey comes last and replaces all three colours while keeping alpha; an 8-bit value of 0x80
  // becomes 0x808080.
  switch (GreyDepth) {
    case 0:
      break;
    case 1: {
      const std::uint8_t* p = Plane(data, pos, (n + 7) / 8);
      for (std::size_t i = 0; i < n; ++i) px[i] = (px[i] & 0xFF000000u) | (bitsOf(p, i) ? 0x00FFFFFFu : 0u);
      break;
    }
    case 8: {
      const std::uint8_t* p = Plane(data, pos, n);
      for (std::size_t i = 0; i < n; ++i) px[i] = (px[i] & 0xFF000000u) | (TColor32{p[i]} * 0x010101u);
      break;
    }
    default:
      Corrupted();
  }
}

void THckImage::LoadFromStream(std::istream* stream, TBitmap32& bitmap, int pageIndex, int maxWidth,
                               int maxHeight) {
  if (!stream) throw ERasterError(rastermsg::kStreamUnassigned);
  std::istream& in = *stream;
  std::uint8_t h[kHeaderSize];
  if (!ReadExact(in, h, kHeaderSize)) Corrupted();
  Width = Le32s(h + 4);
  Height = Le32s(h + 8);
  PageCount = Le32s(h + 12);
  AlphaDepth = h[16];
  RedDepth = h[17];
  GreenDepth = h[18];
  BlueDepth = h[19];
  GreyDepth = h[20];
  Compression = h[21];
  Reserved = Le16(h + 22);
  if (Width < 0 || Height < 0) Corrupted();
  const std::int64_t D = UnpackedSize();
  // No pixels or no planes means no page data, so the bitmap is left as it was.
  if (D == 0) return;
  // Depths are checked before anything is allocated for them.
  const auto oneOf = [](int v, std::initializer_list<int> allowed) {
    return std::find(allowed.begin(), allowed.end(), v) != allowed.end();
  };
  if (!oneOf(AlphaDepth, {0, 1, 8}) || !oneOf(RedDepth, {0, 8}) || !oneOf(GreenDepth, {0, 8}) ||
      !oneOf(BlueDepth, {0, 8}) || !oneOf(GreyDepth, {0, 1, 8}))
    Corrupted();
  CheckRasterSize(Width, Height);

  // Page selection: pages after the first are reached by their lengths.
  if (PageCount > 1) {
    // Page lengths are present only when there is more than one page. The length of the wanted
    // page is read too, which leaves the stream at the start of that page's data; page 2 is
    // reached by skipping two pages and reading three lengths.
    if (pageIndex < 0 || pageIndex >= PageCount) throw ERasterError(rastermsg::kRequestedNonExistingPage);
    std::int32_t length = ReadInt32(in, rastermsg::kImageFileCorrupted);
    for (int p = 0; p < pageIndex; ++p) {
      if (length < 0 || !Skip(in, length)) Corrupted();
      length = ReadInt32(in, rastermsg::kImageFileCorrupted);
    }
  } else if (pageIndex != 0) {
    throw ERasterError(rastermsg::kRequestedNonExistingPage);
  }

  std::vector<std::uint8_t> unpacked;
  // A negative count means the end of the stream is unknown; the reads themselves must then notice
  // missing data. A known count is compared before a buffer is allocated for the claimed size.
  const std::int64_t available = RemainingBytes(in);
  if (Compression == 0) {
    if (available >= 0 && available < D) Corrupted();
    unpacked.resize(static_cast<std::size_t>(D));
    if (!ReadExact(in, unpacked.data(), unpacked.size())) Corrupted();
  } else if (Compression == 1) {
    const std::int32_t sourceLength = ReadInt32(in, rastermsg::kUnableToDecompress);
    const std::int32_t compressedLength = ReadInt32(in, rastermsg::kUnableToDecompress);
    // available was taken before the two lengths were read, hence the 8 bytes off.
    if (sourceLength != D || compressedLength < 0 || (available >= 0 && compressedLength > available - 8))
      throw ERasterError(rastermsg::kUnableToDecompress);
    // Filled by the read at once, so not cleared first.
    const auto block = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(compressedLength));
    const auto size = static_cast<std::size_t>(compressedLength);
    if (!ReadExact(in, block.get(), size)) throw ERasterError(rastermsg::kUnableToDecompress);
    if (DecompressBlock(block.get(), size, unpacked, D) != D) throw ERasterError(rastermsg::kUnableToDecompress);
  } else {
    unpacked.resize(static_cast<std::size_t>(D));
    DecodeOther(Compression, in, unpacked);
  }

  // The tighter limit sets the scale so that the proportions are kept: 4000 x 3000 within 1000 x
  // 1000 gives min(0.333, 0.25) = 0.25, thus 1000 x 750. A limit of zero or less means full size,
  // and pictures are not enlarged. Neither divisor is zero here, because D is not.
  const float c = std::min(static_cast<float>(maxHeight) / static_cast<float>(Height),
                           static_cast<float>(maxWidth) / static_cast<float>(Width));
  if (!(c > 0.0F) || c >= 1.0F) {
    bitmap.SetSize(Width, Height);
    PlanesToBitmap(unpacked, bitmap);
    return;
  }
  TBitmap32 full(Width, Height);
  PlanesToBitmap(unpacked, full);
  unpacked = {};
  // A very thin picture could round to no pixels at all; keep at least one.
  const int w = std::max(1, RoundHalfEven(static_cast<double>(Width) * static_cast<double>(c)));
  const int hh = std::max(1, RoundHalfEven(static_cast<double>(Height) * static_cast<double>(c)));
  bitmap.SetSize(w, hh);
  BoxDownsample(bitmap, bitmap.BoundsRect(), full, full.BoundsRect());
}

void THckImage::SaveToStream(std::ostream* stream, const TBitmap32& bitmap) {
  if (!stream) throw ERasterError(rastermsg::kStreamUnassigned);
  Width = bitmap.Width();
  Height = bitmap.Height();
  PageCount = 1;
  AlphaDepth = RedDepth = GreenDepth = BlueDepth = 8;
  GreyDepth = 0;
  Compression = 1;
  Reserved = 0;
  // The bytes not set below, among them the grey depth and the reserved word, stay zero.
  std::uint8_t h[kHeaderSize] = {'H', 'C', 'K', 0};
  PutLe32(h + 4, static_cast<std::uint32_t>(Width));
  PutLe32(h + 8, static_cast<std::uint32_t>(Height));
  PutLe32(h + 12, 1);
  h[16] = h[17] = h[18] = h[19] = 8;
  h[21] = 1;
  WriteAll(*stream, h, kHeaderSize);
  const std::size_t n = bitmap.PixelCount();
  // An empty picture is a header alone, which LoadFromStream accepts through its test for D == 0.
  if (n == 0) return;

  // Planes: alpha, red, green, blue.
  std::vector<std::uint8_t> planes(4 * n);
  const TColor32* px = bitmap.Bits();
  std::uint8_t* a = planes.data();
  std::uint8_t* r = a + n;
  std::uint8_t* g = r + n;
  std::uint8_t* b = g + n;
  for (std::size_t i = 0; i < n; ++i) {
    a[i] = AlphaComponent(px[i]);
    r[i] = RedComponent(px[i]);
    g[i] = GreenComponent(px[i]);
    b[i] = BlueComponent(px[i]);
  }
  std::vector<std::uint8_t> block;
  const std::int32_t length = CompressBlock(planes.data(), static_cast<std::int64_t>(planes.size()), block);
  if (length < 0) throw ERasterError(rastermsg::kUnableToCompress);
  std::uint8_t frame[8];
  // Unpacked length first, then compressed length, as LoadFromStream reads them; it requires the
  // first to equal UnpackedSize(), here 4 bytes for each pixel.
  PutLe32(frame, static_cast<std::uint32_t>(4 * n));
  PutLe32(frame + 4, static_cast<std::uint32_t>(length));
  WriteAll(*stream, frame, sizeof frame);
  WriteAll(*stream, block.data(), static_cast<std::size_t>(length));
}
