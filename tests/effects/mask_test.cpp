/*
 * Checks how a mask effect changes the alpha of a rendered box, how mask classes are found by
 * name, and how masks survive saving, loading, pasting and undo. The pixel tests add masks to a
 * box's effect, render, and read pixels whose values follow from the mask rectangles. The storage
 * tests write effects to XML, read them back and compare structure or text. The mask registry
 * outlives a single test, so each test registers the classes it needs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "box_shape.h"
#include "dtp/document/dtpShapeRegistry.h"
#include "dtp/effects/dtpMaskEffect.h"
#include "dtp/effects/dtpStandardEffects.h"

namespace {

// A mask that clears its destination rectangle (clipped to the map), then
// lets the base invert when asked.
class TClearMask : public TdtpPositionMask {
 public:
  std::string ClassName() const override { return "TClearMask"; }
  void Apply(TAlphaMap& map, const TRect& frame) override {
    const TRect d = Destination(frame);
    // Destination does not clip, so both bounds are limited to the map here. A rectangle wholly
    // outside, or one with reversed edges, gives an empty range and writes nothing.
    for (int y = std::max(d.Top, 0); y < std::min(d.Bottom, map.Height); ++y)
      for (int x = std::max(d.Left, 0); x < std::min(d.Right, map.Width); ++x)
        map.Bytes[static_cast<std::size_t>(y) * static_cast<std::size_t>(map.Width) + static_cast<std::size_t>(x)] = 0;
    // Runs after the clearing, so that with flipping on the cleared 0 becomes 255.
    TdtpMask::Apply(map, frame);
  }
};

struct TMaskedBox : TBoxDocument {
  TdtpMaskEffect* Effect;
  TMaskedBox() : TBoxDocument(10) {  // 20 x 10 mm: 200 x 100 pixels, no margins
    // Alpha 0x80 inverts to 0x7F, so a flipped pixel differs from an untouched one, and the
    // unequal colour bytes would show a change to the colour.
    Box->Colour = 0x80204060u;
    Effect = Add<TdtpMaskEffect>();
  }
  template <class M>
  M* Mask() {
    // The raw pointer is taken before the move because the effect then owns the mask; it is usable
    // as long as the effect keeps that mask.
    auto m = std::make_unique<M>();
    M* p = m.get();
    Effect->AddMask(std::move(m));
    return p;
  }
};

}  // namespace

TEST(MaskEffect, MasksWorkOnTheAlphaAloneInListOrder) {
  TMaskedBox d;
  EXPECT_EQ(d.Render().Pixel(50, 50), 0x80204060u);  // no masks: unchanged
  auto* clear = d.Mask<TClearMask>();
  // The left edge moves to x = 100 of 200, so pixel 50 is untouched and pixel 150 is cleared.
  clear->SetLeft(0.5f);  // clears the right half of the frame
  EXPECT_EQ(d.Render().Pixel(50, 50), 0x80204060u);
  EXPECT_EQ(d.Render().Pixel(150, 50), 0x00204060u);  // colour bits kept
  auto* flip = d.Mask<TdtpMask>();
  flip->SetFlipAlphaChannel(true);  // inverts what the first mask left
  EXPECT_EQ(d.Render().Pixel(50, 50), 0x7F204060u);
  EXPECT_EQ(d.Render().Pixel(150, 50), 0xFF204060u);
  clear->SetEnabled(false);
  flip->SetEnabled(false);  // only disabled masks: the alpha is written back unchanged
  EXPECT_EQ(d.Render().Pixel(150, 50), 0x80204060u);
}

TEST(MaskEffect, PositionRectanglesInPartsOfTheFrame) {
  TdtpPositionMask m;
  const TRect frame{10, 20, 210, 120};
  struct Case {
    float l, t, w, h;
    TRect expected;
  } cases[] = {
      {0, 0, 1, 1, {10, 20, 210, 120}},
      {0.5f, 0, 1, 1, {110, 20, 210, 120}},
      {0.25f, 0.25f, 0.75f, 0.75f, {60, 45, 160, 95}},
      {-100, 50, 100, 60, {-19990, 5020, 20010, 6020}},  // far outside the shape
      {std::numeric_limits<float>::quiet_NaN(), 0, std::numeric_limits<float>::infinity(), 1, {10, 20, 10, 120}},
  };
  for (const Case& c : cases) {
    m.SetLeft(c.l);
    m.SetTop(c.t);
    m.SetWidth(c.w);
    m.SetHeight(c.h);
    const TRect r = m.Destination(frame);
    EXPECT_EQ(r.Left, c.expected.Left);
    EXPECT_EQ(r.Top, c.expected.Top);
    EXPECT_EQ(r.Right, c.expected.Right);
    EXPECT_EQ(r.Bottom, c.expected.Bottom);
  }
  // A rectangle far outside the shape clears nothing and does not crash.
  TMaskedBox d;
  auto* clear = d.Mask<TClearMask>();
  clear->SetLeft(1e30f);
  clear->SetWidth(-1e30f);
  EXPECT_EQ(d.Render().Pixel(50, 50), 0x80204060u);
}

TEST(MaskRegistry, FindsExactNamesAndFallsBackToTheBaseMask) {
  RegisterStandardEffects();
  EXPECT_TRUE(IsMaskClassRegistered("TdtpMask"));
  EXPECT_FALSE(IsMaskClassRegistered("TdtpPositionMask"));  // stored position masks load as plain masks
  // A lower bound, because other tests may have registered further classes after the two built-in
  // ones.
  ASSERT_GE(MaskClasses().size(), 2u);
  EXPECT_EQ(MaskClasses()[0].ClassName, "TdtpMask");
  EXPECT_FALSE(MaskClasses()[0].Listed);
  EXPECT_EQ(MaskClasses()[1].ClassName, "TdtpBitmapMask");
  EXPECT_TRUE(MaskClasses()[1].Listed);
  for (const char* name : {"TdtpMask", "TdtpPositionMask", "tdtpmask", "", "TNoSuchMask"})
    EXPECT_EQ(FindMaskClass(name)()->ClassName(), "TdtpMask") << name;
  RegisterMaskClass<TClearMask>(true);
  RegisterMaskClass<TClearMask>(false);  // already there: nothing
  EXPECT_EQ(FindMaskClass("TClearMask")()->ClassName(), "TClearMask");
  int count = 0;
  for (const auto& h : MaskClasses()) count += h.ClassName == "TClearMask";
  EXPECT_EQ(count, 1);
  EXPECT_TRUE(IsEffectClassRegistered("TdtpMaskEffect"));
  EXPECT_EQ(TdtpMaskEffect().DisplayName(), "Mask");
}

TEST(MaskEffect, SavesOneIndexedElementPerMaskAndLoadsThemBack) {
  RegisterStandardEffects();
  RegisterMaskClass<TClearMask>(false);
  TdtpMaskEffect e;
  e.AddMask(std::make_unique<TdtpMask>());
  auto clear = std::make_unique<TClearMask>();
  clear->SetFlipAlphaChannel(true);
  clear->SetLeft(0.25f);
  clear->SetRotation(3);
  e.AddMask(std::move(clear));
  TEffectXml xml;
  e.SaveToXml(xml.Root());
  std::vector<TXmlNode*> masks;
  xml.Root()->FindChildren("Mask", masks);
  ASSERT_EQ(masks.size(), 2u);
  // Index counts from 1 in the XML, while GetMask counts from 0.
  EXPECT_EQ(masks[0]->ReadAttributeInt("Index", 0), 1);
  EXPECT_EQ(masks[1]->ReadAttributeInt("Index", 0), 2);
  EXPECT_EQ(ChildNames(masks[0]), (std::vector<std::string>{"ClassName", "Enabled"}));
  // Top, Width and Height are at their defaults and therefore left out; Width must still read back
  // as 1 below.
  EXPECT_EQ(ChildNames(masks[1]), (std::vector<std::string>{"ClassName", "Enabled", "FlipAlphaChannel", "Left", "Rotation"}));

  TdtpMaskEffect back;
  back.AddMask(std::make_unique<TdtpMask>());  // loading empties the list first
  back.LoadFromXml(xml.Root());
  ASSERT_EQ(back.MaskCount(), 2);
  auto* m = dynamic_cast<TClearMask*>(back.GetMask(1));
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->FlipAlphaChannel());
  EXPECT_EQ(m->Left(), 0.25f);
  EXPECT_EQ(m->Width(), 1);
  EXPECT_EQ(m->Rotation(), 3);
  EXPECT_EQ(m->OwnerEffect(), &back);
  EXPECT_EQ(back.GetMask(2), nullptr);

  TEffectXml bare;  // a mask element without keys: disabled, not flipping
  bare.Root()->AddChild("Mask")->WriteText("ClassName", "TdtpMask", "");
  back.LoadFromXml(bare.Root());
  ASSERT_EQ(back.MaskCount(), 1);
  EXPECT_FALSE(back.GetMask(0)->Enabled());
}

TEST(MaskEffect, MasksOfUnknownClassesLoadPlainAndSaveBackWhatWasStored) {
  RegisterStandardEffects();
  const std::string stored =
      "<Effect><ClassName>TdtpMaskEffect</ClassName><Enabled>True</Enabled>"
      "<Mask Index=\"1\"><ClassName>TdtpPositionMask</ClassName><Enabled>True</Enabled><FlipAlphaChannel>True</FlipAlphaChannel>"
      "<Left>0.5</Left><Rotation>2</Rotation></Mask>"
      "<Mask Index=\"2\"><ClassName>TSomeFutureMask</ClassName><Enabled>True</Enabled><Image><Data>abc</Data></Image></Mask>"
      "</Effect>";
  TEffectXml in;
  in.LoadFromText(stored);
  TdtpMaskEffect e;
  e.LoadFromXml(in.Root());
  ASSERT_EQ(e.MaskCount(), 2);
  EXPECT_EQ(e.GetMask(0)->ClassName(), "TdtpMask");
  EXPECT_TRUE(e.GetMask(0)->FlipAlphaChannel());  // it still inverts when asked
  TEffectXml out;
  e.SaveToXml(out.Root());
  // Both sides go through the same writer, so content is compared and not layout. The plain masks
  // must give back keys they do not use themselves, such as Left and Image, along with the stored
  // class names.
  EXPECT_EQ(out.SaveToText(), in.SaveToText());
}

TEST(MaskEffect, MasksAreCreatedWhenStoredShapesAreRead) {
  RegisterStandardEffects();
  RegisterMaskClass<TClearMask>(false);
  TdtpDocument doc;
  auto owned = std::make_unique<TdtpEffectShape>();
  TdtpEffectShape* s = owned.get();
  s->SetBounds(2, 2, 10, 10);
  doc.AddShape(std::move(owned));
  auto effect = std::make_unique<TdtpMaskEffect>();
  effect->AddMask(std::make_unique<TClearMask>());
  effect->AddMask(std::make_unique<TdtpMask>());
  s->AddEffect(std::move(effect));
  // Gives -1 when the shape or its first effect is of another class, which tells a lost effect
  // from one without masks.
  const auto masksOf = [](TdtpShape* shape) {
    auto* es = dynamic_cast<TdtpEffectShape*>(shape);
    auto* me = es ? dynamic_cast<TdtpMaskEffect*>(es->GetEffect(0)) : nullptr;
    return me ? me->MaskCount() : -1;
  };
  // Pasting.
  doc.ToggleSelected(s);
  const std::string text = doc.CopyToText();
  ASSERT_EQ(doc.PasteFromText(text), 1);
  ASSERT_EQ(doc.ShapeCount(), 2);
  EXPECT_EQ(masksOf(doc.Shapes(1)), 2);
  EXPECT_EQ(dynamic_cast<TdtpEffectShape*>(doc.Shapes(1))->GetEffect(0)->ClassName(), "TdtpMaskEffect");
  // Undoing a deletion.
  doc.DeselectAll();
  // ToggleSelected flips the state, so the selection is emptied first; a shape still selected from
  // the paste would otherwise be deselected or deleted too.
  doc.ToggleSelected(doc.Shapes(0));
  doc.DeleteSelection();
  ASSERT_EQ(doc.ShapeCount(), 1);
  doc.Undo();
  ASSERT_EQ(doc.ShapeCount(), 2);
  EXPECT_EQ(masksOf(doc.Shapes(0)), 2);
}
