#pragma once
// Small shape kinds for tests: a frame filled with one colour, or split into
// a left and a right colour.
#include "dtp/base/sdGR32_Polygons.h"
#include "dtp/document/dtpShape.h"

class TFillShape : public TdtpShape {
 public:
  TColor32 Left = 0xFFFF0000u;
  TColor32 Right = 0xFFFF0000u;
  bool Antialiased = false;

  TFillShape(float l, float t, float w, float h, TColor32 colour) {
    SmartHitTest = false;
    Left = Right = colour;
    SetBounds(l, t, w, h);
  }
  std::string ClassName() const override { return "TFillShape"; }

  void PaintContent(TBitmap32& target) override {
    if (Left == Right) {
      Fill(target, 0, DocWidth(), Left);
      return;
    }
    Fill(target, 0, DocWidth() / 2, Left);
    Fill(target, DocWidth() / 2, DocWidth(), Right);
  }

 private:
  void Fill(TBitmap32& target, float x0, float x1, TColor32 c) {
    TPolygon32 p;
    p.Antialiased = Antialiased;
    const TFloatPoint pts[4] = {{x0, 0}, {x1, 0}, {x1, DocHeight()}, {x0, DocHeight()}};
    for (const auto& q : pts) {
      const TFloatPoint d = LocalToRender(q);
      p.AddPoint({Fixed(static_cast<double>(d.X)), Fixed(static_cast<double>(d.Y))});
    }
    p.DrawFill(target, c);
  }
};
