// Metafile playback: the drawing programs' record patterns, the overrides,
// Windows metafiles with placeable headers, and hostile files.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "dtp/base/dtpErrors.h"
#include "dtp/platform/dtpMetafile.h"
#include "platform/metafile_writer.h"

using namespace kxtest;

namespace {

// Text needs the font database, which needs an application object.
class GuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 0;
    if (!QCoreApplication::instance()) new QGuiApplication(argc, nullptr);
  }
};
const auto* const kGui = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

// Plays into a white image 10 pixels per millimetre of the picture.
QImage Play(const TMetafile& mf, const TMetafileOverrides* ov = nullptr) {
  QImage image(static_cast<int>(mf.WidthMm() * 10), static_cast<int>(mf.HeightMm() * 10), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter p(&image);
  PlayMetafile(mf, p, QRectF(0, 0, image.width(), image.height()), ov);
  return image;
}

QRgb At(const QImage& image, double xmm, double ymm) {
  return image.pixel(static_cast<int>(xmm * 10), static_cast<int>(ymm * 10)) & 0xFFFFFFu;
}

std::string Drawing() {
  EmfWriter w(100, 50);
  // A red rectangle with a 1 mm black border.
  w.Select(w.Brush(0xFF0000));
  w.Select(w.Pen(0x000000, static_cast<uint32_t>(kEmfDpmm)));
  w.Add(U_EMRRECTANGLE_set(Rect(10, 10, 40, 30)));
  // A path filled and stroked (the way drawing programs write every shape).
  w.Select(w.Brush(0x00FF00));
  w.Add(U_EMRBEGINPATH_set());
  w.Add(U_EMRMOVETOEX_set(Pt(50, 10)));
  w.Add(U_EMRLINETO_set(Pt(90, 10)));
  w.Add(U_EMRLINETO_set(Pt(90, 30)));
  w.Add(U_EMRLINETO_set(Pt(50, 30)));
  w.Add(U_EMRCLOSEFIGURE_set());
  w.Add(U_EMRENDPATH_set());
  w.Add(U_EMRSTROKEANDFILLPATH_set(U_RCL_DEF));
  // A clip path inside SAVEDC/RESTOREDC: the blue fill only shows in (10..20, 35..45).
  w.Add(U_EMRSAVEDC_set());
  w.Add(U_EMRBEGINPATH_set());
  w.Add(U_EMRMOVETOEX_set(Pt(10, 35)));
  w.Add(U_EMRLINETO_set(Pt(20, 35)));
  w.Add(U_EMRLINETO_set(Pt(20, 45)));
  w.Add(U_EMRLINETO_set(Pt(10, 45)));
  w.Add(U_EMRCLOSEFIGURE_set());
  w.Add(U_EMRENDPATH_set());
  w.Add(U_EMRSELECTCLIPPATH_set(U_RGN_COPY));
  w.Select(w.Brush(0x0000FF));
  w.Select(U_NULL_PEN);
  w.Add(U_EMRRECTANGLE_set(Rect(0, 33, 40, 48)));
  w.Add(U_EMRRESTOREDC_set(-1));
  // After the restore nothing is clipped any more.
  w.Select(w.Brush(0xFFFF00));
  w.Select(U_NULL_PEN);
  w.Add(U_EMRELLIPSE_set(Rect(30, 36, 40, 46)));
  w.Text(50, 44, u"Kx", 8, 0x000000);
  return w.Finish();
}

}  // namespace

TEST(Metafile, EmfFromLibUemfRendersItsPatterns) {
  TMetafile mf;
  mf.LoadFromBytes(Drawing());
  ASSERT_TRUE(mf.Enhanced());
  EXPECT_NEAR(mf.WidthMm(), 100, 0.5);
  EXPECT_NEAR(mf.HeightMm(), 50, 0.5);
  const QImage image = Play(mf);
  EXPECT_EQ(At(image, 25, 20), 0xFF0000u);   // rectangle fill
  EXPECT_EQ(At(image, 10.2, 20), 0x000000u); // its border
  EXPECT_EQ(At(image, 70, 20), 0x00FF00u);   // stroked and filled path
  EXPECT_EQ(At(image, 15, 40), 0x0000FFu);   // inside the clip path
  EXPECT_EQ(At(image, 25, 40), 0xFFFFFFu);   // outside it: clipped away
  EXPECT_EQ(At(image, 35, 41), 0xFFFF00u);   // after RESTOREDC: not clipped
  int ink = 0;
  for (int y = 360; y < 445; ++y)
    for (int x = 500; x < 620; ++x) ink += qGray(image.pixel(x, y)) < 80;
  EXPECT_GT(ink, 200);  // the text
}

TEST(Metafile, OverridePenAndBrushReplaceThePicturesOwn) {
  TMetafile mf;
  mf.LoadFromBytes(Drawing());
  TMetafileOverrides ov;
  ov.OverridePen = true;
  ov.Pen = QPen(QColor(0, 0, 255), 5);
  ov.OverrideBrush = true;
  ov.Brush = QBrush(QColor(0, 128, 0));
  const QImage image = Play(mf, &ov);
  EXPECT_EQ(At(image, 25, 20), 0x008000u);
  EXPECT_EQ(At(image, 70, 20), 0x008000u);
  EXPECT_EQ(At(image, 10, 20), 0x0000FFu);  // every line in the shape's pen
  EXPECT_EQ(At(image, 90, 20), 0x0000FFu);
}

TEST(Metafile, PlaceableWmfRendersInItsBox) {
  TMetafile mf;
  mf.LoadFromBytes(PlaceableWmf());
  EXPECT_FALSE(mf.Enhanced());
  EXPECT_NEAR(mf.WidthMm(), 100, 0.1);
  EXPECT_NEAR(mf.HeightMm(), 50, 0.1);
  const QImage image = Play(mf);
  EXPECT_EQ(At(image, 25, 20), 0xFF0000u);
  EXPECT_EQ(At(image, 5, 5), 0xFFFFFFu);
  EXPECT_EQ(At(image, 60, 20), 0xFFFFFFu);
}

TEST(Metafile, NeitherEmfNorWmfIsRefused) {
  TMetafile mf;
  for (const std::string& bytes : {std::string(), std::string("GIF89a"), std::string(100, '\0')}) {
    try {
      mf.LoadFromBytes(bytes);
      FAIL();
    } catch (const EDtpError& e) {
      EXPECT_STREQ(e.what(), "Invalid metafile");
    }
  }
}

TEST(Metafile, HostileFilesNeverCrash) {
  const std::string good = Drawing();
  const std::string wmf = PlaceableWmf();
  auto tryPlay = [](const std::string& bytes) {
    TMetafile mf;
    try {
      mf.LoadFromBytes(bytes);
    } catch (const EDtpError&) {
      return;
    }
    QImage image(64, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    PlayMetafile(mf, p, QRectF(0, 0, 64, 32));
  };
  // Every truncation.
  for (std::size_t n = 0; n < good.size(); n += 7) tryPlay(good.substr(0, n));
  for (std::size_t n = 0; n < wmf.size(); ++n) tryPlay(wmf.substr(0, n));
  // Random damage, including record sizes and counts beyond the file.
  std::mt19937 rng(12);
  for (int i = 0; i < 400; ++i) {
    std::string bad = (i & 1) ? good : wmf;
    const int flips = 1 + static_cast<int>(rng() % 8);
    for (int k = 0; k < flips; ++k) bad[rng() % bad.size()] = static_cast<char>(rng());
    tryPlay(bad);
  }
  // Degenerate transforms, missing objects and deep SAVEDC nesting.
  EmfWriter w(10, 10);
  w.Add(U_EMRSETWORLDTRANSFORM_set(xform_set(0, 0, 0, 0, 0, 0)));
  w.Add(U_EMRRECTANGLE_set(Rect(1, 1, 5, 5)));
  w.Add(U_EMRSETWORLDTRANSFORM_set(xform_set(1e30f, 0, 0, 1e30f, 0, 0)));
  w.Add(U_EMRELLIPSE_set(Rect(1, 1, 5, 5)));
  w.Add(U_EMRSELECTOBJECT_set(9999));
  w.Add(U_EMRSELECTOBJECT_set(0x80000063));
  for (int i = 0; i < 20000; ++i) w.Add(U_EMRSAVEDC_set());
  for (int i = 0; i < 20000; ++i) w.Add(U_EMRRESTOREDC_set(-1));
  w.Add(U_EMRRESTOREDC_set(-5));
  tryPlay(w.Finish());
}

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Share of pixels within a small distance of the reference (edges are
// antialiased differently by every renderer).
double Agreement(const QImage& ours, const QImage& theirs, const QRect& skip = {}) {
  const QImage a = ours.convertToFormat(QImage::Format_RGB32);
  const QImage b = theirs.convertToFormat(QImage::Format_ARGB32);
  int close = 0, total = 0;
  for (int y = 0; y < a.height() && y < b.height(); ++y)
    for (int x = 0; x < a.width() && x < b.width(); ++x) {
      if (skip.contains(x, y)) continue;
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      // The reference's transparent pixels count as white paper.
      const int alpha = qAlpha(q);
      const int r = (qRed(q) * alpha + 255 * (255 - alpha)) / 255, g = (qGreen(q) * alpha + 255 * (255 - alpha)) / 255,
                bl = (qBlue(q) * alpha + 255 * (255 - alpha)) / 255;
      const int d = std::max({std::abs(qRed(p) - r), std::abs(qGreen(p) - g), std::abs(qBlue(p) - bl)});
      close += d <= 48;
      ++total;
    }
  return total ? static_cast<double>(close) / total : 0;
}

}  // namespace

// Files written by Inkscape render like Inkscape's own PNG export of the drawing.
TEST(Metafile, InkscapeFilesMatchItsPngExport) {
  const QImage reference(QString::fromStdString(std::string(KX_TEST_DATA) + "/metafiles/drawing.png"));
  ASSERT_FALSE(reference.isNull());
  for (const char* name : {"drawing.emf", "drawing.wmf"}) {
    SCOPED_TRACE(name);
    TMetafile mf;
    mf.LoadFromBytes(ReadFile(std::string(KX_TEST_DATA) + "/metafiles/" + name));
    EXPECT_NEAR(mf.WidthMm(), 60, 1);
    EXPECT_NEAR(mf.HeightMm(), 40, 1);
    QImage image(reference.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    PlayMetafile(mf, p, QRectF(0, 0, image.width(), image.height()));
    p.end();
    if (const char* dir = std::getenv("KX_METAFILE_PNG")) image.save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
    // WMF has no clip paths: Inkscape writes the clipped square whole there,
    // so that corner (38..58 x 18..38 mm) is not compared for the WMF.
    const double dpmm = 96 / 25.4;
    const QRect clipped = std::string(name) == "drawing.wmf"
                              ? QRect(static_cast<int>(38 * dpmm), static_cast<int>(18 * dpmm), static_cast<int>(20 * dpmm) + 1,
                                      static_cast<int>(20 * dpmm) + 1)
                              : QRect();
    EXPECT_GT(Agreement(image, reference, clipped), 0.94);
  }
}
