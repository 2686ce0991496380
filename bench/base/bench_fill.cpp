// Anti-aliased polygon filling: TPolygon32 (aa8) against cairo and QPainter
// on the same geometry in bitmaps of the same size.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>
#include <vector>

#include "dtp/base/sdGR32_Polygons.h"
#include "qt_peer.h"

namespace {

// A shape is a list of pixel coordinates. Closed ones are filled, and open ones are drawn as a
// line one pixel wide.
struct Shape {
  std::vector<std::pair<double, double>> pts;
  bool closed = true;
};

enum class Scene { Triangles, Stars, Circles, Segments };

// The generator starts from the same seed on each call, so the three sides get identical geometry
// for a given scene and size. Centres fall within the bitmap, but shapes may reach past its edge,
// a star by up to 120 * 1.5 = 180 pixels.
std::vector<Shape> MakeScene(Scene scene, int w, int h) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> X(0, w), Y(0, h), R(10, 120), U(0, 1);
  std::vector<Shape> shapes;
  switch (scene) {
    case Scene::Triangles:
      for (int i = 0; i < 1000; ++i) {
        const double cx = X(rng), cy = Y(rng), r = R(rng);
        Shape s;
        for (int k = 0; k < 3; ++k) s.pts.push_back({cx + r * (U(rng) - 0.5), cy + r * (U(rng) - 0.5)});
        shapes.push_back(s);
      }
      break;
    case Scene::Stars:  // 50 points, every 7th vertex of a 50-gon: self-intersecting
      for (int i = 0; i < 200; ++i) {
        const double cx = X(rng), cy = Y(rng), r = R(rng) * 1.5;
        Shape s;
        for (int k = 0; k < 50; ++k) {
          // 7 and 50 share no factor, so the 50 steps visit each angle once: k = 7 gives place 49
          // and k = 8 gives 56 % 50 = 6. Odd k lies on the full radius, even k on 0.6 of it.
          const double a = 2 * std::numbers::pi * ((k * 7) % 50) / 50;
          const double rr = (k & 1) ? r : r * 0.6;
          s.pts.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
        }
        shapes.push_back(s);
      }
      break;
    case Scene::Circles:
      for (int i = 0; i < 100; ++i) {
        const double cx = X(rng), cy = Y(rng), r = R(rng);
        Shape s;
        for (int k = 0; k < 128; ++k) {
          const double a = 2 * std::numbers::pi * k / 128;
          s.pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
        }
        shapes.push_back(s);
      }
      break;
    case Scene::Segments:
      for (int i = 0; i < 1000; ++i) {
        const double x = X(rng), y = Y(rng), a = U(rng) * 2 * std::numbers::pi, l = R(rng);
        // Segments are the one scene with open shapes, which sends each side down its stroking
        // branch.
        shapes.push_back({{{x, y}, {x + l * std::cos(a), y + l * std::sin(a)}}, false});
      }
      break;
  }
  return shapes;
}

// Alpha C0 over the colour 336699. The Cairo and Qt functions spell out the same four components,
// so a change here must be repeated there.
const TColor32 kColour = 0xC0336699u;

void Ours(benchmark::State& state, Scene scene, int w, int h) {
  const auto shapes = MakeScene(scene, w, h);
  // Strokes are built once, as shapes keep their polygons until geometry changes.
  std::vector<std::unique_ptr<TPolygon32>> polys;
  for (const Shape& s : shapes) {
    auto p = std::make_unique<TPolygon32>();
    p->Antialiased = true;
    p->AAMode = aa8;
    p->FillRule = frNonZero;
    p->Closed = s.closed;
    for (auto [x, y] : s.pts) p->AddPoint(FixedPoint(x, y));
    if (!s.closed) {
      // The stroke becomes a polygon of its own, outside the timed loop. Fixed(0.5) is half the
      // line width of 1.0 set on the other two sides. The new polygon replaces p, so its settings
      // are made again.
      auto outline = p->ToOutline();
      p = outline->Expand(Fixed(0.5), 0.5f);
      p->Antialiased = true;
      p->FillRule = frNonZero;
    }
    polys.push_back(std::move(p));
  }
  TBitmap32 b(w, h);
  for (auto _ : state) {
    // Clearing the bitmap is part of the timed work on all three sides.
    b.Clear(0);
    for (auto& p : polys) p->DrawFill(b, kColour);
    benchmark::DoNotOptimize(b.Bits());
  }
}

void Cairo(benchmark::State& state, Scene scene, int w, int h) {
  const auto shapes = MakeScene(scene, w, h);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  // Winding is cairo's counterpart of frNonZero. It matters for the self-crossing stars, which an
  // even-odd rule would fill with holes.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_set_line_width(cr, 1.0);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_source_rgba(cr, 0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0, 0xC0 / 255.0);
  for (auto _ : state) {
    cairo_save(cr);
    // The clear operator makes the paint erase the surface. It stays between save and restore, as
    // otherwise the shapes would be drawn with it too and erase instead of colour.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_restore(cr);
    for (const Shape& s : shapes) {
      cairo_move_to(cr, s.pts[0].first, s.pts[0].second);
      // Fill and stroke both consume the current path, so each shape starts from an empty one.
      for (std::size_t k = 1; k < s.pts.size(); ++k) cairo_line_to(cr, s.pts[k].first, s.pts[k].second);
      if (s.closed) {
        cairo_close_path(cr);
        cairo_fill(cr);
      } else {
        cairo_stroke(cr);
      }
    }
    // The flush completes pending drawing before the pixels are read.
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

void Qt(benchmark::State& state, Scene scene, int w, int h) {
  const auto shapes = MakeScene(scene, w, h);
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  const QColor colour(0x33, 0x66, 0x99, 0xC0);
  // Converted before timing starts; polys[i] belongs to shapes[i], and the drawing loop relies on
  // that order.
  std::vector<QPolygonF> polys;
  for (const Shape& s : shapes) {
    QPolygonF p;
    for (auto [x, y] : s.pts) p << QPointF(x, y);
    polys.push_back(p);
  }
  for (auto _ : state) RunAsQtPaints([&] {
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(colour, 1.0);
    // A QPen has square caps by default, which would make each segment half a pixel longer at both
    // ends than cairo's butt caps.
    pen.setCapStyle(Qt::FlatCap);
    for (std::size_t i = 0; i < shapes.size(); ++i) {
      if (shapes[i].closed) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawPolygon(polys[i], Qt::WindingFill);
      } else {
        painter.setPen(pen);
        painter.drawPolyline(polys[i]);
      }
    }
    // Ends the painting before the image's pixels are looked at.
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
  });
}

struct Size {
  const char* name;
  int w, h;
};
constexpr Size kSizes[] = {{"2000x2000", 2000, 2000}, {"567x1913", 567, 1913}};

struct SceneName {
  const char* name;
  Scene scene;
};
constexpr SceneName kScenes[] = {{"fill_triangles", Scene::Triangles},
                                 {"fill_stars", Scene::Stars},
                                 {"fill_circles", Scene::Circles},
                                 {"stroke_segments", Scene::Segments}};

// Registers 4 scenes * 2 sizes * 3 sides = 24 benchmarks. The part of the name before the @ is
// shared by the sides to compare, as in fill_stars_567x1913@cairo.
int Register() {
  for (const auto& sc : kScenes)
    for (const auto& sz : kSizes) {
      const std::string kernel = std::string(sc.name) + "_" + sz.name;
      benchmark::RegisterBenchmark((kernel + "@ours").c_str(), Ours, sc.scene, sz.w, sz.h)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((kernel + "@cairo").c_str(), Cairo, sc.scene, sz.w, sz.h)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((kernel + "@qpainter").c_str(), Qt, sc.scene, sz.w, sz.h)->Unit(benchmark::kMillisecond);
    }
  return 0;
}
// Initialising this constant runs Register before main, so the benchmarks exist when the library
// starts. The tables it reads are constexpr and therefore ready by then.
const int kRegistered = Register();

}  // namespace
