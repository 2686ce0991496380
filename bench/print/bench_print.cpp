// Printing.
// - A 48 x 162 mm page of 200 mixed shapes (filled and turned rectangles,
//   outlined ellipses, wide lines, memo texts) printed through the banded
//   print path at 600 and at 1200 dpi onto a sheet of the page's size, against
//   QPainter drawing the same shapes into a premultiplied image of that size.
// - 25 such pages exported to a PDF true to size at 600 dpi, against pdftoppm
//   rasterising that PDF back at 600 dpi: both move the same pixels, so the
//   peer is the floor of the work.
// Every "ours" run reports its peak memory beyond what was in use when it
// started (the first, with every cache still to build, included), which must
// not grow with the resolution beyond the band nor with the number of pages.
// Ours, like the peer, paints with Qt on one of Qt's pool threads, where Qt's
// raster engine works inline (see qt_peer.h).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "dtp/document/dtpDocument.h"
#include "dtp/platform/dtpPdfPrinter.h"
#include "dtp/shapes/dtpLineShape.h"
#include "dtp/shapes/dtpMemoShape.h"
#include "dtp/shapes/dtpPolygonShape.h"
#include "dtp/shapes/dtpStandardShapes.h"
#include "dtp/shapes/dtpTextFont_p.h"
#include "alloc_meter.h"
#include "qt_peer.h"

namespace {

constexpr float kPageW = 48, kPageH = 162;
constexpr float kOutline = 0.3f, kFontMm = 1.8f;

// ---- the scene ----

enum class Kind { Rect, Ellipse, Line, Memo };

struct Spec {
  Kind kind;
  float x, y, w, h, angle;
  TColor colour;
  std::u16string text;
};

const char16_t* const kWords[] = {u"Licht", u"K\u00fcche", u"Flur", u"Rollladen", u"Bad", u"Szene", u"Heizung",
                                  u"Tor",   u"an",         u"aus",  u"Zentral",   u"Au\u00dfen"};

std::vector<Spec> Scene(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> X(0, kPageW - 12), Y(0, kPageH - 12), S(2, 12), A(1, 359);
  std::vector<Spec> v;
  for (int i = 0; i < 200; ++i) {
    Spec s{static_cast<Kind>(i % 4), X(rng), Y(rng), S(rng), S(rng), 0, static_cast<TColor>(rng() & 0xFFFFFF), {}};
    if (s.kind == Kind::Rect && i % 8 == 0) s.angle = A(rng);
    if (s.kind == Kind::Memo) {
      s.w = 20;
      for (int k = 0; k < 6; ++k) s.text += std::u16string(k ? u" " : u"") + kWords[rng() % std::size(kWords)];
    }
    v.push_back(std::move(s));
  }
  return v;
}

void AddPage(TdtpDocument& doc, int index, unsigned seed) {
  if (doc.PageCount() <= index) doc.SetPageCount(index + 1);
  doc.SetCurrentPageIndex(index);
  doc.CurrentPage()->SetSize(kPageW, kPageH);
  for (const Spec& s : Scene(seed)) {
    switch (s.kind) {
      case Kind::Rect: {
        auto r = std::make_unique<TdtpRectangleShape>();
        r->SetBoundsAndAngle(s.x, s.y, s.w, s.h, s.angle);
        r->SetUseOutline(false);
        r->SetFillColor(s.colour);
        doc.AddShape(std::move(r));
        break;
      }
      case Kind::Ellipse: {
        auto e = std::make_unique<TdtpEllipseShape>();
        e->SetBounds(s.x, s.y, s.w, s.h);
        e->SetFillColor(s.colour);
        e->SetOutlineWidth(kOutline);
        doc.AddShape(std::move(e));
        break;
      }
      case Kind::Line: {
        auto l = std::make_unique<TdtpLineShape>();
        l->SetEndPoint(0, {s.x, s.y});
        l->SetEndPoint(1, {s.x + s.w, s.y + s.h});
        l->SetLineWidth(0.5f);
        doc.AddShape(std::move(l));
        break;
      }
      case Kind::Memo: {
        auto m = std::make_unique<TdtpMemoShape>();
        m->SetFontName("DejaVu Sans");
        m->SetFontHeight(kFontMm);
        m->SetBounds(s.x, s.y, s.w, 8);
        m->SetText(s.text);
        doc.AddShape(std::move(m));
        break;
      }
    }
  }
}

double Mb(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

int Pixels(float mm, double dpi) { return static_cast<int>(std::lround(static_cast<double>(mm) * dpi / 25.4)); }

// A sheet of exactly the page's size in memory: the page is drawn 1:1 at the
// printer's resolution, so the work is the page's rendering alone.
class SheetPrinter : public TdtpPrinter {
 public:
  explicit SheetPrinter(double dpi)
      : dpi_(dpi), sheet_(Pixels(kPageW, dpi), Pixels(kPageH, dpi), QImage::Format_RGB32) {
    sheet_.fill(Qt::white);
  }
  void BeginDoc() override { painter_.begin(&sheet_); }
  void NewPage() override {}
  void EndDoc() override { painter_.end(); }
  void Abort() noexcept override {
    if (painter_.isActive()) painter_.end();
  }
  QPainter& Canvas() override { return painter_; }
  QSize PhysicalSize() const override { return sheet_.size(); }
  QPoint PhysicalOffset() const override { return {}; }
  double Resolution() const override { return dpi_; }
  const QImage& Sheet() const { return sheet_; }

 private:
  double dpi_;
  QImage sheet_;
  QPainter painter_;
};

void RenderOurs(benchmark::State& state, double dpi) {
  TdtpDocument doc;
  AddPage(doc, 0, 1);
  doc.PrintQuality = pqDevice;
  SheetPrinter printer(dpi);
  double peakMb = 0;
  for (auto _ : state) RunAsQtPaints([&] {
    allocmeter::Reset();
    doc.PrintPage(0, printer);
    peakMb = std::max(peakMb, Mb(allocmeter::PeakExtra()));
    benchmark::DoNotOptimize(printer.Sheet().constBits());
  });
  state.counters["peak_extra_MB"] = peakMb;
}

void RenderQt(benchmark::State& state, double dpi) {
  const auto scene = Scene(1);
  const double dpm = dpi / 25.4;
  TdtpMemoShape probe;
  probe.SetFontName("DejaVu Sans");
  probe.SetFontHeight(kFontMm);
  const QFont font = probe.FontAt(static_cast<float>(dpm));
  std::vector<QString> texts;
  for (const Spec& s : scene) texts.push_back(dtptext::ToQ(s.text));
  QImage image(Pixels(kPageW, dpi), Pixels(kPageH, dpi), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) RunAsQtPaints([&] {
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setFont(font);
    for (std::size_t i = 0; i < scene.size(); ++i) {
      const Spec& s = scene[i];
      const QColor colour = QColor::fromRgb(s.colour & 0xFF, (s.colour >> 8) & 0xFF, (s.colour >> 16) & 0xFF);
      const QRectF box(s.x * dpm, s.y * dpm, s.w * dpm, s.h * dpm);
      switch (s.kind) {
        case Kind::Rect:
          p.save();
          p.translate(box.topLeft());
          p.rotate(-static_cast<double>(s.angle));
          p.fillRect(QRectF(0, 0, box.width(), box.height()), colour);
          p.restore();
          break;
        case Kind::Ellipse:
          p.setPen(QPen(Qt::black, kOutline * dpm));
          p.setBrush(colour);
          p.drawEllipse(box.adjusted(kOutline * dpm / 2, kOutline * dpm / 2, -kOutline * dpm / 2, -kOutline * dpm / 2));
          break;
        case Kind::Line:
          p.setPen(QPen(Qt::black, 0.5 * dpm, Qt::SolidLine, Qt::FlatCap));
          p.drawLine(box.topLeft(), box.bottomRight());
          break;
        case Kind::Memo:
          p.setPen(Qt::black);
          p.drawText(QRectF(box.x(), box.y(), box.width(), 8 * dpm), Qt::TextWordWrap, texts[i]);
          break;
      }
    }
    p.end();
    benchmark::DoNotOptimize(image.constBits());
  });
}

// ---- the PDF export ----

constexpr int kPdfPages = 25;

// The export, in a folder of its own in memory where there is one, so the
// disk's speed is no part of either side.
QString PdfFolder() { return QDir("/dev/shm").exists() ? "/dev/shm" : QDir::tempPath(); }

void ExportPdf(TdtpDocument& doc, const QString& file) {
  TPdfPrinter printer(file, QSizeF(210, 297), 600);
  printer.SheetsFollowPages = true;
  doc.PrintAll(printer);
}

void PdfOurs(benchmark::State& state, int pages) {
  TdtpDocument doc;
  for (int i = 0; i < pages; ++i) AddPage(doc, i, static_cast<unsigned>(i + 1));
  doc.PrintQuality = pqHigh;
  QTemporaryDir dir(PdfFolder() + "/kx-bench-XXXXXX");
  const QString file = dir.filePath("export.pdf");
  double peakMb = 0;
  for (auto _ : state) RunAsQtPaints([&] {
    allocmeter::Reset();
    ExportPdf(doc, file);
    peakMb = std::max(peakMb, Mb(allocmeter::PeakExtra()));
  });
  state.counters["peak_extra_MB"] = peakMb;
  state.counters["pdf_MB"] = static_cast<double>(QFileInfo(file).size()) / (1024.0 * 1024.0);
}

void PdfRasterised(benchmark::State& state, int pages) {
  TdtpDocument doc;
  for (int i = 0; i < pages; ++i) AddPage(doc, i, static_cast<unsigned>(i + 1));
  doc.PrintQuality = pqHigh;
  QTemporaryDir dir(PdfFolder() + "/kx-bench-XXXXXX");
  const QString file = dir.filePath("export.pdf");
  ExportPdf(doc, file);
  for (auto _ : state) {
    QProcess p;
    p.start("pdftoppm", {"-r", "600", file, dir.filePath("sheet")});
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
      state.SkipWithError("pdftoppm (poppler-utils) failed");
      return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  RegisterStandardShapes();
  {
    // The process's fonts and glyph caches, so no run pays for them.
    TdtpDocument doc;
    AddPage(doc, 0, 99);
    SheetPrinter printer(150);
    doc.PrintPage(0, printer);
  }
  for (const double dpi : {600.0, 1200.0}) {
    const std::string kernel = "page_render_200_" + std::to_string(static_cast<int>(dpi)) + "dpi";
    benchmark::RegisterBenchmark((kernel + "@ours").c_str(), RenderOurs, dpi)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((kernel + "@qpainter").c_str(), RenderQt, dpi)->Unit(benchmark::kMillisecond);
  }
  // One page beside 25 shows that memory does not grow with the pages.
  benchmark::RegisterBenchmark("pdf_export_1_page@ours", PdfOurs, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("pdf_export_1_page@pdftoppm", PdfRasterised, 1)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("pdf_export_25_pages@ours", PdfOurs, kPdfPages)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(2);
  benchmark::RegisterBenchmark("pdf_export_25_pages@pdftoppm", PdfRasterised, kPdfPages)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(2);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
