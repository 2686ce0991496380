// A page with every shape kind and every colour effect, rendered at 300 dpi.
// Set KX_GALLERY_PNG to a file name to keep the picture for a look.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstdlib>

#include "dtp/document/dtpDocument.h"
#include "dtp/effects/dtpColorEffects.h"
#include "dtp/shapes/dtpGroupShape.h"
#include "dtp/shapes/dtpPolygonShape.h"
#include "dtp/shapes/dtpStandardShapes.h"

namespace {

class Gallery : public ::testing::Test {
 protected:
  TdtpDocument doc;

  void SetUp() override { RegisterStandardShapes(); }

  // Hands the shape to the document and returns a plain pointer, good for further settings while
  // the shape stays on the page.
  template <class T>
  T* Add(float l, float t, float w, float h, TColor fill, float angle = 0) {
    auto s = std::make_unique<T>();
    T* p = s.get();
    s->SetBoundsAndAngle(l, t, w, h, angle);
    s->SetFillColor(fill);
    doc.AddShape(std::move(s));
    return p;
  }
  // A new effect is appended, so it is the last one. E and the class name must agree, because
  // static_cast doesn't check.
  template <class E>
  static E* Effect(TdtpEffectShape* s, const char* cls) {
    s->AddEffectOfClass(cls, true);
    return static_cast<E*>(s->GetEffect(s->EffectCount() - 1));
  }
  QImage Render(float dpm) {
    TdtpPage* page = doc.CurrentPage();
    const int w = static_cast<int>(std::lround(static_cast<double>(page->DocWidth() * dpm)));
    const int h = static_cast<int>(std::lround(static_cast<double>(page->DocHeight() * dpm)));
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    page->RenderToCanvas(painter, {0, 0, w, h}, dpm, false);
    // Painting is ended before the image is returned, so no painter is still active on it.
    painter.end();
    return image;
  }
};

// Returns RRGGBB, while shape colours are written BBGGRR: an outline set as 0x800000 is read back
// as 0x000080.
QRgb At(const QImage& image, float xmm, float ymm, float dpm) {
  return image.pixel(static_cast<int>(xmm * dpm), static_cast<int>(ymm * dpm)) & 0xFFFFFFu;
}

}  // namespace

TEST_F(Gallery, EveryShapeKindAndColourEffect) {
  // Row 1: the four kinds.
  Add<TdtpRectangleShape>(3, 3, 9, 7, clBlue);
  Add<TdtpEllipseShape>(14, 3, 9, 7, clRed)->SetOutlineWidth(0.25f);
  auto* rr = Add<TdtpRoundRectShape>(25, 3, 9, 7, clLime);
  rr->SetOutlineWidth(1.5f);
  rr->SetOutlineColor(0x800000);
  auto* star = Add<TdtpPolygonShape>(35, 2, 9, 9, 0x00FFFF);
  star->SetStorePoints(true);
  star->ClearPoints();
  // Ten points, 36 degrees apart around (4.5, 4.5), switch between radius 4.5 and 1.8. The first
  // is the top tip at (4.5, 0), the next the inner corner at about (5.56, 3.04).
  for (int i = 0; i < 10; ++i) {
    const double a = i * std::numbers::pi / 5 - std::numbers::pi / 2, r = i % 2 ? 1.8 : 4.5;
    star->AddPointXY(static_cast<float>(4.5 + r * std::cos(a)), static_cast<float>(4.5 + r * std::sin(a)));
  }
  star->SetOutlineWidth(0);
  star->SetUseStipple(true);
  star->SetStippleSize(1);

  // Row 2: brightness/contrast on blue, then flat contrast.
  auto* bright = Add<TdtpRectangleShape>(3, 14, 9, 7, clBlue);
  // 100 is added to each channel and held at 255: blue 0000FF becomes 6464FF.
  Effect<TdtpBrightContrEffect>(bright, "TdtpBrightContrEffect")->SetBrightness(100);
  auto* flat = Add<TdtpRectangleShape>(14, 14, 9, 7, clBlue);
  auto* bc = Effect<TdtpBrightContrEffect>(flat, "TdtpBrightContrEffect");
  // Contrast 0 pulls every channel to 127, whatever the fill; brightness -60 then leaves 67, the
  // 0x43 expected below.
  bc->SetContrast(0);
  bc->SetBrightness(-60);
  auto* hue = Add<TdtpEllipseShape>(25, 14, 9, 7, clRed);
  // Hue counts in whole turns: half a turn takes red to cyan.
  Effect<TdtpHSLAdjustEffect>(hue, "TdtpHSLAdjustEffect")->SetHue(0.5f);
  auto* grey = Add<TdtpRoundRectShape>(35, 14, 9, 7, clLime);
  // With no saturation only the lightness is left. Pure green has 0.5, hence the grey 808080.
  Effect<TdtpHSLAdjustEffect>(grey, "TdtpHSLAdjustEffect")->SetSaturation(-1);

  // Row 3: lighter, turned, translucent, hairline, open polyline.
  auto* light = Add<TdtpRectangleShape>(3, 25, 9, 7, clRed);
  // The lightness of pure red rises from 0.5 to 0.75, which gives FF8080.
  Effect<TdtpHSLAdjustEffect>(light, "TdtpHSLAdjustEffect")->SetLightness(0.25f);
  Add<TdtpEllipseShape>(14, 25, 12, 5, 0x0080FF, 30);
  auto* glass = Add<TdtpRectangleShape>(20, 27, 10, 6, clBlue);
  // 96 is 0x60, the alpha that the expected colour below blends over white.
  glass->SetFillAlpha(96);
  auto* hair = Add<TdtpRectangleShape>(32, 25, 12, 7, clWhite);
  hair->SetOutlineWidth(0);
  hair->SetUseFill(false);
  auto* open = Add<TdtpPolygonShape>(3, 36, 40, 8, 0);
  open->SetStorePoints(true);
  open->ClearPoints();
  // Nine points 5 mm apart zigzag between 0 and 8 mm, filling the 40 x 8 frame. Left closed, the
  // outline would gain a line from the last point back to the first.
  for (int i = 0; i <= 8; ++i) open->AddPointXY(static_cast<float>(i * 5), i % 2 ? 8.0f : 0.0f);
  open->SetIsClosed(false);
  open->SetUseFill(false);
  open->SetOutlineWidth(0.5f);
  open->SetOutlineColor(0x008000);

  // Row 4: a group of two with a hue turn, and a chain reading an earlier result.
  Add<TdtpRectangleShape>(3, 48, 8, 8, clRed);
  Add<TdtpEllipseShape>(8, 51, 10, 8, clBlue);
  // Everything is deselected first so that only the last two shapes are grouped. They were
  // topmost, so the group becomes the last shape, which is how it is found below.
  doc.DeselectAll();
  doc.Shapes(doc.ShapeCount() - 1)->SetSelected(true);
  doc.Shapes(doc.ShapeCount() - 2)->SetSelected(true);
  doc.GroupSelection();
  auto* group = dynamic_cast<TdtpGroupShape*>(doc.Shapes(doc.ShapeCount() - 1));
  ASSERT_NE(group, nullptr);
  // A third of a turn takes red to green and blue to red, so both children show that the effect
  // reached them through the group.
  Effect<TdtpHSLAdjustEffect>(group, "TdtpHSLAdjustEffect")->SetHue(1.0f / 3);
  auto* chain = Add<TdtpEllipseShape>(24, 48, 18, 10, clRed);
  // The order counts: red is first darkened to 800000, then 60 is added, giving 128 + 60 = 0xBC
  // and 0 + 60 = 0x3C. Brightening first would give another colour.
  Effect<TdtpHSLAdjustEffect>(chain, "TdtpHSLAdjustEffect")->SetLightness(-0.25f);
  Effect<TdtpBrightContrEffect>(chain, "TdtpBrightContrEffect")->SetBrightness(60);

  const float dpm = kDpm300;
  const QImage image = Render(dpm);
  // Saved before the checks, so the picture is there to look at when one of them fails.
  if (const char* file = std::getenv("KX_GALLERY_PNG")) image.save(file);

  // A point in page millimetres and the RRGGBB colour expected there. The points keep away from
  // edges, where blending would change the value.
  struct Fact {
    const char* name;
    float x, y;
    QRgb colour;
  };
  const Fact facts[] = {
      {"rectangle fill", 7.5f, 6.5f, 0x0000FF},
      {"ellipse fill", 18.5f, 6.5f, 0xFF0000},
      {"rounded rectangle fill", 29.5f, 6.5f, 0x00FF00},
      {"rounded rectangle outline", 25.1f, 6.5f, 0x000080},
      {"brightness +100 on blue", 7.5f, 17.5f, 0x6464FF},
      {"contrast 0, brightness -60", 18.5f, 17.5f, 0x434343},
      {"hue 0.5 on red", 29.5f, 17.5f, 0x00FFFF},
      {"saturation -1 on green", 39.5f, 17.5f, 0x808080},
      {"lightness +0.25 on red", 7.5f, 28.5f, 0xFF8080},
      {"translucent blue over white", 28, 32, MergeColor32(0x600000FFu, 0xFFFFFFFFu, 255) & 0xFFFFFFu},
      {"empty page", 40, 140, 0xFFFFFF},
      {"group: red turned to green", 4, 49, 0x00FF00},
      {"group: blue turned to red", 13, 57, 0xFF0000},
      {"chain: darker red, then brighter", 33, 53, 0xBC3C3C},
  };
  for (const Fact& f : facts) {
    SCOPED_TRACE(f.name);
    // A failed fact doesn't stop the loop, and the colour found is printed in hex to compare with
    // the table.
    EXPECT_EQ(At(image, f.x, f.y, dpm), f.colour) << std::hex << At(image, f.x, f.y, dpm);
  }
}
