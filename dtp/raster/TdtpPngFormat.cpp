/*
 * Decodes PNG streams into 32-bit bitmaps and encodes bitmaps back to PNG through libpng. Loading
 * runs in stages that share one Context: the header is read and its size checked, the pixel
 * transforms are set, and only then is the bitmap sized and its scan lines handed to libpng as row
 * buffers. Saving hands over the bitmap's rows in a single stage. A stage that fails returns false
 * with the error text in the Context, which the calling method throws as an ERasterError.
 */
#include "dtp/raster/TdtpPngFormat.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <istream>
#include <ostream>
#include <vector>

#include <png.h>

#include "dtp/raster/dtpRasterErrors.h"
#include "dtp/raster/dtpRasterStream_p.h"

// libpng leaves its error callback with longjmp. Only the small functions
// below call setjmp, and they hold no C++ objects; everything that owns
// memory lives in the caller's frame, so no destructor is ever skipped.

namespace {

// Given to libpng as both its error pointer and its I/O pointer. It lives in the frame of the load
// or save method, so the message survives the jump out of libpng.
struct Context {
  png_structp png;
  png_infop info;
  std::istream* in;
  std::ostream* out;
  char message[256];
};

// Must not return, as libpng cannot continue after an error. The text is copied first, cut to 255
// characters if longer, and the jump lands in whichever stage last called setjmp.
void OnError(png_structp png, png_const_charp msg) {
  auto* c = static_cast<Context*>(png_get_error_ptr(png));
  std::snprintf(c->message, sizeof c->message, "%s", msg ? msg : "PNG error");
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void OnRead(png_structp png, png_bytep data, png_size_t length) {
  auto* c = static_cast<Context*>(png_get_io_ptr(png));
  bool ok = false;
  // A stream set to throw must not unwind through libpng's C frames, so exceptions become a flag.
  // png_error is called after the handler has ended, because it jumps away.
  try {
    ok = rasterio::ReadExact(*c->in, data, length);
  } catch (...) {
    ok = false;
  }
  if (!ok) png_error(png, rastermsg::kPngTruncated);
}

void OnWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* c = static_cast<Context*>(png_get_io_ptr(png));
  bool ok = false;
  try {
    c->out->write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
    ok = static_cast<bool>(*c->out);
  } catch (...) {
    ok = false;
  }
  if (!ok) png_error(png, rastermsg::kStreamWriteError);
}

void OnFlush(png_structp) {}

struct Info {
  png_uint_32 width, height;
  int bitDepth, colorType, interlace;
};

bool ReadInfo(Context* c, Info* info) {
  // Each stage arms its own jump target; one left by an earlier stage would point into a frame
  // that has already returned.
  if (setjmp(png_jmpbuf(c->png))) return false;
  png_set_read_fn(c->png, c, OnRead);
  png_read_info(c->png, c->info);
  png_get_IHDR(c->png, c->info, &info->width, &info->height, &info->bitDepth, &info->colorType, &info->interlace,
               nullptr, nullptr);
  return true;
}

// Every input becomes 8-bit B, G, R, A bytes: the TColor32 layout in memory.
bool SetTransforms(Context* c, const Info* info, png_size_t* rowBytes) {
  if (setjmp(png_jmpbuf(c->png))) return false;
  png_structp png = c->png;
  // A tRNS chunk becomes a real alpha channel below, so such files must not get the filler byte as
  // well.
  const bool hasTrns = png_get_valid(png, c->info, PNG_INFO_tRNS) != 0;
  if (info->colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if ((info->colorType & PNG_COLOR_MASK_COLOR) == 0 && info->bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (hasTrns) png_set_tRNS_to_alpha(png);
  if (info->bitDepth == 16) png_set_scale_16(png);
  if ((info->colorType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  png_set_bgr(png);
  // Three-channel pixels gain an opaque fourth byte here: B, G, R becomes B, G, R, 0xFF.
  if ((info->colorType & PNG_COLOR_MASK_ALPHA) == 0 && !hasTrns) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  // Lets png_read_image run all passes of an interlaced file; it has to be requested before the
  // info update.
  png_set_interlace_handling(png);
  // Applies the transforms to the info, so the row size read next is that of the output: a 10
  // pixel wide RGB row counts 40 bytes, not 30.
  png_read_update_info(png, c->info);
  *rowBytes = png_get_rowbytes(png, c->info);
  return true;
}

bool ReadRows(Context* c, png_bytepp rows) {
  if (setjmp(png_jmpbuf(c->png))) return false;
  png_read_image(c->png, rows);
  // Reads on to the end chunk, so a file cut off after its pixel data still fails.
  png_read_end(c->png, nullptr);
  return true;
}

bool WritePng(Context* c, const TBitmap32* bitmap, int level, png_bytepp rows) {
  if (setjmp(png_jmpbuf(c->png))) return false;
  png_set_write_fn(c->png, c, OnWrite, OnFlush);
  png_set_compression_level(c->png, level);
  png_set_IHDR(c->png, c->info, static_cast<png_uint_32>(bitmap->Width()), static_cast<png_uint_32>(bitmap->Height()), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(c->png, c->info);
  // Swaps the bitmap's B, G, R, A bytes into PNG's R, G, B, A order as rows are written; the
  // bitmap itself is not changed.
  png_set_bgr(c->png);
  png_write_image(c->png, rows);
  png_write_end(c->png, c->info);
  return true;
}

std::unique_ptr<TdtpRaster> CreatePng() { return std::make_unique<TdtpPngFormat>(); }
const TdtpRasterClass kPngClass{"TdtpPngFormat", &CreatePng};

}  // namespace

const TdtpRasterClass& TdtpPngFormat::RasterClass() { return kPngClass; }

TdtpPngFormat::TdtpPngFormat() : TdtpRaster(kPngClass) {}

// The maximum size is ignored: pictures are decoded at full size.
void TdtpPngFormat::LoadFromStream(std::istream* stream, TBitmap32& bitmap, int pageIndex, int, int) {
  if (!stream) throw ERasterError(rastermsg::kStreamUnassigned);
  CheckSinglePage(pageIndex);
  Context c{};
  c.in = stream;
  c.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &c, OnError, OnWarning);
  if (!c.png) throw std::bad_alloc();
  c.info = png_create_info_struct(c.png);
  // Set up before the info check, so the read struct is also freed when creating the info struct
  // fails.
  struct Guard {
    Context& c;
    ~Guard() { png_destroy_read_struct(&c.png, c.info ? &c.info : nullptr, nullptr); }
  } guard{c};
  if (!c.info) throw std::bad_alloc();

  Info info{};
  if (!ReadInfo(&c, &info)) throw ERasterError(c.message);
  Width = static_cast<int>(info.width);
  Height = static_cast<int>(info.height);
  // Comes before the bitmap is sized, so a huge declared size costs no memory.
  CheckRasterSize(info.width, info.height);
  png_size_t rowBytes = 0;
  if (!SetTransforms(&c, &info, &rowBytes)) throw ERasterError(c.message);
  // libpng writes whole rows straight into the scan lines, so a row must be exactly four bytes per
  // pixel or it would overrun them.
  if (rowBytes != static_cast<png_size_t>(info.width) * 4) throw ERasterError(rastermsg::kImageFileCorrupted);

  bitmap.SetSize(Width, Height);
  std::vector<png_bytep> rows(info.height);
  for (png_uint_32 y = 0; y < info.height; ++y) rows[y] = reinterpret_cast<png_bytep>(bitmap.ScanLine(static_cast<int>(y)));
  // On failure the bitmap already has its new size and may hold only part of the picture.
  if (!ReadRows(&c, rows.data())) throw ERasterError(c.message);
}

void TdtpPngFormat::SaveToStream(std::ostream* stream, const TBitmap32& bitmap) {
  if (!stream) throw ERasterError(rastermsg::kStreamUnassigned);
  Context c{};
  c.out = stream;
  c.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &c, OnError, OnWarning);
  if (!c.png) throw std::bad_alloc();
  c.info = png_create_info_struct(c.png);
  struct Guard {
    Context& c;
    ~Guard() { png_destroy_write_struct(&c.png, c.info ? &c.info : nullptr); }
  } guard{c};
  if (!c.info) throw std::bad_alloc();
  // libpng only reads the rows.
  std::vector<png_bytep> rows(static_cast<std::size_t>(bitmap.Height()));
  for (int y = 0; y < bitmap.Height(); ++y)
    rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(reinterpret_cast<const png_byte*>(bitmap.ScanLine(y)));
  if (!WritePng(&c, &bitmap, CompressionLevel, rows.data())) throw ERasterError(c.message);
}
