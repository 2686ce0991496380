#pragma once
// An effect shape that paints its frame in one colour (alpha included) and
// leaves its margins transparent, and a document that renders it at a
// chosen resolution.
#include <cmath>
#include <memory>

#include "dtp/document/dtpDocument.h"
#include "dtp/effects/dtpEffectShape.h"
#include "dtp/storage/sdXmlDocuments.h"

class TBoxShape : public TdtpEffectShape {
 public:
  TColor32 Colour = 0xFF204060u;
  std::string ClassName() const override { return "TBoxShape"; }
  void PaintContent(TBitmap32& target) override {
    target.Clear(0);
    const TFloatPoint a = LocalToRender({0, 0}), b = LocalToRender({DocWidth(), DocHeight()});
    target.FillRectS(static_cast<int>(std::lround(a.X)), static_cast<int>(std::lround(a.Y)),
                     static_cast<int>(std::lround(b.X)), static_cast<int>(std::lround(b.Y)), Colour);
  }
};

struct TBoxDocument {
  TdtpDocument Doc;
  TBoxShape* Box = nullptr;
  explicit TBoxDocument(float dpm, float w = 20, float h = 10) {
    Doc.SetRenderDpm(dpm);
    auto owned = std::make_unique<TBoxShape>();
    Box = owned.get();
    Box->SetBounds(5, 5, w, h);
    Doc.AddShape(std::move(owned));
  }
  template <class E>
  E* Add() {
    auto e = std::make_unique<E>();
    E* p = e.get();
    Box->AddEffect(std::move(e));
    return p;
  }
  // The cache after rendering; margins included.
  const TBitmap32& Render() {
    Box->UpdateCache();
    return *Box->Cache();
  }
};

// An XML document that skips values at their defaults, as files do.
struct TEffectXml : TsdXmlDocument {
  explicit TEffectXml(const char* root = "Effect") : TsdXmlDocument(root) { WriteDefaults = false; }
};

// The child element names of a node, in order.
inline std::vector<std::string> ChildNames(const TXmlNode* node) {
  std::vector<std::string> names;
  for (int i = 0; i < node->ChildCount(); ++i) names.push_back(node->Child(i)->Name());
  return names;
}
