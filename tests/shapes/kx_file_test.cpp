// Shape kinds, effects and groups through a KX graphic file and kxtool.
#include <gtest/gtest.h>

#include "document/file_fixture.h"
#include "dtp/effects/dtpColorEffects.h"
#include "dtp/shapes/dtpPolygonShape.h"
#include "dtp/shapes/dtpStandardShapes.h"
#include "dtp/storage/sdXmlDocuments.h"

using namespace kxtest;

namespace {

// Builds a document with a turned, named ellipse carrying an effect and a group of two round
// rectangles, then checks that kinds and nesting come back through a KX file and through kxtool.
// PageXml is the yardstick: it turns a page into text, so one string comparison covers whatever
// the page writes of its shapes. It calls EnsureLoaded first, so that a page of a reopened
// document has its content before it is written out.
std::string PageXml(TdtpPage& page) {
  page.EnsureLoaded();
  TsdXmlDocument xml("Page");
  page.SaveToXml(xml.Root());
  return xml.SaveToText();
}

TEST(KxFileShapes, KindsEffectsAndGroupsReopenIdentically) {
  RegisterStandardShapes();
  TempDir dir;
  std::string xml;
  {
    TdtpDocument doc;
    auto ellipse = std::make_unique<TdtpEllipseShape>();
    ellipse->SetName("oval");
    ellipse->SetBoundsAndAngle(3, 4, 20, 10, 30);
    ellipse->AddEffectOfClass("TdtpBrightContrEffect", true);
    doc.AddShape(std::move(ellipse));
    for (int i = 0; i < 2; ++i) {
      auto r = std::make_unique<TdtpRoundRectShape>();
      r->SetBounds(5 + 10.0f * i, 40, 8, 6);
      doc.AddShape(std::move(r));
      // The pointer was moved into the document, so the new shape is reached as its last one.
      // Grouping the two selected shapes turns three shapes into two, the ellipse staying outside.
      doc.Shapes(doc.ShapeCount() - 1)->SetSelected(true);
    }
    doc.GroupSelection();
    ASSERT_EQ(doc.ShapeCount(), 2);
    xml = PageXml(*doc.Pages(0));
    doc.SaveToFile(dir / "a.kx");
  }
  TdtpDocument reopened;
  reopened.LoadFromFile(dir / "a.kx");
  EXPECT_EQ(PageXml(*reopened.Pages(0)), xml);
  EXPECT_EQ(reopened.Shapes(0)->ClassName(), "TdtpEllipseShape");
  EXPECT_EQ(reopened.Shapes(1)->ClassName(), "TdtpGroupShape");
  EXPECT_EQ(reopened.Shapes(1)->ShapeCount(), 2);

  // The tool sees the same kinds, and its copy pastes them back whole.
  const std::string tool = std::string("'") + KX_KXTOOL + "' ";
  ASSERT_EQ(std::system((tool + "kx copy '" + (dir / "a.kx") + "' --page 1 > '" + (dir / "sel.xml") + "'").c_str()), 0);
  ASSERT_EQ(std::system((tool + "kx info '" + (dir / "a.kx") + "' > '" + (dir / "info") + "'").c_str()), 0);
  const std::string info = ReadAll(dir / "info");
  // After the leading 1 come class, name, left, top, width, height and angle, separated by tabs.
  EXPECT_NE(info.find("1\tTdtpEllipseShape\toval\t3\t4\t20\t10\t30\n"), std::string::npos) << info;
  EXPECT_NE(info.find("1\tTdtpGroupShape\t"), std::string::npos) << info;
  TdtpDocument pasted;
  EXPECT_EQ(pasted.PasteFromText(ReadAll(dir / "sel.xml")), 2);
  EXPECT_EQ(pasted.Shapes(1)->ClassName(), "TdtpGroupShape");
  EXPECT_EQ(pasted.Shapes(1)->GetShape(1)->ClassName(), "TdtpRoundRectShape");
}

}  // namespace
