#pragma once
#include <initializer_list>

#include "dtp/base/TBitmap32.h"

// A bitmap whose pixel (x, y) holds a recognisable value: 0xFF000000 | y << 8 | x.
inline TBitmap32 Labelled(int w, int h) {
  TBitmap32 b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, 0xFF000000u | static_cast<TColor32>(y << 8) | static_cast<TColor32>(x));
  return b;
}

inline TColor32 Label(int x, int y) { return 0xFF000000u | static_cast<TColor32>(y << 8) | static_cast<TColor32>(x); }
