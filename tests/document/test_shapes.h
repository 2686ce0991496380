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

#include "dtp/storage/sdXmlDocuments.h"

// A shape kind with one undoable property of its own, stored under its own
// key, for undo and persistence tests. Register it before loading.
class TUndoShape : public TdtpShape {
 public:
  int Colour = 0;

  std::string ClassName() const override { return "TUndoShape"; }
  void SetColour(int c) {
    if (c == Colour) return;
    RecordIntChange(0, "Colour", Colour);
    Colour = c;
    Changed();
  }
  bool SetPropertyByName(const std::string& name, const std::string& value) override {
    if (name == "Colour") {
      SetColour(TextToInt(value));
      return true;
    }
    return TdtpShape::SetPropertyByName(name, value);
  }
  void SaveToXml(TXmlNode* node) const override {
    if (!node) return;
    node->WriteInt("Colour", Colour, 0);
    TdtpShape::SaveToXml(node);
  }
  void LoadFromXml(TXmlNode* node) override {
    TdtpShape::LoadFromXml(node);
    Colour = node->ReadInt("Colour", 0);
  }
};
