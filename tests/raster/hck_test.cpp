// HCK: the written bytes, every depth combination, stored and block-coded
// pages, several pages, the reduced read, detection and every message.
#include <filesystem>

#include "dtp/base/dtpBitmapUtils.h"
#include "dtp/raster/THckImage.h"
#include "dtp/raster/TdtpBmpFormat.h"
#include "dtp/raster/TdtpImageFiler.h"
#include "dtp/storage/sdBlockCodec.h"
#include "raster/raster_test_util.h"

namespace {

// Going through unsigned keeps the bit pattern of negative values: -5 gives FB FF FF FF. The cases
// with bad lengths rely on this.
std::string Le32(std::int32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>(static_cast<std::uint32_t>(v) >> (8 * i));
  return s;
}

struct Depths {
  int a, r, g, b, grey;
};

// 24 bytes: the magic with its zero byte, three 32-bit numbers from offset 4, the five depths from
// 16, the compression at 21 and two zero bytes. The tests that cut or patch files count on these
// offsets.
std::string Header(int w, int h, int pages, Depths d, int compression) {
  std::string s = std::string("HCK\0", 4) + Le32(w) + Le32(h) + Le32(pages);
  for (const int v : {d.a, d.r, d.g, d.b, d.grey, compression}) s += static_cast<char>(v);
  return s + std::string(2, '\0');
}

// Page data of the given unpacked bytes, padded with zeros to D bytes.
std::string Page(std::string planes, std::size_t D, int compression) {
  // The padding matters for one-bit planes: ten such pixels have their bits in two bytes while D
  // is 10. Planes longer than D would be cut.
  planes.resize(D, '\0');
  if (compression == 0) return planes;
  const auto framed = CompressFramed(reinterpret_cast<const std::uint8_t*>(planes.data()), planes.size());
  return std::string(framed.begin(), framed.end());
}

// Each call reads with a new THckImage, so a result cannot depend on depths or sizes left by an
// earlier file.
TBitmap32 Read(const std::string& bytes, int page = 0, int maxW = 4000, int maxH = 4000) {
  THckImage hck;
  return Decode(hck, bytes, maxW, maxH, page);
}

TEST(Hck, OneRedPixelIsWrittenAsTheHeaderAndOneFrame) {
  TBitmap32 b(1, 1);
  b.SetPixel(0, 0, 0xFFFF0000u);
  THckImage hck;
  const std::string bytes = Encode(hck, b);
  // 24 bytes of header and two 32-bit lengths. Stopping here on a shorter file keeps the
  // subtraction below from wrapping round.
  ASSERT_GE(bytes.size(), 32u);
  EXPECT_EQ(bytes.substr(0, 24), Header(1, 1, 1, {8, 8, 8, 8, 0}, 1));
  EXPECT_EQ(bytes.substr(24, 4), Le32(4));
  const std::size_t blockLength = bytes.size() - 32;
  EXPECT_EQ(bytes.substr(28, 4), Le32(static_cast<std::int32_t>(blockLength)));
  std::vector<std::uint8_t> planes;
  ASSERT_EQ(DecompressBlock(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 32, blockLength, planes), 4);
  EXPECT_EQ(planes, (std::vector<std::uint8_t>{0xFF, 0xFF, 0x00, 0x00}));  // alpha, red, green, blue
  EXPECT_EQ(Read(bytes).Pixel(0, 0), 0xFFFF0000u);
}

TEST(Hck, EmptyImageIsTheHeaderAlone) {
  THckImage hck;
  const std::string bytes = Encode(hck, TBitmap32());
  EXPECT_EQ(bytes, Header(0, 0, 1, {8, 8, 8, 8, 0}, 1));
  // D = 0: reading leaves the bitmap as it was.
  TBitmap32 b(2, 2);
  b.Clear(0xFF010203u);
  std::istringstream in(bytes);
  hck.LoadFromStream(&in, b, 0, 4000, 4000);
  EXPECT_EQ(b.Width(), 2);
  EXPECT_EQ(b.Pixel(1, 1), 0xFF010203u);
}

// Five pixels with plane bytes chosen per depth combination.
TEST(Hck, EveryDepthCombinationStoredAndCoded) {
  // The lengths are spelled out because a8 starts with a zero byte, which would otherwise end the
  // string at once. Each plane has one byte a pixel, so pixel 1 takes 40, 11, 21 and 31 and is
  // expected as 0x40112131.
  const std::string a8("\x00\x40\x80\xC0\xFF", 5), r8("\x10\x11\x12\x13\x14", 5), g8("\x20\x21\x22\x23\x24", 5),
      b8("\x30\x31\x32\x33\x34", 5), grey8("\x05\x06\x07\x08\x09", 5);
  // 0xA8 is 10101000: the first pixel is in the highest bit and the low three bits are unused.
  const std::string bits1("\xA8", 1);  // 1 0 1 0 1
  const struct {
    const char* what;
    Depths d;
    std::string planes;
    TColor32 want[5];
  } cases[] = {
      {"8 8 8 8 0", {8, 8, 8, 8, 0}, a8 + r8 + g8 + b8,
       {0x00102030u, 0x40112131u, 0x80122232u, 0xC0132333u, 0xFF142434u}},
      {"0 8 8 8 0: opaque", {0, 8, 8, 8, 0}, r8 + g8 + b8,
       {0xFF102030u, 0xFF112131u, 0xFF122232u, 0xFF132333u, 0xFF142434u}},
      {"1 8 8 8 0", {1, 8, 8, 8, 0}, bits1 + r8 + g8 + b8,
       {0xFF102030u, 0x00112131u, 0xFF122232u, 0x00132333u, 0xFF142434u}},
      {"8 0 0 0 8: grey", {8, 0, 0, 0, 8}, a8 + grey8,
       {0x00050505u, 0x40060606u, 0x80070707u, 0xC0080808u, 0xFF090909u}},
      {"0 0 0 0 1: black and white", {0, 0, 0, 0, 1}, bits1,
       {0xFFFFFFFFu, 0xFF000000u, 0xFFFFFFFFu, 0xFF000000u, 0xFFFFFFFFu}},
      {"1 0 0 0 0: alpha only", {1, 0, 0, 0, 0}, bits1, {0xFF000000u, 0u, 0xFF000000u, 0u, 0xFF000000u}},
      {"8 0 8 0 0: red and blue left 0", {8, 0, 8, 0, 0}, a8 + g8,
       {0x00002000u, 0x40002100u, 0x80002200u, 0xC0002300u, 0xFF002400u}},
      {"0 8 8 8 8: grey over the colours", {0, 8, 8, 8, 8}, r8 + g8 + b8 + grey8,
       {0xFF050505u, 0xFF060606u, 0xFF070707u, 0xFF080808u, 0xFF090909u}},
  };
  for (const auto& c : cases)
    for (const int compression : {0, 1}) {
      SCOPED_TRACE(testing::Message() << c.what << " compression " << compression);
      // probe works out D from the depths and the size; the reading is done by a separate object
      // in Read.
      THckImage probe;
      probe.AlphaDepth = static_cast<std::uint8_t>(c.d.a);
      probe.RedDepth = static_cast<std::uint8_t>(c.d.r);
      probe.GreenDepth = static_cast<std::uint8_t>(c.d.g);
      probe.BlueDepth = static_cast<std::uint8_t>(c.d.b);
      probe.GreyDepth = static_cast<std::uint8_t>(c.d.grey);
      probe.Width = 5;
      probe.Height = 1;
      const auto D = static_cast<std::size_t>(probe.UnpackedSize());
      const TBitmap32 b = Read(Header(5, 1, 1, c.d, compression) + Page(c.planes, D, compression));
      ASSERT_EQ(b.Width(), 5);
      for (int x = 0; x < 5; ++x) EXPECT_EQ(b.Pixel(x, 0), c.want[x]) << x;
    }
}

TEST(Hck, OneBitAlphaOfTenPixels) {
  // Depths 1, 0, 0, 0, 0 and 10 pixels: D = 10; the first two bytes carry
  // the bits, highest first.
  THckImage probe;
  probe.AlphaDepth = 1;
  probe.RedDepth = probe.GreenDepth = probe.BlueDepth = 0;
  probe.Width = 10;
  probe.Height = 1;
  EXPECT_EQ(probe.UnpackedSize(), 10);
  // 0x81 0x40 is 10000001 01000000, so pixels 0, 7 and 9 are set. The eight 0xFF bytes fill up D;
  // a reader that took them for pixels would give opaque ones where 0 is expected.
  const TBitmap32 b = Read(Header(10, 1, 1, {1, 0, 0, 0, 0}, 0) + std::string("\x81\x40", 2) + std::string(8, '\xFF'));
  ASSERT_EQ(b.PixelCount(), 10u);
  for (int x = 0; x < 10; ++x) EXPECT_EQ(b.Pixel(x, 0), (x == 0 || x == 7 || x == 9) ? 0xFF000000u : 0u) << x;
}

TEST(Hck, PagesAreReachedByTheirLengths) {
  const Depths d{0, 8, 8, 8, 0};
  std::string file = Header(2, 1, 3, d, 1);
  for (int p = 0; p < 3; ++p) {
    // Six equal bytes are two pixels in three planes: 0x10 on page 0, 0x20 on page 1, 0x30 on page
    // 2, so the colour read tells the page.
    const std::string page = Page(std::string(6, static_cast<char>(0x10 * (p + 1))), 6, 1);
    // With several pages each frame has its own length in front, which lets a reader step from
    // page to page. In a file of one page the frame follows the header directly.
    file += Le32(static_cast<std::int32_t>(page.size())) + page;
  }
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    const auto v = static_cast<TColor32>(0x10 * (p + 1));
    EXPECT_EQ(Read(file, p).Pixel(1, 0), 0xFF000000u | v << 16 | v << 8 | v);
  }
  EXPECT_EQ(RasterErrorOf([&] { Read(file, 3); }), "Requested non-existing page");
  EXPECT_EQ(RasterErrorOf([&] { Read(file, -1); }), "Requested non-existing page");
  std::string negative = file;
  // Offset 24 is the length of page 0, which has to be stepped over to reach page 1.
  negative.replace(24, 4, Le32(-5));
  EXPECT_EQ(RasterErrorOf([&] { Read(negative, 1); }), "Image file is corrupted");
  std::string beyond = file;
  beyond.replace(24, 4, Le32(1 << 30));
  EXPECT_EQ(RasterErrorOf([&] { Read(beyond, 1); }), "Image file is corrupted");
  // Page count 1: any later page does not exist.
  THckImage hck;
  const std::string single = Encode(hck, TestPicture(2, 1, false));
  EXPECT_EQ(RasterErrorOf([&] { Read(single, 1); }), "Requested non-existing page");
  // The filer passes the page index and reports the page count.
  std::istringstream in(file);
  TdtpImageFiler filer;
  filer.SetFormat(".hck");
  filer.SetInputStream(&in);
  filer.PageIndex = 2;
  TBitmap32 b;
  filer.LoadBitmap(&b);
  EXPECT_EQ(filer.PageCount(), 3);
  EXPECT_EQ(b.Pixel(0, 0), 0xFF303030u);
}

TEST(Hck, LargerPicturesAreShrunkWithBoxDownsampling) {
  // 80 x 60 read with a maximum of 40 x 40: c = min(40/60, 40/80) = 0.5.
  const TBitmap32 picture = TestPicture(80, 60, true, 7);
  THckImage hck;
  const std::string bytes = Encode(hck, picture);
  const TBitmap32 b = Read(bytes, 0, 40, 40);
  ASSERT_EQ(b.Width(), 40);
  ASSERT_EQ(b.Height(), 30);
  TBitmap32 want(40, 30);
  BoxDownsample(want, want.BoundsRect(), picture, picture.BoundsRect());
  EXPECT_TRUE(SamePixels(b, want));
  // Read works with an object of its own, so this is the width that saving left in hck.
  EXPECT_EQ(hck.Width, 80);
  // Rounding halves to even: at c = 0.5, widths 5 and 7 give 2 and 4.
  EXPECT_EQ(Read(Encode(hck, TestPicture(5, 4, false)), 0, 4000, 2).Width(), 2);
  // The limit of 2 on a height of 4 gives the 0.5. 3.5 goes to 4 under plain rounding as well; it
  // is 2.5 going to 2 that shows the halves-to-even rule.
  EXPECT_EQ(Read(Encode(hck, TestPicture(7, 4, false)), 0, 4000, 2).Width(), 4);
  // No limit (0) or a limit at least as large: full size.
  EXPECT_EQ(Read(bytes, 0, 0, 0).Width(), 80);
  EXPECT_EQ(Read(bytes, 0, 80, 60).Width(), 80);
}

TEST(Hck, AThinPictureShrinksToAtLeastOnePixel) {
  THckImage hck;
  const std::string bytes = Encode(hck, TestPicture(1, 3000, false));
  const TBitmap32 b = Read(bytes, 0, 4000, 1000);  // c = 1/3: width rounds to 0
  // Without a lower limit of one the result would be 0 x 1000 and hold no pixels.
  EXPECT_EQ(b.Width(), 1);
  EXPECT_EQ(b.Height(), 1000);
}

TEST(Hck, DetectionByMagic) {
  THckImage hck;
  EXPECT_FALSE(hck.CanRead(nullptr));
  const std::string good = Encode(hck, TestPicture(3, 2, false));
  // All four bytes count, the zero included, and nothing after them does: the bare magic is
  // accepted, its first three bytes are not.
  for (const auto& [bytes, yes] : {std::pair{good, true}, {std::string("HCK\x01") + good.substr(4), false},
                                   {std::string("HCK", 3), false}, {std::string("HCK\0", 4), true},
                                   {std::string("BM"), false}}) {
    std::istringstream in(bytes);
    in.seekg(0);
    EXPECT_EQ(hck.CanRead(&in), yes);
    // Detection must leave the stream where it was for whoever reads next. tellg gives -1 on a
    // failed stream, so the inputs shorter than four bytes also check that no error state is left
    // behind.
    EXPECT_EQ(in.tellg(), 0);
  }
  // A ".hck" file without the magic is read as a Windows bitmap.
  const auto path = std::filesystem::temp_directory_path() / ("kx_hck_" + std::to_string(::getpid()) + ".hck");
  TdtpBmpFormat().SaveToFile(path.string(), TestPicture(3, 2, false));
  TdtpImageFiler filer;
  filer.SetFileName(path.string());
  TBitmap32 b;
  filer.LoadBitmap(&b);
  // The name ends in .hck, so this shows that the content decided the format. The classes are
  // compared by address.
  EXPECT_EQ(&filer.Raster()->Class(), &TdtpBmpFormat::RasterClass());
  EXPECT_TRUE(SamePixels(b, TestPicture(3, 2, false)));
  std::filesystem::remove(path);
}

TEST(Hck, EveryMessage) {
  const Depths full{8, 8, 8, 8, 0};
  THckImage hck;
  const std::string good = Encode(hck, TestPicture(7, 5, true));
  std::string damaged = good;
  // Starting at 40 skips the header, the two lengths and the first eight bytes of the block, so
  // the lengths stay right and the error has to come from the block itself.
  for (std::size_t i = 40; i < damaged.size(); i += 3) damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
  // At 2 x 2 and full depths D is 16, so 16 zeros make a whole page and 15 a cut one. The 7 x 5
  // picture has D = 140, which is why a source length of 5 is refused. The 100000 x 100000 case is
  // a header alone, so its message must come before any page data is needed.
  const struct {
    const char* what;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"compression 2", Header(2, 2, 1, full, 2) + std::string(16, '\0'), "No suitable codec found"},
      {"grey depth 4", Header(2, 2, 1, {8, 8, 8, 8, 4}, 0) + std::string(40, '\0'), "Image file is corrupted"},
      {"red depth 1", Header(2, 2, 1, {8, 1, 8, 8, 0}, 0) + std::string(40, '\0'), "Image file is corrupted"},
      {"1-bit planes beyond D", Header(1, 1, 1, {1, 8, 8, 8, 1}, 0) + std::string(4, '\0'), "Image file is corrupted"},
      {"cut header", good.substr(0, 20), "Image file is corrupted"},
      {"negative width", Header(-2, 2, 1, full, 0), "Image file is corrupted"},
      {"stored data cut", Header(2, 2, 1, full, 0) + std::string(15, '\0'), "Image file is corrupted"},
      {"source length not D", good.substr(0, 24) + Le32(5) + good.substr(28), "Unable to decompress"},
      {"compressed length beyond the data", good.substr(0, 28) + Le32(1 << 30) + good.substr(32),
       "Unable to decompress"},
      {"negative compressed length", good.substr(0, 28) + Le32(-1) + good.substr(32), "Unable to decompress"},
      {"block cut", good.substr(0, good.size() - 3), "Unable to decompress"},
      {"frame cut", good.substr(0, 26), "Unable to decompress"},
      {"damaged block", damaged, "Unable to decompress"},
      {"100000 x 100000", Header(100000, 100000, 1, full, 1), "Image too large (100000 x 100000 pixels)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadError<THckImage>(c.bytes), c.message);
  }
  TBitmap32 b;
  EXPECT_EQ(RasterErrorOf([&] { hck.LoadFromStream(nullptr, b, 0, 4000, 4000); }), "Stream to read/write is unassigned");
  EXPECT_EQ(RasterErrorOf([&] { hck.SaveToStream(nullptr, b); }), "Stream to read/write is unassigned");
  // "Unable to compress" needs more than 2 GiB of planes, beyond what a test can allocate.
}

}  // namespace

namespace {

// Shrinking to a few pixels sums blocks of more than 2^32 / 255 pixels.
TEST(Hck, ShrinkingAVeryLargePictureToOnePixelAveragesExactly) {
  // 17,640,000 pixels, above 2^32 / 255 = 16,843,009. The alpha sum is 8,820,000 x (128 + 255) =
  // 3,378,060,000, too large for a signed 32-bit total.
  TBitmap32 picture(4200, 4200);
  picture.Clear(0xFFFFFFFFu);
  // Equal halves put each average at a half: alpha 128 and 255 give 191.5, kept as 191 or 0xBF, so
  // rounding up would show. The colours are not weighted by alpha: red 64 and 255 give 159.
  picture.FillRect(0, 0, 2100, 4200, 0x80402010u);
  THckImage hck;
  const TBitmap32 b = Read(Encode(hck, picture), 0, 1, 1);
  ASSERT_EQ(b.Width(), 1);
  EXPECT_EQ(b.Pixel(0, 0), 0xBF9F8F87u);  // (0x80 + 0xFF) / 2 and so on, truncated
}

}  // namespace
