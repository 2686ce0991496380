#pragma once
// The shadow's level-map steps computed in fewer passes over memory, with
// exactly the results of AlphaToLevels, ShiftPixels, BlurLevels,
// LevelsToAlpha and MergeBitmaps (a test holds them to it).

#include <cstdint>

#include "dtp/base/TBitmap32.h"

namespace dtpfx {

// shadow := the levels of src's alpha (round(alpha x 256 x factor)) moved by
// `shift` positions along the pixel array (vacated positions 0); sizes must
// agree, |shift| < pixel count. Returns the largest level of the table.
std::uint32_t LevelsShifted(const TBitmap32& src, TBitmap32& shadow, double factor, long long shift);

// BlurLevels(b, radius) for a finite radius. The box passes run down columns
// many pixels at a time, with each column's end running on into the next
// column as the passes over one line require; the row passes run the same way
// over a transposed copy. Sums are divided by multiplying with an exact
// reciprocal, which needs window x maxLevel below 2^31. Falls back to
// BlurLevels when that or a window longer than a side does not hold.
void BlurLevelsFast(TBitmap32& b, float radius, std::uint32_t maxLevel);

// top[i] := MergeColor32(top[i], LevelsToAlpha(levels[i], colour), 255).
void MergeOverLevels(TBitmap32& top, const TBitmap32& levels, TColor32 colour);

}  // namespace dtpfx
