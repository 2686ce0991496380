/*
 * Checks how shapes and pages travel through XML: which values get written, what absent or empty
 * elements turn into, and how child shapes are numbered, created by class name and dropped when
 * they fail. Text comes from SaveToText, goes through Parse into a document, and the root node of
 * that document feeds LoadFromXml. Results are checked through getters or by saving again and
 * comparing the text. ErrorDocument and TBrokenShape work as a pair: the shape throws while
 * loading and the document link records the message.
 */
#include <gtest/gtest.h>

#include "dtp/document/dtpPage.h"
#include "dtp/document/dtpShapeRegistry.h"
#include "dtp/storage/sdXmlDocuments.h"
#include "test_shapes.h"

namespace {

// The caller owns the result and must hold it for as long as it uses nodes reached through Root().
std::unique_ptr<TsdXmlDocument> Parse(const std::string& text) {
  auto doc = std::make_unique<TsdXmlDocument>();
  doc->LoadFromText(text);
  return doc;
}

class ErrorDocument : public TdtpDocumentLink {
 public:
  std::vector<std::string> errors;
  void ReportLoadError(TdtpShape&, const std::string& message) override { errors.push_back(message); }
};

// ClassName returns the text by which the XML below asks for this class; loading then throws
// whatever the node holds.
class TBrokenShape : public TdtpShape {
 public:
  std::string ClassName() const override { return "TBrokenShape"; }
  void LoadFromXml(TXmlNode*) override { throw EDtpError("broken on purpose"); }
};

}  // namespace

TEST(ShapeXml, WrittenOnlyWhereValuesDifferFromTheirDefaults) {
  TdtpShape s;
  s.SetBounds(1.5f, 2, 30, 10);
  const std::string text = s.SaveToText();
  EXPECT_NE(text.find("<ClassName>TdtpShape</ClassName>"), std::string::npos);
  // A new shape is visible with alpha 255, but these three keys read as False or 0 when missing,
  // so they have to be written. AllowMove reads as True when missing and can be left out.
  EXPECT_NE(text.find("<Visible>True</Visible>"), std::string::npos);
  EXPECT_NE(text.find("<MasterAlpha>$FF</MasterAlpha>"), std::string::npos);
  EXPECT_NE(text.find("<SmartHitTest>True</SmartHitTest>"), std::string::npos);
  EXPECT_NE(text.find("<default>True</default>"), std::string::npos);
  EXPECT_EQ(text.find("AllowMove"), std::string::npos);
  EXPECT_EQ(text.find("DocAngle"), std::string::npos);
  // Read back: the same text.
  auto xml = Parse(text);
  TdtpShape copy;
  copy.LoadFromXml(xml->Root());
  EXPECT_EQ(copy.SaveToText(), text);
  EXPECT_TRUE(copy.Visible());
  EXPECT_EQ(copy.MasterAlpha(), 255);
  EXPECT_FLOAT_EQ(copy.DocLeft(), 1.5f);
}

TEST(ShapeXml, ReadDefaultsOfMissingKeys) {
  auto xml = Parse("<Shape><ClassName>TdtpShape</ClassName></Shape>");
  TdtpShape s;
  s.LoadFromXml(xml->Root());
  // The shape started out visible with alpha 255, so a missing key overwrites the old value with
  // the reading default.
  EXPECT_FALSE(s.Visible());
  EXPECT_EQ(s.MasterAlpha(), 0);
  EXPECT_FALSE(s.SmartHitTest);
  EXPECT_TRUE(s.AllowMove);
  EXPECT_EQ(s.Anchors(), anDefault | anLeftLock | anTopLock);  // no Anchors element: kept
  // An element that is present but empty clears the whole set, unlike an absent one.
  auto empty = Parse("<Shape><Anchors/></Shape>");
  s.LoadFromXml(empty->Root());
  EXPECT_EQ(s.Anchors(), 0);
  try {
    s.LoadFromXml(nullptr);
    FAIL();
  } catch (const EDtpError& e) {
    EXPECT_STREQ(e.what(), "XML Node is not assigned");
  }
}

TEST(ShapeXml, ChildrenAreIndexedAndUnknownClassesLoadAsPlainShapes) {
  TdtpShape group;
  group.AddShape(std::make_unique<TdtpShape>());
  group.AddShape(std::make_unique<TdtpPage>());
  const std::string text = group.SaveToText();
  auto xml = Parse(text);
  std::vector<TXmlNode*> children;
  xml->Root()->FindChildren("Shape", children);
  ASSERT_EQ(children.size(), 2u);
  // Index counts from 1 while GetShape counts from 0, so GetShape(1) is the child saved with Index
  // 2.
  EXPECT_EQ(children[0]->ReadAttributeInt("Index", 0), 1);
  EXPECT_EQ(children[1]->ReadAttributeInt("Index", 0), 2);
  TdtpShape copy;
  copy.LoadFromXml(xml->Root());
  ASSERT_EQ(copy.ShapeCount(), 2);
  EXPECT_EQ(copy.GetShape(1)->ClassName(), "TdtpPage");
  auto unknown = Parse("<Shape><Shape><ClassName>TNoSuchShape</ClassName><DocWidth>5</DocWidth></Shape></Shape>");
  // Loading replaces the children: the two from before are gone and only the new one remains.
  copy.LoadFromXml(unknown->Root());
  ASSERT_EQ(copy.ShapeCount(), 1);
  EXPECT_EQ(copy.GetShape(0)->ClassName(), "TdtpShape");
  EXPECT_FLOAT_EQ(copy.GetShape(0)->DocWidth(), 5);
}

TEST(ShapeXml, AChildThatFailsIsReportedAndDropped) {
  // Must come before the load: an unregistered name would load as a plain shape and nothing would
  // throw.
  RegisterShapeClass<TBrokenShape>();
  ErrorDocument doc;
  TdtpShape page;
  page.SetDocument(&doc);
  auto xml = Parse(
      "<Shape><Shape><ClassName>TBrokenShape</ClassName></Shape>"
      "<Shape><ClassName>TdtpShape</ClassName><Name>ok</Name></Shape></Shape>");
  page.LoadFromXml(xml->Root());
  // The failing child stands first, so finding the second one at position 0 shows that loading
  // went on after the error.
  ASSERT_EQ(page.ShapeCount(), 1);
  EXPECT_EQ(page.GetShape(0)->Name(), "ok");
  ASSERT_EQ(doc.errors.size(), 1u);
  EXPECT_EQ(doc.errors[0], "broken on purpose");
}

TEST(PageXml, DefaultPagesWriteNoPaperAndOwnValuesRoundTrip) {
  TdtpPage page;
  const std::string plain = page.SaveToText();
  EXPECT_EQ(plain.find("Margin"), std::string::npos);
  EXPECT_EQ(plain.find("PageColor"), std::string::npos);
  TdtpDocumentLink doc;
  TdtpPage own;
  own.SetDocument(&doc);
  own.SetIsDefaultPage(false);
  // Set after SetIsDefaultPage(false), because that call copies the document's colour over the
  // page's own.
  own.PageColor = clBlack;
  const std::string text = own.SaveToText();
  EXPECT_NE(text.find("<IsDefaultPage>False</IsDefaultPage>"), std::string::npos);
  EXPECT_NE(text.find("<PageColor>"), std::string::npos);
  auto xml = Parse(text);
  TdtpPage copy;
  copy.LoadFromXml(xml->Root());
  EXPECT_FALSE(copy.IsDefaultPage());
  EXPECT_EQ(copy.PageColor, clBlack);
  EXPECT_FLOAT_EQ(copy.MarginLeft, 20);
  EXPECT_FALSE(copy.ThumbnailDirty());
  // White is the value a missing key stands for, so even a page with its own values omits the
  // element.
  own.PageColor = clWhite;
  EXPECT_EQ(own.SaveToText().find("<PageColor>"), std::string::npos);
}

TEST(ShapeXml, AssignCopiesThroughXml) {
  TFillShape a(3, 4, 10, 5, 0xFF00FF00u);
  a.SetDocAngle(33);
  a.SetName("copy me");
  a.SetAnchors(anRightLock);
  a.AddShape(std::make_unique<TdtpShape>());
  int fired = 0;
  a.OnChange = [&](TdtpShape&) { ++fired; };
  TdtpShape b;
  b.Assign(a);
  // The same keys; only the class name differs.
  std::string expected = a.SaveToText();
  // Only the first match is replaced, the class name of the root; the child is a TdtpShape
  // already. 10 is the length of "TFillShape".
  expected.replace(expected.find("TFillShape"), 10, "TdtpShape");
  EXPECT_EQ(b.SaveToText(), expected);
  EXPECT_FLOAT_EQ(b.DocAngle(), 33);
  // The cosine has to follow the copied angle: cos 33° is about 0.8387.
  EXPECT_NEAR(b.Cos(), std::cos(33 * 3.14159265 / 180), 1e-6);
  EXPECT_EQ(b.Name(), "copy me");
  EXPECT_EQ(b.Anchors(), anRightLock);
  EXPECT_EQ(b.ShapeCount(), 1);
  b.SetName("changed");
  // A count of exactly 1 also shows that neither Assign nor the saving called the handler.
  EXPECT_EQ(fired, 1);  // the events came along
}
