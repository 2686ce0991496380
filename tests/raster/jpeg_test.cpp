// JPEG: colour spaces other programs write, scaled decoding, the quality of
// the writer, bad input. Test files are written here with libjpeg itself.
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "dtp/raster/TdtpJpgFormat.h"
#include "raster/raster_test_util.h"

namespace {

// Builds small JPEG files in memory with libjpeg, decodes them through TdtpJpgFormat and checks
// pixels, sizes, quantisation tables and error messages. A JpegLayout describes one file and
// WriteJpeg turns it into bytes. Sample is both the source of the written pixels and the expected
// value after decoding, so the two sides of a comparison cannot drift apart. The cases fill
// JpegLayout by position, so changing the order of its fields changes the meaning of the braced
// lists below.
struct JpegLayout {
  int width = 37, height = 21;
  J_COLOR_SPACE input = JCS_RGB;   // JCS_RGB, JCS_GRAYSCALE or JCS_CMYK
  J_COLOR_SPACE stored = JCS_UNKNOWN;  // colour space in the file; default for the input
  bool progressive = false;
  int quality = 95;
  std::vector<jpeg_scan_info> scans = {};  // a progressive script of our own
};

// The sample of channel k at (x, y): smooth, so that JPEG keeps it well.
std::uint8_t Sample(int x, int y, int k) {
  // A triangle wave: v runs from 0 to 339 and is folded at 170, so samples stay within 40 to 210
  // and the wrap makes no jump. For example v = 200 gives 40 + 140 = 180.
  const int v = (x * 4 + y * 3 + k * 50) % 340;
  return static_cast<std::uint8_t>(40 + (v > 170 ? 340 - v : v));
}

// Compresses the Sample picture into a heap buffer and returns a copy. The standard error manager
// ends the process on a libjpeg error, so a layout must be one that libjpeg accepts.
std::string WriteJpeg(const JpegLayout& s) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  // A null buffer of size 0 makes libjpeg allocate; mem and size are final only after
  // jpeg_finish_compress.
  jpeg_mem_dest(&c, &mem, &size);
  const int comps = s.input == JCS_GRAYSCALE ? 1 : s.input == JCS_CMYK ? 4 : 3;
  c.image_width = static_cast<JDIMENSION>(s.width);
  c.image_height = static_cast<JDIMENSION>(s.height);
  c.input_components = comps;
  c.in_color_space = s.input;
  // The defaults depend on in_color_space, so that is set first. They also reset the stored colour
  // space, the tables and the scan script, so the overrides have to follow.
  jpeg_set_defaults(&c);
  if (s.stored != JCS_UNKNOWN) jpeg_set_colorspace(&c, s.stored);
  jpeg_set_quality(&c, s.quality, TRUE);
  if (s.progressive) jpeg_simple_progression(&c);
  if (!s.scans.empty()) {
    // libjpeg keeps this pointer rather than a copy, so the vector in s must stay unchanged until
    // compression ends.
    c.scan_info = s.scans.data();
    c.num_scans = static_cast<int>(s.scans.size());
  }
  jpeg_start_compress(&c, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(s.width * comps));
  // jpeg_write_scanlines advances next_scanline, which ends the loop and also supplies y for the
  // samples.
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < s.width; ++x)
      for (int k = 0; k < comps; ++k)
        row[static_cast<std::size_t>(x * comps + k)] = Sample(x, static_cast<int>(c.next_scanline), k);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // The buffer belongs to the caller, and destroying the compressor does not release it: copy
  // first, then free.
  std::string out(reinterpret_cast<const char*>(mem), size);
  std::free(mem);
  return out;
}

// A valid progressive file of 568 scans: each AC coefficient of each
// component on its own, in three steps of precision.
TEST(Jpeg, ScanCountIsBounded) {
  JpegLayout layout{16, 16};
  // The DC coefficients of all three components share one scan; progressive AC scans may hold only
  // one component each.
  layout.scans.push_back({3, {0, 1, 2, 0}, 0, 0, 0, 0});
  // The precision step is the outer loop because a refinement must follow the scan it refines: its
  // ah equals the previous al. That makes 1 + 3 * 3 * 63 = 568 scans.
  for (const auto& [ah, al] : {std::pair{0, 2}, {2, 1}, {1, 0}})
    for (int comp = 0; comp < 3; ++comp)
      for (int k = 1; k < 64; ++k) layout.scans.push_back({1, {comp, 0, 0, 0}, k, k, ah, al});
  TdtpJpgFormat jpg;
  EXPECT_EQ(RasterErrorOf([&] { Decode(jpg, WriteJpeg(layout)); }), "Too many scans in progressive JPEG file");
  // 190 scans (every coefficient in one step) are fine.
  layout.scans.resize(1);
  // The DC scan survives the resize, and 3 * 63 AC scans at full precision bring the total to 190.
  for (int comp = 0; comp < 3; ++comp)
    for (int k = 1; k < 64; ++k) layout.scans.push_back({1, {comp, 0, 0, 0}, k, k, 0, 0});
  EXPECT_EQ(Decode(jpg, WriteJpeg(layout)).Width(), 16);
}

TEST(Jpeg, ColourSpacesOtherProgramsWrite) {
  // 37 x 21 is no multiple of 8 or 16, so the partly filled blocks at the right and bottom edges
  // are tested too.
  const struct {
    const char* what;
    JpegLayout layout;
  } cases[] = {
      {"RGB", {}},
      {"greyscale", {37, 21, JCS_GRAYSCALE}},
      {"CMYK with an Adobe marker", {37, 21, JCS_CMYK}},
      {"YCCK", {37, 21, JCS_CMYK, JCS_YCCK}},
      {"progressive", {37, 21, JCS_RGB, JCS_UNKNOWN, true}},
      {"progressive greyscale", {37, 21, JCS_GRAYSCALE, JCS_UNKNOWN, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = WriteJpeg(c.layout);
    TdtpJpgFormat jpg;
    const TBitmap32 ours = Decode(jpg, bytes);
    ASSERT_EQ(ours.Width(), 37);
    ASSERT_EQ(ours.Height(), 21);
    // What was put in: inverted CMYK (the Adobe convention) gives R = C K / 255.
    int worst = 0;
    for (int y = 0; y < 21; ++y)
      for (int x = 0; x < 37; ++x) {
        // For CMYK at (0, 0), C is 40 and K is 190, so the expected red is 40 * 190 / 255 = 29.
        int want[3];
        for (int k = 0; k < 3; ++k) {
          if (c.layout.input == JCS_GRAYSCALE)
            want[k] = Sample(x, y, 0);
          else if (c.layout.input == JCS_CMYK)
            want[k] = Sample(x, y, k) * Sample(x, y, 3) / 255;
          else
            want[k] = Sample(x, y, k);
        }
        const TColor32 p = ours.Pixel(x, y);
        ASSERT_EQ(p >> 24, 255u);
        worst = std::max({worst, std::abs(RedComponent(p) - want[0]), std::abs(GreenComponent(p) - want[1]),
                          std::abs(BlueComponent(p) - want[2])});
      }
    // JPEG is lossy, so the worst channel of the whole picture gets a tolerance instead of an
    // exact match.
    EXPECT_LE(worst, 12);
    // Qt reads the same file alike.
    EXPECT_LE(MaxDiff(ours, QtDecode(bytes, "JPG")), 3);
  }
}

TEST(Jpeg, ScaleDenominatorRule) {
  // The expected d is the largest of 1, 2, 4 and 8 that keeps both sides at or above the maximum:
  // 100 / 4 = 25 is short of 26, so that case falls back to 2. A maximum of 0 x 0 means no
  // scaling.
  const struct {
    int w, h, maxW, maxH, d;
  } cases[] = {
      {8000, 8000, 4000, 4000, 2}, {7999, 8000, 4000, 4000, 1}, {8000, 6000, 4000, 4000, 1},
      {16000, 16000, 4000, 4000, 4}, {64000, 64000, 4000, 4000, 8}, {64000, 64000, 1, 1, 8},
      {100, 100, 0, 0, 1},         {100, 100, 25, 25, 4},       {100, 100, 26, 25, 2},
      {100, 100, 51, 25, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " max " << c.maxW << "x" << c.maxH);
    EXPECT_EQ(TdtpJpgFormat::ScaleDenominator(c.w, c.h, c.maxW, c.maxH), c.d);
  }
}

TEST(Jpeg, ScaledDecodingSizes) {
  const std::string bytes = WriteJpeg({64, 48});
  // The maximum is a target the result may exceed: 31 x 24 still gives 32 x 24, and 1 x 1 stops at
  // an eighth, 8 x 6.
  const struct {
    int maxW, maxH, w, h;
  } cases[] = {{4000, 4000, 64, 48}, {32, 24, 32, 24}, {31, 24, 32, 24}, {33, 24, 64, 48}, {16, 12, 16, 12}, {8, 6, 8, 6}, {1, 1, 8, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "max " << c.maxW << "x" << c.maxH);
    TdtpJpgFormat jpg;
    const TBitmap32 b = Decode(jpg, bytes, c.maxW, c.maxH);
    EXPECT_EQ(b.Width(), c.w);
    EXPECT_EQ(b.Height(), c.h);
    EXPECT_EQ(jpg.Width, 64);  // the file's own size
    EXPECT_EQ(jpg.Height, 48);
  }
}

TEST(Jpeg, WritesWithQualityNinety) {
  TdtpJpgFormat jpg;
  EXPECT_EQ(jpg.Quality, 90);
  const std::string bytes = Encode(jpg, TestPicture(16, 16, false));
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // Reading the header already loads the quantisation tables, so no pixels need decoding.
  jpeg_read_header(&d, TRUE);
  // The standard luminance table scaled for quality 90: 16 -> 3, 11 -> 2, 61 -> 12.
  ASSERT_NE(d.quant_tbl_ptrs[0], nullptr);
  // Quality 90 scales the table to 20 percent with rounding: (16 * 20 + 50) / 100 = 3.
  EXPECT_EQ(d.quant_tbl_ptrs[0]->quantval[0], 3);
  EXPECT_EQ(d.quant_tbl_ptrs[0]->quantval[1], 2);
  EXPECT_EQ(d.quant_tbl_ptrs[0]->quantval[5], 8);  // 40 -> 8
  EXPECT_EQ(d.jpeg_color_space, JCS_YCbCr);
  jpeg_destroy_decompress(&d);
}

TEST(Jpeg, BadInputGivesTheCodecsMessageAndAValidBitmap) {
  const std::string good = WriteJpeg({});
  const std::string progressive = WriteJpeg({37, 21, JCS_RGB, JCS_UNKNOWN, true});
  std::string huge = good;
  // The SOF0 marker's height and width: 65000 x 65000.
  const auto sof = huge.find("\xFF\xC0");
  huge.replace(sof + 5, 4, "\xFD\xE8\xFD\xE8");
  // maxW serves for both sides. The huge file needs 0, because a maximum of 4000 would allow
  // decoding at an eighth.
  const struct {
    const char* what;
    std::string bytes;
    int maxW;
    std::string message;
  } cases[] = {
      {"empty", "", 4000, "Empty input file"},
      {"not a JPEG", "XYZ garbage", 4000, "Not a JPEG file: starts with 0x58 0x59"},
      {"cut in the header", good.substr(0, 100), 4000, "Premature end of JPEG file"},
      {"cut in the data", good.substr(0, good.size() - 100), 4000, "Premature end of JPEG file"},
      {"progressive, cut", progressive.substr(0, progressive.size() / 2), 4000, "Premature end of JPEG file"},
      {"65000 x 65000 at full size", huge, 0, "Image too large (65000 x 65000 pixels)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadError<TdtpJpgFormat>(c.bytes, c.maxW, c.maxW), c.message);
  }
  TdtpJpgFormat jpg;
  EXPECT_EQ(RasterErrorOf([&] { Encode(jpg, TBitmap32()); }), "Empty JPEG image (DNL not supported)");
}

}  // namespace
