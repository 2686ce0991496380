// A page of German text in several fonts, sizes and alignments, turned text,
// every arrow head and the bent texts, rendered at 300 dpi. Set
// KX_TEXT_GALLERY_PNG to a file name to keep the picture for a look.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstdlib>

#include "dtp/document/dtpDocument.h"
#include "dtp/shapes/dtpCurvedText.h"
#include "dtp/shapes/dtpLineShape.h"
#include "dtp/shapes/dtpMemoShape.h"
#include "dtp/shapes/dtpProjectiveText.h"
#include "dtp/shapes/dtpStandardShapes.h"
#include "dtp/shapes/dtpTextShape.h"
#include "dtp/shapes/dtpWavyText.h"

namespace {

class TextGallery : public ::testing::Test {
 protected:
  TdtpDocument doc;
  // Borrowed pointers: the document owns the shapes. The final checks walk this list, so a shape
  // that bypasses Add would go unchecked and its ink would count as misplaced.
  std::vector<TdtpShape*> shapes;

  void SetUp() override { RegisterStandardShapes(); }

  template <class T>
  T* Add(std::unique_ptr<T> s) {
    // The pointer is taken before the move empties s, and keeps the concrete type for callers that
    // change the shape afterwards.
    T* p = s.get();
    doc.AddShape(std::move(s));
    shapes.push_back(p);
    return p;
  }
  TdtpTextShape* Text(const char* font, float height, float x, float y, const std::u16string& text, int align = 0) {
    auto s = std::make_unique<TdtpTextShape>();
    s->SetFontName(font);
    s->SetFontHeight(height);
    // Alignment is set ahead of the text because it decides what stays put when the box resizes to
    // the text: 1 holds the right edge, 2 the centre.
    s->SetAlignment(static_cast<std::uint8_t>(align));
    s->SetPosition(x, y);
    s->SetText(text);
    return Add(std::move(s));
  }
  QImage Render(float dpm) {
    TdtpPage* page = doc.CurrentPage();
    // Rounded to whole pixels: 48 x 162 mm at 300 dpi, 11.81 pixels per mm, becomes 567 x 1913.
    const int w = static_cast<int>(std::lround(static_cast<double>(page->DocWidth() * dpm)));
    const int h = static_cast<int>(std::lround(static_cast<double>(page->DocHeight() * dpm)));
    QImage image(w, h, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels and qGray ignores alpha, so without the white ground
    // leftovers could count as ink.
    image.fill(Qt::white);
    QPainter painter(&image);
    page->RenderToCanvas(painter, {0, 0, w, h}, dpm, false);
    painter.end();
    return image;
  }
  // Dark pixels inside a page rectangle in mm.
  static int Ink(const QImage& image, float l, float t, float r, float b, float dpm) {
    int n = 0;
    // Clipped to the image, so a box reaching past the page is counted only where pixels exist;
    // right and bottom edges are exclusive.
    for (int y = std::max(0, int(t * dpm)); y < std::min(image.height(), int(b * dpm)); ++y)
      for (int x = std::max(0, int(l * dpm)); x < std::min(image.width(), int(r * dpm)); ++x)
        if (qGray(image.pixel(x, y)) < 128) ++n;
    return n;
  }
};

}  // namespace

TEST_F(TextGallery, GermanTextsArrowsAndBentText) {
  Text("DejaVu Sans", 3, 2, 2, u"Wohnzimmer \u00d6l \u20ac");
  Text("Liberation Serif", 4, 2, 7, u"K\u00fcche gro\u00df");
  auto* bold = Text("DejaVu Sans", 2.5f, 2, 14, u"Stra\u00dfe \u00c4rger");
  bold->SetFontStyle(fsBold | fsItalic);
  bold->SetFontColor(0x0000C0);
  // Growing from the right edge moves the left one, so the position is set anew once the text is
  // in: 44 - 12 = 32 mm.
  Text("Arial", 2, 44, 19, u"rechts", 1)->SetPosition(44 - 12, 19);
  auto* turned = Text("DejaVu Sans", 3, 10, 26, u"Gedreht 30\u00b0");
  turned->SetDocAngle(30);
  auto memo = std::make_unique<TdtpMemoShape>();
  memo->SetFontName("DejaVu Sans");
  memo->SetFontHeight(2.5f);
  memo->SetBounds(4, 40, 40, 10);
  memo->SetAlignment(2);
  memo->SetText(u"Licht Esszimmer und K\u00fcche, Rolll\u00e4den S\u00fcdseite");
  Add(std::move(memo));
  // The two ends run through the styles in opposite directions, 0 with 5 up to 5 with 0, so six
  // lines show each style at either end; only Arrow0 gets an explicit size.
  for (int style = 0; style < 6; ++style) {
    auto line = std::make_unique<TdtpLineShape>();
    line->SetLineWidth(0.5f);
    line->Arrow1().SetStyle(static_cast<std::uint8_t>(style));
    line->Arrow0().SetStyle(static_cast<std::uint8_t>(5 - style));
    line->Arrow0().SetWidth(3);
    line->Arrow0().SetLength(4);
    line->SetEndPoint(0, {4, 62.0f + 6 * static_cast<float>(style)});
    line->SetEndPoint(1, {42, 62.0f + 6 * static_cast<float>(style)});
    Add(std::move(line));
  }
  // The method also selects bend and place: 0 bends by 60 degrees at 100 mm, 1 by -50 at 116 mm.
  for (int method : {0, 1}) {
    auto arc = std::make_unique<TdtpCurvedText>();
    arc->SetFontName("DejaVu Sans");
    arc->SetFontHeight(3);
    arc->SetText(u"Wohnzimmer Fenster");
    arc->SetTransformMethod(static_cast<std::uint8_t>(method));
    arc->SetCurveAngle(method ? -50.0f : 60.0f);
    arc->SetPosition(4, 100.0f + 16 * static_cast<float>(method));
    arc->SetFontColor(method ? 0x008000 : 0x800000);
    Add(std::move(arc));
  }
  auto wave = std::make_unique<TdtpWavyText>();
  wave->SetFontName("Liberation Sans");
  wave->SetFontHeight(4);
  wave->SetText(u"Wellenübung");
  wave->WaveX().SetWaveLength(12);
  wave->WaveX().SetAmplitude(1.2f);
  wave->SetPosition(4, 132);
  Add(std::move(wave));
  auto proj = std::make_unique<TdtpProjectiveText>();
  proj->SetFontName("DejaVu Sans");
  proj->SetText(u"Garage");
  proj->SetBounds(4, 142, 38, 14);
  proj->SetCorner(1, {30, 4});
  proj->SetCorner(3, {38, 12});
  proj->SetFontColor(0xC00000);
  Add(std::move(proj));

  const float dpm = kDpm300;
  const QImage image = Render(dpm);
  // Saved ahead of the checks, so a failing run still leaves its picture.
  if (const char* file = std::getenv("KX_TEXT_GALLERY_PNG")) image.save(file);
  // Every shape drew something within its own box, and nothing lies beyond
  // the boxes (no glyph is misplaced).
  for (TdtpShape* s : shapes) {
    const TFloatRect b = s->CurbedBoundingBox();
    SCOPED_TRACE(s->ClassName());
    // 20 pixels are about 0.14 square mm, enough to tell a drawn shape from a blank one.
    EXPECT_GT(Ink(image, b.Left, b.Top, b.Right, b.Bottom, dpm), 20);
  }
  int total = Ink(image, 0, 0, 48, 162, dpm), inside = 0;
  // A mask rather than a sum of Ink per box, since ink where boxes overlap would be counted twice.
  QImage mask(image.size(), QImage::Format_ARGB32);
  mask.fill(0);
  for (TdtpShape* s : shapes) {
    const TFloatRect b = s->CurbedBoundingBox();
    // About two pixels of slack around each box take in antialiased edges and the truncation to
    // whole pixels.
    for (int y = std::max(0, int(b.Top * dpm) - 2); y < std::min(image.height(), int(b.Bottom * dpm) + 3); ++y)
      for (int x = std::max(0, int(b.Left * dpm) - 2); x < std::min(image.width(), int(b.Right * dpm) + 3); ++x)
        mask.setPixel(x, y, 0xFFFFFFFFu);
  }
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (mask.pixel(x, y) && qGray(image.pixel(x, y)) < 128) ++inside;
  EXPECT_EQ(inside, total);
}
