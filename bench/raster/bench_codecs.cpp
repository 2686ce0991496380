// The picture formats on a 4000 x 3000 photo-like picture: each adapter
// against the bare library call on the same bytes (the adapter's overhead),
// BMP against Qt, and HCK against PNG level 9 (time; sizes as counters).
#include <benchmark/benchmark.h>

#include <QIODevice>
#include <QImage>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <streambuf>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include "dtp/raster/THckImage.h"
#include "dtp/raster/TdtpBmpFormat.h"
#include "dtp/raster/TdtpGifFormat.h"
#include "dtp/raster/TdtpJpgFormat.h"
#include "dtp/raster/TdtpPngFormat.h"
#include "dtp/storage/sdBlockCodec.h"

namespace {

// Times writing and reading one synthetic picture, through the format classes and through direct
// calls to libjpeg, libpng, giflib or Qt. Photo() makes the picture once; the ...Bytes() functions
// encode it once with our own writers, and both sides of a decode pair read those same bytes.
// Decoders read straight from memory, and most encoders write to sinks that merely count, so
// storage has little part in the times. The templates cover our side for every format, while each
// library needs its own function. The registrations at the end pair the two sides by name.
constexpr int kW = 4000, kH = 3000;

// Smooth shapes, gradients and a little sensor noise.
const TBitmap32& Photo() {
  static const TBitmap32 photo = [] {
    TBitmap32 b(kW, kH);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const double fx = x, fy = y;
        // The waves keep clear of the limits: red stays within 120 - 110 - 6 = 4 and 120 + 110 + 6
        // = 236, so the clamp below is only a guard and flattens no area.
        const int r = static_cast<int>(120 + 70 * std::sin(fx / 310) + 40 * std::cos(fy / 170)) + noise(rng);
        const int g = static_cast<int>(110 + 60 * std::sin((fx + fy) / 420) + 30 * std::sin(fy / 90)) + noise(rng);
        const int bl = static_cast<int>(100 + 80 * std::cos(fx / 250 - fy / 330)) + noise(rng);
        b.SetPixel(x, y, Color32(static_cast<std::uint8_t>(std::clamp(r, 0, 255)),
                                 static_cast<std::uint8_t>(std::clamp(g, 0, 255)),
                                 static_cast<std::uint8_t>(std::clamp(bl, 0, 255))));
      }
    return b;
  }();
  return photo;
}

// A read-only stream over bytes in memory, without a copy.
class MemoryBuf : public std::streambuf {
 public:
  // setg wants a non-const pointer, but the buffer is only read. The string must outlive this
  // object. No underflow is overridden, so the end of the string reads as end of file.
  explicit MemoryBuf(const std::string& s) {
    char* p = const_cast<char*>(s.data());
    setg(p, p, p + s.size());
  }

 protected:
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    char* target = (dir == std::ios_base::beg ? eback() : dir == std::ios_base::cur ? gptr() : egptr()) + off;
    // The position just past the last byte is allowed, as seeking to the end needs it. Anything
    // outside fails with -1 and leaves the read position where it was.
    if (target < eback() || target > egptr()) return pos_type(off_type(-1));
    setg(eback(), target, egptr());
    return pos_type(target - eback());
  }
  // The base class's seekpos fails by default, so without this override seekg to an absolute
  // position would not work.
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    return seekoff(off_type(pos), std::ios_base::beg, which);
  }
};

// A sink that only counts, so that no side pays for growing a buffer.
class CountingBuf : public std::streambuf {
 public:
  std::int64_t count = 0;

 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override {
    count += n;
    return n;
  }
  // There is no put area, so every single character written with put arrives here. not_eof turns
  // even an end-of-file argument into a value that means success.
  int_type overflow(int_type c) override {
    ++count;
    return traits_type::not_eof(c);
  }
  // Answers tellp with the bytes counted so far. It moves nothing, whatever target is asked for,
  // so bytes written again after a seek would be counted twice.
  pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override { return pos_type(count); }
};

std::string Encoded(TdtpRaster&& format) {
  std::ostringstream out(std::ios::binary);
  format.SaveToStream(&out, Photo());
  return std::move(out).str();
}

// Both sides decode into memory kept across iterations, so neither pays for
// fresh pages each time.
template <class Format>
void DecodeOurs(benchmark::State& state, const std::string& bytes) {
  TBitmap32 b(kW, kH);  // as the bare calls' pixels, made before the clock runs
  for (auto _ : state) {
    // A new buffer and stream each time start the read at byte 0 with clear state flags. Making
    // them and the format object is part of the measured time.
    MemoryBuf buf(bytes);
    std::istream in(&buf);
    Format format;
    format.LoadFromStream(&in, b, 0, 4000, 4000);
    benchmark::DoNotOptimize(b.Bits());
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}

template <class Format>
void EncodeOurs(benchmark::State& state) {
  std::int64_t size = 0;
  for (auto _ : state) {
    CountingBuf buf;
    std::ostream out(&buf);
    Format format;
    format.SaveToStream(&out, Photo());
    size = buf.count;
  }
  state.counters["bytes"] = static_cast<double>(size);
}

// Each of these five encodes on its first call and keeps the result for the rest of the process.
// The decode benchmarks call them ahead of their loops, so encoding is not in their times.
const std::string& JpegBytes() { static const std::string s = Encoded(TdtpJpgFormat()); return s; }
const std::string& PngBytes() { static const std::string s = Encoded(TdtpPngFormat()); return s; }
const std::string& GifBytes() { static const std::string s = Encoded(TdtpGifFormat()); return s; }
const std::string& BmpBytes() { static const std::string s = Encoded(TdtpBmpFormat()); return s; }
const std::string& HckBytes() { static const std::string s = Encoded(THckImage()); return s; }

// ---- JPEG

void JpegDecodeBare(benchmark::State& state) {
  const std::string& bytes = JpegBytes();
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kW) * kH);
  for (auto _ : state) {
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    // The standard handler ends the process on a fatal error, so the calls below need no checks.
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&d, TRUE);
    // Must follow jpeg_read_header, which sets a default colour space, and precede
    // jpeg_start_decompress. BGRA bytes are 0xAARRGGBB words on a little-endian machine.
    d.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&d);
    while (d.output_scanline < d.output_height) {
      // output_scanline is advanced by jpeg_read_scanlines, so the address is worked out anew for
      // each row. The stride of kW fits because the bytes were made from a picture kW wide.
      JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels.data() + static_cast<std::size_t>(d.output_scanline) * kW);
      jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    benchmark::DoNotOptimize(pixels.data());
  }
}

void JpegEncodeBare(benchmark::State& state) {
  for (auto _ : state) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // A null pointer makes jpeg_mem_dest allocate the output itself and enlarge it as needed.
    // Unlike the counting sinks, this side therefore pays for a growing buffer.
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = kW;
    c.image_height = kH;
    c.input_components = 4;
    c.in_color_space = JCS_EXT_BGRX;
    // The order matters: the defaults are chosen from in_color_space, so that comes first, and
    // they include a quality, so jpeg_set_quality comes after.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
      // libjpeg's row type is not const, but compression only reads the samples, so the shared
      // photo stays unchanged.
      JSAMPROW row = const_cast<JSAMPROW>(reinterpret_cast<const JSAMPLE*>(Photo().ScanLine(static_cast<int>(c.next_scanline))));
      jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // mem is valid only once jpeg_finish_compress has stored the final address.
    // jpeg_destroy_compress does not release it, so it is freed here.
    std::free(mem);
  }
}

// ---- PNG

struct PngReader {
  const std::string* bytes;
  std::size_t pos;
};

// libpng's read callback has no return value to report a short read: it must deliver exactly n
// bytes. The bytes therefore have to be a complete PNG.
void PngRead(png_structp png, png_bytep data, png_size_t n) {
  auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
  std::memcpy(data, r->bytes->data() + r->pos, n);
  r->pos += n;
}

void PngDecodeBare(benchmark::State& state) {
  const std::string& bytes = PngBytes();
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kW) * kH);
  std::vector<png_bytep> rows(kH);
  // The row table is made once, outside the clock. It points into pixels, which must not be
  // resized afterwards. A row has room for 4000 * 4 = 16000 bytes, that is four 8-bit channels per
  // pixel.
  for (int y = 0; y < kH; ++y) rows[static_cast<std::size_t>(y)] = reinterpret_cast<png_bytep>(pixels.data() + static_cast<std::size_t>(y) * kW);
  for (auto _ : state) {
    PngReader r{&bytes, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_read_fn(png, &r, PngRead);
    png_read_info(png, info);
    png_set_bgr(png);
    // Applies the transformations asked for so far, so png_set_bgr has to stand before it to take
    // effect on the rows.
    png_read_update_info(png, info);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    benchmark::DoNotOptimize(pixels.data());
  }
}

// The io pointer is the caller's byte count, so the compressed data is added up and dropped.
void PngWrite(png_structp png, png_bytep, png_size_t n) { *static_cast<std::size_t*>(png_get_io_ptr(png)) += n; }
// Empty but needed: given no flush function, libpng may install its own, which would treat the io
// pointer as a FILE.
void PngFlush(png_structp) {}

void PngEncodeBare(benchmark::State& state) {
  std::vector<png_bytep> rows(kH);
  // The cast drops const only for libpng's signature: it copies each row before it swaps channels
  // or filters, so the photo is not altered.
  for (int y = 0; y < kH; ++y) rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(reinterpret_cast<const png_byte*>(Photo().ScanLine(y)));
  for (auto _ : state) {
    std::size_t out = 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, PngWrite, PngFlush);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, kW, kH, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Set before the image is written, so that the photo's BGRA rows are stored in PNG's RGBA
    // order.
    png_set_bgr(png);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    benchmark::DoNotOptimize(out);
  }
}

// ---- GIF

struct GifReader {
  const std::string* bytes;
  std::size_t pos;
};

// Hands out at most what is left: with 10 bytes remaining and 256 asked for, it copies 10 and
// returns 10. giflib takes a count below n as a read error, so the end of the data needs no flag.
int GifRead(GifFileType* gif, GifByteType* buf, int n) {
  auto* r = static_cast<GifReader*>(gif->UserData);
  const auto k = std::min<std::size_t>(static_cast<std::size_t>(n), r->bytes->size() - r->pos);
  std::memcpy(buf, r->bytes->data() + r->pos, k);
  r->pos += k;
  return static_cast<int>(k);
}

void GifDecodeBare(benchmark::State& state) {
  const std::string& bytes = GifBytes();
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kW) * kH);
  for (auto _ : state) {
    GifReader r{&bytes, 0};
    int err = 0;
    GifFileType* gif = DGifOpen(&r, GifRead, &err);
    // Decodes the whole file into SavedImages, as one palette index per pixel.
    DGifSlurp(gif);
    // Colours into 32-bit pixels, as any caller of the bare library must.
    const SavedImage& im = gif->SavedImages[0];
    // A frame's own colour map takes precedence over the file's global one.
    const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : gif->SColorMap;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      const GifColorType c = map->Colors[im.RasterBits[i]];
      pixels[i] = 0xFF000000u | (std::uint32_t{c.Red} << 16) | (std::uint32_t{c.Green} << 8) | c.Blue;
    }
    // Frees the saved image and its colour maps too, so im and map must not be used after this.
    DGifCloseFile(gif, &err);
    benchmark::DoNotOptimize(pixels.data());
  }
}

// Returning n tells giflib that everything was written; a smaller count would be an error.
int GifWrite(GifFileType* gif, const GifByteType*, int n) {
  *static_cast<std::size_t*>(gif->UserData) += static_cast<std::size_t>(n);
  return n;
}

// giflib's quantiser maps the pixels itself (without dithering) and the
// file is written; our writer adds the Floyd-Steinberg pass.
void GifEncodeBare(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(kW) * kH;
  std::vector<GifByteType> r(n), g(n), b(n), idx(n);
  for (auto _ : state) {
    // GifQuantizeBuffer takes separate colour planes, so splitting the pixels is a real cost of
    // using it and is timed. The planes themselves are allocated once, ahead of the loop.
    for (std::size_t i = 0; i < n; ++i) {
      const TColor32 c = Photo().Bits()[i];
      r[i] = RedComponent(c);
      g[i] = GreenComponent(c);
      b[i] = BlueComponent(c);
    }
    GifColorType colours[256];
    // Goes in as the number of colours wanted and comes back as the number found. The map below is
    // made with 256 entries in any case, as GifMakeMapObject accepts only powers of two.
    int size = 256;
    GifQuantizeBuffer(kW, kH, &size, r.data(), g.data(), b.data(), idx.data(), colours);
    std::size_t out = 0;
    int err = 0;
    GifFileType* gif = EGifOpen(&out, GifWrite, &err);
    ColorMapObject* map = GifMakeMapObject(256, colours);
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, kW, kH, 8, 0, map);
    // No local map is given, so the indices refer to the global map from the screen descriptor.
    EGifPutImageDesc(gif, 0, 0, kW, kH, false, nullptr);
    // giflib counts the pixels still due for the image, so exactly kH lines of kW indices must
    // follow the descriptor.
    for (int y = 0; y < kH; ++y) EGifPutLine(gif, idx.data() + static_cast<std::size_t>(y) * kW, kW);
    EGifCloseFile(gif, &err);
    // giflib put its own copy of the map into the file object and has freed that one on closing;
    // this one still belongs to the caller.
    GifFreeMapObject(map);
    benchmark::DoNotOptimize(out);
  }
}

// ---- BMP against Qt

void BmpDecodeQt(benchmark::State& state) {
  const std::string& bytes = BmpBytes();
  QImage img;
  for (auto _ : state) {
    img.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()), "BMP");
    benchmark::DoNotOptimize(img.constBits());
  }
}

// Counts what Qt writes, like CountingBuf.
class CountingDevice : public QIODevice {
 public:
  qint64 count = 0;

 protected:
  // The device is only written to; -1 refuses any read.
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char*, qint64 n) override {
    count += n;
    return n;
  }
};

void BmpEncodeQt(benchmark::State& state) {
  // Wraps the photo's pixels without copying them, which works because the photo is static and
  // outlives the image. RGB32 ignores the alpha byte.
  const QImage img(reinterpret_cast<const uchar*>(Photo().Bits()), kW, kH, QImage::Format_RGB32);
  for (auto _ : state) {
    CountingDevice dev;
    // A QIODevice rejects writes until it is opened, and opening needs nothing more, as there is
    // no file behind it.
    dev.open(QIODevice::WriteOnly);
    img.save(&dev, "BMP");
    benchmark::DoNotOptimize(dev.count);
  }
}

// A template instance such as EncodeOurs<TdtpJpgFormat> can be passed as fn because it has one
// argument; a comma between template arguments would split it into two macro arguments.
#define KX_RASTER_BENCH(fn, name) BENCHMARK(fn)->Name(name)->Unit(benchmark::kMillisecond)->MinTime(2.0)

// BENCHMARK registers functions that take the state alone, so these wrappers supply the format and
// its bytes.
void JpegDecodeOurs(benchmark::State& s) { DecodeOurs<TdtpJpgFormat>(s, JpegBytes()); }
void PngDecodeOurs(benchmark::State& s) { DecodeOurs<TdtpPngFormat>(s, PngBytes()); }
void GifDecodeOurs(benchmark::State& s) { DecodeOurs<TdtpGifFormat>(s, GifBytes()); }
void BmpDecodeOurs(benchmark::State& s) { DecodeOurs<TdtpBmpFormat>(s, BmpBytes()); }
void HckDecodeOurs(benchmark::State& s) { DecodeOurs<THckImage>(s, HckBytes()); }
// The same work as PngDecodeOurs, under a second function so that it can stand beside HCK in the
// lossless pair.
void PngLosslessRead(benchmark::State& s) { DecodeOurs<TdtpPngFormat>(s, PngBytes()); }

KX_RASTER_BENCH(JpegDecodeOurs, "jpeg_decode@ours");
KX_RASTER_BENCH(JpegDecodeBare, "jpeg_decode@libjpeg");
KX_RASTER_BENCH(EncodeOurs<TdtpJpgFormat>, "jpeg_encode@ours");
KX_RASTER_BENCH(JpegEncodeBare, "jpeg_encode@libjpeg");
KX_RASTER_BENCH(PngDecodeOurs, "png_decode@ours");
KX_RASTER_BENCH(PngDecodeBare, "png_decode@libpng");
KX_RASTER_BENCH(EncodeOurs<TdtpPngFormat>, "png_encode@ours");
KX_RASTER_BENCH(PngEncodeBare, "png_encode@libpng");
KX_RASTER_BENCH(GifDecodeOurs, "gif_decode@ours");
KX_RASTER_BENCH(GifDecodeBare, "gif_decode@giflib");
KX_RASTER_BENCH(EncodeOurs<TdtpGifFormat>, "gif_encode@ours");
KX_RASTER_BENCH(GifEncodeBare, "gif_encode@giflib");
KX_RASTER_BENCH(BmpDecodeOurs, "bmp_decode@ours");
KX_RASTER_BENCH(BmpDecodeQt, "bmp_decode@qt");
KX_RASTER_BENCH(EncodeOurs<TdtpBmpFormat>, "bmp_encode@ours");
KX_RASTER_BENCH(BmpEncodeQt, "bmp_encode@qt");
// The block codec alone on HCK's planes, to tell its share of reading.
void HckBlockOnly(benchmark::State& state) {
  const std::string& bytes = HckBytes();
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    // The block begins at byte 32, so the length shrinks by the same 32. out lives outside the
    // loop and can keep its memory between iterations.
    DecompressBlock(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 32, bytes.size() - 32, out);
    benchmark::DoNotOptimize(out.data());
  }
}
KX_RASTER_BENCH(HckBlockOnly, "hck_block_decompress");
// HCK against PNG level 9 (both through the filer's formats).
KX_RASTER_BENCH(HckDecodeOurs, "lossless_read@ours");
// Repeats the measurement of png_decode@ours under the name that pairs it with HCK; the writing
// pair below does likewise with png_encode@ours.
KX_RASTER_BENCH(PngLosslessRead, "lossless_read@png9");
KX_RASTER_BENCH(EncodeOurs<THckImage>, "lossless_write@ours");
KX_RASTER_BENCH(EncodeOurs<TdtpPngFormat>, "lossless_write@png9");

}  // namespace
