/*
 * Takes document settings through XML and back, and pins down two separate sets of defaults: the
 * value at which writing leaves a key out, and the value a missing key reads as. Values go from
 * the setters through WriteSettings into a Settings element, then through ReadSettings into the
 * same or a second document. Ordinals out of range and the save and load events, which work on
 * that same element, are covered too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dtp/document/dtpDocument.h"
#include "dtp/storage/sdXmlDocuments.h"

namespace {

// Names come back in child order with duplicates kept, so comparing with a list also catches a key
// written twice or out of place.
std::vector<std::string> Keys(const TXmlNode& node) {
  std::vector<std::string> v;
  for (int i = 0; i < node.ChildCount(); ++i) v.push_back(node.Child(i)->Name());
  return v;
}

// The fallback cannot be mistaken for a stored setting, so an absent key fails the comparison
// instead of passing as empty text.
std::string Value(const TXmlNode& node, const std::string& key) { return node.ReadText(key, "<missing>"); }

}  // namespace

TEST(DocumentSettings, ANewDocumentWritesOnlyValuesOffTheirWriteDefaultsInOrder) {
  TdtpDocument doc;
  TsdXmlDocument xml("Settings");
  doc.WriteSettings(xml.Root());
  EXPECT_EQ(Keys(*xml.Root()),
            (std::vector<std::string>{"HandleColor", "StretchFilter", "RenderDpm", "ScreenDpm", "ShowMargins",
                                      "DefaultPageWidth", "DefaultPageHeight", "DefaultMarginLeft",
                                      "DefaultMarginTop", "DefaultMarginRight", "DefaultMarginBottom",
                                      "DefaultGridSize", "ThumbnailWidth", "ThumbnailHeight"}));
  // White has to be written out: a missing HandleColor reads as black, so leaving the key out
  // would change the colour on the next load.
  EXPECT_EQ(Value(*xml.Root(), "HandleColor"), "$00FFFFFF");
  EXPECT_EQ(Value(*xml.Root(), "StretchFilter"), "2");
  EXPECT_EQ(Value(*xml.Root(), "ShowMargins"), "True");
  EXPECT_EQ(Value(*xml.Root(), "DefaultPageWidth"), "46");
  EXPECT_EQ(Value(*xml.Root(), "ThumbnailHeight"), "60");
}

TEST(DocumentSettings, AnEmptyElementReadsTheReadDefaults) {
  TdtpDocument doc;
  // Move several settings off their defaults first, so that the expectations below show missing
  // keys overwriting old values rather than leaving them alone.
  doc.SetDefaultPageWidth(80);
  doc.SetShowMargins(true);
  doc.StoreThumbnails = false;
  doc.SetRenderDpm(3);
  TsdXmlDocument xml("Settings");
  doc.ReadSettings(xml.Root());
  EXPECT_EQ(doc.HandleColor(), clBlack);  // read default 0, not the property's white
  EXPECT_EQ(doc.Quality(), sfNearest);
  EXPECT_FALSE(doc.ShowMargins());
  EXPECT_TRUE(doc.StoreThumbnails);
  // The constant is narrowed to float before the comparison, so both sides carry the same
  // rounding.
  EXPECT_DOUBLE_EQ(static_cast<double>(doc.RenderDpm()), static_cast<double>(static_cast<float>(kDefaultDpm)));
  EXPECT_FLOAT_EQ(doc.DefaultPageWidth(), 46);
  EXPECT_FLOAT_EQ(doc.DefaultPageHeight(), 160);
  EXPECT_FLOAT_EQ(doc.DefaultMarginLeft(), 20);
  EXPECT_FLOAT_EQ(doc.DefaultMarginTop(), 5);
  EXPECT_FLOAT_EQ(doc.DefaultGridSize(), 2.5f);
  EXPECT_EQ(doc.DefaultPageColor(), clWhite);
  EXPECT_EQ(doc.ThumbnailWidth(), 80);
  EXPECT_EQ(doc.ThumbnailHeight(), 60);
  EXPECT_EQ(doc.ViewStyle(), vsPrintLayout);
  doc.ReadSettings(nullptr);  // nothing for none
}

TEST(DocumentSettings, ChangedValuesRoundTrip) {
  TdtpDocument a;
  a.SetHandleColor(0x00123456);
  a.SetHandleEdgeColor(clRed);
  a.HotzoneScrolling = hzsWhenMouseDown;
  a.SetQuality(sfCosine);
  a.SetReadOnly(true);
  a.SetRenderDPI(600);
  a.StoreThumbnails = false;
  a.SnapToGrid = true;
  a.StepAngle = 15;
  a.SetViewStyle(vsNormal);
  a.SetDefaultPageWidth(48.5f);
  a.SetDefaultMarginBottom(7);
  a.SetDefaultGridColor(clBlue);
  a.SetDefaultPageColor(clBlack);
  a.SetDefaultBackgroundTiled(true);
  a.SetThumbnailWidth(120);
  TsdXmlDocument xml("Settings");
  a.WriteSettings(xml.Root());
  EXPECT_EQ(Value(*xml.Root(), "StoreThumbnails"), "False");
  EXPECT_EQ(Value(*xml.Root(), "DefaultPageColor"), "$00000000");

  TdtpDocument b;
  b.ReadSettings(xml.Root());
  EXPECT_EQ(b.HandleColor(), 0x00123456);
  EXPECT_EQ(b.HandleEdgeColor(), clRed);
  EXPECT_EQ(b.HotzoneScrolling, hzsWhenMouseDown);
  EXPECT_EQ(b.Quality(), sfCosine);
  EXPECT_TRUE(b.ReadOnly());
  EXPECT_NEAR(b.RenderDPI(), 600, 1e-3);
  EXPECT_FALSE(b.StoreThumbnails);
  EXPECT_TRUE(b.SnapToGrid);
  EXPECT_FLOAT_EQ(b.StepAngle, 15);
  EXPECT_EQ(b.ViewStyle(), vsNormal);
  EXPECT_FLOAT_EQ(b.DefaultPageWidth(), 48.5f);
  EXPECT_FLOAT_EQ(b.DefaultMarginBottom(), 7);
  EXPECT_EQ(b.DefaultGridColor(), clBlue);
  EXPECT_EQ(b.DefaultPageColor(), clBlack);
  EXPECT_TRUE(b.DefaultBackgroundTiled());
  EXPECT_EQ(b.ThumbnailWidth(), 120);
  // Writing the second document again and comparing the whole text also covers written keys that
  // have no expectation of their own above.
  TsdXmlDocument again("Settings");
  b.WriteSettings(again.Root());
  EXPECT_EQ(again.SaveToText(), xml.SaveToText());
}

TEST(DocumentSettings, OrdinalsOutsideTheirEnumerationReadAsTheFirstValue) {
  TdtpDocument doc;
  TsdXmlDocument xml;
  // One ordinal is negative and two are too large; each falls back to ordinal 0 instead of being
  // clamped to the nearest valid value.
  xml.LoadFromText("<Settings><HotzoneScrolling>9</HotzoneScrolling><StretchFilter>-1</StretchFilter>"
                   "<ViewStyle>200</ViewStyle></Settings>");
  doc.ReadSettings(xml.Root());
  EXPECT_EQ(doc.HotzoneScrolling, hzsNoScroll);
  EXPECT_EQ(doc.Quality(), sfNearest);
  EXPECT_EQ(doc.ViewStyle(), vsPrintLayout);
}

TEST(DocumentSettings, AdditionalInfoEventsSeeTheElementAfterTheKeys) {
  TdtpDocument doc;
  int repaints = 0;
  doc.OnRepaint = [&](TdtpDocument&) { ++repaints; };
  doc.OnSaveAdditionalInfo = [](TdtpDocument&, TXmlNode& node) { node.WriteText("Mine", "x", ""); };
  std::string seen;
  doc.OnLoadAdditionalInfo = [&](TdtpDocument&, TXmlNode& node) { seen = node.ReadText("Mine", ""); };
  TsdXmlDocument xml("Settings");
  doc.WriteSettings(xml.Root());
  // Being last shows that the save event runs after the document's own keys are written.
  EXPECT_EQ(Keys(*xml.Root()).back(), "Mine");
  doc.ReadSettings(xml.Root());
  EXPECT_EQ(seen, "x");
  // The count spans both the write and the read, which together cause a single repaint.
  EXPECT_EQ(repaints, 1);
}
