// Printing pages one per sheet and exporting them, checked on real output:
// PDFs are rasterised with pdftoppm and the position of a black square is
// measured in millimetres.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <optional>

#include "dtp/document/dtpDocument.h"
#include "dtp/platform/dtpPdfPrinter.h"
#include "dtp/shapes/dtpPolygonShape.h"
#include "dtp/shapes/dtpStandardShapes.h"

namespace {

constexpr double kTolMm = 0.05;

struct BoxMm {
  double left = 0, top = 0, right = 0, bottom = 0;
  double Width() const { return right - left; }
  double Height() const { return bottom - top; }
};

// Where a dark square lies, in mm, measured to a fraction of a pixel: its
// darkness summed is its area, the darkness-weighted mean its centre. Empty
// when there is no pixel darker than half grey.
std::optional<BoxMm> DarkBox(const QImage& image, double dpi) {
  double mass = 0, sx = 0, sy = 0;
  for (int y = 0; y < image.height(); ++y) {
    const uchar* line = image.constScanLine(y);
    for (int x = 0; x < image.width(); ++x)
      if (line[x] < 250) {
        const double m = (255 - line[x]) / 255.0;
        mass += m;
        sx += m * (x + 0.5);
        sy += m * (y + 0.5);
      }
  }
  if (mass < 1) return std::nullopt;
  const double k = 25.4 / dpi, side = std::sqrt(mass) * k, cx = sx / mass * k, cy = sy / mass * k;
  return BoxMm{cx - side / 2, cy - side / 2, cx + side / 2, cy + side / 2};
}

// Every sheet of the PDF as a grey picture at dpi.
std::vector<QImage> Rasterise(const QString& pdf, int dpi) {
  QImageReader::setAllocationLimit(1024);  // an A4 sheet at 600 dpi is larger than Qt's default
  QTemporaryDir dir;
  QProcess p;
  p.start("pdftoppm", {"-r", QString::number(dpi), "-gray", pdf, dir.filePath("s")});
  EXPECT_TRUE(p.waitForFinished(120000)) << "pdftoppm (poppler-utils) must be installed";
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  std::vector<QImage> sheets;
  QStringList files = QDir(dir.path()).entryList({"s-*.pgm"}, QDir::Files, QDir::Name);
  for (const QString& f : files) sheets.push_back(QImage(dir.filePath(f)).convertToFormat(QImage::Format_Grayscale8));
  return sheets;
}

// tol: 0.05 mm, or at coarse resolutions the 0.4 pixel by which the
// antialiased fill may place an edge.
void ExpectBox(const std::optional<BoxMm>& box, double l, double t, double w, double h, double tol = kTolMm) {
  ASSERT_TRUE(box.has_value()) << "no square found";
  EXPECT_NEAR(box->left, l, tol);
  EXPECT_NEAR(box->top, t, tol);
  EXPECT_NEAR(box->Width(), w, tol);
  EXPECT_NEAR(box->Height(), h, tol);
}

// Media boxes of the sheets of one of our PDFs, in mm, in sheet order.
std::vector<QSizeF> SheetSizes(const QString& pdf) {
  QFile f(pdf);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  const QString text = QString::fromLatin1(f.readAll());
  std::vector<QSizeF> sizes;
  QRegularExpression re(R"(/MediaBox \[0 0 ([0-9.]+) ([0-9.]+)\])");
  for (auto it = re.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    sizes.emplace_back(m.captured(1).toDouble() / 72 * 25.4, m.captured(2).toDouble() / 72 * 25.4);
  }
  return sizes;
}

class Printing : public ::testing::Test {
 protected:
  TdtpDocument doc;
  QTemporaryDir dir;
  void SetUp() override {
    RegisterStandardShapes();
    doc.PrintQuality = pqHigh;
    // KX_KEEP_PRINT_OUTPUT=1 keeps the files for a look.
    dir.setAutoRemove(qEnvironmentVariableIsEmpty("KX_KEEP_PRINT_OUTPUT"));
  }
  QString Path(const char* name) const { return dir.filePath(name); }

  // Page index gets size w x h and a black square of side mm at (x, y).
  void Square(int index, float w, float h, float x, float y, float side = 1) {
    if (doc.PageCount() <= index) doc.SetPageCount(index + 1);
    doc.SetCurrentPageIndex(index);
    doc.CurrentPage()->SetSize(w, h);
    auto s = std::make_unique<TdtpRectangleShape>();
    s->SetBoundsAndAngle(x, y, side, side, 0);
    s->SetUseOutline(false);
    s->SetFillColor(clBlack);
    doc.AddShape(std::move(s));
  }
};

TEST_F(Printing, PdfExportIsTrueToSizeOnSheetsOfThePagesOwnSize) {
  Square(0, 48, 162, 17.3f, 123.45f);
  Square(1, 100, 60, 80.5f, 3.25f, 2);
  doc.SetModified(false);
  TPdfPrinter printer(Path("export.pdf"), QSizeF(210, 297), 600);
  printer.SheetsFollowPages = true;
  ASSERT_TRUE(doc.PrintAll(printer));

  const auto sizes = SheetSizes(Path("export.pdf"));
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_NEAR(sizes[0].width(), 48, 1e-3);
  EXPECT_NEAR(sizes[0].height(), 162, 1e-3);
  EXPECT_NEAR(sizes[1].width(), 100, 1e-3);
  EXPECT_NEAR(sizes[1].height(), 60, 1e-3);
  const auto sheets = Rasterise(Path("export.pdf"), 600);
  ASSERT_EQ(sheets.size(), 2u);
  ExpectBox(DarkBox(sheets[0], 600), 17.3, 123.45, 1, 1);
  ExpectBox(DarkBox(sheets[1], 600), 80.5, 3.25, 2, 2);
  EXPECT_FALSE(doc.Modified());
}

// An insert page alone on A4 is enlarged to the sheet's height and stays
// upright; a landscape page is turned by a quarter, its top edge to the
// left. The printable area's offset does not move the print. At the
// printer's own resolution the page is drawn 1:1 and lands within 0.05 mm;
// at 600 dpi its bitmap is enlarged with it, and so is the page's tolerance.
TEST_F(Printing, PagesAreFittedAndTurnedOnA4) {
  Square(0, 48, 162, 10, 150);
  Square(1, 162, 48, 20, 10);
  const double f = 297.0 / 162;  // both pages fill the sheet's height
  for (const TPrintQualityType quality : {pqDevice, pqHigh}) {
    for (const QPointF offset : {QPointF(0, 0), QPointF(4.2, 6.35)}) {
      SCOPED_TRACE(testing::Message() << "quality " << int(quality) << " offset " << offset.x());
      doc.PrintQuality = quality;
      TPdfPrinter printer(Path("a4.pdf"), QSizeF(210, 297), 600);
      printer.PrintableOffsetMm = offset;
      ASSERT_TRUE(doc.PrintAll(printer));
      const auto sheets = Rasterise(Path("a4.pdf"), 600);
      ASSERT_EQ(sheets.size(), 2u);
      const double left = (210 - 48 * f) / 2, tol = quality == pqDevice ? kTolMm : kTolMm * f;
      ExpectBox(DarkBox(sheets[0], 600), left + 10 * f, 150 * f, f, f, tol);
      // Turned left: page (x, y) lands at (left + y f, (162 - x) f).
      ExpectBox(DarkBox(sheets[1], 600), left + 10 * f, (162 - 21) * f, f, f, tol);
    }
  }
}

TEST_F(Printing, ImageExportAt127DpiIsA24BitPictureOf5PixelsPerMm) {
  Square(0, 48, 162, 10, 150);
  doc.ExportPageAsImage(0, Path("page.bmp").toStdString());
  QImage image(Path("page.bmp"));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(240, 810));
  QFile f(Path("page.bmp"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(static_cast<unsigned char>(f.read(30).at(28)), 24u);  // biBitCount
  ExpectBox(DarkBox(image.convertToFormat(QImage::Format_Grayscale8), 127), 10, 150, 1, 1, 0.4 * 25.4 / 127);

  // No writer for the extension: the filer's error and no file.
  try {
    doc.ExportPageAsImage(0, Path("page.xyz").toStdString());
    FAIL() << "expected an error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Cannot save format \".xyz\"");
  }
  EXPECT_FALSE(QFile::exists(Path("page.xyz")));
}

// The Part's sequence for two pages of one band each (150 dpi).
TEST_F(Printing, ProgressSequence) {
  Square(0, 48, 162, 1, 1);
  Square(1, 48, 162, 1, 1);
  doc.PrintQuality = pqLow;
  std::vector<std::tuple<int, int, int, double>> seen;
  doc.OnProgress = [&](TdtpDocument&, int type, int count, int total, double percent) {
    seen.emplace_back(type, count, total, percent);
  };
  TPdfPrinter printer(Path("p.pdf"), QSizeF(210, 297), 300);
  ASSERT_TRUE(doc.PrintAll(printer));
  const std::vector<std::tuple<int, int, int, double>> expected{
      {2, 0, 2, 0}, {2, 1, 2, 0}, {2, 1, 2, 0.5}, {2, 1, 2, 0.5}, {2, 2, 2, 0.5}, {2, 2, 2, 1.0}, {2, 2, 2, 100}};
  EXPECT_EQ(seen, expected);
}

// A shape's outline at a printer's resolution is large; it goes with the
// shape's print cache, so a long job holds no more than one page's worth, and
// the page on screen paints as before.
TEST_F(Printing, PrintingLeavesNoPrintResolutionOutlinesBehind) {
  for (int i = 0; i < 3; ++i) {
    Square(i, 48, 162, 5, 5 + i);
    auto e = std::make_unique<TdtpEllipseShape>();
    e->SetBounds(10, 20, 30, 40);
    e->SetOutlineWidth(0.5f);
    doc.AddShape(std::move(e));
  }
  doc.SetCurrentPageIndex(1);
  TdtpPage& shown = *doc.CurrentPage();
  auto paint = [&] {
    TBitmap32 screen(181, 612);
    shown.Paint({&screen, screen.BoundsRect()});
    return std::vector<TColor32>(screen.Bits(), screen.Bits() + screen.Width() * screen.Height());
  };
  const auto before = paint();

  TPdfPrinter printer(Path("p.pdf"), QSizeF(210, 297), 600);
  ASSERT_TRUE(doc.PrintAll(printer));
  for (int i = 0; i < doc.PageCount(); ++i)
    for (int k = 0; k < doc.Pages(i)->ShapeCount(); ++k) {
      const auto* shape = dynamic_cast<const TdtpPolygonShape*>(doc.Pages(i)->GetShape(k));
      ASSERT_NE(shape, nullptr);
      EXPECT_EQ(shape->FillPolygon(), nullptr) << "page " << i << " shape " << k;
      EXPECT_EQ(shape->StrokePolygon(), nullptr) << "page " << i << " shape " << k;
    }
  EXPECT_EQ(paint(), before);
}

// Which pages print, at which resolution, and how the job ends when a page
// range has no page, when the user cancels and when the file cannot be
// written: never a partial file, the document untouched.
TEST_F(Printing, PageSelectionResolutionAndFailures) {
  const float widths[] = {40, 41, 42, 43, 44};
  for (int i = 0; i < 5; ++i) Square(i, widths[i], 100, 1, 1);
  auto printed = [&](auto&& print) {
    TPdfPrinter printer(Path("sel.pdf"), QSizeF(210, 297), 150);
    printer.SheetsFollowPages = true;
    EXPECT_TRUE(print(printer));
    std::vector<int> w;
    for (const QSizeF& s : SheetSizes(Path("sel.pdf"))) w.push_back(static_cast<int>(std::lround(s.width())));
    return w;
  };
  EXPECT_EQ(printed([&](TdtpPrinter& p) { return doc.PrintRange(1, 2, p); }), (std::vector<int>{41, 42}));
  EXPECT_EQ(printed([&](TdtpPrinter& p) { return doc.PrintPages({4, 99, 0, -1}, p); }), (std::vector<int>{44, 40}));
  EXPECT_EQ(printed([&](TdtpPrinter& p) { return doc.PrintPage(3, p); }), (std::vector<int>{43}));
  EXPECT_EQ(printed([&](TdtpPrinter& p) { return doc.PrintAll(p); }).size(), 5u);

  // Rendered pixels: pqLow at 150 dpi, pqDevice at the printer's fitted scale.
  long long pixels = 0;
  doc.Pages(0)->OnBand = [&](const TRect& r) { pixels += static_cast<long long>(r.Width()) * r.Height(); };
  TPdfPrinter a4(Path("res.pdf"), QSizeF(210, 297), 600);
  doc.PrintQuality = pqLow;
  doc.PrintPage(0, a4);
  EXPECT_EQ(pixels, std::lround(40 * kDpm150) * std::lround(100 * kDpm150));
  pixels = 0;
  doc.PrintQuality = pqDevice;
  doc.PrintPage(0, a4);
  const double f = 297.0 / 100 * 600 / 25.4;  // the 100 mm high page fills the sheet's height
  EXPECT_NEAR(static_cast<double>(pixels), std::round(40 * f) * std::round(100 * f), 40 * f * 2);

  // Cancelling stops after the band in work: at 600 dpi the page has several.
  int bands = 0;
  doc.Pages(0)->OnBand = [&](const TRect&) { ++bands; };
  doc.OnProgress = [&](TdtpDocument& d, int, int, int, double percent) {
    if (percent > 0 && percent < 1) d.PrintCancelled = true;
  };
  doc.SetPageCount(1);
  doc.Pages(0)->SetSize(48, 162);
  doc.PrintQuality = pqHigh;
  TPdfPrinter cancelled(Path("cancel.pdf"), QSizeF(210, 297), 600);
  EXPECT_FALSE(doc.PrintAll(cancelled));
  EXPECT_EQ(bands, 1);
  EXPECT_FALSE(QFile::exists(Path("cancel.pdf")));
  doc.OnProgress = nullptr;
  doc.SetModified(false);

  TPdfPrinter none(Path("none.pdf"), QSizeF(210, 297), 150);
  EXPECT_THROW(doc.PrintRange(5, 2, none), EDtpError);
  EXPECT_FALSE(QFile::exists(Path("none.pdf")));

  TPdfPrinter unwritable(Path("no/such/folder/x.pdf"), QSizeF(210, 297), 150);
  EXPECT_THROW(doc.PrintAll(unwritable), EPrintError);
  EXPECT_FALSE(doc.Modified());

  doc.BeginBusy();
  TPdfPrinter busy(Path("busy.pdf"), QSizeF(210, 297), 150);
  try {
    doc.PrintAll(busy);
    FAIL() << "expected the threading error";
  } catch (const EDtpError& e) {
    EXPECT_STREQ(e.what(), sThreadingError);
  }
  doc.EndBusy();
  EXPECT_FALSE(QFile::exists(Path("busy.pdf")));
}

// A printer that goes away after the first sheet: the error reaches the
// caller, the job is discarded and nothing is left of it.
class FailingPrinter : public TdtpPrinter {
 public:
  QImage sheet{100, 100, QImage::Format_RGB32};
  QPainter painter;
  bool aborted = false;
  void BeginDoc() override { painter.begin(&sheet); }
  void NewPage() override { throw EPrintError(kPrinterNotReady); }
  void EndDoc() override { painter.end(); }
  void Abort() noexcept override {
    aborted = true;
    if (painter.isActive()) painter.end();
  }
  QPainter& Canvas() override { return painter; }
  QSize PhysicalSize() const override { return sheet.size(); }
  QPoint PhysicalOffset() const override { return {}; }
  double Resolution() const override { return 72; }
};

TEST_F(Printing, PrinterFailingMidJobDiscardsTheJob) {
  Square(0, 48, 162, 1, 1);
  Square(1, 48, 162, 1, 1);
  FailingPrinter printer;
  try {
    doc.PrintAll(printer);
    FAIL() << "expected the printer's error";
  } catch (const EPrintError& e) {
    EXPECT_STREQ(e.what(), kPrinterNotReady);
  }
  EXPECT_TRUE(printer.aborted);
  EXPECT_EQ(doc.ProgressTotal, 0);  // later exports report no print progress
}

}  // namespace

namespace {

int RunTool(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral(KX_KXTOOL), args);
  p.waitForFinished(120000);
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  return p.exitCode();
}

// The dark box inside a window of +-half mm around (x, y) mm of a sheet.
std::optional<BoxMm> DarkBoxNear(const QImage& sheet, double x, double y, double half, double dpi) {
  const double k = dpi / 25.4;
  const QRect r(static_cast<int>(std::lround((x - half) * k)), static_cast<int>(std::lround((y - half) * k)),
                static_cast<int>(std::lround(2 * half * k)), static_cast<int>(std::lround(2 * half * k)));
  auto box = DarkBox(sheet.copy(r), dpi);
  if (box) {
    const double ox = r.left() / k, oy = r.top() / k;
    box->left += ox, box->right += ox, box->top += oy, box->bottom += oy;
  }
  return box;
}

// Three graphics, each with a 1 mm square at its own position, land at
// their slot plus that position on the A4 sheet; with the default slots and
// with fine-tuned ones (a settings file written on a German system), in the
// order --slots gives.
TEST_F(Printing, InsertSheetPutsEveryGraphicAtItsSlot) {
  const QPointF own[3] = {{5, 20}, {30.5, 90.25}, {12, 150}};
  QStringList files;
  for (int i = 0; i < 3; ++i) {
    TdtpDocument graphic;
    graphic.SetCurrentPageIndex(0);
    graphic.CurrentPage()->SetSize(48, 162);
    auto s = std::make_unique<TdtpRectangleShape>();
    s->SetBoundsAndAngle(static_cast<float>(own[i].x()), static_cast<float>(own[i].y()), 1, 1, 0);
    s->SetUseOutline(false);
    s->SetFillColor(clBlack);
    graphic.AddShape(std::move(s));
    if (i == 0) {
      // A picture kept inside the graphic's file travels with the graphic.
      QImage red(40, 40, QImage::Format_RGB32);
      red.fill(Qt::red);
      ASSERT_TRUE(red.save(Path("red.png")));
      TdtpShape* picture = graphic.DropImageFileAt(Path("red.png").toStdString(), {5, 120}, rsArchive);
      ASSERT_NE(picture, nullptr);
      picture->SetBounds(5, 120, 10, 10);
    }
    files << Path(QString("g%1.kx").arg(i).toLatin1().constData());
    graphic.SaveToFile(files.back().toStdString());
  }
  QFile settings(Path("tuned.ini"));
  ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
  settings.write("[Printer]\nOffset1=1,5\nOffset3=-0,5\n");
  settings.close();

  struct Case {
    QStringList extra;
    QPointF slot[3];  // where graphic i goes
  } cases[] = {
      {{}, {{11, 68}, {81, 68}, {151, 68}}},
      {{"--slots", "2,3,1", "--settings", Path("tuned.ini")}, {{80.5, 69.5}, {151, 69.5}, {11, 69.5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra.join(' ').toStdString());
    ASSERT_EQ(RunTool(QStringList{"kx", "sheet"} + files + QStringList{"-o", Path("sheet.pdf")} + c.extra), 0);
    const auto sheets = Rasterise(Path("sheet.pdf"), 600);
    ASSERT_EQ(sheets.size(), 1u);
    ASSERT_EQ(sheets[0].size(), QSize(4961, 7016));
    for (int i = 0; i < 3; ++i) {
      const double x = c.slot[i].x() + own[i].x(), y = c.slot[i].y() + own[i].y();
      // A page nested in the sheet paints its shapes from its pixel-aligned
      // page rectangle: half a device pixel more than a shape of the sheet.
      ExpectBox(DarkBoxNear(sheets[0], x + 0.5, y + 0.5, 3, 600), x, y, 1, 1, kTolMm + 0.5 * 25.4 / 600);
    }
    const auto picture = DarkBoxNear(sheets[0], c.slot[0].x() + 10, c.slot[0].y() + 125, 4, 600);
    ASSERT_TRUE(picture.has_value()) << "the archived picture is missing";
    // The window is filled with red (darkness 0.7 in grey: a side of 8 x sqrt 0.7).
    EXPECT_NEAR(picture->Width(), 8 * std::sqrt(0.7), 0.2);
    // Nothing else prints: no placeholder, no slot number.
    EXPECT_FALSE(DarkBoxNear(sheets[0], 11 + 23, 68 + 80, 10, 600).has_value());
  }
}

// The calibration sheet's crosses sit on the corners of each slot's insert.
TEST_F(Printing, CalibrationCrossesMarkTheSlotCorners) {
  QFile settings(Path("s.ini"));
  ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
  settings.write("[Printer]\nWert1=70\nOffset2=0.7\n");
  settings.close();
  ASSERT_EQ(RunTool({"kx", "calibrate", "-o", Path("cal.pdf"), "--settings", Path("s.ini")}), 0);
  const auto sheets = Rasterise(Path("cal.pdf"), 600);
  ASSERT_EQ(sheets.size(), 1u);
  const double xs[3] = {11.7, 81, 151}, y = 69;
  for (const double x0 : xs)
    for (const double x : {x0, x0 + 48})
      for (const double yy : {y, y + 162}) {
        SCOPED_TRACE(testing::Message() << x << "," << yy);
        const auto box = DarkBoxNear(sheets[0], x, yy, 2.5, 600);
        ASSERT_TRUE(box.has_value());
        EXPECT_NEAR((box->left + box->right) / 2, x, kTolMm);
        EXPECT_NEAR((box->top + box->bottom) / 2, yy, kTolMm);
      }
}

}  // namespace
