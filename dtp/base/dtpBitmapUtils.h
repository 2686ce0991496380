#pragma once
// Bitmap helpers of the document library: merging, orientation, box
// downsampling and the alpha-level maps of the shadow effect.

#include <cstdint>
#include <vector>

#include "dtp/base/TBitmap32.h"

// Every src pixel (i, j) merges onto dst pixel (x + i, y + j); pixels
// outside dst are skipped.
void MergeBitmapAt(const TBitmap32& src, TBitmap32& dst, int x, int y, std::uint32_t M);
// top[i] := MergeColor32(top[i], bottom[i], M); nothing unless the pixel counts agree.
void MergeBitmaps(TBitmap32& top, const TBitmap32& bottom, std::uint32_t M);

void MirrorBitmap(TBitmap32& b);     // (x, y) <-> (w - 1 - x, y)
void FlipBitmap(TBitmap32& b);       // (x, y) <-> (x, h - 1 - y)
void RotateBitmap180(TBitmap32& b);
void RotateBitmapLeft(TBitmap32& b);   // a quarter turn counter-clockwise
void RotateBitmapRight(TBitmap32& b);  // a quarter turn clockwise
void InvertAlpha(TBitmap32& b);        // XOR every pixel with $FF000000
// Moves the pixel array, taken as one line, by dx + dy * width positions;
// vacated positions become 0.
void ShiftPixels(TBitmap32& b, int dx, int dy);

// The sizes and offsets of `count` near-equal parts of `total`.
struct TRangePart {
  int Offset;
  int Size;
};
std::vector<TRangePart> SplitRange(int total, int count);

// Averages source blocks into destination pixels; every channel on its own.
// Needs a source rect at least as large as the destination rect.
void BoxDownsample(TBitmap32& dst, const TRect& dstRect, const TBitmap32& src, const TRect& srcRect);
// BoxDownsample for a linear, opaque shrink; otherwise the stretch transfer,
// clipped to dst's clip rect.
void StretchOrBoxDownsample(TBitmap32& dst, const TRect& dstRect, const TBitmap32& src, const TRect& srcRect,
                            TStretchFilter filter, TDrawMode mode, const TPixelCombineEvent& combine,
                            std::uint32_t master);

// Level maps: the 32-bit words hold plain integers instead of colours.
void AlphaToLevels(TBitmap32* b, float factor);
void LevelsToAlpha(TBitmap32& b, TColor32 colour);
void BoxBlurLine(const TBitmap32& src, TBitmap32& dst, int lead, int window);
void BlurLevels(TBitmap32& b, float radius);
// Row i of src becomes column i of dst (dst takes src's size, transposed).
void TransposeBitmap(const TBitmap32& src, TBitmap32& dst);
