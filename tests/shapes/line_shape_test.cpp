// Lines with heads and freehand strokes.
#include <gtest/gtest.h>

#include <cmath>

#include "dtp/document/dtpDocument.h"
#include "dtp/shapes/dtpFreehandShape.h"
#include "dtp/shapes/dtpLineShape.h"
#include "dtp/shapes/dtpStandardShapes.h"
#include "dtp/storage/sdXmlDocuments.h"

namespace {

std::vector<TFloatPoint> Head(int style, float width, float length, float lineWidth, TFloatPoint a, TFloatPoint o) {
  TdtpLineShape line;
  TdtpArrow& arrow = line.Arrow0();
  arrow.SetStyle(static_cast<std::uint8_t>(style));
  arrow.SetWidth(width);
  arrow.SetLength(length);
  std::vector<TFloatPoint> out;
  arrow.AddOutline(out, a, o, lineWidth, 11.811024f);
  return out;
}

void ExpectPoints(const std::vector<TFloatPoint>& got, const std::vector<TFloatPoint>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].X, want[i].X, 1e-4) << "point " << i;
    EXPECT_NEAR(got[i].Y, want[i].Y, 1e-4) << "point " << i;
  }
}

std::string Xml(const TdtpShape& s) { return s.SaveToText(); }

}  // namespace

// A line from (0, 0) to (10, 0) mm, 1 mm thick, head 5 mm wide and 7 mm long
// at (10, 0): E = (3, 0), Q = (3, -0.5), P = (3, 0.5).
TEST(LineHeads, EachStyleGivesThePointsOfItsOutline) {
  const TFloatPoint A{10, 0}, O{0, 0};
  ExpectPoints(Head(0, 5, 7, 1, A, O), {{10, -0.5f}, {10, 0.5f}});
  ExpectPoints(Head(1, 5, 7, 1, A, O), {{3, -0.5f}, {3, -2.5f}, {10, 0}, {3, 2.5f}, {3, 0.5f}});
  ExpectPoints(Head(4, 5, 7, 1, A, O), {{3, -0.5f}, {6.5f, -2.5f}, {10, 0}, {6.5f, 2.5f}, {3, 0.5f}});
  // Open arrow: c = 2.8, t = 7 - (sqrt(8.84) + 1.4) = 2.626805, t / c = 0.938145.
  const float t = 7 - (std::sqrt(8.84f) + 1.4f), tc = t / 2.8f;
  ExpectPoints(Head(2, 5, 7, 1, A, O), {{3, -0.5f},
                                        {3 + t, -0.5f},
                                        {3, -0.5f - tc},
                                        {3, -2.5f},
                                        {10, 0},
                                        {3, 2.5f},
                                        {3, 0.5f + tc},
                                        {3 + t, 0.5f},
                                        {3, 0.5f}});
  // Pointed: the quarter arcs run from Q + d t to Q - n (hw - 0.75 w), mirrored on the other side.
  const auto pointed = Head(3, 5, 7, 1, A, O);
  ASSERT_GE(pointed.size(), 9u);
  EXPECT_NEAR(pointed[1].X, 3 + t, 1e-4);
  EXPECT_NEAR(pointed[1].Y, -0.5f, 1e-4);
  const std::size_t m = (pointed.size() - 7) / 2;  // arc points minus one per side
  EXPECT_NEAR(pointed[1 + m].X, 3, 1e-4);
  EXPECT_NEAR(pointed[1 + m].Y, -0.5f - (2.5f - 0.75f), 1e-4);
  for (std::size_t i = 0; i < pointed.size(); ++i) {  // symmetric about the line
    EXPECT_NEAR(pointed[i].X, pointed[pointed.size() - 1 - i].X, 1e-4);
    EXPECT_NEAR(pointed[i].Y, -pointed[pointed.size() - 1 - i].Y, 1e-4);
  }
  // Oval: every point but Q and P lies on the ellipse about E + d t (t = 3.5) with radii 3.5 and 2.5.
  const auto oval = Head(5, 5, 7, 1, A, O);
  ExpectPoints({oval.front(), oval.back()}, {{3, -0.5f}, {3, 0.5f}});
  for (std::size_t i = 1; i + 1 < oval.size(); ++i) {
    const double x = (double(oval[i].X) - 6.5) / 3.5, y = double(oval[i].Y) / 2.5;
    EXPECT_NEAR(x * x + y * y, 1, 1e-4) << i;
    EXPECT_TRUE(std::fabs(oval[i].Y) > 0.5f || oval[i].X > 3) << i;  // none inside the line's body
  }
}

TEST(LineHeads, HeadsNoWiderThanTheLineAndShortLines) {
  // 5 mm wide on a 6 mm thick line: no head, just the body's corners at the end.
  ExpectPoints(Head(1, 5, 7, 6, {10, 0}, {0, 0}), {{10, -3}, {10, 3}});
  // On a line 10 mm long the head is 7 mm; on one 5 mm long, 0.7 x 5.
  EXPECT_NEAR(Head(1, 5, 7, 1, {10, 0}, {0, 0})[2].X - Head(1, 5, 7, 1, {10, 0}, {0, 0})[1].X, 7, 1e-4);
  EXPECT_NEAR(Head(1, 5, 7, 1, {5, 0}, {0, 0})[2].X - Head(1, 5, 7, 1, {5, 0}, {0, 0})[1].X, 3.5, 1e-4);
  // Going the other way (d = (0, -1), n = (1, 0)): the tip is A.
  const auto up = Head(1, 4, 2, 1, {0, 0}, {0, 10});
  ExpectPoints(up, {{-0.5f, 2}, {-2, 2}, {0, 0}, {2, 2}, {0.5f, 2}});
  EXPECT_TRUE(Head(1, 5, 7, 1, {3, 3}, {3, 3}).empty());
}

TEST(LineShape, FrameFollowsTheEndPoints) {
  TdtpLineShape line;
  line.SetBoundsRect({30, 20, 10, 5});  // dragged from (30, 20) to (10, 5)
  EXPECT_EQ(line.DocLeft(), 10);
  EXPECT_EQ(line.DocTop(), 5);
  EXPECT_EQ(line.DocWidth(), 20);
  EXPECT_EQ(line.DocHeight(), 15);
  EXPECT_EQ(line.EndFraction(0), (TFloatPoint{1, 1}));
  EXPECT_EQ(line.EndPoint(0), (TFloatPoint{30, 20}));
  EXPECT_EQ(line.EndPoint(1), (TFloatPoint{10, 5}));

  line.SetEndPoint(1, {30, 40});  // vertical: the frame is 1 mm wide
  EXPECT_EQ(line.DocLeft(), 30);
  EXPECT_EQ(line.DocWidth(), 1);
  EXPECT_EQ(line.DocHeight(), 20);
  EXPECT_EQ(line.EndPoint(0), (TFloatPoint{30, 20}));
  EXPECT_EQ(line.EndPoint(1), (TFloatPoint{30, 40}));
  line.SetEndPoint(2, {0, 0});  // ignored
  EXPECT_EQ(line.EndPointCount(), 2);
  EXPECT_EQ(line.EndPoint(5), (TFloatPoint{}));

  // Turning keeps the line at angle 0 and turns the end points about the frame's corner.
  TdtpLineShape turned;
  turned.SetBounds(0, 0, 10, 10);
  turned.SetEndPoint(0, {0, 0});
  turned.SetEndPoint(1, {10, 0});
  turned.SetDocAngle(90);
  EXPECT_EQ(turned.DocAngle(), 0);
  EXPECT_NEAR(turned.EndPoint(1).X - turned.EndPoint(0).X, 0, 1e-4);
  EXPECT_NEAR(std::fabs(turned.EndPoint(1).Y - turned.EndPoint(0).Y), 10, 1e-4);
}

TEST(LineShape, DraggingAnEndHandleMovesThatEnd) {
  TdtpLineShape line;
  line.SetBounds(5, 5, 10, 10);
  line.UpdateHandles();
  ASSERT_EQ(line.HandlePainter()->HandleCount(), 2);
  EXPECT_EQ(line.HandlePainter()->Handles(1)->Kind, 11);
  line.HandlePainter()->Handles(1)->DragX = 20;
  line.HandlePainter()->Handles(1)->DragY = -5;
  line.SetDragHandle(1);
  line.ApplyDrag();
  EXPECT_EQ(line.EndPoint(0), (TFloatPoint{5, 5}));
  EXPECT_EQ(line.EndPoint(1), (TFloatPoint{25, 0}));
}

TEST(LineShape, EndPointChangesUndoWithTheirCorners) {
  RegisterStandardShapes();
  TdtpDocument doc;
  auto owned = std::make_unique<TdtpLineShape>();
  TdtpLineShape* line = owned.get();
  line->SetBounds(10, 10, 20, 10);
  doc.AddShape(std::move(owned));
  doc.ClearUndo();
  const std::string before = Xml(*line);
  line->SetEndPoint(0, {40, 30});  // crosses the other end: both corners change
  line->Arrow1().SetStyle(asDiamond);
  line->SetLineWidth(2);
  ASSERT_NE(Xml(*line), before);
  while (doc.CanUndo()) doc.Undo();
  EXPECT_EQ(Xml(*line), before);
  EXPECT_EQ(line->EndPoint(0), (TFloatPoint{10, 10}));
  EXPECT_EQ(line->EndPoint(1), (TFloatPoint{30, 20}));
}

TEST(LineShape, KeysRoundTrip) {
  RegisterStandardShapes();
  TdtpLineShape line;
  line.SetBoundsRect({30, 20, 10, 5});
  line.Arrow0().SetStyle(asOpenArrow);
  line.Arrow1().SetStyle(asOval);
  line.Arrow1().SetWidth(3);
  line.SetLineWidth(0.5f);
  const std::string text = Xml(line);
  EXPECT_NE(text.find("<Style>Offener Pfeil</Style>"), std::string::npos) << text;
  EXPECT_NE(text.find("<Style>Oval</Style>"), std::string::npos);
  TsdXmlDocument xml;
  xml.LoadFromText(text);
  TdtpLineShape back;
  back.LoadFromXml(xml.Root());
  EXPECT_EQ(Xml(back), text);
  EXPECT_EQ(back.EndPoint(0), (TFloatPoint{30, 20}));
  EXPECT_EQ(back.Points(), line.Points());

  // Damaged: an unknown style keeps the default, no points gives no outline.
  xml.LoadFromText(
      "<Shape><Arrow0><Style>Bogen</Style></Arrow0><Points/><LineWidth>nan</LineWidth></Shape>");
  TdtpLineShape damaged;
  damaged.LoadFromXml(xml.Root());
  EXPECT_EQ(damaged.Arrow0().Style(), 0);
  EXPECT_EQ(damaged.EndPointCount(), 0);
  EXPECT_EQ(damaged.LineWidth(), 0);
  TBitmap32 b(50, 50);
  damaged.SetRenderMatrix(TMatrix3::Scaling(10, 10));
  damaged.PaintContent(b);
}

namespace {

// A freehand shape on a page, being drawn; the screen has 10 pixels per mm.
class FreehandTest : public ::testing::Test {
 protected:
  TdtpDocument doc;
  TdtpFreehandShape* shape = nullptr;

  void SetUp() override {
    RegisterStandardShapes();
    doc.SetScreenDpm(10);
    auto s = std::make_unique<TdtpFreehandShape>();
    s->SetBounds(10, 10, 0, 0);
    shape = s.get();
    doc.AddShape(std::move(s));
    doc.ClearUndo();
    doc.BeginEditShape(shape);
  }
  // Client pixel of a page point in mm.
  TPoint Client(float x, float y) const {
    const TFloatPoint c = doc.DocumentToClient({x, y});
    return {static_cast<int>(std::lround(c.X)), static_cast<int>(std::lround(c.Y))};
  }
  void Down(float x, float y) { const TPoint p = Client(x, y); shape->EditMouseDown(mbLeft, 0, p.X, p.Y); }
  void Move(float x, float y) { const TPoint p = Client(x, y); shape->EditMouseMove(0, p.X, p.Y); }
  void Up(float x, float y) { const TPoint p = Client(x, y); shape->EditMouseUp(mbLeft, 0, p.X, p.Y); }
  void Key(int k) { shape->EditKeyDown(k, 0); }
};

}  // namespace

TEST_F(FreehandTest, MovesUnderHalfAMillimetreAreSkipped) {
  Down(10, 10);
  for (int i = 1; i <= 10; ++i) Move(10 + 0.4f * static_cast<float>(i), 10 + 0.4f * static_cast<float>(i) * 0.5f);
  // Each move is 0.447 mm from the last; only every second passes 0.5 mm.
  ASSERT_EQ(shape->Points().back().size(), 6u);
  Up(14, 12);
  Key(13);
  ASSERT_EQ(doc.ShapeCount(), 1);
  EXPECT_EQ(doc.EditShape, nullptr);
  // The frame is fitted to the points.
  EXPECT_NEAR(shape->DocLeft(), 10, 0.05);
  EXPECT_NEAR(shape->DocWidth(), 4, 0.05);
  EXPECT_NEAR(shape->DocHeight(), 2, 0.05);
  EXPECT_NEAR(shape->PointBounds().Left, 0, 1e-5);
  EXPECT_NEAR(shape->PointBounds().Right, shape->DocWidth(), 1e-5);
  // The drawing is one undo step, and redo draws it again.
  const TFloatPointLines drawn = shape->Points();
  ASSERT_TRUE(doc.CanUndo());
  doc.Undo();
  EXPECT_FALSE(doc.CanUndo());
  EXPECT_FALSE(shape->PointBounds().Right > 0);
  EXPECT_EQ(shape->DocWidth(), 0);
  doc.Redo();
  EXPECT_NEAR(shape->DocWidth(), 4, 0.05);
  ASSERT_EQ(shape->Points().size(), drawn.size());
  ASSERT_EQ(shape->Points()[0].size(), drawn[0].size());
  for (std::size_t i = 0; i < drawn[0].size(); ++i) {  // to float rounding of the frame's steps
    EXPECT_NEAR(shape->Points()[0][i].X, drawn[0][i].X, 1e-4);
    EXPECT_NEAR(shape->Points()[0][i].Y, drawn[0][i].Y, 1e-4);
  }
}

TEST_F(FreehandTest, EscapeRemovesSpaceClosesAndStrokesRestart) {
  Down(10, 10);
  Move(12, 13);
  Up(12, 13);
  EXPECT_TRUE(shape->Document() != nullptr);
  Down(20, 10);  // AutoRestart: a second stroke in the same shape
  Move(25, 12);
  Up(25, 12);
  ASSERT_GE(shape->Points().size(), 2u);
  EXPECT_EQ(shape->Points()[0].size(), 2u);
  Key(32);
  ASSERT_EQ(doc.ShapeCount(), 1);
  EXPECT_TRUE(shape->IsClosed());
  EXPECT_EQ(shape->Points().size(), 2u);  // the empty line after the last stroke is dropped

  // Escape on a new one removes it.
  auto s = std::make_unique<TdtpFreehandShape>();
  shape = s.get();
  doc.AddShape(std::move(s));
  doc.BeginEditShape(shape);
  Down(5, 5);
  Move(8, 8);
  Key(27);
  EXPECT_EQ(doc.ShapeCount(), 1);
  EXPECT_EQ(doc.EditShape, nullptr);
}

TEST_F(FreehandTest, StoredPointsRoundTrip) {
  Down(10, 10);
  Move(13, 11);
  Move(15, 16);
  Up(15, 16);
  Key(9);
  shape->AutoRestart = false;
  const std::string text = Xml(*shape);
  TsdXmlDocument xml;
  xml.LoadFromText(text);
  TdtpFreehandShape back;
  back.LoadFromXml(xml.Root());
  EXPECT_EQ(Xml(back), text);
  EXPECT_EQ(back.Points(), shape->Points());
  EXPECT_FALSE(back.AutoRestart);
}
