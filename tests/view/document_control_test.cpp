#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

#include "dtp/document/dtpPage.h"
#include "dtp/view/dtpDocumentControl.h"
#include "document/test_shapes.h"

namespace {

// A control on screen, its page at the document's default size.
struct ShownControl {
  TdtpDocumentControl c;
  explicit ShownControl(int w = 500, int h = 700) {
    c.resize(w, h);
    c.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&c));
  }
  TdtpDocument& doc() { return c.Document(); }
  TdtpPage& page() { return *c.Document().CurrentPage(); }
  QImage Shot() { return c.viewport()->grab().toImage(); }
};

bool IsBlack(const QImage& img, TFloatPoint client) {
  const int x = static_cast<int>(std::floor(client.X)), y = static_cast<int>(std::floor(client.Y));
  if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) return false;
  return (img.pixel(x, y) & 0xFFFFFFu) == 0;
}

}  // namespace

TEST(DocumentControl, WindowOriginFollowsTheScrollPosition) {
  ShownControl s;
  s.c.SetScreenDpm(4);
  s.c.SetVirtualArea(400, 200, 10000, 10000);
  EXPECT_FLOAT_EQ(s.doc().WindowOrigin().X, 100);
  EXPECT_FLOAT_EQ(s.doc().WindowOrigin().Y, 50);
  // A point maps to client pixels and back.
  const TFloatPoint p = s.doc().DocumentToClient({110, 55});
  EXPECT_FLOAT_EQ(p.X, 40);
  EXPECT_FLOAT_EQ(p.Y, 20);
  EXPECT_EQ(s.doc().ClientToDocument(p), (TFloatPoint{110, 55}));
}

TEST(DocumentControl, ScrollBarsStayWithinTheirRange) {
  ShownControl s(300, 300);
  s.c.SetVirtualArea(0, 0, 60000, 1000);
  EXPECT_FLOAT_EQ(s.c.ScrollBarScale(), 0.5f);
  QScrollBar* h = s.c.horizontalScrollBar();
  EXPECT_EQ(h->maximum(), 30000 - RoundHalfEven(s.c.ClientWidth() * 0.5));
  EXPECT_TRUE(h->isEnabled());
  // Positions are clamped to the area, distances come back as whole pixels.
  float dx = 100.4f, dy = -50;
  s.c.ScrollBy(dx, dy);
  EXPECT_EQ(dx, 100);
  EXPECT_EQ(dy, 0);
  EXPECT_FLOAT_EQ(s.c.ScrollLeft(), 100.4f);
  EXPECT_EQ(h->value(), 50);
  dx = 1e9f;
  dy = 0;
  s.c.ScrollBy(dx, dy);
  EXPECT_FLOAT_EQ(s.c.ScrollLeft(), 60000.0f - static_cast<float>(s.c.ClientWidth()));
  // Less than half a pixel moves nothing.
  const float before = s.c.ScrollLeft();
  h->triggerAction(QAbstractSlider::SliderSingleStepSub);
  EXPECT_FLOAT_EQ(s.c.ScrollLeft(), before - 9);  // the line step
  s.c.SetVirtualArea(0, 0, 200, 200);  // fits: no range, bar disabled
  EXPECT_FALSE(h->isEnabled());
  EXPECT_FLOAT_EQ(s.c.ScrollLeft(), 0);
}

TEST(DocumentControl, PageLayoutOfBothViewStyles) {
  ShownControl s;
  s.c.SetScreenDpm(3);
  s.page().SetCurbs(0, 0, 1, 1);
  s.c.UpdateLayout();
  // Margins 20/20/5/5 mm around a 46 x 160 mm page with right and bottom curbs of 1 mm.
  EXPECT_FLOAT_EQ(s.c.VirtualWidth(), 87 * 3);
  EXPECT_FLOAT_EQ(s.c.VirtualHeight(), 171 * 3);
  EXPECT_FLOAT_EQ(s.page().DocLeft(), 20);
  EXPECT_FLOAT_EQ(s.page().DocTop(), 5);
  s.doc().SetViewStyle(vsNormal);
  EXPECT_FLOAT_EQ(s.c.VirtualWidth(), 46 * 3);
  EXPECT_FLOAT_EQ(s.c.VirtualHeight(), 160 * 3);
  EXPECT_FLOAT_EQ(s.page().DocLeft(), 0);
  EXPECT_FLOAT_EQ(s.page().DocTop(), 0);
  // Without a page the layout and zoom do nothing.
  s.doc().DeletePage(0);
  s.c.ZoomToPage();
  s.c.ZoomIn();
  EXPECT_FLOAT_EQ(s.c.VirtualWidth(), 46 * 3);
}

TEST(DocumentControl, ZoomStepsAndTheirLimits) {
  ShownControl s;
  s.c.SetZoomPercent(100);
  const float fit = s.c.ScreenDpm();
  s.c.ZoomIn();
  EXPECT_FLOAT_EQ(s.c.ZoomPercent(), 110);
  EXPECT_NEAR(s.c.ScreenDpm(), fit * 1.1f, 1e-4);
  s.c.ZoomOut();
  EXPECT_NEAR(s.c.ZoomPercent(), 100, 1e-4);
  EXPECT_NEAR(s.c.ScreenDpm(), fit, 1e-4);

  // The last step lands on 1000 % with the scale to match; beyond it nothing moves.
  s.c.SetZoomPercent(950);
  const float at950 = s.c.ScreenDpm();
  EXPECT_NEAR(at950, fit * 9.5f, 1e-3);
  s.c.ZoomIn();
  EXPECT_FLOAT_EQ(s.c.ZoomPercent(), 1000);
  EXPECT_NEAR(s.c.ScreenDpm(), at950 * 1000 / 950, 1e-3);
  const float at1000 = s.c.ScreenDpm();
  s.c.ZoomIn();
  EXPECT_FLOAT_EQ(s.c.ZoomPercent(), 1000);
  EXPECT_FLOAT_EQ(s.c.ScreenDpm(), at1000);

  // Likewise at the bottom: 1.05 % goes to 1 %, then stays.
  s.c.SetZoomPercent(1.05f);
  const float at105 = s.c.ScreenDpm();
  s.c.ZoomOut();
  EXPECT_FLOAT_EQ(s.c.ZoomPercent(), 1);
  EXPECT_NEAR(s.c.ScreenDpm(), at105 / 1.05f, 1e-5);
  s.c.ZoomOut();
  EXPECT_FLOAT_EQ(s.c.ZoomPercent(), 1);

  // Zooming keeps the centre of the window where it was.
  s.c.SetZoomPercent(400);
  float dx = 300, dy = 500;
  s.c.ScrollBy(dx, dy);
  const TFloatPoint centre{static_cast<float>(s.c.ClientWidth()) / 2, static_cast<float>(s.c.ClientHeight()) / 2};
  const TFloatPoint mm = s.doc().ClientToDocument(centre);
  s.c.ZoomIn();
  const TFloatPoint after = s.doc().ClientToDocument(centre);
  EXPECT_NEAR(after.X, mm.X, 0.05);
  EXPECT_NEAR(after.Y, mm.Y, 0.05);
}

TEST(DocumentControl, ZoomAtKeepsThePointUnderTheMouse) {
  ShownControl s;
  s.c.SetZoomPercent(150);
  float dx = 150, dy = 600;
  s.c.ScrollBy(dx, dy);
  const TPoint mouse{s.c.ClientWidth() / 4, s.c.ClientHeight() / 3};
  const TFloatPoint mm = s.doc().ClientToDocument({static_cast<float>(mouse.X), static_cast<float>(mouse.Y)});
  for (int i = 0; i < 8; ++i) s.c.ZoomAt(true, mouse);
  EXPECT_NEAR(s.doc().DocumentToClient(mm).X, mouse.X, 1.0);
  EXPECT_NEAR(s.doc().DocumentToClient(mm).Y, mouse.Y, 1.0);
  for (int i = 0; i < 8; ++i) s.c.ZoomAt(false, mouse);
  EXPECT_NEAR(s.doc().DocumentToClient(mm).X, mouse.X, 1.0);
  EXPECT_NEAR(s.doc().DocumentToClient(mm).Y, mouse.Y, 1.0);
  // From the whole page in view the zoom follows the mouse as far as the area allows.
  s.c.ZoomToPage();
  s.c.ZoomAt(true, mouse);
  EXPECT_GT(s.c.ScrollTop(), 0);
}

TEST(DocumentControl, ResizingRefitsOnlyAtHundredPercentWithAutoWidth) {
  ShownControl s(400, 600);
  s.doc().AutoWidth = true;
  s.c.SetZoomPercent(100);
  const float narrow = s.c.ScreenDpm();
  s.c.resize(600, 600);
  QApplication::processEvents();
  EXPECT_GT(s.c.ScreenDpm(), narrow * 1.4f);
  s.c.SetZoomPercent(150);
  const float zoomed = s.c.ScreenDpm();
  s.c.resize(450, 600);
  QApplication::processEvents();
  EXPECT_FLOAT_EQ(s.c.ScreenDpm(), zoomed);
}

TEST(DocumentControl, ZoomToPageFitsTheWholePage) {
  ShownControl s(500, 700);
  s.c.ZoomToPage();
  const TFloatPoint tl = s.page().LocalToClient({0, 0});
  const TFloatPoint br = s.page().LocalToClient({s.page().DocWidth(), s.page().DocHeight()});
  EXPECT_GE(tl.X, 0);
  EXPECT_GE(tl.Y, 0);
  EXPECT_LE(br.X, s.c.ClientWidth());
  EXPECT_LE(br.Y, s.c.ClientHeight());
  // Height decides for a tall insert page: it nearly fills the client's height.
  EXPECT_GT(br.Y - tl.Y, s.c.ClientHeight() * 0.9);
}

// A black square at a known place on the page must show at the client pixels
// the mapping gives, in both view styles and at several zooms.
class MappedPainting : public ::testing::TestWithParam<std::tuple<TdtpViewStyle, float>> {};

TEST_P(MappedPainting, SquareLandsWhereTheMappingSays) {
  const auto [style, zoom] = GetParam();
  ShownControl s(400, 500);
  s.doc().SetViewStyle(style);
  s.page().AddShape(std::make_unique<TFillShape>(10, 20, 2, 2, 0xFF000000u));
  s.c.SetZoomPercent(zoom);
  // Bring the square to the window's middle.
  const TFloatPoint centre = s.page().LocalToClient({11, 21});
  float dx = centre.X - static_cast<float>(s.c.ClientWidth()) / 2, dy = centre.Y - static_cast<float>(s.c.ClientHeight()) / 2;
  s.c.ScrollBy(dx, dy);
  QApplication::processEvents();
  const QImage img = s.Shot();
  const float dpm = s.c.ScreenDpm();
  const TFloatPoint tl = s.page().LocalToClient({10, 20});
  SCOPED_TRACE(::testing::Message() << "tl " << tl.X << "," << tl.Y << " dpm " << dpm << " client " << s.c.ClientWidth() << "x" << s.c.ClientHeight());
  EXPECT_TRUE(IsBlack(img, s.page().LocalToClient({11, 21})));
  // The page stands on whole pixels, so edges may move by one.
  EXPECT_TRUE(IsBlack(img, {tl.X + 2, tl.Y + 2}));
  EXPECT_FALSE(IsBlack(img, {tl.X - 2, tl.Y + dpm}));            // left of it: the page
  EXPECT_FALSE(IsBlack(img, {tl.X + dpm, tl.Y - 2}));            // above it
  EXPECT_TRUE(IsBlack(img, {tl.X + 2 * dpm - 2, tl.Y + 2 * dpm - 2}));
  EXPECT_FALSE(IsBlack(img, {tl.X + 2 * dpm + 2, tl.Y + dpm}));  // right of it
  EXPECT_FALSE(IsBlack(img, {tl.X + dpm, tl.Y + 2 * dpm + 2}));  // below it
  // And back: the client pixel gives the page point.
  const TFloatPoint back = s.page().ClientToLocal(s.page().LocalToClient({11, 21}));
  EXPECT_NEAR(back.X, 11, 1e-3);
  EXPECT_NEAR(back.Y, 21, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Zooms, MappedPainting,
                         ::testing::Combine(::testing::Values(vsPrintLayout, vsNormal),
                                            ::testing::Values(50.0f, 100.0f, 400.0f)));

TEST(DocumentControl, ScrollStepPaintsOnlyTheUncoveredStrip) {
  ShownControl s(400, 500);
  s.c.SetZoomPercent(400);
  QApplication::processEvents();
  s.c.viewport()->repaint();
  const std::uint64_t full = s.c.PaintedPixels;
  ASSERT_GT(full, 0u);
  s.c.PaintedPixels = 0;
  float dx = 0, dy = 40;
  s.c.ScrollBy(dx, dy);
  QApplication::processEvents();
  EXPECT_EQ(dy, 40);
  EXPECT_GT(s.c.PaintedPixels, 0u);
  EXPECT_LE(s.c.PaintedPixels, static_cast<std::uint64_t>(s.c.ClientWidth()) * 41u);
}

TEST(DocumentControl, RulersFollowScrollAndZoom) {
  ShownControl s;
  TRsRuler top, left;
  TRsRulerCorner corner;
  left.SetDirection(rdLeft);
  s.c.SetRulerTop(&top);
  s.c.SetRulerLeft(&left);
  s.c.SetRulerCorner(&corner);
  s.c.SetRulerUnits(ruCenti);
  s.c.SetZoomPercent(200);
  float dx = 50, dy = 80;
  s.c.ScrollBy(dx, dy);
  const TFloatPoint o = s.page().ClientToLocal({0, 0});
  EXPECT_DOUBLE_EQ(top.Offset(), o.X);
  EXPECT_DOUBLE_EQ(left.Offset(), o.Y);
  EXPECT_DOUBLE_EQ(top.ScreenDpm(), static_cast<double>(s.c.ScreenDpm()) / s.c.PixelRatio());
  EXPECT_EQ(top.Units(), ruCenti);
  EXPECT_EQ(corner.Units(), ruCenti);
  // The page's left edge is where the ruler reads 0.
  const double zeroAt = -top.Offset() * top.ScreenDpm() + 1;
  EXPECT_NEAR(zeroAt, static_cast<double>(s.page().LocalToClient({0, 0}).X) / s.c.PixelRatio() + 1, 1e-3);
  // The mouse marker follows the pointer.
  QTest::mouseMove(s.c.viewport(), QPoint(120, 90));
  EXPECT_EQ(top.HairLinePos(), 120);
  EXPECT_EQ(left.HairLinePos(), 90);
}

TEST(DocumentControl, ThumbnailsUpdateAfterThePauseUnlessTheMouseIsBusy) {
  ShownControl s;
  s.doc().AutoPageUpdate = true;
  s.doc().PageUpdateInterval = 0;
  s.page().SetThumbnailDirty();
  s.c.MouseOperation = true;
  s.c.TimerTick();
  EXPECT_TRUE(s.page().ThumbnailDirty());
  s.c.MouseOperation = false;
  s.c.TimerTick();
  EXPECT_FALSE(s.page().ThumbnailDirty());
  // A long pause not yet over keeps it waiting.
  s.doc().PageUpdateInterval = 60000;
  s.page().SetThumbnailDirty();
  s.doc().SetModified(true);
  s.c.TimerTick();
  EXPECT_TRUE(s.page().ThumbnailDirty());
}

// Run with QT_SCALE_FACTOR=2 (the view.hidpi test): the page is drawn at the
// physical pixels and the mapping, rulers and zoom stay right.
TEST(HiDpi, PageRendersAtPhysicalPixels) {
  ShownControl s(300, 400);
  if (s.c.PixelRatio() != 2) GTEST_SKIP() << "needs a device pixel ratio of 2";
  EXPECT_EQ(s.c.ClientWidth(), 2 * s.c.viewport()->width());
  s.page().AddShape(std::make_unique<TFillShape>(10, 20, 2, 2, 0xFF000000u));
  s.c.SetZoomPercent(100);
  const float dpm = s.c.ScreenDpm();
  QApplication::processEvents();
  const QImage img = s.Shot();
  EXPECT_EQ(img.width(), s.c.ClientWidth());
  const TFloatPoint tl = s.page().LocalToClient({10, 20});
  EXPECT_TRUE(IsBlack(img, {tl.X + 2, tl.Y + 2}));
  EXPECT_TRUE(IsBlack(img, {tl.X + 2 * dpm - 2, tl.Y + 2 * dpm - 2}));
  EXPECT_FALSE(IsBlack(img, {tl.X + 2 * dpm + 2, tl.Y + dpm}));
  // The same zoom on a plain screen gives half the pixels per millimetre:
  // the fit is measured in logical pixels.
  TRsRuler top;
  s.c.SetRulerTop(&top);
  EXPECT_DOUBLE_EQ(top.ScreenDpm(), static_cast<double>(dpm) / 2.0);
  // Mouse positions arrive in logical pixels and map to device pixels.
  EXPECT_EQ(s.c.ClientPoint(QPointF(10.5, 20.25)), (TPoint{21, 40}));
}
