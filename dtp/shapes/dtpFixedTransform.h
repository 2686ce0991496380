#pragma once
// TFixedTransform: a 3 x 3 matrix of 16.16 fixed values for moving glyph
// outlines; starts as the identity.

#include <cmath>
#include <cstdint>

#include "dtp/base/dtpFixed.h"

class TFixedTransform {
 public:
  TFixed M[3][3] = {{FixedOne, 0, 0}, {0, FixedOne, 0}, {0, 0, FixedOne}};

  void Reset() { *this = TFixedTransform(); }
  // The translation multiplied onto the left.
  void Translate(TFixed dx, TFixed dy) {
    TFixedTransform t;
    t.M[0][2] = dx;
    t.M[1][2] = dy;
    MultiplyLeft(t);
  }
  // About (cx, cy), angle in radians.
  void Rotate(TFixed cx, TFixed cy, double angle) {
    const bool centred = cx != 0 || cy != 0;
    if (centred) Translate(-cx, -cy);
    TFixedTransform r;
    const TFixed c = Fixed(std::cos(angle)), s = Fixed(std::sin(angle));
    r.M[0][0] = c;
    r.M[0][1] = s;
    r.M[1][0] = -s;
    r.M[1][1] = c;
    MultiplyLeft(r);
    if (centred) Translate(cx, cy);
  }
  TFixedPoint Transform(TFixed x, TFixed y) const {
    return {Mul(M[0][0], x) + Mul(M[0][1], y) + M[0][2], Mul(M[1][0], x) + Mul(M[1][1], y) + M[1][2]};
  }

  static TFixed Mul(TFixed a, TFixed b) { return static_cast<TFixed>((std::int64_t{a} * b) >> 16); }

 private:
  void MultiplyLeft(const TFixedTransform& a) {
    TFixedTransform r;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        std::int64_t sum = 0;
        for (int k = 0; k < 3; ++k) sum += (std::int64_t{a.M[i][k]} * M[k][j]) >> 16;
        r.M[i][j] = static_cast<TFixed>(sum);
      }
    *this = r;
  }
};
