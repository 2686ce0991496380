// Plain polygon shapes (a fill alone or an outline alone, unturned, opaque)
// and plain texts are drawn straight onto what their own bitmap would be
// merged into. On
// screen and in print that must give exactly the pixels of the way through a
// bitmap of their own, whatever the shapes, their places, the zoom and the
// repainted region.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <random>

#include "dtp/document/dtpPage.h"
#include "dtp/shapes/dtpGroupShape.h"
#include "dtp/shapes/dtpLineShape.h"
#include "dtp/shapes/dtpMemoShape.h"
#include "dtp/shapes/dtpPolygonShape.h"

namespace {

class Doc : public TdtpDocumentLink {
 public:
  TColor32 Color32() const override { return 0xFF808080u; }
};

struct Restore {
  ~Restore() { TdtpShape::PaintPlainShapesOnto = true; }
};

// A text or memo of a few words, now and then turned, translucent, sized to
// its text or aligned otherwise.
std::unique_ptr<TdtpShape> RandomText(std::mt19937& rng) {
  static const char16_t* const kWords[] = {u"Licht", u"K\u00fcche", u"Flur", u"Rollladen", u"Bad", u"Szene", u"AV"};
  std::uniform_real_distribution<float> X(-8, 50), Y(-8, 165), S(0.5f, 30), F(0.8f, 6);
  std::u16string text;
  for (int k = 1 + static_cast<int>(rng() % 8); k > 0; --k) text += std::u16string(kWords[rng() % 7]) + u" ";
  std::unique_ptr<TdtpTextShape> s;
  if (rng() % 2) {
    s = std::make_unique<TdtpMemoShape>();
  } else {
    s = std::make_unique<TdtpTextShape>();
    if (rng() % 3 == 0) text += u"\r\nzwei";
  }
  s->SetFontName(rng() % 3 ? "DejaVu Sans" : "DejaVu Serif");
  s->SetFontHeight(F(rng));
  s->SetFontColor(static_cast<TColor>(rng() & 0xFFFFFF));
  s->SetAlignment(static_cast<std::uint8_t>(rng() % 3));
  s->SetAutoSize(rng() % 2 == 0);
  s->SetText(text);
  s->SetBounds(X(rng), Y(rng), S(rng), S(rng));
  if (rng() % 10 == 0) s->SetDocAngle(static_cast<float>(rng() % 360));
  if (rng() % 10 == 0) s->SetMasterAlpha(static_cast<int>(rng() % 256));
  return s;
}

std::unique_ptr<TdtpShape> RandomShape(std::mt19937& rng) {
  if (rng() % 5 == 0) return RandomText(rng);
  std::uniform_real_distribution<float> X(-8, 50), Y(-8, 165), S(0.2f, 25), W(0.05f, 3);
  std::unique_ptr<TdtpPolygonShape> s;
  switch (rng() % 4) {
    case 0: s = std::make_unique<TdtpRectangleShape>(); break;
    case 1: s = std::make_unique<TdtpEllipseShape>(); break;
    case 2: s = std::make_unique<TdtpRoundRectShape>(); break;
    default: {
      auto line = std::make_unique<TdtpLineShape>();
      line->SetLineWidth(W(rng));
      s = std::move(line);
    }
  }
  s->SetBounds(X(rng), Y(rng), S(rng), S(rng));
  s->SetFillColor(static_cast<TColor>(rng() & 0xFFFFFF));
  s->SetOutlineColor(static_cast<TColor>(rng() & 0xFFFFFF));
  s->SetFillAlpha(rng() % 3 == 0 ? static_cast<int>(rng() % 256) : 255);
  // Mostly a fill alone or an outline alone (drawn straight), some of both,
  // hairlines and stipples (through their own bitmap).
  const unsigned kind = rng() % 8;
  s->SetUseFill(kind != 1 && kind != 2);
  s->SetUseOutline(kind == 1 || kind == 2 || kind == 3);
  s->SetOutlineWidth(kind == 2 ? 0 : W(rng));
  if (kind == 4) s->SetUseStipple(true);
  if (rng() % 10 == 0) s->SetDocAngle(static_cast<float>(rng() % 360));
  if (rng() % 10 == 0) s->SetMasterAlpha(static_cast<int>(rng() % 256));
  if (rng() % 12 == 0) s->SetMirrored(true);
  return s;
}

void Populate(TdtpPage& page, std::mt19937& rng, int count) {
  for (int i = 0; i < count; ++i) {
    if (rng() % 10 == 0) {
      // A group clips its members to its frame.
      auto group = std::make_unique<TdtpGroupShape>();
      group->SetBounds(static_cast<float>(rng() % 30), static_cast<float>(rng() % 140), 15, 20);
      for (int k = 0; k < 3; ++k) group->AddShape(RandomShape(rng));
      page.AddShape(std::move(group));
    } else {
      page.AddShape(RandomShape(rng));
    }
  }
}

TBitmap32 PaintScreen(TdtpPage& page, int w, int h, const std::vector<TRect>& clips) {
  TBitmap32 b(w, h);
  b.Clear(0xFF102030u);
  for (const TRect& clip : clips) page.Paint({&b, clip});
  return b;
}

int Differing(const TBitmap32& a, const TBitmap32& b) {
  int n = 0;
  for (std::size_t i = 0; i < a.PixelCount(); ++i) n += a.Bits()[i] != b.Bits()[i];
  return n;
}

}  // namespace

TEST(PaintOnto, ScreenPaintingGivesThePixelsOfTheShapesOwnBitmaps) {
  Restore restore;
  std::mt19937 rng(2024);
  const float zooms[] = {2.3f, 3.78f, 11.811f, 27.4f};
  for (int round = 0; round < 8; ++round) {
    Doc doc;
    TdtpPage page;
    page.SetDocument(&doc);
    Populate(page, rng, 60);
    const float dpm = zooms[round % 4];
    doc.SetScreenDpm(dpm);
    doc.SetRenderDpm(dpm);
    doc.SetWindowOrigin({-1.37f * static_cast<float>(round), 0.61f * static_cast<float>(round)});
    const int w = static_cast<int>(50 * dpm), h = static_cast<int>(170 * dpm);
    std::uniform_int_distribution<int> X(0, w - 1), Y(0, h - 1);
    std::vector<TRect> clips{{0, 0, w, h}};
    for (int k = 0; k < 6; ++k) {
      const int x = X(rng), y = Y(rng);
      clips.push_back({x, y, std::min(w, x + 1 + X(rng) / 3), std::min(h, y + 1 + Y(rng) / 3)});
    }
    TdtpShape::PaintPlainShapesOnto = false;
    const TBitmap32 expected = PaintScreen(page, w, h, clips);
    TdtpShape::PaintPlainShapesOnto = true;
    const TBitmap32 actual = PaintScreen(page, w, h, clips);
    EXPECT_EQ(Differing(expected, actual), 0) << "round " << round;
    // A second painting (the shapes' polygons already built) is the same again.
    EXPECT_EQ(Differing(expected, PaintScreen(page, w, h, clips)), 0) << "round " << round;
  }
}

TEST(PaintOnto, PrintingGivesThePixelsOfTheShapesOwnBitmaps) {
  Restore restore;
  std::mt19937 rng(77);
  for (int round = 0; round < 3; ++round) {
    Doc doc;
    TdtpPage page;
    page.SetDocument(&doc);
    Populate(page, rng, 80);
    auto print = [&] {
      QImage out(1087, 3780, QImage::Format_RGB32);
      out.fill(Qt::black);
      QPainter p(&out);
      page.PrintTo(p, {0, 0, 1087, 3780}, false, false, 0, kDpm600);
      p.end();
      return out;
    };
    TdtpShape::PaintPlainShapesOnto = false;
    const QImage expected = print();
    TdtpShape::PaintPlainShapesOnto = true;
    const QImage actual = print();
    EXPECT_TRUE(expected == actual) << "round " << round;
  }
}
