// Text painting.
// - 300 memo shapes of 40 words each on a 48 x 162 mm page, painted at screen
//   resolution (96 dpi) with warm caches and printed at 600 dpi (the printing
//   path: every text wrapped and drawn anew), against QPainter::drawText with
//   word wrap of the same texts in the same boxes with the same fonts.
// - 100 curved texts of 30 characters printed at 600 dpi against QPainter
//   filling the same glyph outlines, antialiased.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <random>

#include "dtp/document/dtpPage.h"
#include "dtp/shapes/dtpCurvedText.h"
#include "dtp/shapes/dtpMemoShape.h"
#include "dtp/shapes/dtpTextFont_p.h"
#include "qt_peer.h"

namespace {

constexpr float kPageW = 48, kPageH = 162;
// Pixels per millimetre, about 3.78.
constexpr float kDpm96 = 96 / 25.4f;

// The umlauts are written as escapes, so the strings don't depend on the encoding the compiler
// assumes for the source.
const char16_t* const kWords[] = {u"Licht",  u"K\u00fcche", u"Flur",    u"Rollladen", u"Wohnzimmer", u"Bad",
                                  u"Dimmen", u"Szene",      u"Heizung", u"Garage",    u"S\u00fcd",   u"Tor",
                                  u"Au\u00dfen", u"Treppe", u"an",      u"aus",       u"Zentral",    u"Stra\u00dfe"};

// Advances the caller's generator, so successive calls give different texts while a fixed seed
// still repeats the whole series. The words are joined by single spaces, with none at either end.
std::u16string Words(std::mt19937& rng, int n) {
  std::u16string s;
  for (int i = 0; i < n; ++i) {
    if (i) s += u' ';
    s += kWords[rng() % std::size(kWords)];
  }
  return s;
}

struct Memo {
  float x, y, w;
  std::u16string text;
};

// The fixed seed gives both painters the same memos. The ranges keep every box on the page: x + w
// is at most 20 + 28 = 48, and y plus the 10 mm height is at most 140 of 162.
std::vector<Memo> Memos() {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> X(0, 20), Y(0, 130), W(20, 28);
  std::vector<Memo> v;
  for (int i = 0; i < 300; ++i) v.push_back({X(rng), Y(rng), W(rng), Words(rng, 40)});
  return v;
}

class BenchDocument : public TdtpDocumentLink {
 public:
  explicit BenchDocument(float dpm) {
    SetScreenDpm(dpm);
    SetRenderDpm(dpm);
  }
};

// At 96 dpi the page comes to 181 x 612 pixels (181.4 and 612.3 before rounding).
int Pixels(float mm, float dpm) { return RoundHalfEven(static_cast<double>(mm) * static_cast<double>(dpm)); }

// The page takes over the shapes but only gets the address of doc, so the caller must declare doc
// before the page.
void MemoPage(TdtpPage& page, BenchDocument& doc) {
  page.SetDocument(&doc);
  page.SetBounds(0, 0, kPageW, kPageH);
  for (const Memo& m : Memos()) {
    auto s = std::make_unique<TdtpMemoShape>();
    s->SetFontName("DejaVu Sans");
    s->SetFontHeight(1.5f);
    s->SetBounds(m.x, m.y, m.w, 10);
    s->SetText(m.text);
    page.AddShape(std::move(s));
  }
}

void MemosOurs(benchmark::State& state, float dpm, bool warm) {
  BenchDocument doc(dpm);
  TdtpPage page;
  MemoPage(page, doc);
  if (!warm) {
    // Printing: every shape renders at the printer's resolution and its
    // cache goes after use.
    doc.SetDevice(dtPrinter);
    doc.BeginPrinting();
  }
  TBitmap32 screen(Pixels(kPageW, dpm), Pixels(kPageH, dpm));
  // This untimed paint fills the caches. The warm run then measures painting from them, while the
  // cold run throws them away at the start of each pass.
  page.Paint({&screen, screen.BoundsRect()});
  for (auto _ : state) {
    if (!warm) page.FreeCaches();
    page.Paint({&screen, screen.BoundsRect()});
    benchmark::DoNotOptimize(screen.Bits());
  }
}

// The font is taken from a memo set up like ours and asked for at the same resolution, so both
// sides draw with the same font. Converting the texts to QString stays outside the loop.
void MemosQt(benchmark::State& state, float dpm) {
  const auto memos = Memos();
  TdtpMemoShape probe;
  probe.SetFontName("DejaVu Sans");
  probe.SetFontHeight(1.5f);
  const QFont font = probe.FontAt(dpm);
  std::vector<QString> texts;
  for (const Memo& m : memos) texts.push_back(dtptext::ToQ(m.text));
  QImage image(Pixels(kPageW, dpm), Pixels(kPageH, dpm), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    RunAsQtPaints([&] {
      image.fill(Qt::white);
      QPainter p(&image);
      p.setFont(font);
      p.setPen(Qt::black);
      for (std::size_t i = 0; i < memos.size(); ++i) {
        const Memo& m = memos[i];
        // With a height of 1e6 pixels only the width limits the layout, so text taller than the 10
        // mm box is still wrapped and drawn in full.
        p.drawText(QRectF(double(m.x * dpm), double(m.y * dpm), double(m.w * dpm), 1e6), Qt::TextWordWrap,
                   texts[i]);
      }
    });
    benchmark::DoNotOptimize(image.bits());
  }
}

// The returned pointers don't own anything: the page does, so they are valid only while it lives
// and keeps its shapes.
std::vector<TdtpCurvedText*> CurvedPage(TdtpPage& page, BenchDocument& doc) {
  page.SetDocument(&doc);
  page.SetBounds(0, 0, kPageW, kPageH);
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> X(0, 20), Y(0, 140), A(-80, 80);
  std::vector<TdtpCurvedText*> shapes;
  for (int i = 0; i < 100; ++i) {
    auto s = std::make_unique<TdtpCurvedText>();
    s->SetFontName("DejaVu Sans");
    s->SetFontHeight(2);
    // Eight words can come to fewer than 30 characters: eight times "an" with seven spaces makes
    // 23. Longer texts are cut and shorter ones padded with x, so every shape has exactly 30.
    std::u16string t = Words(rng, 8).substr(0, 30);
    while (t.size() < 30) t += u'x';
    s->SetText(t);
    s->SetCurveAngle(A(rng));
    s->SetPosition(X(rng), Y(rng));
    // The raw pointer has to be taken before the move on the next line empties s.
    shapes.push_back(s.get());
    page.AddShape(std::move(s));
  }
  return shapes;
}

void CurvedOurs(benchmark::State& state) {
  BenchDocument doc(kDpm600);
  TdtpPage page;
  CurvedPage(page, doc);
  doc.SetDevice(dtPrinter);
  doc.BeginPrinting();
  TBitmap32 screen(Pixels(kPageW, kDpm600), Pixels(kPageH, kDpm600));
  for (auto _ : state) {
    page.FreeCaches();
    page.Paint({&screen, screen.BoundsRect()});
    benchmark::DoNotOptimize(screen.Bits());
  }
}

// Takes the outlines from our own curved shapes, so both sides fill the same geometry. The paths
// are built before the loop, and Qt's time covers filling them but not laying out text or bending
// it.
void CurvedQt(benchmark::State& state) {
  BenchDocument doc(kDpm600);
  TdtpPage page;
  std::vector<QPainterPath> paths;
  for (TdtpCurvedText* s : CurvedPage(page, doc)) {
    QPainterPath path;
    // With the winding rule, areas where outlines of the same direction overlap stay filled; Qt's
    // default odd-even rule would punch holes there.
    path.setFillRule(Qt::WindingFill);
    for (const auto& line : s->TextPolygon()) {
      // Fewer than three points enclose no area, and the check also protects line[0] below from an
      // empty outline.
      if (line.size() < 3) continue;
      // Points are fixed-point millimetres relative to the shape, so the shape's position is added
      // before scaling to pixels. A point at 1.5 in a shape at 10 lands at 11.5 × 23.62, or about
      // 271.7 pixels.
      const auto at = [&](const TFixedPoint& q) {
        return QPointF((FixedToFloat(q.X) + double(s->DocLeft())) * double(kDpm600),
                       (FixedToFloat(q.Y) + double(s->DocTop())) * double(kDpm600));
      };
      path.moveTo(at(line[0]));
      for (std::size_t i = 1; i < line.size(); ++i) path.lineTo(at(line[i]));
      path.closeSubpath();
    }
    paths.push_back(path);
  }
  QImage image(Pixels(kPageW, kDpm600), Pixels(kPageH, kDpm600), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    RunAsQtPaints([&] {
      image.fill(Qt::white);
      QPainter p(&image);
      p.setRenderHint(QPainter::Antialiasing, true);
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::black);
      for (const QPainterPath& path : paths) p.drawPath(path);
    });
    benchmark::DoNotOptimize(image.bits());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before the application object, which reads the variable when it is constructed. The
  // final 0 keeps a value the user has already set.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Qt needs this object before fonts and text can be used, and it has to stay alive until the
  // last benchmark has run.
  QGuiApplication app(argc, argv);
  // Arguments after the function are handed to it behind the state: here the resolution and
  // whether the caches stay warm.
  benchmark::RegisterBenchmark("memos_300_96dpi_warm@ours", MemosOurs, kDpm96, true)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("memos_300_96dpi_warm@qpainter", MemosQt, kDpm96)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("memos_300_600dpi@ours", MemosOurs, kDpm600, false)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("memos_300_600dpi@qpainter", MemosQt, kDpm600)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("curved_100_600dpi@ours", CurvedOurs)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("curved_100_600dpi@qpainter", CurvedQt)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
