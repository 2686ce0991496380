#pragma once
// A 32-bit ARGB bitmap: width x height TColor32 pixels, row by row from the
// top-left, no row padding. Drawing operations come in the usual families:
//   plain      no checks: the caller guarantees coordinates inside the bitmap;
//   ...S       safe: clipped to ClipRect;
//   ...T       blended with MergeColor32 (colour alpha over the pixel);
//   ...X       fixed-point (16.16) coordinates, anti-aliased.

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "dtp/base/dtpColor.h"
#include "dtp/base/dtpFixed.h"
#include "dtp/base/dtpTypes.h"

// Sets n pixels from p on to c, in the widest stores the processor has.
void FillPixels(TColor32* p, std::size_t n, TColor32 c) noexcept;

namespace tbitmap_detail {
// Leaves the elements a vector grows by as the memory holds them: pixel
// memory is filled right after it is sized, and a first pass of zeros would
// double the writes.
template <class T>
struct UninitAllocator : std::allocator<T> {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  UninitAllocator() = default;
  template <class U>
  explicit UninitAllocator(const UninitAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};
}  // namespace tbitmap_detail

enum TDrawMode : std::uint8_t { dmOpaque = 0, dmBlend = 1, dmCustom = 2 };
enum TStretchFilter : std::uint8_t { sfNearest = 0, sfDraft = 1, sfLinear = 2, sfCosine = 3 };

// The custom pixel combination of dmCustom: B := combine(F, B, M).
using TPixelCombineEvent = std::function<void(TColor32 F, TColor32& B, TColor32 M)>;

class TBitmap32 {
 public:
  TBitmap32() = default;
  TBitmap32(int width, int height) { SetSize(width, height); }
  // A bitmap whose every pixel starts as `fill` (one pass over the memory).
  TBitmap32(int width, int height, TColor32 fill) { SetSize(width, height, fill); }
  TBitmap32(const TBitmap32&) = default;
  TBitmap32& operator=(const TBitmap32&) = default;
  TBitmap32(TBitmap32&&) noexcept = default;
  TBitmap32& operator=(TBitmap32&&) noexcept = default;

  // Resizes and zeroes the pixels (a negative size counts as 0); resets the
  // clip rectangle to the whole bitmap.
  void SetSize(int width, int height, TColor32 fill = 0);
  // As a new TBitmap32(width, height, fill) in every respect, but keeps the
  // pixel memory it already has (scratch bitmaps used over and over).
  void Recycle(int width, int height, TColor32 fill);
  // As Recycle, but the pixels are left as the memory holds them (zero where
  // it grows): for a bitmap whose every pixel is set next.
  void Reshape(int width, int height);
  // Exchanges pixel memory and size with other; everything else (drawing
  // state, events) stays with each bitmap, and each clip rect is reset to its
  // new bounds. No pixel is copied.
  void SwapPixels(TBitmap32& other) noexcept;
  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  TRect BoundsRect() const { return {0, 0, width_, height_}; }

  TColor32* Bits() { return bits_.data(); }
  const TColor32* Bits() const { return bits_.data(); }
  TColor32* ScanLine(int y) { return bits_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_); }
  const TColor32* ScanLine(int y) const {
    return bits_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
  }
  TColor32* PixelPtr(int x, int y) { return ScanLine(y) + x; }
  const TColor32* PixelPtr(int x, int y) const { return ScanLine(y) + x; }
  std::size_t PixelCount() const { return bits_.size(); }

  TColor32 Pixel(int x, int y) const { return *PixelPtr(x, y); }
  void SetPixel(int x, int y, TColor32 c) { *PixelPtr(x, y) = c; }
  // Bounds-checked: outside the bitmap reads give 0 and writes do nothing.
  TColor32 PixelS(int x, int y) const;
  void SetPixelS(int x, int y, TColor32 c);
  bool InBitmap(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

  // ---- state the drawing operations use ----
  TDrawMode DrawMode = dmOpaque;
  std::uint8_t MasterAlpha = 255;
  TStretchFilter StretchFilter = sfNearest;
  TColor32 OuterColor = 0;
  TPixelCombineEvent OnPixelCombine;
  TColor32 PenColor = clWhite32;
  std::function<void(TBitmap32&)> OnChange;

  const TRect& ClipRect() const { return clip_; }
  // Clipped to the bitmap.
  void SetClipRect(const TRect& r);
  void ResetClipRect() { clip_ = BoundsRect(); }

  // Nesting of updates: Changed fires OnChange only outside BeginUpdate/EndUpdate.
  void BeginUpdate() { ++updateCount_; }
  void EndUpdate() {
    if (updateCount_ > 0) --updateCount_;
  }
  void Changed();

  // ---- fills ----
  void Clear(TColor32 c);
  void FillRect(int x1, int y1, int x2, int y2, TColor32 c);  // right/bottom excluded, unchecked
  void FillRectS(int x1, int y1, int x2, int y2, TColor32 c);
  void FillRectT(int x1, int y1, int x2, int y2, TColor32 c);
  void FillRectTS(int x1, int y1, int x2, int y2, TColor32 c);
  void FillRectS(const TRect& r, TColor32 c) { FillRectS(r.Left, r.Top, r.Right, r.Bottom, c); }
  void FrameRectS(int x1, int y1, int x2, int y2, TColor32 c);

  // ---- spans and single pixels (x2 inclusive) ----
  void HorzLine(int x1, int y, int x2, TColor32 c);
  void HorzLineS(int x1, int y, int x2, TColor32 c);
  void HorzLineT(int x1, int y, int x2, TColor32 c);
  void HorzLineTS(int x1, int y, int x2, TColor32 c);
  void VertLineS(int x, int y1, int y2, TColor32 c);
  void VertLineTS(int x, int y1, int y2, TColor32 c);
  void SetPixelT(int x, int y, TColor32 c) { TColor32* p = PixelPtr(x, y); *p = MergeColor32(c, *p, 255); }
  void SetPixelTS(int x, int y, TColor32 c);
  // A pixel at a fixed-point position, spread over the four pixels it touches.
  void SetPixelXS(TFixed x, TFixed y, TColor32 c);

  // ---- lines (L: include the last point) ----
  void LineS(int x1, int y1, int x2, int y2, TColor32 c, bool L = false);
  void LineTS(int x1, int y1, int x2, int y2, TColor32 c, bool L = false);
  // Anti-aliased, fixed-point end points.
  void LineXS(TFixed x1, TFixed y1, TFixed x2, TFixed y2, TColor32 c, bool L = false);
  void LineFS(float x1, float y1, float x2, float y2, TColor32 c, bool L = false) {
    LineXS(Fixed(x1), Fixed(y1), Fixed(x2), Fixed(y2), c, L);
  }
  // Anti-aliased with the stipple pattern for colours.
  void LineXSP(TFixed x1, TFixed y1, TFixed x2, TFixed y2, bool L = false);
  void LineFSP(float x1, float y1, float x2, float y2, bool L = false) {
    LineXSP(Fixed(x1), Fixed(y1), Fixed(x2), Fixed(y2), L);
  }

  // Pen-position drawing with PenColor.
  void MoveTo(int x, int y) {
    penX_ = Fixed(x);
    penY_ = Fixed(y);
  }
  void LineToS(int x, int y);
  void LineToTS(int x, int y);
  void MoveToX(TFixed x, TFixed y) {
    penX_ = x;
    penY_ = y;
  }
  void MoveToF(float x, float y) { MoveToX(Fixed(x), Fixed(y)); }
  void LineToXS(TFixed x, TFixed y);
  void LineToFS(float x, float y) { LineToXS(Fixed(x), Fixed(y)); }
  void LineToXSP(TFixed x, TFixed y);
  void LineToFSP(float x, float y) { LineToXSP(Fixed(x), Fixed(y)); }

  // ---- stipple ----
  void SetStipple(std::vector<TColor32> pattern);
  const std::vector<TColor32>& Stipple() const { return stipple_; }
  float StippleStep = 1;
  float StippleCounter = 0;
  // The current stipple colour (interpolated between entries); advances the counter.
  TColor32 GetStippleColor();
  void AdvanceStippleCounter(float length);
  void ResetStippleCounter() { StippleCounter = 0; }

  // ---- transfers, using this bitmap's DrawMode, MasterAlpha, StretchFilter ----
  // Draws this bitmap with its top-left at (x, y) of dst.
  void DrawTo(TBitmap32& dst, int x, int y) const;
  // Draws srcRect of this bitmap stretched into dstRect of dst.
  void DrawTo(TBitmap32& dst, const TRect& dstRect, const TRect& srcRect) const;
  void DrawTo(TBitmap32& dst, const TRect& dstRect) const { DrawTo(dst, dstRect, BoundsRect()); }

 private:
  // Takes the size (a negative one counts as 0, an empty one is 0 x 0) and
  // resets the clip to it; the pixel count the memory must then hold.
  std::size_t SetDimensions(int width, int height);

  int width_ = 0;
  int height_ = 0;
  std::vector<TColor32, tbitmap_detail::UninitAllocator<TColor32>> bits_;
  TRect clip_;
  int updateCount_ = 0;
  TFixed penX_ = 0;
  TFixed penY_ = 0;
  std::vector<TColor32> stipple_;

  template <bool Blend>
  void BresenhamS(int x1, int y1, int x2, int y2, TColor32 c, bool L);
  template <class ColorFn>
  void WuLine(TFixed x1, TFixed y1, TFixed x2, TFixed y2, bool L, ColorFn&& color);
  void BlendPixelCoverage(int x, int y, TColor32 c, std::uint32_t coverage);
};

// ---- transfers between bitmaps (free functions the methods use) ----

// Combines src over dst per draw mode: opaque copies, blend merges with
// MergeColor32, custom calls the hook.
void CombinePixels(const TColor32* src, TColor32* dst, int count, TDrawMode mode, std::uint32_t master,
                   const TPixelCombineEvent& combine);

// Copies srcRect of src to dst with its top-left at (dstX, dstY), clipped to dstClip.
void BlockTransfer(TBitmap32& dst, int dstX, int dstY, const TRect& dstClip, const TBitmap32& src, TRect srcRect,
                   TDrawMode mode, std::uint32_t master = 255, const TPixelCombineEvent& combine = {});

// Resamples srcRect of src into dstRect of dst (clipped to dstClip) with the filter.
void StretchTransfer(TBitmap32& dst, const TRect& dstRect, const TRect& dstClip, const TBitmap32& src,
                     const TRect& srcRect, TStretchFilter filter, TDrawMode mode, std::uint32_t master = 255,
                     const TPixelCombineEvent& combine = {});
