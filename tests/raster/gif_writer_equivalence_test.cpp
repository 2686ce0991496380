// The GIF writer against the way it was first written: giflib's quantiser
// on the opaque pixels, a Floyd-Steinberg pass through a cached nearest-colour
// search, and giflib's encoder line by line. The writer now does each step
// itself; the files must not change by a byte.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <random>
#include <unordered_map>

#include "dtp/raster/TdtpGifFormat.h"
#include "raster/raster_test_util.h"

namespace {

// ---- the reference writer

class RefNearest {
 public:
  // The 2^18 slots cover every colour at six bits a channel; -1 marks a slot not searched yet. The
  // palette is kept by reference, so it must outlive this object and stay unchanged, or cached
  // indices would go stale.
  explicit RefNearest(const std::vector<TColor32>& palette) : pal_(palette), cache_(1u << 18, -1) {}
  int Find(int r, int g, int b) {
    // The top six bits of each channel, red highest: 255, 255, 255 gives 262143, the last slot. A
    // channel outside 0 to 255 would land in a wrong cell or outside the table, so the caller
    // clamps first.
    const std::size_t key = (static_cast<std::size_t>(r >> 2) << 12) | (static_cast<std::size_t>(g >> 2) << 6) |
                            static_cast<std::size_t>(b >> 2);
    std::int16_t& hit = cache_[key];
    // The search starts from the middle of the cell, not from the colour asked for: red 200 to 203
    // all search as 202. The answer therefore does not depend on which colour reached the cell
    // first.
    if (hit < 0) hit = static_cast<std::int16_t>(Search((r & ~3) | 2, (g & ~3) | 2, (b & ~3) | 2));
    return hit;
  }

 private:
  int Search(int r, int g, int b) const {
    int best = 0, bestD = INT32_MAX;
    for (std::size_t i = 0; i < pal_.size(); ++i) {
      const int pr = RedComponent(pal_[i]), pg = GreenComponent(pal_[i]), pb = BlueComponent(pal_[i]);
      const int d = (pr - r) * (pr - r) + (pg - g) * (pg - g) + (pb - b) * (pb - b);
      // The strict comparison keeps the lowest index when two entries are equally near, so the
      // order of the palette is part of the result.
      if (d < bestD) bestD = d, best = static_cast<int>(i);
    }
    return best;
  }
  const std::vector<TColor32>& pal_;
  std::vector<std::int16_t> cache_;
};

std::vector<TColor32> RefQuantise(const TBitmap32& bmp, int threshold, int maxColours) {
  std::vector<GifByteType> r, g, b;
  for (const TColor32* p = bmp.Bits(), *e = p + bmp.PixelCount(); p < e; ++p) {
    if (AlphaComponent(*p) < threshold) continue;
    r.push_back(RedComponent(*p));
    g.push_back(GreenComponent(*p));
    b.push_back(BlueComponent(*p));
  }
  std::vector<GifByteType> scratch(r.size());
  std::array<GifColorType, 256> map{};
  int size = maxColours;
  // The opaque pixels go in as one row, n wide and 1 high. size holds the wanted number of colours
  // on entry and the number found on return.
  EXPECT_EQ(GifQuantizeBuffer(static_cast<unsigned>(r.size()), 1, &size, r.data(), g.data(), b.data(), scratch.data(),
                              map.data()),
            GIF_OK);
  size = std::clamp(size, 1, maxColours);
  std::vector<TColor32> palette;
  for (int i = 0; i < size; ++i) {
    const auto& m = map[static_cast<std::size_t>(i)];
    const TColor32 c = Color32(m.Red, m.Green, m.Blue);
    // A colour that comes back twice is kept at its first place, so the order stands but the
    // palette can end up shorter than size.
    if (std::find(palette.begin(), palette.end(), c) == palette.end()) palette.push_back(c);
  }
  return palette;
}

void RefDither(const TBitmap32& bmp, int threshold, const std::vector<TColor32>& palette,
               std::vector<std::int16_t>& index) {
  const int w = bmp.Width(), h = bmp.Height();
  RefNearest nearest(palette);
  // Three ints a cell and a spare cell at each end, so pixel x sits in cell x + 1 and the edges
  // need no test. With w = 4 the span is 18; pixel 3 starts at 12 and its right neighbour's share
  // goes to 15 to 17, still inside.
  const std::size_t span = 3 * (static_cast<std::size_t>(w) + 2);
  std::vector<int> errors(2 * span, 0);
  int* cur = errors.data();
  int* next = cur + span;
  for (int y = 0; y < h; ++y) {
    // After the swap this buffer still holds errors the previous row has used up, so it is cleared
    // before the current row adds to it.
    std::fill(next, next + span, 0);
    const TColor32* row = bmp.ScanLine(y);
    std::int16_t* out = index.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    for (int x = 0; x < w; ++x) {
      const TColor32 c = row[x];
      // A transparent pixel passes nothing on: error that reached it is dropped, and its index
      // stays -1.
      if (static_cast<int>(c >> 24) < threshold) continue;
      int* e = cur + 3 * (x + 1);
      // Errors are kept in sixteenths. Adding 8 before the shift rounds to the nearest step: -20
      // gives -12 >> 4 = -1, where -12 / 16 would give 0.
      const int r = std::clamp(static_cast<int>(RedComponent(c)) + ((e[0] + 8) >> 4), 0, 255);
      const int g = std::clamp(static_cast<int>(GreenComponent(c)) + ((e[1] + 8) >> 4), 0, 255);
      const int b = std::clamp(static_cast<int>(BlueComponent(c)) + ((e[2] + 8) >> 4), 0, 255);
      const int i = nearest.Find(r, g, b);
      out[x] = static_cast<std::int16_t>(i);
      const TColor32 got = palette[static_cast<std::size_t>(i)];
      // Measured from the clamped value, so whatever the clamp cut off is not spread.
      const int err[3] = {r - RedComponent(got), g - GreenComponent(got), b - BlueComponent(got)};
      // Pixel x is in cell x + 1, so n points at the cell below left. The weights 7, 3, 5 and 1
      // add up to 16: an error of 10 leaves as 70, 30, 50 and 10, which is 160 sixteenths.
      int* n = next + 3 * x;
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

TGifPaletteResult RefPalette(const TBitmap32& bmp, int threshold) {
  TGifPaletteResult res;
  res.Index.assign(bmp.PixelCount(), -1);
  bool anyTransparent = false;
  std::unordered_map<TColor32, int> exact;
  for (const TColor32* p = bmp.Bits(), *e = p + bmp.PixelCount(); p < e; ++p) {
    if (AlphaComponent(*p) < threshold) {
      anyTransparent = true;
      continue;
    }
    // Alpha is forced to opaque, so pixels that differ in alpha alone count as one colour. The map
    // stops growing at 257 entries, enough to know that the limit of 256 is exceeded.
    if (exact.size() <= 256) exact.emplace(*p | 0xFF000000u, 0);
  }
  // One slot is left free for transparency: 256 distinct colours fit exactly, but with a single
  // transparent pixel they are quantised to 255.
  const int maxColours = anyTransparent ? 255 : 256;
  if (static_cast<int>(exact.size()) <= maxColours) {
    for (auto& [colour, i] : exact) res.Palette.push_back(colour);
    // The order of a hash map is unspecified. Sorting first and numbering afterwards makes the
    // indices depend on the colours alone.
    std::sort(res.Palette.begin(), res.Palette.end());
    for (std::size_t i = 0; i < res.Palette.size(); ++i) exact[res.Palette[i]] = static_cast<int>(i);
    const TColor32* p = bmp.Bits();
    for (std::size_t i = 0; i < res.Index.size(); ++i)
      if (AlphaComponent(p[i]) >= threshold) res.Index[i] = static_cast<std::int16_t>(exact[p[i] | 0xFF000000u]);
    return res;
  }
  res.Palette = RefQuantise(bmp, threshold, maxColours);
  res.Dithered = true;
  RefDither(bmp, threshold, res.Palette, res.Index);
  return res;
}

// The output callback for giflib. UserData is the string handed to EGifOpen, and returning len
// reports the whole block as written.
int RefWrite(GifFileType* gif, const GifByteType* buf, int len) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(len));
  return len;
}

std::string RefEncode(const TBitmap32& bitmap, int threshold, TColor32 transparentColour) {
  const int w = bitmap.Width(), h = bitmap.Height();
  TGifPaletteResult pal = RefPalette(bitmap, threshold);
  std::array<std::int64_t, 256> uses{};
  bool anyTransparent = false;
  for (const int i : pal.Index) {
    if (i >= 0)
      ++uses[static_cast<std::size_t>(i)];
    else
      anyTransparent = true;
  }
  int ti = 0;
  // Finds the least used slot, the lowest of equals. With transparency the palette has at most 255
  // entries, so some slot has no uses and no colour in use is overwritten. Three colours, all
  // used, give slot 3, and the palette grows to four entries.
  for (int i = 1; i < 256; ++i)
    if (uses[static_cast<std::size_t>(i)] < uses[static_cast<std::size_t>(ti)]) ti = i;
  if (anyTransparent) {
    if (static_cast<int>(pal.Palette.size()) <= ti) pal.Palette.resize(static_cast<std::size_t>(ti) + 1, clBlack32);
    pal.Palette[static_cast<std::size_t>(ti)] = transparentColour;
    for (std::int16_t& i : pal.Index)
      if (i < 0) i = static_cast<std::int16_t>(ti);
  }
  // GifMakeMapObject takes powers of two, so the table is rounded up: 5 colours need 3 bits and 8
  // entries. The entries past the palette come out black because colours starts zeroed.
  int bits = 1;
  while ((1 << bits) < static_cast<int>(pal.Palette.size())) ++bits;
  std::array<GifColorType, 256> colours{};
  for (std::size_t i = 0; i < pal.Palette.size(); ++i)
    colours[i] = {RedComponent(pal.Palette[i]), GreenComponent(pal.Palette[i]), BlueComponent(pal.Palette[i])};
  ColorMapObject* map = GifMakeMapObject(1 << bits, colours.data());
  std::string out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, RefWrite, &err);
  // Selects GIF89, which the transparency extension belongs to. It must come before
  // EGifPutScreenDesc, which writes the version bytes.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, w, h, 8, 0, map);
  if (anyTransparent) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.TransparentColor = ti;
    GifByteType ext[4];
    const auto n = EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext);
  }
  EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr);
  std::vector<GifPixelType> line(static_cast<std::size_t>(w));
  for (int y = 0; y < h; ++y) {
    const std::int16_t* src = pal.Index.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    for (int x = 0; x < w; ++x) line[static_cast<std::size_t>(x)] = static_cast<GifPixelType>(src[x]);
    EGifPutLine(gif, line.data(), w);
  }
  // Closing writes the trailer, so out is complete after this call. giflib keeps its own copy of
  // the colour table, which is why map is freed separately.
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return out;
}

// ---- random pictures

struct Picture {
  TBitmap32 bitmap;
  int threshold = 32;
  TColor32 transparent = 0;
};

// Kinds: a few exact colours, right at the 255/256/257 limits, smooth
// gradients with noise (quantised), pure noise, runs of one colour (long
// LZW strings), and any of these with pixels around the alpha threshold.
Picture RandomPicture(std::mt19937& rng, int kind, int maxSide) {
  std::uniform_int_distribution<int> side(1, maxSide);
  const int w = side(rng), h = side(rng);
  Picture pic;
  pic.bitmap.SetSize(w, h);
  auto any = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
  std::vector<TColor32> colours;
  int count = 0;
  switch (kind % 6) {
    case 0: count = 1 + static_cast<int>(any(40)); break;
    case 1: count = 255 + static_cast<int>(any(3)); break;
    default: break;
  }
  for (int i = 0; i < count; ++i) colours.push_back(0xFF000000u | (rng() & 0xFFFFFFu));
  const int fx = 1 + static_cast<int>(any(8)), fy = 1 + static_cast<int>(any(8));
  const int noise = static_cast<int>(any(40));
  TColor32 run = 0xFF000000u | (rng() & 0xFFFFFF);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      TColor32 c = 0;
      switch (kind % 6) {
        case 0:
        case 1: c = colours[any(static_cast<std::uint32_t>(count))]; break;
        case 2:
        case 3: {
          const int n = noise ? static_cast<int>(any(static_cast<std::uint32_t>(2 * noise + 1))) - noise : 0;
          c = Color32(static_cast<std::uint8_t>(std::clamp(x * fx + n, 0, 255)),
                      static_cast<std::uint8_t>(std::clamp(y * fy - n, 0, 255)),
                      static_cast<std::uint8_t>(std::clamp((x + y) * 2 + n, 0, 255)));
          break;
        }
        case 4: c = 0xFF000000u | (rng() & 0xFFFFFFu); break;
        default:
          // run lives outside the loops, so a stretch of one colour carries on over row ends; a
          // new one is drawn at about one pixel in 20.
          if (any(20) == 0) run = 0xFF000000u | (rng() & 0xFFFFFFu);
          c = run;
          break;
      }
      pic.bitmap.SetPixel(x, y, c);
    }
  // Exactly 256 colours (two of each) with a transparent pixel: the exact
  // table is full and the limit is 255.
  if (kind % 6 == 1 && count == 256 && w * h >= 512)
    for (int i = 0; i < w * h; ++i) pic.bitmap.Bits()[i] = colours[static_cast<std::size_t>(i % 256)];
  if ((kind / 6) % 2 == 1) {
    // Alpha all over the range, or only a few pixels near the threshold.
    const bool few = any(2) == 0;
    for (std::size_t i = 0; i < pic.bitmap.PixelCount(); ++i) {
      if (few && any(30) != 0) continue;
      // With few set, about one pixel in 30 gets an alpha of 28 to 35: at the usual threshold of
      // 32 the lower four values are transparent and the upper four opaque.
      const std::uint32_t a = few ? 28 + any(8) : any(256);
      pic.bitmap.Bits()[i] = (pic.bitmap.Bits()[i] & 0xFFFFFFu) | (a << 24);
    }
  }
  // One picture in four gets a threshold from -20 to 279. Below 0 nothing is transparent, above
  // 255 everything is.
  pic.threshold = any(4) == 0 ? static_cast<int>(any(300)) - 20 : 32;
  pic.transparent = any(2) ? 0 : static_cast<TColor32>(rng());
  return pic;
}

std::string Encoded(const Picture& pic) {
  TdtpGifFormat gif;
  gif.AlphaThreshold = pic.threshold;
  gif.TransparentColor = pic.transparent;
  return Encode(gif, pic.bitmap);
}

TEST(GifWriterEquivalence, PaletteAndIndicesAsBefore) {
  std::mt19937 rng(19);
  for (int n = 0; n < 3000; ++n) {
    const Picture pic = RandomPicture(rng, n % 12, 48);
    SCOPED_TRACE(::testing::Message() << "picture " << n << ", " << pic.bitmap.Width() << " x " << pic.bitmap.Height());
    const TGifPaletteResult want = RefPalette(pic.bitmap, pic.threshold);
    for (const bool portable : {false, true}) {
      SCOPED_TRACE(portable ? "portable dither" : "vector dither");
      const TGifPaletteResult got = BuildGifPalette(pic.bitmap, pic.threshold, portable);
      ASSERT_EQ(got.Dithered, want.Dithered);
      ASSERT_EQ(got.Palette, want.Palette);
      ASSERT_EQ(got.Index, want.Index);
    }
  }
}

// Every picture coded on one thread, and with its dithering on a second one
// while the rows already dithered are coded.
class TwoThreadModes {
 public:
  static constexpr long long kModes[] = {-1, 0};
  explicit TwoThreadModes(long long mode) { TdtpGifFormat::TwoThreadPixels = mode; }
  ~TwoThreadModes() { TdtpGifFormat::TwoThreadPixels = saved_; }

 private:
  // Initialised before the constructor body runs, so it holds the value from before the mode was
  // set. The destructor puts it back even when an ASSERT leaves the test early.
  long long saved_ = TdtpGifFormat::TwoThreadPixels;
};

TEST(GifWriterEquivalence, FilesAsBefore) {
  for (const long long mode : TwoThreadModes::kModes) {
    const TwoThreadModes set(mode);
    SCOPED_TRACE(mode < 0 ? "one thread" : "dithering on a second thread");
    // Seeded inside the loop, so both modes get the same 3000 pictures.
    std::mt19937 rng(2024);
    for (int n = 0; n < 3000; ++n) {
      // Every 50th picture may be up to 400 a side. Those numbers are even, so the large ones fall
      // on the even kinds.
      const Picture pic = RandomPicture(rng, n % 12, n % 50 == 0 ? 400 : 64);
      SCOPED_TRACE(::testing::Message() << "picture " << n << ", " << pic.bitmap.Width() << " x "
                                        << pic.bitmap.Height());
      const std::string want = RefEncode(pic.bitmap, pic.threshold, pic.transparent);
      const std::string got = Encoded(pic);
      ASSERT_EQ(got.size(), want.size());
      ASSERT_TRUE(got == want) << "first difference at byte "
                               << std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin();
    }
  }
}

// Large pictures of one kind each: many table resets and all code widths.
TEST(GifWriterEquivalence, LargePicturesAsBefore) {
  // At the default size limit: the large opaque ones are dithered on a second thread.
  std::mt19937 rng(5);
  for (int kind = 0; kind < 12; ++kind) {
    // Kinds 0 to 5 use just the threshold and transparent colour of this small picture; from 6 on
    // its pixels are also repeated in reading order to fill the large one.
    Picture pic = RandomPicture(rng, kind, 8);
    TBitmap32 big(700 + kind, 500);
    const TBitmap32 noise = TestPicture(big.Width(), big.Height(), kind % 2 == 1, static_cast<std::uint32_t>(kind));
    for (std::size_t i = 0; i < big.PixelCount(); ++i)
      big.Bits()[i] = kind < 6 ? noise.Bits()[i] : pic.bitmap.Bits()[i % pic.bitmap.PixelCount()];
    pic.bitmap = big;
    SCOPED_TRACE(kind);
    const std::string want = RefEncode(pic.bitmap, pic.threshold, pic.transparent);
    const std::string got = Encoded(pic);
    ASSERT_TRUE(got == want) << "sizes " << got.size() << " and " << want.size();
  }
}

// A stream that fails makes the writer report giflib's message for the
// part that could not be written.
TEST(GifWriterEquivalence, WriteFailuresAsBefore) {
  // With a full table of 256 colours the header takes 6 + 7 + 768 = 781 bytes. 100 bytes end
  // inside it, while 800 reach past it, where a failure has a message of its own.
  const TBitmap32 b = TestPicture(40, 30, false);
  struct Case {
    std::size_t room;  // bytes the stream takes
    const char* message;
  } cases[] = {{0, "Failed to write to given file"}, {100, "Failed to write to given file"},
               {800, "Write failed (disk full?)"}};
  for (const auto& c : cases)
    for (const long long mode : TwoThreadModes::kModes) {
      const TwoThreadModes set(mode);
      SCOPED_TRACE(c.room);
      struct Limited : std::streambuf {
        std::size_t room;
        // No buffer is set, so each byte arrives here; room counts down to 0 and from then on eof
        // refuses the byte.
        int_type overflow(int_type ch) override { return room ? (--room, ch) : traits_type::eof(); }
      } buf;
      buf.room = c.room;
      std::ostream out(&buf);
      TdtpGifFormat gif;
      EXPECT_EQ(RasterErrorOf([&] { gif.SaveToStream(&out, b); }), c.message);
    }
}

}  // namespace
