#pragma once
// The drawing canvas of the "GDI stage": QPainter drawing onto a TBitmap32
// with the pixel rule shapes rely on. Drawing lands on a transparent scratch
// image first; when the canvas is flushed every touched pixel is composited
// over the target's colour and left with alpha 0, as a GDI device context
// leaves it, so that FixGdiAlpha can tell touched pixels from untouched ones.

#include <QImage>
#include <QPainter>
#include <memory>

#include "dtp/base/TBitmap32.h"

class TCanvas32 {
 public:
  explicit TCanvas32(TBitmap32& target) : target_(target) {}
  ~TCanvas32() { Flush(); }
  TCanvas32(const TCanvas32&) = delete;
  TCanvas32& operator=(const TCanvas32&) = delete;

  TBitmap32& Target() { return target_; }
  // Starts painting on first use; nothing is touched while it is never called.
  QPainter& Painter();
  bool Used() const { return painter_ != nullptr; }
  // Writes what was drawn into the target (touched pixels get alpha 0).
  void Flush();

 private:
  TBitmap32& target_;
  QImage scratch_;
  std::unique_ptr<QPainter> painter_;
};

// After GDI drawing on a bitmap cleared to opaque white: pixels with alpha 0
// (touched) become opaque, every other pixel becomes `background`.
void FixGdiAlpha(TBitmap32& bitmap, TColor32 background);
