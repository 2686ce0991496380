// The BMP writer and the JPEG reader against their former ways, over many
// random pictures: the BMP writer packed pixels byte by byte, and the JPEG
// reader decoded into a bitmap it had cleared first and copied every byte
// out of the stream.
#include <algorithm>
#include <cstring>
#include <random>
#include <streambuf>

#include "dtp/raster/TdtpBmpFormat.h"
#include "dtp/raster/TdtpJpgFormat.h"
#include "raster/raster_test_util.h"

namespace {

// The writer as it was: every byte on its own.
std::string RefBmp(const TBitmap32& bitmap, int bitsPerPixel) {
  const int w = bitmap.Width(), h = bitmap.Height();
  const TColor32* bits = bitmap.Bits();
  if (bitsPerPixel == 0)
    bitsPerPixel = std::all_of(bits, bits + bitmap.PixelCount(), [](TColor32 c) { return (c >> 24) == 255; }) ? 24 : 32;
  const bool alpha = bitsPerPixel == 32;
  const std::uint32_t headerSize = alpha ? 108 : 40;
  const std::uint32_t stride = ((static_cast<std::uint32_t>(w) * static_cast<unsigned>(bitsPerPixel) + 31) / 32) * 4;
  const std::uint32_t imageSize = stride * static_cast<std::uint32_t>(h);
  const std::uint32_t offBits = 14 + headerSize;
  std::string s(offBits, '\0');
  auto put = [&](std::size_t at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
  };
  s[0] = 'B';
  s[1] = 'M';
  put(2, offBits + imageSize, 4);
  put(10, offBits, 4);
  put(14, headerSize, 4);
  put(18, static_cast<std::uint32_t>(w), 4);
  put(22, static_cast<std::uint32_t>(h), 4);
  put(26, 1, 2);
  put(28, static_cast<std::uint32_t>(bitsPerPixel), 2);
  put(30, alpha ? 3 : 0, 4);
  put(34, imageSize, 4);
  if (alpha) {
    put(54, 0x00FF0000u, 4);
    put(58, 0x0000FF00u, 4);
    put(62, 0x000000FFu, 4);
    put(66, 0xFF000000u, 4);
    put(70, 0x73524742u, 4);
  }
  for (int y = h - 1; y >= 0; --y) {
    std::string row(stride, '\0');
    for (int x = 0; x < w; ++x) {
      const TColor32 c = bitmap.Pixel(x, y);
      if (alpha) {
        for (int k = 0; k < 4; ++k) row[static_cast<std::size_t>(4 * x + k)] = static_cast<char>(c >> (8 * k));
      } else {
        for (int k = 0; k < 3; ++k) row[static_cast<std::size_t>(3 * x + k)] = static_cast<char>(c >> (8 * k));
      }
    }
    s += row;
  }
  return s;
}

TEST(CodecEquivalence, BmpFilesAsBefore) {
  std::mt19937 rng(11);
  for (int n = 0; n < 2000; ++n) {
    const int w = 1 + static_cast<int>(rng() % 70), h = 1 + static_cast<int>(rng() % 20);
    TBitmap32 b(w, h);
    // Opaque, or with one pixel of another alpha somewhere, or random alpha.
    const int kind = n % 3;
    for (std::size_t i = 0; i < b.PixelCount(); ++i)
      b.Bits()[i] = kind == 2 ? static_cast<TColor32>(rng()) : (0xFF000000u | (rng() & 0xFFFFFFu));
    if (kind == 1) b.Bits()[rng() % b.PixelCount()] &= 0xFEFFFFFFu;
    const int bpp = n % 5 == 0 ? 24 : n % 5 == 1 ? 32 : 0;
    SCOPED_TRACE(::testing::Message() << n << ": " << w << " x " << h << ", " << bpp << " bits");
    std::ostringstream out(std::ios::binary);
    WriteBmpStream(out, b, bpp);
    ASSERT_TRUE(out.str() == RefBmp(b, bpp));
  }
  // Rows of 1 MiB and more: batches of one row.
  TBitmap32 wide = TestPicture(300000, 3, false);
  std::ostringstream out(std::ios::binary);
  WriteBmpStream(out, wide, 0);
  EXPECT_TRUE(out.str() == RefBmp(wide, 0));
}

// Decodes into a fresh bitmap (cleared memory, as the reader used to start
// from) and into one of the right size full of other pixels (memory the
// reader now writes over without clearing): the pixels and any error must
// be the same.
TEST(CodecEquivalence, JpegPixelsWhateverTheBitmapHeld) {
  std::mt19937 rng(3);
  for (int n = 0; n < 600; ++n) {
    const int w = 1 + static_cast<int>(rng() % 90), h = 1 + static_cast<int>(rng() % 90);
    TdtpJpgFormat writer;
    writer.Quality = 30 + static_cast<int>(rng() % 70);
    std::string bytes = Encode(writer, TestPicture(w, h, false, static_cast<std::uint32_t>(n)));
    // Some are damaged: cut short, or a few bytes changed after the header.
    if (n % 3 == 1) bytes.resize(bytes.size() * (20 + rng() % 75) / 100);
    if (n % 3 == 2)
      for (int k = 0; k < 3; ++k) bytes[bytes.size() / 3 + rng() % (bytes.size() * 2 / 3)] = static_cast<char>(rng());
    const int maxSide = n % 4 == 0 ? 1 + static_cast<int>(rng() % 40) : 4000;
    SCOPED_TRACE(::testing::Message() << n << ": " << w << " x " << h << ", at most " << maxSide);

    TBitmap32 fresh;
    std::string freshError = RasterErrorOf([&] {
      std::istringstream in(bytes, std::ios::binary);
      TdtpJpgFormat reader;
      reader.LoadFromStream(&in, fresh, 0, maxSide, maxSide);
    });
    if (fresh.Empty()) continue;  // failed before the size was known
    TBitmap32 reused(fresh.Width(), fresh.Height(), 0x5A3C96E1u);
    reused.SetClipRect({1, 1, 2, 2});
    std::string reusedError = RasterErrorOf([&] {
      std::istringstream in(bytes, std::ios::binary);
      TdtpJpgFormat reader;
      reader.LoadFromStream(&in, reused, 0, maxSide, maxSide);
    });
    ASSERT_EQ(reusedError, freshError);
    ASSERT_TRUE(SamePixels(reused, fresh));
    ASSERT_EQ(reused.ClipRect(), fresh.ClipRect());
  }
}

// A stream buffer over bytes that shows them `chunk` at a time, or, with 0,
// keeps no buffer at all (every byte through underflow and uflow).
class ChunkedBuf : public std::streambuf {
 public:
  ChunkedBuf(const std::string& bytes, std::size_t chunk) : bytes_(bytes), chunk_(chunk) {}

 protected:
  int_type underflow() override {
    Settle();
    if (pos_ >= bytes_.size()) return traits_type::eof();
    if (chunk_ > 0) {
      char* p = const_cast<char*>(bytes_.data()) + pos_;
      const std::size_t n = std::min(chunk_, bytes_.size() - pos_);
      setg(p, p, p + n);
      pos_ += n;
    }
    return traits_type::to_int_type(chunk_ > 0 ? *gptr() : bytes_[pos_]);
  }
  int_type uflow() override {
    if (chunk_ > 0) return std::streambuf::uflow();
    if (pos_ >= bytes_.size()) return traits_type::eof();
    return traits_type::to_int_type(bytes_[pos_++]);
  }
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    Settle();
    const auto base = static_cast<off_type>(dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? pos_ : bytes_.size());
    if (base + off < 0 || base + off > static_cast<off_type>(bytes_.size())) return pos_type(off_type(-1));
    pos_ = static_cast<std::size_t>(base + off);
    return pos_type(static_cast<off_type>(pos_));
  }
  pos_type seekpos(pos_type p, std::ios_base::openmode which) override {
    return seekoff(off_type(p), std::ios_base::beg, which);
  }

 private:
  // Back to a position without a get area.
  void Settle() {
    if (gptr()) pos_ -= static_cast<std::size_t>(egptr() - gptr());
    setg(nullptr, nullptr, nullptr);
  }
  const std::string& bytes_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
};

// The reader takes the bytes a stream holds in memory where they are; read
// through a stream without a buffer (every byte copied out, as before), it
// must give the same pixels and error, and leave the stream right after
// the picture when it could be read (after an error the place is not kept).
TEST(CodecEquivalence, JpegTheSameWhateverTheStreamBuffers) {
  std::mt19937 rng(11);
  for (int n = 0; n < 300; ++n) {
    const int w = 1 + static_cast<int>(rng() % 120), h = 1 + static_cast<int>(rng() % 120);
    TdtpJpgFormat writer;
    writer.Quality = 30 + static_cast<int>(rng() % 70);
    std::string bytes = Encode(writer, TestPicture(w, h, n % 2 == 1, static_cast<std::uint32_t>(n)));
    if (n % 3 == 1) bytes.resize(bytes.size() * (20 + rng() % 75) / 100);
    if (n % 3 == 2)
      for (int k = 0; k < 3; ++k) bytes[bytes.size() / 3 + rng() % (bytes.size() * 2 / 3)] = static_cast<char>(rng());
    bytes += "after the picture";
    SCOPED_TRACE(::testing::Message() << n << ": " << w << " x " << h);
    struct Result {
      TBitmap32 bitmap;
      std::string error, rest;
    };
    auto read = [&](std::streambuf* buf) {
      Result r;
      std::istream in(buf);
      r.error = RasterErrorOf([&] {
        TdtpJpgFormat reader;
        reader.LoadFromStream(&in, r.bitmap, 0, 4000, 4000);
      });
      in.clear();
      if (r.error == "no error") r.rest.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      return r;
    };
    ChunkedBuf unbuffered(bytes, 0);
    const Result want = read(&unbuffered);
    if (n % 3 == 0) {
      ASSERT_EQ(want.error, "no error");
      ASSERT_EQ(want.rest, "after the picture");
    }
    const std::size_t chunks[] = {1, 5, 4096, bytes.size()};
    for (const std::size_t chunk : chunks) {
      SCOPED_TRACE(chunk);
      ChunkedBuf buf(bytes, chunk);
      const Result got = read(&buf);
      ASSERT_EQ(got.error, want.error);
      ASSERT_TRUE(SamePixels(got.bitmap, want.bitmap));
      ASSERT_EQ(got.rest, want.rest);
    }
    std::stringbuf whole(bytes, std::ios::in | std::ios::binary);
    const Result got = read(&whole);
    ASSERT_EQ(got.error, want.error);
    ASSERT_TRUE(SamePixels(got.bitmap, want.bitmap));
    ASSERT_EQ(got.rest, want.rest);
  }
}

}  // namespace
