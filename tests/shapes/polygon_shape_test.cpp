/*
 * Exercises the polygon-based shapes from property to pixel. A shape derives its points from its
 * size, or keeps its own when StorePoints is set; painting maps them through the render matrix,
 * and the tests read the resulting alpha and colour per pixel. Further groups cover the points
 * themselves, the XML form with its defaults, property access by name, undo through a document and
 * hit testing. Free polygons are set up in a fixed order: StorePoints, then the bounds, then the
 * points, because a later change of size would scale them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "dtp/document/dtpDocument.h"
#include "dtp/document/dtpShapeRegistry.h"
#include "dtp/shapes/dtpPolygonShape.h"
#include "dtp/shapes/dtpStandardShapes.h"
#include "dtp/storage/sdXmlDocuments.h"

namespace {

// Renders a shape standing at its DocLeft/DocTop into a bitmap of the page
// corner at dpm dots per mm, the way an unturned shape paints directly.
TBitmap32 Render(TdtpPolygonShape& s, float dpm, int w, int h) {
  // The matrix moves the local millimetres first and scales afterwards: with DocLeft 5 at 10 dpm,
  // local x = 0 lands on pixel 50.
  TBitmap32 b(w, h);
  s.SetRenderMatrix(TMatrix3::Scaling(dpm, dpm) * TMatrix3::Translation(s.DocLeft(), s.DocTop()));
  s.PaintContent(b);
  return b;
}

int Alpha(const TBitmap32& b, int x, int y) { return AlphaComponent(b.Pixel(x, y)); }

// Coverage of pixel [i, i + 1) by the span [a, b).
double Coverage(int i, double a, double b) { return std::clamp(std::min(b, i + 1.0) - std::max(a, double(i)), 0.0, 1.0); }

std::unique_ptr<TsdXmlDocument> Parse(const std::string& text) {
  auto xml = std::make_unique<TsdXmlDocument>();
  xml->LoadFromText(text);
  return xml;
}

// The brackets matter: a bare search for Polygon would already match the class name
// TdtpPolygonShape in the text.
bool Has(const std::string& text, const std::string& key) { return text.find("<" + key + ">") != std::string::npos; }

}  // namespace

TEST(PolygonRender, RectangleCoversExactlyItsPixelBox) {
  TdtpRectangleShape r;
  r.SetBounds(5, 5, 10, 10);
  r.SetUseOutline(false);
  const double s = kDpm300, lo = 5 * s, hi = 15 * s;  // 59.06 ... 177.17
  const TBitmap32 b = Render(r, kDpm300, 200, 200);
  const int first = static_cast<int>(std::floor(lo)), last = static_cast<int>(std::floor(hi));
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) {
      const double cx = Coverage(x, lo, hi), cy = Coverage(y, lo, hi);
      const int a = Alpha(b, x, y);
      if (cx == 0 || cy == 0) {
        ASSERT_EQ(a, 0) << x << "," << y;
      } else if (cx == 1 && cy == 1) {
        ASSERT_EQ(b.Pixel(x, y), 0xFF0000FFu) << x << "," << y;  // FillColor $FF0000 is blue
      } else {
        // Edge pixels: their covered share, to the rasterizer's eighths of a
        // pixel (59.06 counts as 59, the left column full).
        const double share = cx * cy;
        ASSERT_NEAR(a, share * 255, 40) << x << "," << y;
        // Only shares more than an eighth away from full or empty are held to being partial:
        // column 59's 0.94 may round up to opaque, and the far corner's 0.17 x 0.17 = 0.03 may
        // round down to nothing.
        if (share < 0.875) {
          ASSERT_LT(a, 255) << x << "," << y;
        }
        if (share > 0.125) {
          ASSERT_GT(a, 0) << x << "," << y;
        }
      }
    }
  EXPECT_EQ(first, 59);
  EXPECT_EQ(last, 177);
}

TEST(PolygonRender, FillAlphaIsTheFillColoursAlpha) {
  struct Case {
    int fillAlpha, alpha;
  };
  // 400 is cut to 255, and alpha 1 still draws. The bitmap starts out clear, so the pixel holds
  // the fill colour's red unscaled with the alpha beside it.
  for (const Case c : {Case{128, 128}, Case{1, 1}, Case{400, 255}}) {
    SCOPED_TRACE(c.fillAlpha);
    TdtpRectangleShape r;
    r.SetBounds(0, 0, 4, 4);
    r.SetUseOutline(false);
    r.SetFillColor(clRed);
    r.SetFillAlpha(c.fillAlpha);
    const TBitmap32 b = Render(r, 10, 50, 50);
    EXPECT_EQ(b.Pixel(20, 20), SetAlpha(0xFFFF0000u, c.alpha));
  }
  // Alpha 0 (or a negative FillAlpha) draws nothing.
  for (int fillAlpha : {0, -5}) {
    TdtpRectangleShape r;
    r.SetUseOutline(false);
    r.SetFillAlpha(fillAlpha);
    EXPECT_EQ(Render(r, 10, 50, 50).Pixel(20, 20), 0u);
  }
}

TEST(PolygonRender, StrokeAcrossTheMiddleIsWidthTimesResolution) {
  for (float dpm : {kDpm150, kDpm300, kDpm600})
    for (float w : {0.25f, 0.5f, 1.0f, 2.0f}) {
      SCOPED_TRACE(testing::Message() << dpm << " dpm, " << w << " mm");
      TdtpRectangleShape r;
      r.SetBounds(5, 5, 20, 10);
      r.SetUseFill(false);
      r.SetOutlineWidth(w);
      const int size = static_cast<int>(30 * dpm);
      const TBitmap32 b = Render(r, dpm, size, size);
      const int y = static_cast<int>(10 * dpm);  // the middle of the left edge
      double sum = 0;
      // Adding up alpha along one row measures the stroke's width in pixels, however it is split
      // between its edge pixels: 0.5 mm at 300 dpi gives 5.9. The row stops at 15 mm, the middle
      // of the shape, so only the left stroke counts.
      for (int x = 0; x < static_cast<int>(15 * dpm); ++x) sum += Alpha(b, x, y) / 255.0;
      EXPECT_NEAR(sum, w * dpm, 1.0);
      EXPECT_EQ(b.Pixel(static_cast<int>(5 * dpm), y) & 0x00FFFFFFu, 0u);  // OutlineColor black
    }
}

TEST(PolygonRender, EllipseFillsItsInsideOnly) {
  TdtpEllipseShape e;
  e.SetBounds(0, 0, 40, 30);
  e.SetUseOutline(false);
  const TBitmap32 b = Render(e, 5, 200, 150);
  EXPECT_EQ(b.Pixel(100, 75), 0xFF0000FFu);
  EXPECT_EQ(Alpha(b, 3, 3), 0);                 // frame corner
  EXPECT_EQ(Alpha(b, 196, 146), 0);
  EXPECT_EQ(b.Pixel(100, 2), 0xFF0000FFu);      // top of the vertical axis
  EXPECT_EQ(b.Pixel(2, 75), 0xFF0000FFu);       // left end of the horizontal axis
  // On the ellipse 45 degrees out: (100 + 100 cos 45, 75 + 75 sin 45) = (170.7, 128.0).
  EXPECT_EQ(Alpha(b, 168, 126), 255);
  // Pixel centres put into the ellipse equation: (168.5, 126.5) gives 0.94 and lies inside,
  // (173.5, 131.5) gives 1.11 and lies outside.
  EXPECT_EQ(Alpha(b, 173, 131), 0);
}

TEST(PolygonRender, HairlineAndStippledHairline) {
  TdtpRectangleShape r;
  r.SetBounds(2, 2, 20, 10);
  r.SetUseFill(false);
  // Width 0 yields no stroke polygon, yet with the outline in use a thin pen line is still drawn.
  r.SetOutlineWidth(0);
  const float s = kDpm300;
  TBitmap32 b = Render(r, s, 300, 200);
  const int top = static_cast<int>(std::lround(2 * s));
  int lit = 0;
  // The edge sits at 23.6 pixels, so its ink may be shared between rows 23 and 24, and both are
  // added. Columns 40 to 249 stay clear of the corners at 23.6 and 259.8.
  for (int x = 40; x < 250; ++x) lit += Alpha(b, x, top) + Alpha(b, x, top - 1) > 200 ? 1 : 0;
  EXPECT_EQ(lit, 210);
  EXPECT_EQ(Alpha(b, 100, 60), 0);
  EXPECT_EQ(b.Pixel(100, top) & 0x00FFFFFFu, 0u);  // black pen

  // With the stipple only the dashed line is drawn: half white, half black,
  // repeating every StippleSize mm.
  r.SetUseStipple(true);
  b = Render(r, s, 300, 200);
  int white = 0, black = 0, changes = 0;
  bool last = false;
  for (int x = 40; x < 250; ++x) {
    const TColor32 c = b.Pixel(x, top);
    if (AlphaComponent(c) < 128) continue;
    const bool w = RedComponent(c) >= 128;
    (w ? white : black)++;
    if (x > 40 && w != last) ++changes;
    last = w;
  }
  // The default StippleSize of 2 mm makes a period of 23.6 pixels. The 210 columns hold about 8.9
  // periods, so the incomplete one makes the counts differ by up to 12 pixels, before any blending
  // at the colour changes.
  EXPECT_NEAR(white, black, 30);
  // 210 pixels at 23.6 pixels per period: about 18 colour changes.
  EXPECT_NEAR(changes, 2 * 210 / (2 * s), 3);
}

TEST(PolygonRender, OpenPolylineStrokesWithoutClosingSegment) {
  TdtpPolygonShape p;
  p.SetStorePoints(true);
  p.SetBounds(0, 0, 10, 10);
  p.ClearPoints();
  for (TFloatPoint q : {TFloatPoint{1, 1}, TFloatPoint{9, 1}, TFloatPoint{9, 9}}) p.AddPoint(q);
  p.SetUseFill(false);
  p.SetIsClosed(false);
  // At 10 pixels per mm the stroke is 5 pixels wide, so the segment at y = 1 mm spans 7.5 to 12.5
  // and covers row 10 fully.
  p.SetOutlineWidth(0.5f);
  TBitmap32 b = Render(p, 10, 100, 100);
  EXPECT_EQ(Alpha(b, 50, 10), 255);  // first segment
  EXPECT_EQ(Alpha(b, 90, 50), 255);  // second
  EXPECT_EQ(Alpha(b, 50, 50), 0);    // where a closing diagonal would run
  p.SetIsClosed(true);
  b = Render(p, 10, 100, 100);
  EXPECT_EQ(Alpha(b, 50, 50), 255);
}

TEST(PolygonGeometry, EllipsePointCountFollowsTheResolution) {
  // The count is 4n, because each quarter leaves out the end that the next one starts with. At 10
  // dpm a = 40 x 10 x 2 pi x pi / 2 = 3948, so n = 395 and 4n = 1580; at 0.01 dpm a = 3.9 gives n
  // = 3 and 12 points.
  struct Case {
    float dpm;
    std::size_t points;
  };
    // A zero scale counts as one pixel per mm: a = 40 x 2 pi x pi / 2 = 394.8, n = 40.
  for (const Case c : {Case{10, 1580}, Case{0.01f, 12}, Case{0, 160}}) {
    SCOPED_TRACE(c.dpm);
    TdtpEllipseShape e;  // 40 x 30 mm
    // The matrix has to be set first, since BuildPoints takes its resolution from it.
    e.SetRenderMatrix(TMatrix3::Scaling(c.dpm, c.dpm));
    e.BuildPoints();
    ASSERT_EQ(e.Points().size(), 1u);
    EXPECT_EQ(e.Points()[0].size(), c.points);
    EXPECT_EQ(e.Points()[0][0], (TFloatPoint{40, 15}));  // the right end of the horizontal axis
    EXPECT_EQ(e.Points()[0][c.points / 4], (TFloatPoint{20, 30}));  // then clockwise to the bottom
  }
}

TEST(PolygonGeometry, RectangleRunsDownTheLeftEdgeFirst) {
  TdtpRectangleShape r;
  r.SetBounds(0, 0, 4, 3);
  r.BuildPoints();
  const TFloatPointLines expected{{{0, 0}, {0, 3}, {4, 3}, {4, 0}}};
  EXPECT_EQ(r.Points(), expected);
  r.SetBounds(0, 0, 6, 3);  // a new size rebuilds the points
  EXPECT_EQ(r.Points()[0][2], (TFloatPoint{6, 3}));
}

TEST(PolygonGeometry, RoundRectClampsItsRadiiAndStoresThem) {
  TdtpRoundRectShape r;
  r.SetBounds(0, 0, 10, 4);
  r.SetCornerWidth(3);
  r.SetCornerHeight(3);
  r.BuildPoints();
  EXPECT_EQ(r.CornerWidth(), 3);
  // A vertical radius can be at most half the height, 4 / 2 = 2, while 3 fits into half the width,
  // 5. The limited value replaces the property itself, so it is also what gets saved.
  EXPECT_EQ(r.CornerHeight(), 2);
  const std::string text = r.SaveToText();
  EXPECT_NE(text.find("<CornerHeight>2</CornerHeight>"), std::string::npos);
  EXPECT_NE(text.find("<CornerWidth>3</CornerWidth>"), std::string::npos);
}

TEST(PolygonGeometry, ResizingAFreePolygonScalesItsPoints) {
  TdtpPolygonShape p;
  p.SetStorePoints(true);
  p.SetBounds(0, 0, 20, 10);
  p.ClearPoints();
  for (TFloatPoint q : {TFloatPoint{0, 0}, TFloatPoint{20, 0}, TFloatPoint{5, 10}}) p.AddPoint(q);
  p.SetBounds(0, 0, 40, 10);
  const TFloatPointLines expected{{{0, 0}, {40, 0}, {10, 10}}};
  EXPECT_EQ(p.Points(), expected);
  p.SetBounds(0, 0, 0, 10);  // a zero size keeps the points
  // Going from 0 to 80 has no usable factor either, so the points keep their extent of 40 although
  // the shape is now 80 wide.
  p.SetBounds(0, 0, 80, 10);
  EXPECT_EQ(p.Points(), expected);
}

TEST(PolygonGeometry, PointHelpers) {
  TdtpPolygonShape p;
  EXPECT_EQ(p.PointBounds(), (TFloatRect{}));
  p.AddPointXY(2, 3);
  p.StartPointLine();
  p.AddPointXY(6, 11);
  EXPECT_EQ(p.PointBounds(), (TFloatRect{2, 3, 6, 11}));
  // Each axis is stretched by itself: x from 2..6 to 0..8 by a factor of 2, y from 3..11 to 0..4
  // by one half.
  p.FitPointsToRect({0, 0, 8, 4});
  const TFloatPointLines expected{{{0, 0}}, {{8, 4}}};
  EXPECT_EQ(p.Points(), expected);
  p.TranslatePoints(1, 1);
  EXPECT_EQ(p.Points()[1][0], (TFloatPoint{9, 5}));
  // One empty line remains, so a following AddPoint has a line to go into.
  p.ClearPoints();
  EXPECT_EQ(p.Points().size(), 1u);
  EXPECT_TRUE(p.Points()[0].empty());
}

TEST(PolygonGeometry, MarginsCoverTheOutline) {
  TdtpRectangleShape r;  // OutlineWidth 0.5: curbs 0.25, outline margin 0.5
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(r.EffectiveCurbs()[i], 0.5f);
  EXPECT_FLOAT_EQ(r.CurbLeft(), 0.25f);
  // The curb is half the outline width, 3 / 2 = 1.5, and remains so with the outline switched off;
  // a used outline raises the effective curb to the full width. For width 0 the curb is 0.1.
  r.SetOutlineWidth(3);
  EXPECT_FLOAT_EQ(r.CurbLeft(), 1.5f);
  EXPECT_FLOAT_EQ(r.EffectiveCurbs()[2], 3);
  r.SetUseOutline(false);
  EXPECT_FLOAT_EQ(r.EffectiveCurbs()[2], 1.5f);
  r.SetOutlineWidth(0);
  EXPECT_FLOAT_EQ(r.CurbLeft(), 0.1f);
}

TEST(PolygonGeometry, TurnedEllipseCacheHasTheComputedSize) {
  TdtpEllipseShape e;  // 40 x 30 mm, margins 0.5 mm on every side
  e.SetBounds(3, 4, 40, 30);
  e.SetDocAngle(30);
  ASSERT_TRUE(e.NeedsCache());
  e.UpdateCache();
  ASSERT_TRUE(e.Cache());
  // A frame of 41 x 31 mm turned by 30 degrees needs a box of w cos + h sin = 51.0 by w sin + h
  // cos = 47.3 mm. Adding 0.5 before rounding to nearest amounts to rounding up: 602.4 becomes 603
  // and 559.2 becomes 560.
  const double c = std::cos(std::numbers::pi / 6), s = std::sin(std::numbers::pi / 6), w = 41, h = 31;
  EXPECT_EQ(e.Cache()->Width(), static_cast<int>(std::nearbyint((w * c + h * s) * double{kDpm300} + 0.5)));
  EXPECT_EQ(e.Cache()->Height(), static_cast<int>(std::nearbyint((w * s + h * c) * double{kDpm300} + 0.5)));
  // The centre is filled, the cache corners are empty.
  EXPECT_EQ(e.Cache()->Pixel(e.Cache()->Width() / 2, e.Cache()->Height() / 2), 0xFF0000FFu);
  EXPECT_EQ(AlphaComponent(e.Cache()->Pixel(0, 0)), 0);
}

// ---- properties and persistence ---------------------------------------------------------------

TEST(PolygonXml, NewShapeWritesItsNonDefaultKeysOnly) {
  TdtpRectangleShape r;
  const std::string text = r.SaveToText();
  // The writer compares with its own defaults, such as 0 and false, and not with the values of a
  // new shape, so even an untouched rectangle writes these keys.
  for (const char* key : {"OutlineWidth", "FillAlpha", "FillColor", "UseFill", "UseOutline"}) EXPECT_TRUE(Has(text, key)) << key;
  for (const char* key : {"OutlineColor", "UseStipple", "StippleSize", "IsClosed", "StorePoints", "Polygon", "CornerWidth"})
    EXPECT_FALSE(Has(text, key)) << key;
  EXPECT_NE(text.find("<OutlineWidth>0.5</OutlineWidth>"), std::string::npos);
  EXPECT_NE(text.find("<FillAlpha>255</FillAlpha>"), std::string::npos);
}

TEST(PolygonXml, ShapeAtTheWriterDefaultsWritesNoneOfItsKeys) {
  TdtpPolygonShape p;
  p.SetOutlineWidth(0);
  p.SetFillAlpha(0);
  p.SetFillColor(0);
  p.SetUseFill(false);
  p.SetUseOutline(false);
  std::string text = p.SaveToText();
  for (const char* key : {"OutlineWidth", "FillAlpha", "FillColor", "OutlineColor", "UseFill", "UseOutline", "UseStipple",
                          "StippleSize", "IsClosed", "StorePoints", "Polygon"})
    EXPECT_FALSE(Has(text, key)) << key;
  p.SetStorePoints(true);
  EXPECT_NE(p.SaveToText().find("<Polygon><Line/></Polygon>"), std::string::npos);
}

TEST(PolygonXml, MissingKeysReadTheirReaderDefaults) {
  auto xml = Parse("<Shape><ClassName>TdtpRectangleShape</ClassName><DocWidth>5</DocWidth><DocHeight>2</DocHeight></Shape>");
  TdtpRectangleShape r;
  r.LoadFromXml(xml->Root());
  // A key the writer leaves out must load as the value that made it leave the key out. FillAlpha 0
  // is not written, so a missing FillAlpha has to give 0, although a new shape has 255.
  EXPECT_EQ(r.FillAlpha(), 0);
  EXPECT_EQ(r.FillColor(), 0);
  EXPECT_EQ(r.OutlineWidth(), 0);
  EXPECT_FALSE(r.UseFill());
  EXPECT_FALSE(r.UseOutline());
  EXPECT_TRUE(r.IsClosed());
  EXPECT_EQ(r.StippleSize(), 2);
  EXPECT_EQ(r.Points()[0].size(), 4u);  // built from the loaded size
  EXPECT_EQ(r.Points()[0][2], (TFloatPoint{5, 2}));
}

TEST(PolygonXml, EveryKindRoundTrips) {
  // Class lookup by name relies on this registration; FindShapeClass returns a factory, and the
  // call after it makes the shape.
  RegisterStandardShapes();
  for (const char* cls : {"TdtpPolygonShape", "TdtpEllipseShape", "TdtpRectangleShape", "TdtpRoundRectShape"}) {
    SCOPED_TRACE(cls);
    std::unique_ptr<TdtpShape> made = FindShapeClass(cls)();
    auto* p = dynamic_cast<TdtpPolygonShape*>(made.get());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->ClassName(), cls);
    // The fractions used here are exact binary values, so turning them into text and back need not
    // round them.
    p->SetBounds(1.25f, 2.5f, 12, 7);
    p->SetFillAlpha(77);
    p->SetFillColor(0x123456);
    p->SetOutlineColor(0x654321);
    p->SetOutlineWidth(0.75f);
    p->SetUseStipple(true);
    p->SetStippleSize(3.5f);
    p->SetIsClosed(false);
    p->AddEffectOfClass("TdtpHSLAdjustEffect", true);
    if (auto* rr = dynamic_cast<TdtpRoundRectShape*>(p)) {
      rr->SetCornerWidth(1.5f);
      rr->SetCornerHeight(0.5f);
    }
    if (p->ClassName() == "TdtpPolygonShape") {
      p->SetStorePoints(true);
      p->ClearPoints();
      p->AddPointXY(0, 0);
      p->AddPointXY(12, 3.25f);
      p->StartPointLine();
      // Starting a line twice leaves an empty one in the middle, which has to survive the round
      // trip as well.
      p->StartPointLine();
      p->AddPointXY(1, 7);
    }
    const std::string text = p->SaveToText();
    auto xml = Parse(text);
    std::unique_ptr<TdtpShape> loaded = FindShapeClass(xml->Root()->ReadText("ClassName", ""))();
    loaded->LoadFromXml(xml->Root());
    EXPECT_EQ(loaded->SaveToText(), text);
    auto* q = dynamic_cast<TdtpPolygonShape*>(loaded.get());
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->Points(), p->Points());
    EXPECT_EQ(q->FillAlpha(), 77);
    EXPECT_EQ(q->EffectCount(), 1);
    EXPECT_FALSE(q->IsClosed());
  }
}

TEST(PolygonXml, DamagedValuesLoadAndRender) {
  RegisterStandardShapes();
  const char* bodies[] = {
      "<OutlineWidth>nan</OutlineWidth><DocWidth>5</DocWidth><DocHeight>5</DocHeight>",
      "<OutlineWidth>1e38</OutlineWidth><DocWidth>5</DocWidth><DocHeight>5</DocHeight><UseOutline>True</UseOutline>",
      "<DocWidth>1e30</DocWidth><DocHeight>-1e30</DocHeight><UseFill>True</UseFill><FillAlpha>99999</FillAlpha>",
      "<DocWidth>inf</DocWidth><DocHeight>nan</DocHeight><UseStipple>True</UseStipple><StippleSize>0</StippleSize>",
      "<StorePoints>True</StorePoints><Polygon><Line><Point><X>nan</X><Y>1e39</Y></Point><Point/>"
      "<Point><X>-3e38</X></Point></Line><Line/><Junk/></Polygon><DocWidth>4</DocWidth><DocHeight>4</DocHeight>"
      "<UseOutline>True</UseOutline><OutlineWidth>0.5</OutlineWidth><UseStipple>True</UseStipple>",
      "<CornerWidth>-5</CornerWidth><CornerHeight>nan</CornerHeight><DocWidth>5</DocWidth><DocHeight>5</DocHeight>",
      "<CornerWidth>1e38</CornerWidth><CornerHeight>1e38</CornerHeight><DocWidth>1e20</DocWidth><DocHeight>5</DocHeight>",
  };
  for (const char* cls : {"TdtpPolygonShape", "TdtpEllipseShape", "TdtpRectangleShape", "TdtpRoundRectShape"})
    for (const char* body : bodies) {
      SCOPED_TRACE(testing::Message() << cls << ": " << body);
      auto xml = Parse(std::string("<Shape><Visible>True</Visible>") + body + "</Shape>");
      std::unique_ptr<TdtpShape> s = FindShapeClass(cls)();
      s->LoadFromXml(xml->Root());
      auto* p = static_cast<TdtpPolygonShape*>(s.get());
      EXPECT_TRUE(std::isfinite(p->OutlineWidth()));
      EXPECT_LE(p->OutlineWidth(), 100);
      TBitmap32 b(64, 64);
      p->SetRenderMatrix(TMatrix3::Scaling(kDpm600, kDpm600));
      p->PaintContent(b);
      // Turning the shape sends it through the cache, so the damaged sizes also reach the
      // computation of the cache's dimensions.
      p->SetDocAngle(10);
      p->UpdateCache();
    }
}

TEST(PolygonProperties, SetPropertyByNameReachesEverySetter) {
  TdtpRoundRectShape r;
  struct Case {
    const char* name;
    const char* value;
    std::function<bool(const TdtpRoundRectShape&)> check;
  };
  const Case cases[] = {
      {"IsClosed", "False", [](auto& s) { return !s.IsClosed(); }},
      {"outlinewidth", "1.5", [](auto& s) { return s.OutlineWidth() == 1.5f; }},
      {"FillAlpha", "12", [](auto& s) { return s.FillAlpha() == 12; }},
      {"FILLCOLOR", "255", [](auto& s) { return s.FillColor() == 255; }},
      {"OutlineColor", "65280", [](auto& s) { return s.OutlineColor() == 65280; }},
      {"UseFill", "False", [](auto& s) { return !s.UseFill(); }},
      {"UseOutline", "False", [](auto& s) { return !s.UseOutline(); }},
      {"UseStipple", "True", [](auto& s) { return s.UseStipple(); }},
      {"CornerWidth", "2.5", [](auto& s) { return s.CornerWidth() == 2.5f; }},
      {"cornerheight", "1.25", [](auto& s) { return s.CornerHeight() == 1.25f; }},
      {"DocLeft", "7", [](auto& s) { return s.DocLeft() == 7; }},
  };
  // Names match without regard to case, as outlinewidth and FILLCOLOR show. The cases build on one
  // another, since they share the one shape.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(r.SetPropertyByName(c.name, c.value));
    EXPECT_TRUE(c.check(r));
  }
  EXPECT_FALSE(r.SetPropertyByName("NoSuchProperty", "1"));
  TdtpEllipseShape e;
  EXPECT_FALSE(e.SetPropertyByName("CornerWidth", "1"));
}

TEST(PolygonProperties, ChangesUndoAndRedoThroughTheDocument) {
  RegisterStandardShapes();
  TdtpDocument doc;
  auto owned = std::make_unique<TdtpRoundRectShape>();
  TdtpRoundRectShape* r = owned.get();
  doc.AddShape(std::move(owned));
  // Discards what has been recorded so far, so that the count below covers the setters alone.
  doc.ClearUndo();
  const std::string start = r->SaveToText();
  r->SetFillAlpha(100);
  r->SetFillColor(clRed);
  r->SetOutlineColor(clLime);
  r->SetIsClosed(false);
  r->SetUseFill(false);
  r->SetUseOutline(false);
  r->SetOutlineWidth(2);
  r->SetCornerWidth(1);
  r->SetCornerHeight(2);
  r->SetUseStipple(true);  // not undoable
  // Nine undoable setters ran, one step each; UseStipple adds none.
  EXPECT_EQ(doc.UndoCount(), 9);
  // Put back by hand: undo wouldn't restore it, and the text would then differ from start.
  r->SetUseStipple(false);
  const std::string end = r->SaveToText();
  while (doc.CanUndo()) doc.Undo();
  EXPECT_EQ(r->SaveToText(), start);
  while (doc.RedoCount() > 0) doc.Redo();
  EXPECT_EQ(r->SaveToText(), end);
}

// ---- hit testing ---------------------------------------------------------------------------------

namespace {
TPoint Client(const TdtpShape& s, float x, float y) {
  // Flooring maps a point to the pixel that contains it; a plain cast would move negative
  // coordinates towards zero.
  const TFloatPoint c = s.LocalToClient({x, y});
  return {static_cast<int>(std::floor(c.X)), static_cast<int>(std::floor(c.Y))};
}
}  // namespace

TEST(PolygonHitTest, InsideTheOutlineOnly) {
  TdtpDocument doc;
  doc.SetScreenDpm(kDpm300);
  auto ellipse = std::make_unique<TdtpEllipseShape>();
  TdtpEllipseShape* e = ellipse.get();
  e->SetBounds(2, 2, 30, 20);
  doc.AddShape(std::move(ellipse));
  auto polygon = std::make_unique<TdtpPolygonShape>();
  TdtpPolygonShape* p = polygon.get();
  p->SetStorePoints(true);
  p->SetBounds(2, 40, 20, 20);
  p->ClearPoints();
  for (TFloatPoint q : {TFloatPoint{0, 0}, TFloatPoint{20, 0}, TFloatPoint{20, 20}, TFloatPoint{0, 20}}) p->AddPoint(q);
  p->StartPointLine();
  // Both squares run in the same direction, so only the even-odd rule leaves a hole: (10, 10) lies
  // within two outlines and (2, 10) within one. Non-zero winding would fill both.
  for (TFloatPoint q : {TFloatPoint{5, 5}, TFloatPoint{15, 5}, TFloatPoint{15, 15}, TFloatPoint{5, 15}}) p->AddPoint(q);
  doc.AddShape(std::move(polygon));

  struct Case {
    const char* name;
    const TdtpShape* shape;
    float x, y;
    bool hit;
  };
  // (29.5, 10) is half a millimetre inside the ellipse's right end at 30. For (1, 1) the ellipse
  // equation gives (14 / 15)^2 + (9 / 10)^2 = 1.68, so it is outside although within the frame.
  const Case cases[] = {
      {"ellipse centre", e, 15, 10, true},
      {"ellipse near its right end", e, 29.5f, 10, true},
      {"frame corner outside the ellipse", e, 1, 1, false},
      {"outside the frame", e, 40, 10, false},
      {"polygon ring", p, 2, 10, true},
      {"polygon hole (even-odd)", p, 10, 10, false},
      {"polygon outside", p, 25, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.shape->HitTest(Client(*c.shape, c.x, c.y)), c.hit);
  }
  EXPECT_EQ(e->GetOutlineRegion().size(), e->Points()[0].size());
}
