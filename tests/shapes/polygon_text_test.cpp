// Polygon text: glyph outlines, arcs, waves and the projective mapping.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "document/file_fixture.h"
#include "dtp/document/dtpDocument.h"
#include "dtp/shapes/dtpCurvedText.h"
#include "dtp/shapes/dtpLineShape.h"
#include "dtp/shapes/dtpMemoShape.h"
#include "dtp/shapes/dtpProjectiveText.h"
#include "dtp/shapes/dtpStandardShapes.h"
#include "dtp/shapes/dtpWavyText.h"
#include "dtp/storage/sdXmlDocuments.h"

using namespace kxtest;

namespace {

// Sets a fixed font and height, so outline sizes in the tests follow from the text alone.
template <class T>
void Prepare(T& t, const std::u16string& text, float height = 10) {
  t.SetFontName("DejaVu Sans");
  t.SetFontHeight(height);
  t.SetText(text);
}

double X(const TFixedPoint& p) { return FixedToFloat(p.X); }
double Y(const TFixedPoint& p) { return FixedToFloat(p.Y); }

// Starts out inverted, so the first point sets all four sides; with no points l stays greater than
// r.
struct TBox {
  double l = 1e9, t = 1e9, r = -1e9, b = -1e9;
};
TBox Bounds(const TFixedLines& lines) {
  TBox box;
  for (const auto& line : lines)
    for (const auto& p : line) {
      box.l = std::min(box.l, X(p)), box.r = std::max(box.r, X(p));
      box.t = std::min(box.t, Y(p)), box.b = std::max(box.b, Y(p));
    }
  return box;
}

}  // namespace

TEST(PolygonText, OutlinesOfCharactersAndSpaces) {
  TdtpPolygonText t;
  Prepare(t, u" ");
  EXPECT_TRUE(t.TextPolygon().empty());
  EXPECT_FALSE(t.DocWidth() > 0 && t.DocHeight() > 0);  // no positive size from a space
  t.SetText(u"H\u00c4");
  ASSERT_EQ(t.Glyphs().size(), 2u);
  EXPECT_GE(t.Glyphs()[0].LineCount, 1);
  // The glyphs share one list of lines, each taking a consecutive run, so the second starts where
  // the first one's count ends.
  EXPECT_EQ(t.Glyphs()[1].FirstLine, t.Glyphs()[0].LineCount);
  EXPECT_GE(t.Glyphs()[1].LineCount, 3);  // the A and two dots
  // Auto fit: the outline starts at the origin and the shape takes its size.
  const TBox box = Bounds(t.TextPolygon());
  EXPECT_EQ(box.l, 0);
  EXPECT_EQ(box.t, 0);
  EXPECT_NEAR(t.DocWidth(), box.r, 1e-3);
  EXPECT_NEAR(t.DocHeight(), box.b, 1e-3);
  // A cell of 1.33 x FontHeight: "HÄ" from the umlaut's dots to the baseline
  // is most of it.
  EXPECT_GT(box.b, 0.75 * 1.33 * 10);
  EXPECT_LT(box.b, 1.33 * 10);
  // Filled in the font colour.
  t.SetFontColor(0x0000FF);
  TBitmap32 b(static_cast<int>(t.DocWidth() * kDpm300) + 1, static_cast<int>(t.DocHeight() * kDpm300) + 1);
  t.SetRenderMatrix(TMatrix3::Scaling(kDpm300, kDpm300));
  t.PaintContent(b);
  const int cy = b.Height() / 2;
  int red = 0;
  for (int x = 0; x < b.Width(); ++x)
    if (b.Pixel(x, cy) == 0xFFFF0000u) ++red;
  EXPECT_GT(red, 20);
}

TEST(PolygonText, CurvedTextSpansTwiceItsAngle) {
  for (int method : {0, 1}) {
    SCOPED_TRACE(method);
    TdtpCurvedText c;
    Prepare(c, u"Treppenhaus", 6);
    c.SetTransformMethod(static_cast<std::uint8_t>(method));
    const TBox straight = Bounds(c.TextPolygon());
    const double w = straight.r, h = straight.b;
    // Auto fit would shift the bent outline to the origin and take the circle's centre away from
    // (0, 0), from which the radii below are measured.
    c.AutoFit = false;
    c.SetCurveAngle(90);
    // The text width is laid along the arc from -90 to +90 degrees, half a circle: w = pi R, so R
    // = w / pi.
    const double R = w * 180 / (90 * 2 * std::numbers::pi);
    double minA = 1e9, maxA = -1e9;
    for (const auto& line : c.TextPolygon())
      for (const auto& p : line) {
        const double r = std::hypot(X(p), Y(p));
        ASSERT_GT(r, R - h - 0.05);
        // Glyph by glyph, an upright glyph's top corners stand a little further out.
        ASSERT_LT(r, R + h + (method ? 1.0 : 0.05));
        // y grows downward, hence the minus sign; 0 is straight up and angles grow to the right.
        const double a = std::atan2(X(p), -Y(p)) * 180 / std::numbers::pi;  // from straight up
        minA = std::min(minA, a), maxA = std::max(maxA, a);
      }
    // The text runs from -90 to +90 degrees (glyphs stand a little beyond).
    EXPECT_NEAR(minA, -90, 8);
    EXPECT_NEAR(maxA, 90, 8);
    c.SetCurveAngle(0);
    // Only the width is compared, as the straight text need not start at x = 0 without auto fit.
    const TBox back = Bounds(c.TextPolygon());
    EXPECT_NEAR(back.r - back.l, w, 1e-3);
    c.SetCurveAngle(-60);  // hangs under the centre
    for (const auto& line : c.TextPolygon())
      for (const auto& p : line) ASSERT_GT(Y(p), -h - 0.05);
  }
}

TEST(PolygonText, WavesMoveAtMostTheirAmplitude) {
  TdtpWavyText straight, wavy;
  // Both texts are alike but for the wave, and auto fit is off so that neither outline gets
  // shifted and the points can be compared one by one.
  for (TdtpWavyText* t : {&straight, &wavy}) {
    t->AutoFit = false;
    Prepare(*t, u"Rollladen", 8);
  }
  wavy.WaveX().SetWaveLength(10);
  wavy.WaveX().SetAmplitude(1);
  ASSERT_EQ(straight.TextPolygon().size(), wavy.TextPolygon().size());
  int fixedPoints = 0;
  for (std::size_t l = 0; l < straight.TextPolygon().size(); ++l) {
    const auto& a = straight.TextPolygon()[l];
    const auto& b = wavy.TextPolygon()[l];
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      // WaveX moves points up or down depending on their x, so x itself must not change.
      EXPECT_EQ(a[i].X, b[i].X);
      EXPECT_LE(std::fabs(Y(a[i]) - Y(b[i])), 1 + 1e-4);
      // A sine of length 10 crosses zero every 5 mm. The minimum also catches x just below a
      // multiple: 9.99995 gives m = 4.99995 and a distance of 0.00005. The steepest slope is 2 pi
      // / 10 = 0.63, so being 1e-4 off the crossing moves y by less than 1e-4.
      const double m = std::fmod(X(a[i]), 5.0);
      if (std::min(m, 5 - m) < 1e-4) {
        EXPECT_NEAR(Y(a[i]), Y(b[i]), 2e-4);
        ++fixedPoints;
      }
    }
  }
  EXPECT_GT(wavy.TextPolygon().size(), 5u);
  (void)fixedPoints;
}

TEST(PolygonText, ProjectiveCornersBendOnlyTheirSide) {
  TdtpProjectiveText p;
  Prepare(p, u"Garage");
  p.SetBounds(0, 0, 40, 30);
  // A copy, since the text polygon changes once the corner moves.
  const TFixedLines before = p.TextPolygon();
  // The corners form the frame: the text fills it undistorted.
  const TBox box = Bounds(before);
  EXPECT_NEAR(box.l, 0, 0.5);
  EXPECT_NEAR(box.r, 40, 0.5);
  EXPECT_NEAR(box.t, 0, 0.5);
  EXPECT_NEAR(box.b, 30, 0.5);
  // Drag the top-right corner outward.
  p.UpdateHandles();
  // Index 1 is the top-right corner here as in Corners(). DragX and DragY give its new place, not
  // a distance: x goes from 40 to 50.
  TdtpHandle& h = *p.HandlePainter()->Handles(1);
  EXPECT_EQ(h.Kind, 11);
  h.DragX = 50;
  h.DragY = 0;
  p.SetDragHandle(1);
  p.ApplyDrag();
  EXPECT_EQ(p.Corners()[1].X, 50);
  EXPECT_NEAR(p.DocWidth(), 50, 1e-4);
  const TFixedLines& after = p.TextPolygon();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t l = 0; l < after.size(); ++l)
    for (std::size_t i = 0; i < after[l].size(); ++i) {
      const double x0 = X(before[l][i]), y0 = Y(before[l][i]);
      // For example, (20, 15) moves by 0.5 x 0.5 x 10 = 2.5 mm, while points on the left or the
      // bottom edge stay.
      const double dx = X(after[l][i]) - x0;
      // u = x / 40, v = y / 30: the point moves by u (1 - v) x 10 mm.
      EXPECT_NEAR(dx, x0 / 40 * (1 - y0 / 30) * 10, 0.02);
      EXPECT_NEAR(Y(after[l][i]), y0, 0.02);
    }
  // Resizing scales the corners; the font height is the mean edge height.
  EXPECT_NEAR(p.GetFontHeight(), 30, 1e-4);
  // The right edge now leans from (50, 0) to (40, 30) and is 31.6 long, yet counts as 30, so the
  // height is taken vertically. Halving it to 15 brings the lower corners from 30 up to 15.
  p.SetFontHeight(15);
  EXPECT_NEAR(p.DocHeight(), 15, 1e-4);
  EXPECT_NEAR(p.Corners()[3].Y, 15, 1e-4);
}

TEST(PolygonText, AllKindsReopenFromAKxFileAndTheTool) {
  RegisterStandardShapes();
  TempDir dir;
  std::vector<std::string> xml;
  {
    TdtpDocument doc;
    auto curved = std::make_unique<TdtpCurvedText>();
    Prepare(*curved, u"B\u00fcro \u00df", 5);
    curved->SetCurveAngle(45);
    curved->SetName("bogen");
    doc.AddShape(std::move(curved));
    auto wavy = std::make_unique<TdtpWavyText>();
    Prepare(*wavy, u"Welle", 5);
    wavy->WaveY().SetWaveLength(4);
    wavy->WaveY().SetAmplitude(0.5f);
    doc.AddShape(std::move(wavy));
    auto proj = std::make_unique<TdtpProjectiveText>();
    Prepare(*proj, u"Tor");
    doc.AddShape(std::move(proj));
    auto memo = std::make_unique<TdtpMemoShape>();
    // The last character lies outside the 16-bit range and takes two UTF-16 units.
    memo->SetText(u"Licht\r\nK\u00fcche \U0001F600");
    doc.AddShape(std::move(memo));
    auto line = std::make_unique<TdtpLineShape>();
    line->Arrow1().SetStyle(asArrow);
    doc.AddShape(std::move(line));
    // The texts are taken before saving, and the block's end destroys this document before the
    // file is opened again.
    for (int i = 0; i < doc.ShapeCount(); ++i) xml.push_back(doc.Shapes(i)->SaveToText());
    doc.SaveToFile(dir / "t.kx");
  }
  TdtpDocument reopened;
  reopened.LoadFromFile(dir / "t.kx");
  reopened.Pages(0)->EnsureLoaded();
  ASSERT_EQ(reopened.ShapeCount(), static_cast<int>(xml.size()));
  for (int i = 0; i < reopened.ShapeCount(); ++i) EXPECT_EQ(reopened.Shapes(i)->SaveToText(), xml[size_t(i)]);
  const std::string tool = std::string("'") + KX_KXTOOL + "' ";
  ASSERT_EQ(std::system((tool + "kx info '" + (dir / "t.kx") + "' > '" + (dir / "info") + "'").c_str()), 0);
  const std::string info = ReadAll(dir / "info");
  for (const char* name : {"\tTdtpCurvedText\tbogen\t", "\tTdtpWavyText\t", "\tTdtpProjectiveText\t", "\tTdtpMemoShape\t",
                           "\tTdtpLineShape\t"})
    EXPECT_NE(info.find(name), std::string::npos) << name << info;
}

TEST(PolygonText, CornerDragsUndoAndGlyphsHitTest) {
  RegisterStandardShapes();
  TdtpDocument doc;
  doc.SetScreenDpm(10);
  auto owned = std::make_unique<TdtpProjectiveText>();
  TdtpProjectiveText* p = owned.get();
  Prepare(*p, u"HH");
  p->SetBounds(5, 5, 40, 30);
  doc.AddShape(std::move(owned));
  doc.ClearUndo();
  const std::string before = p->SaveToText();
  // Corners are given in the shape's own coordinates: corner 3 goes from (40, 30) to (50, 45) as a
  // single undo step.
  p->SetCorner(3, {50, 45});
  ASSERT_NE(p->SaveToText(), before);
  const std::string after = p->SaveToText();
  doc.Undo();
  EXPECT_EQ(p->SaveToText(), before);
  EXPECT_EQ(p->Corners()[3].X, 40);
  doc.Redo();
  EXPECT_EQ(p->SaveToText(), after);

  // A press on a glyph hits the text; one in the empty middle of an H does not.
  auto text = std::make_unique<TdtpPolygonText>();
  TdtpPolygonText* t = text.get();
  Prepare(*t, u"H", 20);
  t->SetPosition(0, 60);
  doc.AddShape(std::move(text));
  t->UpdateCache();
  // Auto fit puts the H's left stem at x = 0, so 5 percent of the width is inside it. A quarter of
  // the height down is above the crossbar, which leaves the middle between the stems empty.
  const TFloatPoint stem = t->LocalToClient({t->DocWidth() * 0.05f, t->DocHeight() / 4});
  const TFloatPoint gap = t->LocalToClient({t->DocWidth() / 2, t->DocHeight() / 4});
  EXPECT_TRUE(t->HitTest({static_cast<int>(stem.X), static_cast<int>(stem.Y)}));
  EXPECT_FALSE(t->HitTest({static_cast<int>(gap.X), static_cast<int>(gap.Y)}));
}
