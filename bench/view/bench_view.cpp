// The document view with 1,000 shapes on a page: one full repaint and one
// scroll step (40 logical pixels) at 100 % and 400 %, against QGraphicsView
// showing the same rectangles and ellipses with the same colours, turns and
// transparency. Our scroll step moves the window's pixels and paints only the
// uncovered strip; it should take well under a quarter of a full repaint.
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QGraphicsEllipseItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QScrollBar>
#include <memory>
#include <random>

#include "dtp/document/dtpPage.h"
#include "dtp/shapes/dtpPolygonShape.h"
#include "dtp/view/dtpDocumentControl.h"

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_view";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Never destroyed: among the exit handlers it would outlive the input
  // devices Qt frees there, and crash the run after its last benchmark.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

struct Spec {
  bool ellipse;
  float x, y, w, h, angle;
  TColor fill;
  int alpha;
};

std::vector<Spec> Scene() {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> X(0, 40), Y(0, 155), S(1.5f, 8), A(1, 359);
  std::vector<Spec> v;
  for (int i = 0; i < 1000; ++i) {
    const bool turned = i % 5 == 0;
    v.push_back({i % 2 == 0, X(rng), Y(rng), S(rng), S(rng), turned ? A(rng) : 0.0f,
                 static_cast<TColor>(rng() & 0xFFFFFF), turned ? 180 : 255});
  }
  return v;
}

constexpr int kW = 800, kH = 1000;

struct OurView {
  TdtpDocumentControl c;
  explicit OurView(float zoom) {
    c.resize(kW, kH);
    TdtpPage* page = c.Document().CurrentPage();
    page->SetBounds(0, 0, 48, 162);
    for (const Spec& s : Scene()) {
      std::unique_ptr<TdtpPolygonShape> shape;
      if (s.ellipse)
        shape = std::make_unique<TdtpEllipseShape>();
      else
        shape = std::make_unique<TdtpRectangleShape>();
      shape->SetBounds(s.x, s.y, s.w, s.h);
      shape->SetFillColor(s.fill);
      shape->SetOutlineWidth(0.3f);
      if (s.angle != 0) shape->SetDocAngle(s.angle);
      if (s.alpha != 255) shape->SetMasterAlpha(s.alpha);
      page->AddShape(std::move(shape));
    }
    c.show();
    c.SetZoomPercent(zoom);
    // The page's middle in the window's middle, as the peer shows it.
    const TFloatPoint mid = page->LocalToClient({24, 81});
    float dx = mid.X - static_cast<float>(c.ClientWidth()) / 2, dy = mid.Y - static_cast<float>(c.ClientHeight()) / 2;
    c.ScrollBy(dx, dy);
    QApplication::processEvents();
    c.viewport()->repaint();  // warms the caches
  }
};

struct PeerView {
  QGraphicsScene scene;
  QGraphicsView view{&scene};
  explicit PeerView(float zoom, float fitDpm) {
    view.resize(kW, kH);
    view.setRenderHint(QPainter::Antialiasing);
    view.setBackgroundBrush(QColor(160, 160, 160));
    scene.addRect(QRectF(0, 0, 48, 162), QPen(Qt::NoPen), QBrush(Qt::white));
    for (const Spec& s : Scene()) {
      const QColor fill(static_cast<int>(s.fill & 0xFF), static_cast<int>((s.fill >> 8) & 0xFF),
                        static_cast<int>((s.fill >> 16) & 0xFF));
      QAbstractGraphicsShapeItem* item;
      if (s.ellipse)
        item = scene.addEllipse(QRectF(0, 0, s.w, s.h));
      else
        item = scene.addRect(QRectF(0, 0, s.w, s.h));
      item->setPen(QPen(Qt::black, 0.3));
      item->setBrush(fill);
      item->setPos(s.x, s.y);
      item->setRotation(-s.angle);
      item->setOpacity(s.alpha / 255.0);
    }
    view.scale(static_cast<double>(fitDpm * zoom / 100), static_cast<double>(fitDpm * zoom / 100));
    view.show();
    view.centerOn(24, 81);
    QApplication::processEvents();
    view.viewport()->repaint();
  }
};

float FitDpm() {
  OurView v(100);
  return v.c.ScreenDpm() / 1.0f;
}

void FullOurs(benchmark::State& state, float zoom) {
  App();
  OurView v(zoom);
  for (auto _ : state) v.c.viewport()->repaint();
}

void ScrollOurs(benchmark::State& state, float zoom) {
  App();
  OurView v(zoom);
  float step = 40;
  for (auto _ : state) {
    float dx = 0, dy = step;
    v.c.ScrollBy(dx, dy);
    QApplication::processEvents();  // paints the uncovered strip
    step = -step;
  }
}

void FullPeer(benchmark::State& state, float zoom) {
  App();
  PeerView v(zoom, FitDpm());
  for (auto _ : state) v.view.viewport()->repaint();
}

void ScrollPeer(benchmark::State& state, float zoom) {
  App();
  PeerView v(zoom, FitDpm());
  QScrollBar* bar = v.view.verticalScrollBar();
  int step = 40;
  for (auto _ : state) {
    bar->setValue(bar->value() + step);
    QApplication::processEvents();
    step = -step;
  }
}

// Dragging one shape down the visible page of 1,000 shapes: 200 mouse moves, each
// with the repaint it causes (the feedback outline's old and new places).
// Reported per move. The peer moves one item of the same QGraphicsView scene
// (which repaints the item's old and new places) by the same steps.
void DragOurs(benchmark::State& state) {
  App();
  OurView v(100);
  v.c.SetZoomPercent(100);
  QApplication::processEvents();
  TdtpPage* page = v.c.Document().CurrentPage();
  auto shape = std::make_unique<TdtpRectangleShape>();
  shape->SetBounds(4, 50, 10, 8);
  TdtpShape* s = shape.get();
  page->AddShape(std::move(shape));
  v.c.viewport()->repaint();
  const double r = v.c.PixelRatio();
  auto at = [&](float x, float y) {
    const TFloatPoint p = s->Parent()->LocalToClient({x, y});
    return QPointF(static_cast<double>(p.X) / r, static_cast<double>(p.Y) / r);
  };
  auto send = [&](QEvent::Type t, QPointF pos, Qt::MouseButton b, Qt::MouseButtons bs) {
    QMouseEvent e(t, pos, v.c.viewport()->mapToGlobal(pos), b, bs, Qt::NoModifier);
    QApplication::sendEvent(v.c.viewport(), &e);
  };
  for (auto _ : state) {
    send(QEvent::MouseButtonPress, at(9, 54), Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= 200; ++i) {
      send(QEvent::MouseMove, at(9 + 0.15f * static_cast<float>(i), 54 + 0.3f * static_cast<float>(i)), Qt::NoButton,
           Qt::LeftButton);
      QApplication::processEvents();  // the repaint the move causes
    }
    state.PauseTiming();
    send(QEvent::MouseButtonRelease, at(39, 114), Qt::LeftButton, Qt::NoButton);
    v.c.Document().Undo();
    QApplication::processEvents();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 200);
}

void DragPeer(benchmark::State& state) {
  App();
  PeerView v(100, FitDpm());
  QGraphicsRectItem* item = v.scene.addRect(QRectF(0, 0, 10, 8), QPen(Qt::black, 0.3), QBrush(Qt::blue));
  item->setPos(4, 50);
  QApplication::processEvents();
  for (auto _ : state) {
    for (int i = 1; i <= 200; ++i) {
      item->setPos(4 + 0.15 * i, 50 + 0.3 * i);
      QApplication::processEvents();
    }
    state.PauseTiming();
    item->setPos(4, 50);
    QApplication::processEvents();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 200);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("view_drag_200_moves_1000_shapes@ours", DragOurs)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("view_drag_200_moves_1000_shapes@QGraphicsView", DragPeer)->Unit(benchmark::kMillisecond);
  for (float zoom : {100.0f, 400.0f}) {
    const std::string z = std::to_string(static_cast<int>(zoom));
    benchmark::RegisterBenchmark(("view_full_repaint_" + z + "@ours").c_str(), FullOurs, zoom)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("view_full_repaint_" + z + "@QGraphicsView").c_str(), FullPeer, zoom)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("view_scroll_step_" + z + "@ours").c_str(), ScrollOurs, zoom)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("view_scroll_step_" + z + "@QGraphicsView").c_str(), ScrollPeer, zoom)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
