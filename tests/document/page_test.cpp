#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <random>

#include "dtp/document/dtpPage.h"
#include "test_shapes.h"

namespace {

class PageDocument : public TdtpDocumentLink {
 public:
  TdtpHelperMethodType helper = hmNone;
  TColor pageColour = clWhite;
  int pageIndex = 2;
  std::vector<double> progress;
  TColor DefaultPageColor() const override { return pageColour; }
  TdtpHelperMethodType HelperMethod() const override { return helper; }
  int PageIndex(const TdtpPage&) const override { return pageIndex; }
  TColor32 Color32() const override { return 0xFF808080u; }
  void Progress(int type, int, int, double percent) override {
    EXPECT_EQ(type, 2);
    progress.push_back(percent);
  }
};

// Paints the page alone into a bitmap of its size at the document's dpm.
TBitmap32 Render(TdtpPage& page, TdtpDocumentLink& doc) {
  const float s = doc.ScreenDpm();
  TBitmap32 b(RoundHalfEven(static_cast<double>(s * page.DocWidth())) + 20,
              RoundHalfEven(static_cast<double>(s * page.DocHeight())) + 20);
  b.Clear(0xFF000000u);
  page.Paint({&b, b.BoundsRect()});
  return b;
}

// The page in one piece at 600 dpi for a printer device, placed 1:1, drawn
// by painting (shapes' caches merged) rather than by printing.
TBitmap32 PaintAsPrinterAt600(TdtpPage& page, TdtpDocumentLink& doc) {
  doc.SetScreenDpm(kDpm600);
  doc.SetRenderDpm(kDpm600);
  doc.SetDevice(dtPrinter);
  doc.SetWindowOrigin({page.DocLeft(), page.DocTop()});
  TBitmap32 whole(1087, 3780);
  page.Paint({&whole, whole.BoundsRect()});
  return whole;
}

int CountColumnsOf(const TBitmap32& b, int y, TColor32 c) {
  int n = 0;
  for (int x = 0; x < b.Width(); ++x) n += b.Pixel(x, y) == c;
  return n;
}

}  // namespace

TEST(Page, Defaults) {
  TdtpPage page;
  EXPECT_FLOAT_EQ(page.DocWidth(), 46);
  EXPECT_FLOAT_EQ(page.DocHeight(), 160);
  EXPECT_FALSE(page.SmartHitTest);
  EXPECT_FLOAT_EQ(page.CurbRight(), 1);
  EXPECT_FLOAT_EQ(page.CurbBottom(), 1);
  EXPECT_FALSE(page.Modified());
  EXPECT_EQ(page.GetName(), "Page 0");  // no document: index -1
  PageDocument doc;
  page.SetDocument(&doc);
  EXPECT_EQ(page.GetName(), "Page 3");
  page.SetName("Cover");
  EXPECT_EQ(page.GetName(), "Cover");
}

TEST(Page, SnapsToTheGridWithTiesToEven) {
  TdtpPage page;
  const TFloatPoint a = page.SnapPoint({3.74f, 6.25f});
  EXPECT_FLOAT_EQ(a.X, 2.5f);
  EXPECT_FLOAT_EQ(a.Y, 5.0f);
  const TFloatPoint b = page.SnapPoint({3.76f, 6.26f});
  EXPECT_FLOAT_EQ(b.X, 5.0f);
  EXPECT_FLOAT_EQ(b.Y, 7.5f);
  page.GridSize = 0;
  EXPECT_FLOAT_EQ(page.SnapPoint({3.76f, 1}).X, 3.76f);
  // A child snaps through its page.
  auto child = std::make_unique<TdtpShape>();
  child->SetBounds(1, 1, 5, 5);
  TdtpShape* c = child.get();
  page.GridSize = 2;
  page.AddShape(std::move(child));
  EXPECT_FLOAT_EQ(c->SnapPoint({0.8f, 0}).X, 1.0f);  // parent 1.8 snaps to 2, local 1
}

TEST(Page, DefaultPagesShowTheDocumentsValuesUntilTheyGoTheirOwnWay) {
  PageDocument doc;
  doc.pageColour = 0x00FF00;
  TdtpPage page;
  page.PageColor = 0x0000FF;
  page.SetDocument(&doc);
  EXPECT_EQ(page.EffectivePageColor(), 0x00FF00);
  const TBitmap32 b = Render(page, doc);
  EXPECT_EQ(b.Pixel(100, 100), 0xFF00FF00u);
  page.SetIsDefaultPage(false);
  EXPECT_EQ(page.PageColor, 0x00FF00);  // the copied value
  doc.pageColour = 0xFF0000;
  EXPECT_EQ(page.EffectivePageColor(), 0x00FF00);
}

TEST(Page, GridLinesAndDots) {
  PageDocument doc;
  doc.SetScreenDpm(4);
  doc.SetRenderDpm(4);
  TdtpPage page;
  page.SetDocument(&doc);
  page.SetIsDefaultPage(false);
  page.GridColor = clRed;
  doc.helper = hmGrid;
  TBitmap32 grid = Render(page, doc);
  // Row y = 20 px (5 mm) crosses every vertical line; column 20 every horizontal one.
  EXPECT_EQ(CountColumnsOf(grid, 21, 0xFFFF0000u), 17);
  int horizontal = 0;
  for (int y = 0; y < grid.Height(); ++y) horizontal += grid.Pixel(21, y) == 0xFFFF0000u;
  EXPECT_EQ(horizontal, 63);
  doc.helper = hmDots;
  page.FreeCaches();
  TBitmap32 dots = Render(page, doc);
  int count = 0;
  for (std::size_t i = 0; i < dots.PixelCount(); ++i) count += dots.Bits()[i] == 0xFFFF0000u;
  EXPECT_EQ(count, 18 * 64);
}

TEST(Page, TiledBackgroundCutsTheLastColumn) {
  PageDocument doc;
  TdtpPage page;
  page.SetDocument(&doc);
  auto picture = std::make_shared<TBitmap32>(300, 300);
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 300; ++x) picture->SetPixel(x, y, x < 150 ? 0xFF0000FFu : 0xFFFFFF00u);
  page.SetBackground(picture);
  page.SetBackgroundTiled(true);
  EXPECT_FALSE(page.IsDefaultPage());
  const TBitmap32 b = Render(page, doc);  // 300 dpi: a tile is 300 px (25.4 mm)
  EXPECT_EQ(b.Pixel(100, 10), 0xFF0000FFu);
  EXPECT_EQ(b.Pixel(200, 10), 0xFFFFFF00u);
  // The second column shows the left 20.6 mm (243 px) of the picture, unsqueezed.
  EXPECT_EQ(b.Pixel(300 + 100, 10), 0xFF0000FFu);
  EXPECT_EQ(b.Pixel(300 + 200, 10), 0xFFFFFF00u);
  EXPECT_EQ(b.Pixel(300 + 240, 10), 0xFFFFFF00u);
}

TEST(PagePrint, BandsStayBelowTheLimitAndMatchOnePieceRendering) {
  PageDocument doc;
  TdtpPage page;
  page.SetDocument(&doc);
  auto a = std::make_unique<TFillShape>(5, 10, 30, 40, 0xFFFF0000u);
  a->Antialiased = true;
  a->SetDocAngle(20);
  a->SetMasterAlpha(180);
  page.AddShape(std::move(a));
  auto b = std::make_unique<TFillShape>(3, 60, 40, 90, 0xFF0000FFu);
  b->Antialiased = true;
  page.AddShape(std::move(b));

  std::vector<TRect> bands;
  page.OnBand = [&](const TRect& r) { bands.push_back(r); };
  doc.ProgressTotal = 1;
  doc.ProgressCount = 1;
  QImage banded(3000, 2000, QImage::Format_RGB32);
  banded.fill(Qt::black);
  {
    QPainter p(&banded);
    page.PrintTo(p, {0, 0, 3000, 2000}, false, false, 0, kDpm600);
  }
  ASSERT_EQ(bands.size(), 4u);
  long long total = 0;
  for (const TRect& r : bands) {
    EXPECT_LT(static_cast<long long>(r.Width()) * r.Height(), 1920001);
    total += static_cast<long long>(r.Width()) * r.Height();
  }
  EXPECT_EQ(total, 1087LL * 3780);
  EXPECT_EQ(doc.progress.back(), 1.0);
  EXPECT_DOUBLE_EQ(doc.progress.front(), 0.25);

  const TBitmap32 whole = PaintAsPrinterAt600(page, doc);
  // Compare at the band seams and elsewhere: identical pixels (alpha aside).
  QImage unscaled(1087, 3780, QImage::Format_RGB32);
  {
    QPainter p(&unscaled);
    page.PrintTo(p, {0, 0, 1087, 3780}, false, false, 0, kDpm600);
  }
  int mismatches = 0;
  for (int y = 0; y < 3780; y += 7)
    for (int x = 0; x < 1087; x += 3)
      mismatches += (unscaled.pixel(x, y) & 0xFFFFFF) != (whole.Pixel(x, y) & 0xFFFFFF);
  for (int x = 0; x < 1087; ++x)
    for (int y : {944, 945, 1889, 1890, 2834, 2835})
      mismatches += (unscaled.pixel(x, y) & 0xFFFFFF) != (whole.Pixel(x, y) & 0xFFFFFF);
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(whole.Pixel(500, 2000) & 0xFFFFFF, 0x0000FFu);
}

// Print bands are not cleared first: painting for a printer must set every
// pixel of its clip, whatever the band's memory held, shapes or none.
TEST(PagePrint, PaintingForAPrinterSetsEveryPixelOfTheBand) {
  PageDocument doc;
  TdtpPage page;
  page.SetDocument(&doc);
  doc.SetScreenDpm(kDpm600);
  doc.SetRenderDpm(kDpm600);
  doc.SetDevice(dtPrinter);
  doc.SetWindowOrigin({page.DocLeft(), page.DocTop()});
  for (int shapes : {0, 2}) {
    if (shapes) {
      page.AddShape(std::make_unique<TFillShape>(5, 10, 30, 40, 0xFFFF0000u));
      auto turned = std::make_unique<TFillShape>(3, 60, 40, 90, 0xFF0000FFu);
      turned->SetDocAngle(30);
      page.AddShape(std::move(turned));
    }
    // A band painted in place (the clip is all of it), and a part of a bitmap.
    for (const TRect clip : {TRect{0, 0, 1087, 945}, TRect{100, 900, 700, 1300}}) {
      const int h = clip.Top == 0 ? clip.Bottom : 3780;
      TBitmap32 zero(1087, h, 0), junk(1087, h, 0x5A3C7E11u);
      EXPECT_TRUE(page.Paint({&zero, clip}));
      EXPECT_TRUE(page.Paint({&junk, clip}));
      int differing = 0;
      for (int y = clip.Top; y < clip.Bottom; ++y)
        for (int x = clip.Left; x < clip.Right; ++x) differing += zero.Pixel(x, y) != junk.Pixel(x, y);
      EXPECT_EQ(differing, 0) << shapes << " shapes";
    }
  }
}

// Printing blends turned shapes straight onto the band; painting the page for
// a printer device without printing merges their caches. Both must give the
// same pixels for any turn, size, alpha and place, across band seams.
TEST(PagePrint, TurnedShapesPrintAsTheirCachesWouldMerge) {
  std::mt19937 rng(606);
  std::uniform_real_distribution<float> X(-5, 45), Y(-5, 155), S(0.5f, 20), A(0, 360);
  for (int round = 0; round < 3; ++round) {
    PageDocument doc;
    TdtpPage page;
    page.SetDocument(&doc);
    for (int i = 0; i < 80; ++i) {
      auto s = std::make_unique<TFillShape>(X(rng), Y(rng), S(rng), S(rng), 0xFF000000u | (rng() & 0xFFFFFF));
      s->Antialiased = rng() % 4 != 0;
      s->SetDocAngle(i % 5 == 0 ? 90.0f * static_cast<float>(rng() % 4) : A(rng));
      if (rng() % 2) s->SetMasterAlpha(static_cast<int>(rng() % 256));
      page.AddShape(std::move(s));
    }
    QImage printed(1087, 3780, QImage::Format_RGB32);
    {
      QPainter p(&printed);
      page.PrintTo(p, {0, 0, 1087, 3780}, false, false, 0, kDpm600);
    }
    const TBitmap32 whole = PaintAsPrinterAt600(page, doc);
    int mismatches = 0;
    for (int y = 0; y < 3780; ++y)
      for (int x = 0; x < 1087; ++x) mismatches += (printed.pixel(x, y) & 0xFFFFFF) != (whole.Pixel(x, y) & 0xFFFFFF);
    EXPECT_EQ(mismatches, 0) << "round " << round;
  }
}

TEST(PagePrint, ALandscapePageIsBandedAlongItsWidthAtAnyScale) {
  // 160 x 46 mm at 600 dpi is 3780 x 1087 pixels: halved twice along the
  // width into four bands of 945 columns. Printed 1:1, at half size (the
  // device halves 1890 into 945 and those into 472 + 473) and enlarged from
  // 5 dots per mm (one band), every device pixel away from an edge shows the
  // colour of the page point under it.
  PageDocument doc;
  TdtpPage page;
  page.SetDocument(&doc);
  page.SetBounds(0, 0, 160, 46);
  struct Box {
    float l, t, w, h;
    TColor32 colour;
  };
  const Box boxes[] = {{10, 10, 140, 10, 0xFFFF0000u}, {43, 25, 71, 15, 0xFF0000FFu}, {2, 2, 6, 42, 0xFF00FF00u}};
  for (const Box& b : boxes) page.AddShape(std::make_unique<TFillShape>(b.l, b.t, b.w, b.h, b.colour));

  const struct {
    const char* what;
    int w, h;
    float dpm;
    std::vector<int> bandLefts;
  } cases[] = {{"1:1", 3780, 1087, kDpm600, {0, 945, 1890, 2835}},
               {"half size", 1890, 544, kDpm600, {0, 945, 1890, 2835}},
               {"enlarged", 1600, 460, 5, {0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TRect> bands;
    page.OnBand = [&](const TRect& r) { bands.push_back(r); };
    QImage out(c.w, c.h, QImage::Format_RGB32);
    out.fill(Qt::black);
    {
      QPainter p(&out);
      page.PrintTo(p, {0, 0, c.w, c.h}, false, false, 0, c.dpm);
    }
    const int pw = RoundHalfEven(static_cast<double>(c.dpm) * 160), ph = RoundHalfEven(static_cast<double>(c.dpm) * 46);
    ASSERT_EQ(bands.size(), c.bandLefts.size());
    for (std::size_t i = 0; i < bands.size(); ++i) {
      EXPECT_EQ(bands[i].Left, c.bandLefts[i]);
      EXPECT_EQ(bands[i].Right, i + 1 < bands.size() ? c.bandLefts[i + 1] : pw);
      EXPECT_EQ(bands[i].Top, 0);
      EXPECT_EQ(bands[i].Bottom, ph);
    }
    // Device scale f; the page is centred in the destination.
    const double f = std::min(c.h / 46.0, c.w / 160.0);
    const int dw = RoundHalfEven(f * 160), dh = RoundHalfEven(f * 46);
    const int left = (c.w - dw) / 2, top = (c.h - dh) / 2;
    const double margin = 1.5 / f + 1.5 / static_cast<double>(c.dpm);  // mm around every edge
    int checked = 0, mismatches = 0;
    for (int y = top; y < top + dh; ++y)
      for (int x = left; x < left + dw; ++x) {
        const double mx = (x - left + 0.5) / f, my = (y - top + 0.5) / f;
        TColor32 want = 0xFFFFFFFFu;  // the page
        bool nearEdge = mx < margin || my < margin || mx > 160 - margin || my > 46 - margin;
        for (const Box& b : boxes) {
          const double l = static_cast<double>(b.l), t = static_cast<double>(b.t);
          const double r = l + static_cast<double>(b.w), bottom = t + static_cast<double>(b.h);
          const bool in = mx > l - margin && mx < r + margin && my > t - margin && my < bottom + margin;
          const bool core = mx > l + margin && mx < r - margin && my > t + margin && my < bottom - margin;
          if (core)
            want = b.colour;
          else if (in)
            nearEdge = true;
        }
        if (nearEdge) continue;
        ++checked;
        if ((out.pixel(x, y) & 0xFFFFFFu) != (want & 0xFFFFFFu) && ++mismatches <= 5)
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << out.pixel(x, y) << ", want " << want;
      }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(checked, dw * dh / 2);
  }
}

TEST(PagePrint, QuarterTurnsAndMirrorsPlaceThePage) {
  PageDocument doc;
  TdtpPage page;
  page.SetDocument(&doc);
  page.SetBounds(0, 0, 20, 10);
  page.AddShape(std::make_unique<TFillShape>(0, 0, 5, 5, 0xFFFF0000u));  // red top-left corner
  const struct {
    int turns;
    bool mirrorH, mirrorV;
    int w, h, x, y;  // image size and where the red corner lands
  } cases[] = {{0, false, false, 200, 100, 10, 10},  {0, true, false, 200, 100, 190, 10},
               {0, false, true, 200, 100, 10, 90},   {1, false, false, 100, 200, 10, 190},
               {2, false, false, 200, 100, 190, 90}, {3, false, false, 100, 200, 90, 10},
               // a turned page centred on a longer sheet stays on it
               {1, false, false, 100, 300, 10, 240}, {3, false, false, 100, 300, 90, 60}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.turns << c.mirrorH << c.mirrorV);
    QImage out(c.w, c.h, QImage::Format_RGB32);
    out.fill(Qt::black);
    {
      QPainter p(&out);
      // The rect is the device area; quarter turns exchange its sides for the page.
      page.PrintTo(p, {0, 0, c.w, c.h}, c.mirrorV, c.mirrorH, c.turns, 10);
    }
    EXPECT_EQ(out.pixel(c.x, c.y) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(out.pixel(c.w - 1 - c.x, c.h - 1 - c.y) & 0xFFFFFF, 0xFFFFFFu);
  }
}

TEST(PageThumbnail, DrawnOnDemandWithAnOutline) {
  PageDocument doc;
  TdtpPage page;
  page.SetDocument(&doc);
  page.AddShape(std::make_unique<TFillShape>(0, 0, 46, 80, 0xFFFF0000u));
  EXPECT_TRUE(page.ThumbnailDirty());
  const QImage& t = page.GetThumbnail();
  EXPECT_EQ(t.width(), 80);
  EXPECT_EQ(t.height(), 60);
  EXPECT_FALSE(page.ThumbnailDirty());
  // Page 46 x 160 in 80 x 60: scale 0.375, outline 17 x 60 centred at x 31.
  EXPECT_EQ(t.pixel(31, 30) & 0xFFFFFF, 0u);
  EXPECT_EQ(t.pixel(5, 30) & 0xFFFFFF, 0x808080u);  // the control colour around
  EXPECT_EQ(qRed(t.pixel(39, 15)), 255);           // the red upper half
  EXPECT_EQ(qBlue(t.pixel(39, 15)), 0);
}
