// Shape rendering: 1,000 ellipses or 1,000 rounded rectangles with 0.5 mm
// outlines on a 48 x 162 mm page painted at 600 dpi with cold caches (every
// outline, fill and stroke built anew), against cairo drawing the same
// geometry (its own arcs, default antialiasing) into a bitmap of the same size.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <numbers>
#include <random>

#include "dtp/document/dtpPage.h"
#include "dtp/shapes/dtpPolygonShape.h"

namespace {

enum class Kind { Ellipse, RoundRect };

// Position and size are in millimetres, with x and y the top left corner. The fill holds red in
// its lowest byte, which is how the cairo side unpacks it.
struct Spec {
  float x, y, w, h;
  TColor fill;
};

constexpr float kPageW = 48, kPageH = 162, kOutline = 0.5f, kCorner = 3;

// The fixed seed gives both contenders the same scene. Braced initialisers are evaluated left to
// right, so the order of the random draws is fixed too. Shapes may run over the page edge: x goes
// up to 44 and the width up to 12, on a page 48 wide.
std::vector<Spec> Scene() {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> X(0, kPageW - 4), Y(0, kPageH - 4), S(2, 12);
  std::vector<Spec> v;
  for (int i = 0; i < 1000; ++i) v.push_back({X(rng), Y(rng), S(rng), S(rng), static_cast<TColor>(rng() & 0xFFFFFF)});
  return v;
}

class BenchDocument : public TdtpDocumentLink {
 public:
  BenchDocument() {
    SetScreenDpm(kDpm600);
    SetRenderDpm(kDpm600);
  }
};

int Pixels(float mm) { return RoundHalfEven(static_cast<double>(mm) * static_cast<double>(kDpm600)); }

void Ours(benchmark::State& state, Kind kind) {
  BenchDocument doc;
  TdtpPage page;
  // The page is given the address of doc, which is declared first and so is destroyed after the
  // page.
  page.SetDocument(&doc);
  page.SetBounds(0, 0, kPageW, kPageH);
  for (const Spec& s : Scene()) {
    std::unique_ptr<TdtpPolygonShape> shape;
    if (kind == Kind::Ellipse)
      shape = std::make_unique<TdtpEllipseShape>();
    else
      shape = std::make_unique<TdtpRoundRectShape>();
    shape->SetBounds(s.x, s.y, s.w, s.h);
    shape->SetFillColor(s.fill);
    shape->SetOutlineWidth(kOutline);
    page.AddShape(std::move(shape));
  }
  TBitmap32 screen(Pixels(kPageW), Pixels(kPageH));
  for (auto _ : state) {
    // Dropping the caches is part of the timed loop, so each pass pays for building them again.
    page.FreeCaches();
    page.Paint({&screen, screen.BoundsRect()});
    benchmark::DoNotOptimize(screen.Bits());
  }
}

void CairoEllipse(cairo_t* cr, double cx, double cy, double rx, double ry) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  // Drops the current point; otherwise cairo_arc would first draw a line from it to the start of
  // the arc.
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
  // The path survives the restore, because it isn't part of cairo's saved state. The scaling must
  // be gone before the stroke, or the pen would be stretched into an ellipse as well.
  cairo_restore(cr);
}

// A quarter of an ellipse of radii rx, ry around (cx, cy) from angle a0 to a1.
void CairoCorner(cairo_t* cr, double cx, double cy, double rx, double ry, double a0, double a1) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, a0, a1);
  cairo_restore(cr);
}

// Runs clockwise from the top right corner, with y pointing down. cairo_arc joins each arc to the
// end of the one before with a line, which yields three straight edges; closing the path adds the
// left one.
void CairoRoundRect(cairo_t* cr, double x, double y, double w, double h, double rx, double ry) {
  const double pi = std::numbers::pi;
  cairo_new_sub_path(cr);
  CairoCorner(cr, x + w - rx, y + ry, rx, ry, -pi / 2, 0);
  CairoCorner(cr, x + w - rx, y + h - ry, rx, ry, 0, pi / 2);
  CairoCorner(cr, x + rx, y + h - ry, rx, ry, pi / 2, pi);
  CairoCorner(cr, x + rx, y + ry, rx, ry, pi, 3 * pi / 2);
  cairo_close_path(cr);
}

void Cairo(benchmark::State& state, Kind kind) {
  const auto scene = Scene();
  const double s = kDpm600;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Pixels(kPageW), Pixels(kPageH));
  cairo_t* cr = cairo_create(surface);
  for (auto _ : state) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    for (const Spec& sp : scene) {
      const double x = sp.x * s, y = sp.y * s, w = sp.w * s, h = sp.h * s;
      // Radii are limited to half the side: a shape 2 mm wide gets a horizontal radius of 1 mm
      // instead of 3, so neighbouring corners meet without crossing.
      if (kind == Kind::Ellipse)
        CairoEllipse(cr, x + w / 2, y + h / 2, w / 2, h / 2);
      else
        CairoRoundRect(cr, x, y, w, h, std::min(w / 2, kCorner * s), std::min(h / 2, kCorner * s));
      cairo_set_source_rgb(cr, (sp.fill & 0xFF) / 255.0, ((sp.fill >> 8) & 0xFF) / 255.0, ((sp.fill >> 16) & 0xFF) / 255.0);
      // Keeps the path so that the stroke can use it again. The stroke then clears it, and the
      // next shape starts from an empty path.
      cairo_fill_preserve(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_set_line_width(cr, kOutline * s);
      cairo_stroke(cr);
    }
    // cairo requires a flush before the surface's pixels are accessed directly.
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

int Register() {
  benchmark::RegisterBenchmark("ellipses_1000_600dpi@ours", Ours, Kind::Ellipse)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ellipses_1000_600dpi@cairo", Cairo, Kind::Ellipse)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("roundrects_1000_600dpi@ours", Ours, Kind::RoundRect)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("roundrects_1000_600dpi@cairo", Cairo, Kind::RoundRect)->Unit(benchmark::kMillisecond);
  return 0;
}
// Initialising this constant is what runs the registrations, before main starts; the value itself
// carries no meaning.
const int kRegistered = Register();

}  // namespace
