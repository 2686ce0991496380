/*
 * Checks how an effect shape keeps its list of effects, runs them over its rendering, finds effect
 * classes by name and stores the list as XML. Most chain tests paint one flat colour, let
 * PostProcess run the list and read one pixel, so the final colour tells which effect ran last or
 * which bitmap a source named. The XML tests save and reload lists, or load hand-written text with
 * missing, unknown or damaged values. Tests that create or load effects by class name call
 * RegisterStandardEffects first, because those names are looked up in the registry.
 */
#include <gtest/gtest.h>

#include "dtp/document/dtpDocument.h"
#include "dtp/document/dtpShapeRegistry.h"
#include "dtp/effects/dtpColorEffects.h"
#include "dtp/effects/dtpStandardEffects.h"
#include "dtp/storage/sdXmlDocuments.h"
#include "test_effects.h"

namespace {

// An effect shape whose own rendering is one colour over its whole bitmap.
class TSolidShape : public TdtpEffectShape {
 public:
  TColor32 Colour = 0xFF102030u;
  std::string ClassName() const override { return "TSolidShape"; }
  // Fills the whole bitmap whatever the bounds are, so the chain tests can render without placing
  // the shape.
  void PaintContent(TBitmap32& target) override { target.Clear(Colour); }
};

// Renders without a document or a cache. PaintContent has to come first, since PostProcess changes
// the bitmap in place.
TColor32 Rendered(TSolidShape& s) {
  TBitmap32 b(2, 2, 0);
  s.PaintContent(b);
  s.PostProcess(b);
  return b.Pixel(1, 1);
}

// The raw pointer is taken before ownership moves to the shape. It may be used only while the
// shape still holds the effect, so not after DeleteEffect, Clear or a load that replaces the list.
template <class T>
T* Add(TdtpEffectShape& s, std::unique_ptr<T> e) {
  T* p = e.get();
  s.AddEffect(std::move(e));
  return p;
}

}  // namespace

TEST(EffectChain, NoEffectsOrOnlyDisabledOnesMeanNoPostProcessing) {
  TSolidShape s;
  EXPECT_FALSE(s.NeedsPostProcessing());
  auto* e = Add(s, std::make_unique<TPaintEffect>(0xFFFFFFFFu));
  EXPECT_TRUE(s.NeedsPostProcessing());
  e->SetEnabled(false);
  EXPECT_FALSE(s.NeedsPostProcessing());
  EXPECT_EQ(Rendered(s), 0xFF102030u);
  // Mirroring alone calls for post-processing, even though the only effect is still disabled.
  s.SetMirrored(true);
  EXPECT_TRUE(s.NeedsPostProcessing());
}

TEST(EffectChain, EffectsRunInListOrder) {
  TSolidShape s;
  Add(s, std::make_unique<TPaintEffect>(0xFF0000FFu));
  Add(s, std::make_unique<TPaintEffect>(0xFF00FF00u));
  EXPECT_EQ(Rendered(s), 0xFF00FF00u);
  // Each paint effect covers what came before, so the last one in the list decides the colour and
  // swapping the two swaps the result.
  s.ExchangeEffects(0, 1);
  EXPECT_EQ(Rendered(s), 0xFF0000FFu);
}

TEST(EffectChain, SourcesNameTheOriginalAndEarlierResults) {
  // sawSource tells whether the copying effect was handed a bitmap at all. Without one it leaves
  // the working bitmap alone, so the green of effect 1 remains. Sources -2 and 1 also end in
  // green, because effect 1 is the last to run before the copy.
  struct Case {
    const char* name;
    int source;
    bool sawSource;
    TColor32 result;
  };
  // Effect 0 paints blue, effect 1 paints green, effect 2 copies its source.
  const Case cases[] = {
      {"-2 reads the working bitmap", -2, true, 0xFF00FF00u},
      {"-1 reads the rendering before any effect", -1, true, 0xFF102030u},
      {"0 reads the first effect's result", 0, true, 0xFF0000FFu},
      {"1 reads the second effect's result", 1, true, 0xFF00FF00u},
      {"2 names itself: no result exists yet", 2, false, 0xFF00FF00u},
      {"an index beyond the list is ignored", 7, false, 0xFF00FF00u},
      {"other negative values are ignored", -5, false, 0xFF00FF00u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSolidShape s;
    Add(s, std::make_unique<TPaintEffect>(0xFF0000FFu));
    Add(s, std::make_unique<TPaintEffect>(0xFF00FF00u));
    auto* copy = Add(s, std::make_unique<TCopySourceEffect>());
    copy->SetSource(c.source);
    EXPECT_EQ(Rendered(s), c.result);
    EXPECT_EQ(copy->SawSource, c.sawSource);
    // Kept results live only for the length of one run; a flag or bitmap left behind would carry
    // over into the next rendering.
    for (int i = 0; i < s.EffectCount(); ++i) {
      EXPECT_FALSE(s.GetEffect(i)->KeepResult);
      EXPECT_FALSE(s.GetEffect(i)->KeptResult);
    }
  }
}

TEST(EffectChain, AnEffectReadingALaterOneGetsNoSource) {
  TSolidShape s;
  auto* copy = Add(s, std::make_unique<TCopySourceEffect>());
  copy->SetSource(1);
  Add(s, std::make_unique<TPaintEffect>(0xFF0000FFu));
  // The copy runs first, when effect 1 has no result yet. Effect 1 then paints over everything, so
  // the colour alone proves little and SawSource is the real check.
  EXPECT_EQ(Rendered(s), 0xFF0000FFu);
  EXPECT_FALSE(copy->SawSource);
}

TEST(EffectChain, ADisabledEffectStillKeepsTheResultBeforeIt) {
  TSolidShape s;
  Add(s, std::make_unique<TPaintEffect>(0xFF0000FFu));
  auto* off = Add(s, std::make_unique<TPaintEffect>(0xFFFFFFFFu));
  off->SetEnabled(false);
  Add(s, std::make_unique<TPaintEffect>(0xFF00FF00u));
  auto* copy = Add(s, std::make_unique<TCopySourceEffect>());
  // Indices count disabled effects too. Effect 1 changes nothing, so its kept result is the blue
  // that effect 0 left, not its own white and not the later green.
  copy->SetSource(1);
  EXPECT_EQ(Rendered(s), 0xFF0000FFu);
}

TEST(EffectChain, ListOperationsIgnoreIndicesOutOfRange) {
  TSolidShape s;
  // A null effect is refused with -1 and takes no place in the list, which is why b lands at index
  // 1 below.
  EXPECT_EQ(s.AddEffect(nullptr), -1);
  auto* a = Add(s, std::make_unique<TPaintEffect>(1));
  auto* b = Add(s, std::make_unique<TPaintEffect>(2));
  EXPECT_EQ(a->Shape(), &s);
  EXPECT_EQ(s.IndexOfEffect(b), 1);
  EXPECT_EQ(s.IndexOfEffect(nullptr), -1);
  EXPECT_EQ(s.GetEffect(2), nullptr);
  EXPECT_EQ(s.GetEffect(-1), nullptr);
  s.DeleteEffect(5);
  s.DeleteEffect(-1);
  s.ExchangeEffects(0, 0);
  s.ExchangeEffects(0, 9);
  EXPECT_EQ(s.EffectCount(), 2);
  EXPECT_EQ(s.GetEffect(0), a);
  // Deleting closes the gap, so b moves from index 1 to index 0.
  s.DeleteEffect(0);
  EXPECT_EQ(s.GetEffect(0), b);
  s.Clear();
  EXPECT_EQ(s.EffectCount(), 0);
}

TEST(EffectChain, EffectsWidenTheMarginsEnabledOrNot) {
  TSolidShape s;
  s.SetBounds(0, 0, 10, 10);
  auto* m = Add(s, std::make_unique<TMarginEffect>());
  EXPECT_FLOAT_EQ(s.EffectiveCurbs()[0], 2);
  // A disabled effect keeps its margin of 2; only removing it from the list brings the margin back
  // to 0.
  m->SetEnabled(false);
  EXPECT_FLOAT_EQ(s.EffectiveCurbs()[3], 2);
  s.DeleteEffect(0);
  EXPECT_FLOAT_EQ(s.EffectiveCurbs()[0], 0);
}

TEST(EffectChain, ChangingEffectsRecordsNoUndoButMarksTheShapeChanged) {
  RegisterStandardEffects();
  TdtpDocument doc;
  auto owned = std::make_unique<TSolidShape>();
  TSolidShape* s = owned.get();
  doc.AddShape(std::move(owned));
  // Clearing the undo list and setting OnChange only after the shape is added keeps the setup out
  // of both counts.
  doc.ClearUndo();
  int changes = 0;
  s->OnChange = [&](TdtpShape&) { ++changes; };
  s->AddEffectOfClass("TdtpBrightContrEffect", true);
  auto* bc = dynamic_cast<TdtpBrightContrEffect*>(s->GetEffect(0));
  ASSERT_NE(bc, nullptr);
  bc->SetBrightness(20);
  bc->SetBrightness(20);  // unchanged: nothing
  s->AddEffectOfClass("TdtpHSLAdjustEffect", false);
  EXPECT_FALSE(s->GetEffect(1)->Enabled());
  s->ExchangeEffects(0, 1);
  s->DeleteEffect(0);
  EXPECT_EQ(doc.UndoCount(), 0);
  // The five are the two additions, the first SetBrightness, the exchange and the deletion.
  // Setting the same brightness again must not notify.
  EXPECT_EQ(changes, 5);
  EXPECT_TRUE(s->Dirty());
}

TEST(EffectChain, ShapeRendersThroughItsCacheWithTheEffects) {
  RegisterStandardEffects();
  TdtpDocument doc;
  auto owned = std::make_unique<TSolidShape>();
  TSolidShape* s = owned.get();
  s->SetBounds(1, 1, 5, 5);
  doc.AddShape(std::move(owned));
  s->AddEffectOfClass("TdtpBrightContrEffect", true);
  // The cast is unchecked and relies on index 0 holding the class that was added just above.
  static_cast<TdtpBrightContrEffect*>(s->GetEffect(0))->SetBrightness(100);
  ASSERT_TRUE(s->NeedsCache());
  s->UpdateCache();
  ASSERT_TRUE(s->Cache());
  EXPECT_EQ(s->Cache()->Pixel(10, 10), 0xFF748494u);  // 0x10 + 100, 0x20 + 100, 0x30 + 100
}

// ---- registry ---------------------------------------------------------------------------------

TEST(EffectRegistry, StandardClassesAreListedWithTheirDisplayNames) {
  RegisterStandardEffects();
  RegisterStandardEffects();  // a second registration adds nothing
  const auto list = ListEffectClasses();
  // Only a lower bound is checked, so further classes may follow. The first three positions are
  // fixed, which also shows that the order survives a second registration.
  ASSERT_GE(list.size(), 3u);
  EXPECT_EQ(list[0].DisplayName, "Mask");
  EXPECT_EQ(list[1].DisplayName, "Brightness/Contrast");
  EXPECT_EQ(list[1].ClassName, "TdtpBrightContrEffect");
  EXPECT_EQ(list[2].DisplayName, "HSL Adjustment");
  for (const auto& item : list) EXPECT_NE(item.ClassName, "TdtpEffect");
  EXPECT_TRUE(IsShapeClassRegistered("TdtpEffectShape"));
}

TEST(EffectRegistry, UnknownNamesGiveTheInertBaseEffect) {
  RegisterStandardEffects();
  for (const char* name : {"", "TdtpNoSuchEffect", "tdtpbrightcontreffect"}) {
    SCOPED_TRACE(name);
    // The lookup gives something callable even for an unknown name, so the result can be called at
    // once without a null check. Names match by exact case, hence the all-lower-case spelling
    // misses.
    auto e = FindEffectClass(name)();
    EXPECT_EQ(e->ClassName(), "TdtpEffect");
    TBitmap32 b(1, 1, 0xFF123456u);
    e->Apply(b);
    EXPECT_EQ(b.Pixel(0, 0), 0xFF123456u);
  }
  EXPECT_EQ(FindEffectClass("TdtpHSLAdjustEffect")()->ClassName(), "TdtpHSLAdjustEffect");
}

TEST(EffectRegistry, DefaultDisplayNameDropsPrefixAndSuffix) {
  // This class does not override DisplayName, so the default works from ClassName: dropping "Tdtp"
  // and "Effect" leaves "Shadow". The base class name consists of just those two parts and leaves
  // nothing.
  class TdtpShadowEffect : public TdtpEffect {
    std::string ClassName() const override { return "TdtpShadowEffect"; }
  };
  EXPECT_EQ(TdtpShadowEffect().DisplayName(), "Shadow");
  EXPECT_EQ(TdtpEffect().DisplayName(), "");
}

// ---- persistence --------------------------------------------------------------------------------

namespace {
// The returned document has to stay alive while nodes reached through its Root are in use.
std::unique_ptr<TsdXmlDocument> Parse(const std::string& text) {
  auto xml = std::make_unique<TsdXmlDocument>();
  xml->LoadFromText(text);
  return xml;
}
}  // namespace

TEST(EffectXml, ThreeEffectsRoundTripInOrderWithIndices) {
  RegisterStandardEffects();
  TdtpEffectShape s;
  s.AddEffectOfClass("TdtpBrightContrEffect", true);
  s.AddEffectOfClass("TdtpHSLAdjustEffect", false);
  s.AddEffectOfClass("TdtpBrightContrEffect", true);
  static_cast<TdtpBrightContrEffect*>(s.GetEffect(0))->SetBrightness(-30);
  static_cast<TdtpBrightContrEffect*>(s.GetEffect(0))->SetContrast(1.5f);
  auto* hsl = static_cast<TdtpHSLAdjustEffect*>(s.GetEffect(1));
  hsl->SetHue(0.25f);
  hsl->SetSaturation(-0.5f);
  hsl->SetLightness(0.125f);
  hsl->SetSource(0);
  const std::string text = s.SaveToText();

  auto xml = Parse(text);
  std::vector<TXmlNode*> effects;
  xml->Root()->FindChildren("Effect", effects);
  ASSERT_EQ(effects.size(), 3u);
  // The stored Index counts from 1, whereas GetEffect and Source count from 0.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(effects[static_cast<std::size_t>(i)]->ReadAttributeInt("Index", 0), i + 1);
  EXPECT_EQ(effects[1]->ReadText("ClassName", ""), "TdtpHSLAdjustEffect");
  EXPECT_EQ(effects[1]->FindChild("Enabled"), nullptr);  // false is the writer's default
  // The fallback -2 differs from the expected 0, so this passes only if Source was really written.
  EXPECT_EQ(effects[1]->ReadInt("Source", -2), 0);
  EXPECT_EQ(effects[0]->FindChild("Source"), nullptr);

  TdtpEffectShape copy;
  copy.AddEffectOfClass("TdtpHSLAdjustEffect", true);  // replaced by the loaded list
  copy.LoadFromXml(xml->Root());
  ASSERT_EQ(copy.EffectCount(), 3);
  auto* bc = dynamic_cast<TdtpBrightContrEffect*>(copy.GetEffect(0));
  ASSERT_NE(bc, nullptr);
  EXPECT_EQ(bc->Brightness(), -30);
  EXPECT_EQ(bc->Contrast(), 1.5f);
  // At input 127 the contrast term vanishes, so the entry is 127 - 30 = 97 whatever the contrast.
  EXPECT_EQ(bc->R[127], 97);  // Update ran after loading
  auto* h = dynamic_cast<TdtpHSLAdjustEffect*>(copy.GetEffect(1));
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(h->Enabled());
  EXPECT_EQ(h->Source(), 0);
  EXPECT_EQ(h->Hue(), 0.25f);
  EXPECT_EQ(h->Saturation(), -0.5f);
  EXPECT_EQ(h->Lightness(), 0.125f);
  EXPECT_EQ(copy.GetEffect(2)->ClassName(), "TdtpBrightContrEffect");
  EXPECT_EQ(copy.GetEffect(0)->Shape(), &copy);
  // Saving the loaded copy must give the same text, which also covers values not compared one by
  // one above.
  EXPECT_EQ(copy.SaveToText(), text);
}

// The reader's defaults differ from those of a new effect: contrast falls back to 0 instead of 1,
// and a missing Enabled means false. A writer may therefore leave out only values equal to the
// reader's defaults.
TEST(EffectXml, MissingKeysReadTheirReaderDefaults) {
  RegisterStandardEffects();
  auto xml = Parse("<Shape><Effect><ClassName>TdtpBrightContrEffect</ClassName></Effect></Shape>");
  TdtpEffectShape s;
  s.LoadFromXml(xml->Root());
  auto* bc = dynamic_cast<TdtpBrightContrEffect*>(s.GetEffect(0));
  ASSERT_NE(bc, nullptr);
  EXPECT_FALSE(bc->Enabled());
  EXPECT_EQ(bc->Source(), -2);
  EXPECT_EQ(bc->Contrast(), 0);  // a stored effect without "Contrast" flattens to 127
  EXPECT_EQ(bc->R[0], 127);
}

TEST(EffectXml, UnknownClassLoadsInertAndSavesBackAsTheBaseClass) {
  RegisterStandardEffects();
  auto xml = Parse(
      "<Shape><Effect Index=\"1\"><ClassName>TdtpFutureEffect</ClassName><Enabled>True</Enabled>"
      "<Source>-1</Source><Strength>3</Strength></Effect></Shape>");
  TdtpEffectShape s;
  s.LoadFromXml(xml->Root());
  ASSERT_EQ(s.EffectCount(), 1);
  EXPECT_EQ(s.GetEffect(0)->ClassName(), "TdtpEffect");
  EXPECT_TRUE(s.GetEffect(0)->Enabled());
  EXPECT_EQ(s.GetEffect(0)->Source(), -1);
  // Only the common fields survive. The unknown class name is replaced by that of the base class
  // and its Strength element is dropped, so loading and saving such a document loses them.
  const std::string text = s.SaveToText();
  EXPECT_NE(text.find("<ClassName>TdtpEffect</ClassName>"), std::string::npos);
  EXPECT_EQ(text.find("Strength"), std::string::npos);
}

TEST(EffectXml, DamagedValuesLoadAndRenderWithoutHarm) {
  RegisterStandardEffects();
  auto xml = Parse(
      "<Shape><DocWidth>3</DocWidth><DocHeight>3</DocHeight><Visible>True</Visible>"
      "<Effect><ClassName>TdtpBrightContrEffect</ClassName><Enabled>True</Enabled><Source>2147483647</Source>"
      "<Brightness>nan</Brightness><Contrast>1e999</Contrast></Effect>"
      "<Effect><ClassName>TdtpHSLAdjustEffect</ClassName><Enabled>yes</Enabled><Source>-2147483648</Source>"
      "<Hue>-1e38</Hue><Saturation>inf</Saturation><Lightness>x</Lightness></Effect>"
      "<Effect><ClassName><Nested/></ClassName></Effect><Effect/></Shape>");
  // The solid shape gives an opaque rendering to start from, so any loss of alpha along the chain
  // would show. The colour itself is left open.
  TSolidShape s;
  s.LoadFromXml(xml->Root());
  EXPECT_EQ(s.EffectCount(), 4);
  const TColor32 c = Rendered(s);
  EXPECT_EQ(AlphaComponent(c), 255);
}

TEST(EffectXml, AssignCopiesThroughXml) {
  TdtpHSLAdjustEffect a, b;
  a.SetHue(0.5f);
  // Source 3 names no effect here, as neither effect belongs to a shape. The value is stored and
  // copied as it is, without a check against a list.
  a.SetSource(3);
  a.SetEnabled(false);
  b.Assign(a);
  EXPECT_EQ(b.Hue(), 0.5f);
  EXPECT_EQ(b.Source(), 3);
  EXPECT_FALSE(b.Enabled());
}
