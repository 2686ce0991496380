// A page with every shadow, frame, gradient, alpha-to-colour and mask
// effect, each on a turned, translucent shape, and a group carrying them,
// rendered at 300 dpi. Set KX_EFFECTS_GALLERY_PNG to a file name to keep the
// picture for a look.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstdlib>

#include "dtp/document/dtpDocument.h"
#include "dtp/effects/dtpAlphaToColorEffect.h"
#include "dtp/effects/dtpBitmapMask.h"
#include "dtp/effects/dtpTextureEffect.h"
#include "dtp/effects/dtpFrameEffect.h"
#include "dtp/effects/dtpGradientEffect.h"
#include "dtp/effects/dtpMaskEffect.h"
#include "dtp/effects/dtpShadowEffect.h"
#include "dtp/shapes/dtpGroupShape.h"
#include "dtp/shapes/dtpPolygonShape.h"
#include "dtp/shapes/dtpStandardShapes.h"

namespace {

class EffectsGallery : public ::testing::Test {
 protected:
  TdtpDocument doc;
  void SetUp() override { RegisterStandardShapes(); }

  // A turned, translucent shape.
  template <class T>
  T* Add(float l, float t, float w, float h, TColor fill, float angle = 12, int alpha = 200) {
    auto s = std::make_unique<T>();
    T* p = s.get();
    s->SetBoundsAndAngle(l, t, w, h, angle);
    s->SetFillColor(fill);
    s->SetMasterAlpha(alpha);
    doc.AddShape(std::move(s));
    return p;
  }
  template <class E>
  static E* Effect(TdtpEffectShape* s) {
    auto e = std::make_unique<E>();
    E* p = e.get();
    s->AddEffect(std::move(e));
    return p;
  }
  QImage Render(float dpm) {
    TdtpPage* page = doc.CurrentPage();
    const int w = static_cast<int>(std::lround(static_cast<double>(page->DocWidth() * dpm)));
    const int h = static_cast<int>(std::lround(static_cast<double>(page->DocHeight() * dpm)));
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    page->RenderToCanvas(painter, {0, 0, w, h}, dpm, false);
    painter.end();
    return image;
  }
};

QRgb At(const QImage& image, float xmm, float ymm, float dpm) {
  return image.pixel(static_cast<int>(xmm * dpm), static_cast<int>(ymm * dpm)) & 0xFFFFFFu;
}
int Lum(QRgb c) { return (qRed(c) + qGreen(c) + qBlue(c)) / 3; }

}  // namespace

TEST_F(EffectsGallery, EveryEffectOnTurnedTranslucentShapesAndAGroup) {
  doc.SetRenderDpm(kDpm300);
  // Row 1: shadows, soft and coloured.
  auto* soft = Add<TdtpEllipseShape>(4, 6, 14, 10, clRed);
  Effect<TdtpShadowEffect>(soft);
  auto* blue = Add<TdtpRectangleShape>(26, 6, 14, 10, 0x00C0FF);
  auto* bs = Effect<TdtpShadowEffect>(blue);
  bs->SetColor(clBlue);
  bs->SetBlur(0.5f);
  bs->SetDeltaX(-1.5f);
  bs->SetDeltaY(2);
  // Row 2: frames, square and round.
  auto* f1 = Add<TdtpRectangleShape>(5, 28, 12, 8, clLime, 0, 255);
  Effect<TdtpFrameEffect>(f1)->SetFrameColor(0x800000);
  auto* f2 = Add<TdtpEllipseShape>(27, 28, 12, 8, 0x0080FF);
  auto* fr = Effect<TdtpFrameEffect>(f2);
  fr->SetFrameRadius(3);
  fr->SetFillColor(0xE0FFE0);
  fr->SetFillAlpha(160);
  fr->SetFrameWidth(0.4f);
  // Row 3: gradients, horizontal, from the centre, rainbow diagonal.
  auto* g1 = Add<TdtpRectangleShape>(3, 46, 12, 10, clWhite, 0, 255);
  auto* gh = Effect<TdtpGradientEffect>(g1);
  gh->SetColor1(0xFFFF0000u);
  gh->SetColor2(0xFF0000FFu);
  auto* g2 = Add<TdtpEllipseShape>(18, 46, 12, 10, clWhite);
  auto* gc = Effect<TdtpGradientEffect>(g2);
  gc->SetDirection(8);
  gc->SetFillMethod(1);
  auto* g3 = Add<TdtpRoundRectShape>(33, 46, 12, 10, clWhite);
  auto* gr = Effect<TdtpGradientEffect>(g3);
  gr->SetPaletteMethod(1);
  gr->SetPreset(kRainbowPreset);
  gr->SetDirection(2);
  // Row 4: alpha to colour (the whole render bitmap becomes opaque), and a
  // mask that inverts the silhouette, under a shadow.
  auto* a2c = Add<TdtpEllipseShape>(5, 66, 12, 8, clRed, 20, 255);
  auto* ac = Effect<TdtpAlphaToColorEffect>(a2c);
  ac->SetColor1(0xFF004080u);
  ac->SetColor2(0xFFFFE080u);
  auto* masked = Add<TdtpEllipseShape>(27, 66, 12, 8, clBlue, 20, 255);
  auto* me = Effect<TdtpMaskEffect>(masked);
  auto flip = std::make_unique<TdtpMask>();
  flip->SetFlipAlphaChannel(true);
  me->AddMask(std::move(flip));
  // Row 5: a tiled texture and a stretched one, and a picture mask fading
  // an ellipse from left to right.
  TBitmap32 tile(8, 8, 0xFFFFD040u);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if ((x < 4) != (y < 4)) tile.SetPixel(x, y, 0xFF8040C0u);
  auto* t1 = Add<TdtpEllipseShape>(3, 80, 12, 9, clWhite);
  auto* tt = Effect<TdtpTextureEffect>(t1);
  tt->Texture().SetBitmap(&tile);
  tt->SetRenderDpm(4);  // 2 mm a tile
  auto* t2 = Add<TdtpRectangleShape>(18, 80, 12, 9, clWhite);
  auto* ts = Effect<TdtpTextureEffect>(t2);
  ts->Texture().SetBitmap(&tile);
  ts->SetTiled(false);
  TBitmap32 fade(64, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 64; ++x) {
      const auto v = static_cast<std::uint8_t>(x * 4);
      fade.SetPixel(x, y, Color32(v, v, v));
    }
  auto* faded = Add<TdtpEllipseShape>(33, 80, 12, 9, clRed);
  auto mask = std::make_unique<TdtpBitmapMask>();
  mask->Resource().SetBitmap(&fade);
  Effect<TdtpMaskEffect>(faded)->AddMask(std::move(mask));
  Effect<TdtpShadowEffect>(faded);

  // Row 6: a turned group of a rectangle and an ellipse with a gradient,
  // a frame and a shadow; the group is translucent as a whole.
  auto* r = Add<TdtpRectangleShape>(6, 102, 14, 10, clWhite, 0, 255);
  auto* e = Add<TdtpEllipseShape>(18, 106, 16, 12, clWhite, 0, 255);
  doc.DeselectAll();
  r->SetSelected(true);
  e->SetSelected(true);
  doc.GroupSelection();
  auto* group = dynamic_cast<TdtpGroupShape*>(doc.Shapes(doc.ShapeCount() - 1));
  ASSERT_NE(group, nullptr);
  auto* gg = Effect<TdtpGradientEffect>(group);
  gg->SetColor1(0xFF00A000u);
  gg->SetColor2(0xFF003060u);
  gg->SetDirection(1);
  Effect<TdtpFrameEffect>(group)->SetFrameRadius(2);
  Effect<TdtpShadowEffect>(group)->SetBlur(1);
  group->SetBoundsAndAngle(group->DocLeft(), group->DocTop(), group->DocWidth(), group->DocHeight(), 10);
  group->SetMasterAlpha(220);

  const float dpm = kDpm300;
  const QImage image = Render(dpm);
  if (const char* file = std::getenv("KX_EFFECTS_GALLERY_PNG")) image.save(file);

  // Shadows: dark below and right of the red ellipse, none above it.
  const QRgb grey = At(image, 19, 14, dpm);
  EXPECT_LT(Lum(grey), 240);
  EXPECT_TRUE(qRed(grey) == qGreen(grey) && qGreen(grey) == qBlue(grey));
  EXPECT_EQ(At(image, 11, 3, dpm), 0xFFFFFFu);
  const QRgb tint = At(image, 26, 16, dpm);  // the blue shadow, down and to the left
  EXPECT_LT(qRed(tint), 240);
  EXPECT_GT(qBlue(tint), 250);
  // Frames: the dark red outline 2 mm outside the green rectangle, white fill between.
  EXPECT_EQ(At(image, 3, 32, dpm), 0x000080u);
  EXPECT_EQ(At(image, 4.2f, 32, dpm), 0xFFFFFFu);
  EXPECT_EQ(At(image, 11, 32, dpm), 0x00FF00u);
  // Gradients: red at the left of the first, blue at its right.
  EXPECT_GT(qRed(At(image, 3.5f, 51, dpm)), 200);
  EXPECT_GT(qBlue(At(image, 14.5f, 51, dpm)), 200);
  // Textures: both colours of the tile within a millimetre; the faded
  // ellipse pales towards its left.
  EXPECT_GT(qBlue(At(image, 6.5f, 84.5f, dpm)), 0xC0);
  EXPECT_GT(qRed(At(image, 6, 84, dpm)), 0xF0);
  EXPECT_GT(Lum(At(image, 35, 84.5f, dpm)), Lum(At(image, 41, 84.5f, dpm)) + 40);
  // Alpha to colour: the margins of the turned ellipse turn light yellow.
  EXPECT_EQ(At(image, 5.5f, 66.5f, dpm), 0xFFE080u);
  // The inverting mask: the ellipse becomes a hole in a card of the margins'
  // colour bits (transparent black), which the mask makes opaque.
  EXPECT_EQ(At(image, 33, 70, dpm), 0xFFFFFFu);
  EXPECT_EQ(At(image, 28, 67, dpm), 0x000000u);
}
