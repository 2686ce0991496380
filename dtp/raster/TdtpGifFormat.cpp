#include "dtp/raster/TdtpGifFormat.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <istream>
#include <ostream>
#include <unordered_map>

#include <gif_lib.h>

#include "dtp/raster/dtpRasterErrors.h"
#include "dtp/raster/dtpRasterStream_p.h"

namespace {

[[noreturn]] void GifFail(int code) {
  const char* text = GifErrorString(code);
  throw ERasterError(text ? text : "GIF error");
}

int ReadFn(GifFileType* gif, GifByteType* buf, int len) {
  auto* in = static_cast<std::istream*>(gif->UserData);
  try {
    return len <= 0 ? 0 : static_cast<int>(rasterio::ReadSome(*in, buf, static_cast<std::size_t>(len)));
  } catch (...) {
    return 0;
  }
}

int WriteFn(GifFileType* gif, const GifByteType* buf, int len) {
  auto* out = static_cast<std::ostream*>(gif->UserData);
  try {
    out->write(reinterpret_cast<const char*>(buf), len);
    return *out ? len : 0;
  } catch (...) {
    return 0;
  }
}

struct DecoderCloser {
  GifFileType* gif;
  ~DecoderCloser() {
    int err = 0;
    if (gif) DGifCloseFile(gif, &err);
  }
};

// ---- palette

struct Rgb {
  int r, g, b;
};

Rgb ToRgb(TColor32 c) { return {RedComponent(c), GreenComponent(c), BlueComponent(c)}; }

// Nearest palette entry by squared distance; the lowest index wins ties.
class NearestColour {
 public:
  explicit NearestColour(const std::vector<TColor32>& palette) : pal_(palette), cache_(1u << 18, -1) {}
  int Find(int r, int g, int b) noexcept {
    // Cells of 4 x 4 x 4 levels share an answer; the dither carries the error
    // against the colour actually chosen, so no bias builds up.
    const std::size_t key = (static_cast<std::size_t>(r >> 2) << 12) | (static_cast<std::size_t>(g >> 2) << 6) |
                            static_cast<std::size_t>(b >> 2);
    std::int16_t& hit = cache_[key];
    if (hit < 0) hit = static_cast<std::int16_t>(Search((r & ~3) | 2, (g & ~3) | 2, (b & ~3) | 2));
    return hit;
  }

 private:
  int Search(int r, int g, int b) const {
    int best = 0, bestD = INT32_MAX;
    for (std::size_t i = 0; i < pal_.size(); ++i) {
      const Rgb p = ToRgb(pal_[i]);
      const int d = (p.r - r) * (p.r - r) + (p.g - g) * (p.g - g) + (p.b - b) * (p.b - b);
      if (d < bestD) bestD = d, best = static_cast<int>(i);
    }
    return best;
  }
  const std::vector<TColor32>& pal_;
  std::vector<std::int16_t> cache_;
};

std::vector<TColor32> Quantise(const TBitmap32& bmp, int threshold, int maxColours) {
  std::vector<GifByteType> r, g, b;
  r.reserve(bmp.PixelCount());
  g.reserve(bmp.PixelCount());
  b.reserve(bmp.PixelCount());
  for (const TColor32* p = bmp.Bits(), *e = p + bmp.PixelCount(); p < e; ++p) {
    if (AlphaComponent(*p) < threshold) continue;
    r.push_back(RedComponent(*p));
    g.push_back(GreenComponent(*p));
    b.push_back(BlueComponent(*p));
  }
  std::vector<GifByteType> scratch(r.size());
  std::array<GifColorType, 256> map{};
  int size = maxColours;
  if (GifQuantizeBuffer(static_cast<unsigned>(r.size()), 1, &size, r.data(), g.data(), b.data(), scratch.data(),
                        map.data()) == GIF_ERROR)
    throw std::bad_alloc();
  size = std::clamp(size, 1, maxColours);
  std::vector<TColor32> palette;
  for (int i = 0; i < size; ++i) {
    const TColor32 c = Color32(map[static_cast<std::size_t>(i)].Red, map[static_cast<std::size_t>(i)].Green,
                               map[static_cast<std::size_t>(i)].Blue);
    if (std::find(palette.begin(), palette.end(), c) == palette.end()) palette.push_back(c);
  }
  return palette;
}

void Dither(const TBitmap32& bmp, int threshold, const std::vector<TColor32>& palette, std::vector<std::int16_t>& index) {
  const int w = bmp.Width(), h = bmp.Height();
  NearestColour nearest(palette);
  // Errors in 1/16 units, three per pixel, for this row and the next, with a
  // guard pixel at each end.
  const std::size_t span = 3 * (static_cast<std::size_t>(w) + 2);
  std::vector<int> errors(2 * span, 0);
  int* cur = errors.data();
  int* next = cur + span;
  for (int y = 0; y < h; ++y) {
    std::fill(next, next + span, 0);
    const TColor32* row = bmp.ScanLine(y);
    std::int16_t* out = index.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    for (int x = 0; x < w; ++x) {
      const TColor32 c = row[x];
      if (static_cast<int>(c >> 24) < threshold) continue;
      int* e = cur + 3 * (x + 1);
      const int r = std::clamp(static_cast<int>(RedComponent(c)) + ((e[0] + 8) >> 4), 0, 255);
      const int g = std::clamp(static_cast<int>(GreenComponent(c)) + ((e[1] + 8) >> 4), 0, 255);
      const int b = std::clamp(static_cast<int>(BlueComponent(c)) + ((e[2] + 8) >> 4), 0, 255);
      const int i = nearest.Find(r, g, b);
      out[x] = static_cast<std::int16_t>(i);
      const TColor32 got = palette[static_cast<std::size_t>(i)];
      const int err[3] = {r - RedComponent(got), g - GreenComponent(got), b - BlueComponent(got)};
      int* n = next + 3 * x;  // the pixel below-left
      for (int k = 0; k < 3; ++k) {
        e[3 + k] += err[k] * 7;
        n[k] += err[k] * 3;
        n[3 + k] += err[k] * 5;
        n[6 + k] += err[k];
      }
    }
    std::swap(cur, next);
  }
}

std::unique_ptr<TdtpRaster> CreateGif() { return std::make_unique<TdtpGifFormat>(); }
const TdtpRasterClass kGifClass{"TdtpGifFormat", &CreateGif};

// Passes over the frames after the first without decoding them, so that the
// stream ends up after the trailer. Damage there does not spoil the picture
// already read, so it only ends the pass.
void SkipToTrailer(GifFileType* gif) {
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR || type == TERMINATE_RECORD_TYPE) return;
    GifByteType* block = nullptr;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return;
      while (block)
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return;
    } else if (type == IMAGE_DESC_RECORD_TYPE) {
      int codeSize = 0;
      if (DGifGetImageDesc(gif) == GIF_ERROR || DGifGetCode(gif, &codeSize, &block) == GIF_ERROR) return;
      while (block)
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return;
    } else {
      return;
    }
  }
}

constexpr int kInterlaceOffset[] = {0, 4, 2, 1};
constexpr int kInterlaceJump[] = {8, 8, 4, 2};

}  // namespace

TGifPaletteResult BuildGifPalette(const TBitmap32& bmp, int threshold) {
  TGifPaletteResult res;
  res.Index.assign(bmp.PixelCount(), -1);
  bool anyTransparent = false;
  std::unordered_map<TColor32, int> exact;
  for (const TColor32* p = bmp.Bits(), *e = p + bmp.PixelCount(); p < e; ++p) {
    if (AlphaComponent(*p) < threshold) {
      anyTransparent = true;
      continue;
    }
    if (exact.size() <= 256) exact.emplace(*p | 0xFF000000u, 0);
  }
  const int maxColours = anyTransparent ? 255 : 256;
  if (static_cast<int>(exact.size()) <= maxColours) {
    for (auto& [colour, i] : exact) res.Palette.push_back(colour);
    std::sort(res.Palette.begin(), res.Palette.end());
    for (std::size_t i = 0; i < res.Palette.size(); ++i) exact[res.Palette[i]] = static_cast<int>(i);
    const TColor32* p = bmp.Bits();
    for (std::size_t i = 0; i < res.Index.size(); ++i)
      if (AlphaComponent(p[i]) >= threshold) res.Index[i] = static_cast<std::int16_t>(exact[p[i] | 0xFF000000u]);
    return res;
  }
  res.Palette = Quantise(bmp, threshold, maxColours);
  res.Dithered = true;
  Dither(bmp, threshold, res.Palette, res.Index);
  return res;
}

const TdtpRasterClass& TdtpGifFormat::RasterClass() { return kGifClass; }

TdtpGifFormat::TdtpGifFormat() : TdtpRaster(kGifClass) {}

void TdtpGifFormat::LoadFromStream(std::istream* stream, TBitmap32& bitmap, int pageIndex, int, int) {
  if (!stream) throw ERasterError(rastermsg::kStreamUnassigned);
  CheckSinglePage(pageIndex);
  int err = 0;
  GifFileType* gif = DGifOpen(stream, ReadFn, &err);
  if (!gif) GifFail(err);
  DecoderCloser closer{gif};

  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) GifFail(gif->Error);
    if (type == TERMINATE_RECORD_TYPE) throw ERasterError(rastermsg::kGifNoImage);
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) GifFail(gif->Error);
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) GifFail(gif->Error);
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;

    if (DGifGetImageDesc(gif) == GIF_ERROR) GifFail(gif->Error);
    const GifImageDesc& d = gif->Image;
    if (d.Left < 0 || d.Top < 0 || d.Width < 0 || d.Height < 0) throw ERasterError(rastermsg::kImageFileCorrupted);
    const int w = std::max(gif->SWidth, d.Left + d.Width), h = std::max(gif->SHeight, d.Top + d.Height);
    Width = w;
    Height = h;
    CheckRasterSize(w, h);
    std::array<TColor32, 256> colours;
    colours.fill(clBlack32);
    if (const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap) {
      for (int i = 0; i < std::min(map->ColorCount, 256); ++i)
        colours[static_cast<std::size_t>(i)] = Color32(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
    }
    std::vector<GifByteType> line(static_cast<std::size_t>(d.Width));
    bitmap.SetSize(w, h);
    bitmap.Clear(0x00FFFFFFu);
    bitmap.OuterColor = clWhite32;
    if (d.Width == 0 || d.Height == 0) return;
    auto readRow = [&](int y) {
      if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) GifFail(gif->Error);
      TColor32* dst = bitmap.PixelPtr(d.Left, d.Top + y);
      for (int x = 0; x < d.Width; ++x)
        if (line[static_cast<std::size_t>(x)] != transparent) dst[x] = colours[line[static_cast<std::size_t>(x)]];
    };
    if (d.Interlace) {
      for (int pass = 0; pass < 4; ++pass)
        for (int y = kInterlaceOffset[pass]; y < d.Height; y += kInterlaceJump[pass]) readRow(y);
    } else {
      for (int y = 0; y < d.Height; ++y) readRow(y);
    }
    SkipToTrailer(gif);
    return;
  }
}

void TdtpGifFormat::SaveToStream(std::ostream* stream, const TBitmap32& bitmap) {
  if (!stream) throw ERasterError(rastermsg::kStreamUnassigned);
  const int w = bitmap.Width(), h = bitmap.Height();
  if (w > 65535 || h > 65535) throw ERasterError(rastermsg::kGifTooLarge);
  if (w == 0 || h == 0) throw ERasterError(rastermsg::kGifEmpty);

  TGifPaletteResult pal = BuildGifPalette(bitmap, AlphaThreshold);
  std::array<std::int64_t, 256> uses{};
  bool anyTransparent = false;
  for (const int i : pal.Index) {
    if (i >= 0)
      ++uses[static_cast<std::size_t>(i)];
    else
      anyTransparent = true;
  }
  // The transparent index: the first unused, else the least used.
  int ti = 0;
  for (int i = 1; i < 256; ++i)
    if (uses[static_cast<std::size_t>(i)] < uses[static_cast<std::size_t>(ti)]) ti = i;
  if (anyTransparent) {
    if (static_cast<int>(pal.Palette.size()) <= ti) pal.Palette.resize(static_cast<std::size_t>(ti) + 1, clBlack32);
    pal.Palette[static_cast<std::size_t>(ti)] = TransparentColor;
    for (std::int16_t& i : pal.Index)
      if (i < 0) i = static_cast<std::int16_t>(ti);
  }

  int bits = 1;
  while ((1 << bits) < static_cast<int>(pal.Palette.size())) ++bits;
  std::array<GifColorType, 256> colours{};
  for (std::size_t i = 0; i < pal.Palette.size(); ++i)
    colours[i] = {RedComponent(pal.Palette[i]), GreenComponent(pal.Palette[i]), BlueComponent(pal.Palette[i])};
  ColorMapObject* map = GifMakeMapObject(1 << bits, colours.data());
  if (!map) throw std::bad_alloc();
  struct MapFree {
    ColorMapObject* m;
    ~MapFree() { GifFreeMapObject(m); }
  } mapFree{map};

  int err = 0;
  GifFileType* gif = EGifOpen(stream, WriteFn, &err);
  if (!gif) GifFail(err);
  auto failClose = [&] {
    const int code = gif->Error;
    int ignored = 0;
    EGifCloseFile(gif, &ignored);
    GifFail(code);
  };
  EGifSetGifVersion(gif, true);
  if (EGifPutScreenDesc(gif, w, h, 8, 0, map) == GIF_ERROR) failClose();
  if (anyTransparent) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.UserInputFlag = false;
    gcb.DelayTime = 0;
    gcb.TransparentColor = ti;
    GifByteType ext[4];
    const auto n = EGifGCBToExtension(&gcb, ext);
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext) == GIF_ERROR) failClose();
  }
  if (EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_ERROR) failClose();
  std::vector<GifPixelType> line(static_cast<std::size_t>(w));
  for (int y = 0; y < h; ++y) {
    const std::int16_t* src = pal.Index.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    for (int x = 0; x < w; ++x) line[static_cast<std::size_t>(x)] = static_cast<GifPixelType>(src[x]);
    if (EGifPutLine(gif, line.data(), w) == GIF_ERROR) failClose();
  }
  if (EGifCloseFile(gif, &err) == GIF_ERROR) GifFail(err);
}
