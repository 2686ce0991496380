#pragma once
// GIF files (".gif") through giflib.
//
// Reading takes the first image. The bitmap has the logical screen's size
// (grown to hold the image); pixels the image covers are opaque, pixels of
// the transparent index and pixels outside the image are white with alpha 0.
//
// Writing: a picture of at most 256 colours (255 when some pixels are
// transparent) keeps its exact palette; otherwise giflib's quantiser makes
// the palette and a Floyd-Steinberg pass maps the pixels. The transparent
// index is the first unused index, or the least used one (the lowest of
// equals) when all 256 are used. Pixels with alpha below AlphaThreshold get
// that index, whose palette entry becomes TransparentColor; only then is a
// graphic control extension written (and the file is GIF89a).

#include <cstdint>
#include <vector>

#include "dtp/raster/dtpRaster.h"

class TdtpGifFormat : public TdtpRaster {
 public:
  TdtpGifFormat();
  static const TdtpRasterClass& RasterClass();

  int AlphaThreshold = 32;
  TColor32 TransparentColor = 0;

  void LoadFromStream(std::istream* stream, TBitmap32& bitmap, int pageIndex, int maxWidth,
                      int maxHeight) override;
  void SaveToStream(std::ostream* stream, const TBitmap32& bitmap) override;

  // Opaque pictures of at least this many pixels that need dithering are
  // dithered on a second core while the rows already done are coded: the
  // same bytes, sooner. 0: every such picture; negative: none (tests).
  static inline long long TwoThreadPixels = 1 << 18;
};

// The palette step of the writer, exposed for tests: maps every pixel of the
// bitmap with alpha >= threshold to a palette index (Floyd-Steinberg when
// the palette had to be quantised) and gives the others index -1. `portable`
// takes the dither without vector instructions, which must give the same.
struct TGifPaletteResult {
  std::vector<TColor32> Palette;  // opaque colours, at most 256
  std::vector<std::int16_t> Index;  // one per pixel
  bool Dithered = false;
};
TGifPaletteResult BuildGifPalette(const TBitmap32& bitmap, int alphaThreshold, bool portable = false);
