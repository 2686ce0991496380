/*
 * Reads and writes JPEG pictures with libjpeg, between C++ streams and 32-bit bitmaps. Loading
 * runs ReadHeader, CalcOutput and Decode in that order on one Decoder, because the output size
 * must be known before the bitmap is sized and the bitmap must exist before rows are decoded into
 * it. Saving does all its work in Encode. libjpeg pulls and pushes bytes through the Src and Dest
 * callbacks, and the callbacks leave their error text in the ErrorMgr, from which LoadFromStream
 * and SaveToStream throw once control is back in C++ code.
 */
#include "dtp/raster/TdtpJpgFormat.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <istream>
#include <ostream>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "dtp/raster/dtpRasterErrors.h"
#include "dtp/raster/dtpRasterStream_p.h"

// libjpeg reports errors through a callback that may not return. We leave it
// with longjmp, and only ever into the small functions below that call
// setjmp themselves and hold no C++ objects, so no destructor is skipped.
// Everything that owns memory lives in the caller's frame.

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
// A progressive file may repeat scans over the whole picture with a few
// bytes each; real files use about ten.
constexpr int kMaxScans = 500;

// The libjpeg struct must stay the first member: the callbacks get a pointer to it and cast that
// back to ErrorMgr. Source and Dest rely on the same layout.
struct ErrorMgr {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  // Set at the first end-of-data warning, whose text is kept apart so that a later error cannot
  // overwrite it.
  bool truncated;
  char truncatedMessage[JMSG_LENGTH_MAX];
};

// Jumps to the setjmp that ran last. Each function that calls into libjpeg and can fail must
// therefore set its own, since a jump into a function that has already returned is undefined.
[[noreturn]] void OnErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Negative levels are warnings, the others trace output. Only the end-of-data warning is recorded;
// other warnings about damaged data are dropped and decoding goes on.
void OnEmitMessage(j_common_ptr cinfo, int level) {
  auto* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF && !err->truncated) {
    err->truncated = true;
    (*cinfo->err->format_message)(cinfo, err->truncatedMessage);
  }
}

// Replaces libjpeg's default, which prints to stderr.
void OnOutputMessage(j_common_ptr) {}

// Raises a libjpeg error from our own callbacks. The message parameters are not filled in, so use
// only codes whose text takes none.
[[noreturn]] void Raise(j_common_ptr cinfo, int code) {
  cinfo->err->msg_code = code;
  (*cinfo->err->error_exit)(cinfo);
  std::abort();  // error_exit never returns
}

void InitErrors(ErrorMgr& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = OnErrorExit;
  err.pub.emit_message = OnEmitMessage;
  err.pub.output_message = OnOutputMessage;
  err.message[0] = 0;
  err.truncated = false;
  err.truncatedMessage[0] = 0;
}

// ---- reading

struct Source {
  jpeg_source_mgr pub;
  std::istream* in;
  bool anyData;
  JOCTET buffer[kBufferSize];
};

// Nothing to do: ReadHeader sets up the source before libjpeg calls this.
void SrcInit(j_decompress_ptr) {}

// Hands the decoder its next bytes, either in the stream's own buffer or copied into ours. It
// never returns FALSE, so decoding never suspends. Exceptions from the stream are caught here
// because they must not travel through libjpeg's C frames, and Raise is called outside the try
// blocks because it jumps.
boolean SrcFill(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<Source*>(cinfo->src);
  // The bytes the stream holds in memory go to the decoder where they are
  // (all of them for a stream over memory), and count as read at once:
  // the decoder asks again only after using them all.
  if (src->in->good()) {
    try {
      std::streambuf* buf = src->in->rdbuf();
      if (buf && buf->sgetc() != std::streambuf::traits_type::eof()) {
        const rasterio::BufferView view = rasterio::TakeBuffered(*buf);
        if (view.size > 0) {
          src->anyData = true;
          src->pub.next_input_byte = view.data;
          src->pub.bytes_in_buffer = view.size;
          return TRUE;
        }
      }
    } catch (...) {
    }
  }
  std::size_t n = 0;
  try {
    n = rasterio::ReadSome(*src->in, src->buffer, kBufferSize);
  } catch (...) {
    n = 0;
  }
  if (n == 0) {
    // No byte at all is an error at once; running dry later still lets the decoder finish the rows
    // it can.
    if (!src->anyData) Raise(reinterpret_cast<j_common_ptr>(cinfo), JERR_INPUT_EMPTY);
    // As libjpeg's own sources do: a fake end marker, and a warning that we
    // turn into an error once decoding stops.
    cinfo->err->msg_code = JWRN_JPEG_EOF;
    (*cinfo->err->emit_message)(reinterpret_cast<j_common_ptr>(cinfo), -1);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    n = 2;
  }
  src->anyData = true;
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = n;
  return TRUE;
}

// Skips across refills: with 10 bytes buffered and 25 to skip, the 10 are used up, SrcFill
// replaces the buffer and 15 come off the new one. Past the end of the data each refill still
// supplies two bytes, so the loop ends.
void SrcSkip(j_decompress_ptr cinfo, long count) {
  auto* src = reinterpret_cast<Source*>(cinfo->src);
  if (count <= 0) return;
  auto left = static_cast<std::size_t>(count);
  while (left > src->pub.bytes_in_buffer) {
    left -= src->pub.bytes_in_buffer;
    SrcFill(cinfo);
  }
  src->pub.next_input_byte += left;
  src->pub.bytes_in_buffer -= left;
}

// Left-over bytes are not dropped here; LoadFromStream returns them to the stream.
void SrcTerm(j_decompress_ptr) {}

// All the state of one load. It is cleared with memset, so its members must stay plain C data. The
// created flag tells DecoderGuard whether there is anything to destroy.
struct Decoder {
  jpeg_decompress_struct info;
  ErrorMgr err;
  Source src;
  jpeg_progress_mgr progress;
  bool created;
  bool tooManyScans;
};

// libjpeg calls this while it works, which allows a stop in the middle of a long decode. The text
// is written directly because it is not one of libjpeg's own messages.
void OnProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) {
    auto* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
    std::snprintf(err->message, sizeof err->message, "%s", rastermsg::kJpegTooManyScans);
    std::longjmp(err->jump, 1);
  }
}

bool ReadHeader(Decoder* d, std::istream* in) {
  if (setjmp(d->err.jump)) return false;
  // This clears the info struct except for its error manager, so the source, progress and memory
  // settings have to follow it.
  jpeg_CreateDecompress(&d->info, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
  d->created = true;
  d->info.mem->max_memory_to_use = static_cast<long>(RasterMemoryLimit());
  d->src.pub.init_source = SrcInit;
  d->src.pub.fill_input_buffer = SrcFill;
  d->src.pub.skip_input_data = SrcSkip;
  d->src.pub.resync_to_restart = jpeg_resync_to_restart;
  d->src.pub.term_source = SrcTerm;
  // An empty buffer makes the first read call SrcFill.
  d->src.pub.bytes_in_buffer = 0;
  d->src.pub.next_input_byte = nullptr;
  d->src.in = in;
  d->src.anyData = false;
  d->info.src = &d->src.pub;
  d->progress.progress_monitor = OnProgress;
  d->info.progress = &d->progress;
  jpeg_read_header(&d->info, TRUE);
  return true;
}

// Fixes the scale and output colours after the header, whose reading sets the defaults, and before
// decoding starts. The computed output size lets the caller check and allocate first.
bool CalcOutput(Decoder* d, unsigned denom, J_COLOR_SPACE out) {
  if (setjmp(d->err.jump)) return false;
  d->info.scale_num = 1;
  d->info.scale_denom = denom;
  d->info.out_color_space = out;
  d->info.dct_method = JDCT_ISLOW;
  d->info.do_fancy_upsampling = TRUE;
  jpeg_calc_output_dimensions(&d->info);
  return true;
}

// CMYK rows (inverted when `adobe`) become opaque RGB.
void CmykToColor32(const JSAMPLE* s, TColor32* dst, JDIMENSION width, bool adobe) {
  for (JDIMENSION x = 0; x < width; ++x, s += 4) {
    unsigned c = s[0], m = s[1], y = s[2], k = s[3];
    // From here on the values are 255 minus the ink, so a channel is colour times black over 255,
    // rounded. Ink 55 with black 127 gives 200 and 128, and (200 * 128 + 127) / 255 is 100.
    if (!adobe) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    dst[x] = Color32(static_cast<std::uint8_t>((c * k + 127) / 255), static_cast<std::uint8_t>((m * k + 127) / 255),
                     static_cast<std::uint8_t>((y * k + 127) / 255));
  }
}

// Decodes all rows into pixels, which must hold output_width times output_height entries. A
// non-null cmykRow, of four samples per pixel, selects the CMYK path. On false, output_scanline
// tells how many rows were delivered.
bool Decode(Decoder* d, TColor32* pixels, JSAMPLE* cmykRow) {
  if (setjmp(d->err.jump)) return false;
  jpeg_start_decompress(&d->info);
  const JDIMENSION w = d->info.output_width;
  const bool adobe = d->info.saw_Adobe_marker;
  if (cmykRow) {
    while (d->info.output_scanline < d->info.output_height) {
      TColor32* line = pixels + static_cast<std::size_t>(d->info.output_scanline) * w;
      JSAMPROW row = cmykRow;
      // The source never suspends, so a call without a row would otherwise repeat forever.
      if (jpeg_read_scanlines(&d->info, &row, 1) != 1) Raise(reinterpret_cast<j_common_ptr>(&d->info), JERR_INPUT_EOF);
      CmykToColor32(cmykRow, line, w, adobe);
    }
  } else {
    // Straight into the bitmap's rows, as many as the decoder has at once.
    constexpr JDIMENSION kRows = 16;
    JSAMPROW rows[kRows];
    while (d->info.output_scanline < d->info.output_height) {
      const JDIMENSION first = d->info.output_scanline;
      // The decoder may deliver fewer rows than offered, so the position is taken from
      // output_scanline each time. At row 96 of 100 only 4 pointers are offered, which keeps it
      // inside the bitmap.
      const JDIMENSION n = std::min(kRows, d->info.output_height - first);
      for (JDIMENSION i = 0; i < n; ++i) rows[i] = reinterpret_cast<JSAMPROW>(pixels + static_cast<std::size_t>(first + i) * w);
      if (jpeg_read_scanlines(&d->info, rows, n) == 0) Raise(reinterpret_cast<j_common_ptr>(&d->info), JERR_INPUT_EOF);
    }
  }
  jpeg_finish_decompress(&d->info);
  return true;
}

// Frees libjpeg's memory on every way out, including exceptions from the size check or the bitmap.
// It must be declared after the Decoder's owner so that it runs first.
struct DecoderGuard {
  Decoder* d;
  ~DecoderGuard() {
    if (d->created) jpeg_destroy_decompress(&d->info);
  }
};

// ---- writing

struct Dest {
  jpeg_destination_mgr pub;
  std::ostream* out;
  JOCTET buffer[kBufferSize];
};

// Reports failure as a result, even for a stream that throws, so that the callers can raise a
// libjpeg error outside the try block.
bool Flush(Dest* dst, std::size_t n) {
  try {
    dst->out->write(reinterpret_cast<const char*>(dst->buffer), static_cast<std::streamsize>(n));
    return static_cast<bool>(*dst->out);
  } catch (...) {
    return false;
  }
}

void DestInit(j_compress_ptr cinfo) {
  auto* dst = reinterpret_cast<Dest*>(cinfo->dest);
  dst->pub.next_output_byte = dst->buffer;
  dst->pub.free_in_buffer = kBufferSize;
}

boolean DestEmpty(j_compress_ptr cinfo) {
  auto* dst = reinterpret_cast<Dest*>(cinfo->dest);
  // libjpeg expects the whole buffer to be written here, whatever free_in_buffer says.
  if (!Flush(dst, kBufferSize)) Raise(reinterpret_cast<j_common_ptr>(cinfo), JERR_FILE_WRITE);
  dst->pub.next_output_byte = dst->buffer;
  dst->pub.free_in_buffer = kBufferSize;
  return TRUE;
}

// Writes the partly filled last buffer: with 65000 of 65536 bytes free, 536 go out.
void DestTerm(j_compress_ptr cinfo) {
  auto* dst = reinterpret_cast<Dest*>(cinfo->dest);
  if (!Flush(dst, kBufferSize - dst->pub.free_in_buffer)) Raise(reinterpret_cast<j_common_ptr>(cinfo), JERR_FILE_WRITE);
}

struct Encoder {
  jpeg_compress_struct info;
  ErrorMgr err;
  Dest dst;
  bool created;
};

bool Encode(Encoder* e, const TBitmap32* bitmap, int quality) {
  if (setjmp(e->err.jump)) return false;
  jpeg_CreateCompress(&e->info, JPEG_LIB_VERSION, sizeof(jpeg_compress_struct));
  e->created = true;
  e->dst.pub.init_destination = DestInit;
  e->dst.pub.empty_output_buffer = DestEmpty;
  e->dst.pub.term_destination = DestTerm;
  e->info.dest = &e->dst.pub;
  e->info.image_width = static_cast<JDIMENSION>(bitmap->Width());
  e->info.image_height = static_cast<JDIMENSION>(bitmap->Height());
  e->info.input_components = 4;
  e->info.in_color_space = JCS_EXT_BGRX;  // TColor32 in memory, alpha ignored
  // The defaults depend on the input colour space set above, and they reset the quantisation
  // tables, so the quality has to come after them.
  jpeg_set_defaults(&e->info);
  jpeg_set_quality(&e->info, quality, TRUE);
  jpeg_start_compress(&e->info, TRUE);
  while (e->info.next_scanline < e->info.image_height) {
    // libjpeg only reads the row.
    JSAMPROW row = const_cast<JSAMPROW>(reinterpret_cast<const JSAMPLE*>(bitmap->ScanLine(static_cast<int>(e->info.next_scanline))));
    // DestEmpty either makes room or jumps away, so each call takes its row and the count needs no
    // check.
    jpeg_write_scanlines(&e->info, &row, 1);
  }
  jpeg_finish_compress(&e->info);
  return true;
}

std::unique_ptr<TdtpRaster> CreateJpg() { return std::make_unique<TdtpJpgFormat>(); }
const TdtpRasterClass kJpgClass{"TdtpJpgFormat", &CreateJpg};

}  // namespace

const TdtpRasterClass& TdtpJpgFormat::RasterClass() { return kJpgClass; }

TdtpJpgFormat::TdtpJpgFormat() : TdtpRaster(kJpgClass) {}

// Picks 1, 2, 4 or 8 so that both sides stay at least as large as the limits; the result is not
// cut down to fit them. For 4000x3000 and limits 800x600 it gives 4, a picture of 1000x750. A
// limit of zero or less means full size.
int TdtpJpgFormat::ScaleDenominator(int width, int height, int maxWidth, int maxHeight) {
  if (maxWidth <= 0 || maxHeight <= 0) return 1;
  int d = 1;
  while (static_cast<std::int64_t>(width) >= std::int64_t{maxWidth} * d * 2 &&
         static_cast<std::int64_t>(height) >= std::int64_t{maxHeight} * d * 2 && d < 5)
    d *= 2;
  return d;
}

void TdtpJpgFormat::LoadFromStream(std::istream* stream, TBitmap32& bitmap, int pageIndex, int maxWidth,
                                   int maxHeight) {
  if (!stream) throw ERasterError(rastermsg::kStreamUnassigned);
  CheckSinglePage(pageIndex);
  auto d = std::make_unique<Decoder>();
  // Clears created too, so the guard does nothing if libjpeg fails before its object exists.
  std::memset(d.get(), 0, sizeof(Decoder));
  InitErrors(d->err);
  d->info.err = &d->err.pub;
  DecoderGuard guard{d.get()};
  // Errors that follow the end of the data (a fake end marker stands in
  // for it) are consequences of the truncation; name the cause.
  auto fail = [&] { throw ERasterError(d->err.truncated ? d->err.truncatedMessage : d->err.message); };

  if (!ReadHeader(d.get(), stream)) fail();
  // The size stored in the file, while the bitmap may be a scaled-down one.
  Width = static_cast<int>(d->info.image_width);
  Height = static_cast<int>(d->info.image_height);
  // libjpeg turns YCCK into CMYK but neither into RGB, so Decode does that last step itself.
  const bool cmyk = d->info.jpeg_color_space == JCS_CMYK || d->info.jpeg_color_space == JCS_YCCK;
  const int denom = ScaleDenominator(Width, Height, maxWidth, maxHeight);
  if (!CalcOutput(d.get(), static_cast<unsigned>(denom), cmyk ? JCS_CMYK : JCS_EXT_BGRA)) fail();
  CheckRasterSize(d->info.output_width, d->info.output_height);

  std::vector<JSAMPLE> cmykRow(cmyk ? static_cast<std::size_t>(d->info.output_width) * 4 : 0);
  const int w = static_cast<int>(d->info.output_width), h = static_cast<int>(d->info.output_height);
  // Every row is decoded into place, so memory of the right size is not
  // cleared first; rows an error leaves out are cleared then.
  if (bitmap.Width() == w && bitmap.Height() == h)
    bitmap.ResetClipRect();
  else
    bitmap.SetSize(w, h);
  if (!Decode(d.get(), bitmap.Bits(), cmyk ? cmykRow.data() : nullptr)) {
    // If decoding stops with 40 of 100 rows delivered, rows 40 to 99 are set to 0.
    const auto done = std::min<std::size_t>(d->info.output_scanline, static_cast<std::size_t>(h));
    std::fill(bitmap.Bits() + done * static_cast<std::size_t>(w), bitmap.Bits() + bitmap.PixelCount(), TColor32{0});
    fail();
  }
  // Decoding can succeed on the fake end marker, so a truncated picture is still reported here;
  // the bitmap keeps what was decoded.
  if (d->err.truncated) throw ERasterError(d->err.truncatedMessage);
  // Give back what the source read beyond the end of the picture.
  if (d->src.pub.bytes_in_buffer > 0) {
    // A stream in a failed state would refuse to seek, and one that cannot seek fails now, so the
    // state is cleared before and after. TdtpImageFiler takes its byte count from the position
    // left here.
    stream->clear();
    stream->seekg(-static_cast<std::streamoff>(d->src.pub.bytes_in_buffer), std::ios::cur);
    stream->clear();
  }
}

void TdtpJpgFormat::SaveToStream(std::ostream* stream, const TBitmap32& bitmap) {
  if (!stream) throw ERasterError(rastermsg::kStreamUnassigned);
  auto e = std::make_unique<Encoder>();
  std::memset(e.get(), 0, sizeof(Encoder));
  InitErrors(e->err);
  e->info.err = &e->err.pub;
  e->dst.out = stream;
  const bool ok = Encode(e.get(), &bitmap, Quality);
  // Destroyed before the throw, as no guard does it here; the message lives in the Encoder and is
  // still valid. Bytes already flushed stay in the stream after a failure.
  if (e->created) jpeg_destroy_compress(&e->info);
  if (!ok) throw ERasterError(e->err.message);
}
