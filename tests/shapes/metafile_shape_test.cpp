// The metafile shape: size from the picture, drawing, the pen and brush
// overrides and their keys, and storage through save and reopen.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>

#include "document/file_fixture.h"
#include "dtp/document/dtpDocument.h"
#include "dtp/raster/dtpRaster.h"
#include "dtp/shapes/dtpBitmapShape.h"
#include "dtp/shapes/dtpExposedMetafile.h"
#include "dtp/shapes/dtpStandardShapes.h"
#include "platform/metafile_writer.h"

using namespace kxtest;

namespace {

// Drops a small generated EMF picture into documents and checks what becomes of it. The fixture
// writes the picture to a temporary directory before each test; most tests then render the page to
// a QImage and compare single pixels at places given in mm. Others follow the shape through its
// XML, through an archived save and reopen, or through kxtool in a separate process. The
// environment here makes sure a Gui application exists before the first test, and keeps one that
// is already there, since Qt allows a single instance.
class GuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Static because QGuiApplication keeps a reference to argc, which must live as long as the
    // application.
    static int argc = 0;
    if (!QCoreApplication::instance()) new QGuiApplication(argc, nullptr);
  }
};
const auto* const kGui = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

// A red box with a 1 mm green border over (10, 10)-(90, 40) of a 100 x 50 mm picture.
std::string Box() {
  EmfWriter w(100, 50);
  // Colours here are 0xRRGGBB, the order in which At returns them; TColor in the tests below has
  // red in the low byte.
  w.Select(w.Brush(0xFF0000));
  w.Select(w.Pen(0x00FF00, static_cast<uint32_t>(kEmfDpmm)));
  w.Add(U_EMRRECTANGLE_set(kxtest::Rect(10, 10, 90, 40)));
  return w.Finish();
}

// Pixel size is the page size in mm times dpm, rounded: 48 x 162 mm at 11.811 gives 567 x 1913.
QImage RenderPage(TdtpDocument& doc, float dpm) {
  TdtpPage* page = doc.CurrentPage();
  const int w = static_cast<int>(std::lround(static_cast<double>(page->DocWidth() * dpm)));
  const int h = static_cast<int>(std::lround(static_cast<double>(page->DocHeight() * dpm)));
  QImage image(w, h, QImage::Format_ARGB32);
  // A new QImage holds undefined pixels; the white ground also lets a test recognise a place where
  // nothing was drawn.
  image.fill(Qt::white);
  QPainter painter(&image);
  page->RenderToCanvas(painter, {0, 0, w, h}, dpm, false);
  return image;
}

// Truncates to the pixel holding the point and masks out alpha, so results compare with plain
// 0xRRGGBB values. The point must lie inside the image: 4 mm at 10 pixels per mm is pixel 40.
QRgb At(const QImage& image, float xmm, float ymm, float dpm) {
  return image.pixel(static_cast<int>(xmm * dpm), static_cast<int>(ymm * dpm)) & 0xFFFFFFu;
}

class MetafileShapes : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterStandardShapes();
    emf = dir / "box.emf";
    WriteAll(emf, Box());
  }
  TempDir dir;
  std::string emf;
};

}  // namespace

TEST_F(MetafileShapes, DroppedFileTakesItsSizeAndDraws) {
  TdtpDocument doc;
  TdtpShape* shape = doc.DropImageFileAt(emf, {0, 0});
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->ClassName(), "TdtpExposedMetafile");
  EXPECT_NEAR(shape->DocWidth(), 100, 0.3);
  EXPECT_NEAR(shape->DocHeight(), 50, 0.3);
  EXPECT_TRUE(shape->PreserveAspect());
  shape->SetBounds(0, 0, 40, 20);  // the picture at 0.4
  const float dpm = 10;
  const QImage page = RenderPage(doc, dpm);
  // (20, 10) mm divided by 0.4 is (50, 25) in the picture, the middle of the box.
  EXPECT_EQ(At(page, 20, 10, dpm), 0xFF0000u);
  EXPECT_EQ(At(page, 4, 10, dpm), 0x00FF00u);  // the border at x = 10 mm x 0.4
  // x = 2 mm is 5 mm in the picture, left of the box, so the white page shows.
  EXPECT_EQ(At(page, 2, 10, dpm), 0xFFFFFFu);
}

TEST_F(MetafileShapes, OverridePenDrawsEveryLineInTheShapesPen) {
  TdtpDocument doc;
  auto* shape = static_cast<TdtpExposedMetafile*>(doc.DropImageFileAt(emf, {0, 0}));
  ASSERT_NE(shape, nullptr);
  shape->SetBounds(0, 0, 40, 20);
  TXmlPen pen;
  pen.Color = 0xFF0000;  // blue as TColor
  pen.Width = 6;
  shape->SetPen(pen);
  shape->SetOverridePen(true);
  TXmlBrush brush;
  brush.Color = 0x00FFFF;  // yellow
  shape->SetBrush(brush);
  shape->SetOverrideBrush(true);
  const float dpm = 10;
  const QImage page = RenderPage(doc, dpm);
  // The same two points as in the test above, now blue instead of green and yellow instead of red.
  // TColor 0xFF0000 reads back as 0x0000FF because red and blue swap places.
  EXPECT_EQ(At(page, 4, 10, dpm), 0x0000FFu);
  EXPECT_EQ(At(page, 20, 10, dpm), 0xFFFF00u);

  // The keys: OverridePen with Pen, OverrideBrush with Brush and its pattern.
  TBitmap32 pattern(4, 4, 0xFF123456u);
  shape->SetBrush(brush, &pattern);
  TsdXmlDocument xml("Shape");
  shape->SaveToXml(xml.Root());
  ASSERT_NE(xml.Root()->FindChild("Image"), nullptr);
  ASSERT_NE(xml.Root()->FindChild("Pen"), nullptr);
  ASSERT_NE(xml.Root()->FindChild("BrushBitmap"), nullptr);
  TdtpExposedMetafile back;
  back.LoadFromXml(xml.Root());
  EXPECT_TRUE(back.OverridePen());
  EXPECT_TRUE(back.OverrideBrush());
  EXPECT_EQ(back.Pen().Color, 0xFF0000);
  EXPECT_EQ(back.Pen().Width, 6);
  EXPECT_EQ(back.Brush().Color, 0x00FFFF);
  ASSERT_NE(back.BrushBitmap(), nullptr);
  EXPECT_EQ(back.BrushBitmap()->Pixel(1, 1), 0xFF123456u);
  // Off again: nothing of the pen or brush is written.
  shape->SetOverridePen(false);
  shape->SetOverrideBrush(false);
  // A fresh document is needed, as the first one already holds Pen and BrushBitmap from the
  // earlier save.
  TsdXmlDocument plain("Shape");
  plain.WriteDefaults = false;
  shape->SaveToXml(plain.Root());
  EXPECT_EQ(plain.Root()->FindChild("Pen"), nullptr);
  EXPECT_EQ(plain.Root()->FindChild("BrushBitmap"), nullptr);
}

TEST_F(MetafileShapes, ArchivedMetafileSurvivesSaveAndReopen) {
  const std::string file = dir / "m.kx";
  {
    // The inner scope destroys the first document before the file is reopened, so the second has
    // to get the picture from what was saved.
    TdtpDocument doc;
    ASSERT_NE(doc.DropImageFileAt(emf, {1, 2}, rsArchive), nullptr);
    doc.SaveToFile(file);
  }
  // The archive stream is named by the full path of the dropped file.
  EXPECT_EQ(Streams(file).count(emf), 1u);
  TdtpDocument doc;
  doc.LoadFromFile(file);
  doc.CurrentPage()->EnsureLoaded();
  auto* shape = static_cast<TdtpExposedMetafile*>(doc.CurrentPage()->GetShape(0));
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->GetResourceStorage(), rsArchive);
  // Back to the origin at scale 0.4, so that (20, 10) mm is again the middle of the red box.
  shape->SetBounds(0, 0, 40, 20);
  EXPECT_EQ(At(RenderPage(doc, 10), 20, 10, 10), 0xFF0000u);
}

// A page with a snap placeholder, a photo-like picture and a metafile drawn
// with its overrides, for looking at (KX_PICTURES_PNG names the file).
TEST_F(MetafileShapes, PicturePageForTheEye) {
  TdtpDocument doc;
  doc.SetDefaultPageWidth(48);
  doc.SetDefaultPageHeight(162);
  doc.CurrentPage()->SetSize(48, 162);
  auto snap = std::make_unique<TdtpSnapBitmap>();
  snap->SetBounds(4, 5, 40, 25);
  doc.AddShape(std::move(snap));
  TBitmap32 photo(300, 200);
  // Red grows from left to right and green from top to bottom over a constant blue, so a flipped
  // or turned picture is easy to see.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x)
      photo.SetPixel(x, y, 0xFF000000u | (static_cast<std::uint32_t>(x * 255 / 300) << 16) | (static_cast<std::uint32_t>(y * 255 / 200) << 8) | 0x60u);
  SaveBitmapToFile(dir / "photo.png", &photo);
  TdtpShape* p = doc.DropImageFileAt(dir / "photo.png", {4, 40});
  ASSERT_NE(p, nullptr);
  p->SetBounds(4, 40, 40, 26.7f);
  TdtpShape* m = doc.DropImageFileAt(emf, {4, 75});
  ASSERT_NE(m, nullptr);
  m->SetBounds(4, 75, 40, 20);
  TdtpShape* o = doc.DropImageFileAt(emf, {4, 100});
  ASSERT_NE(o, nullptr);
  o->SetBounds(4, 100, 40, 20);
  auto* om = static_cast<TdtpExposedMetafile*>(o);
  TXmlPen pen;
  pen.Width = 4;
  om->SetPen(pen);
  om->SetOverridePen(true);
  const QImage page = RenderPage(doc, 11.811f);
  // Local (16, 10) mm in the last picture, which is (40, 25) in the metafile: inside the box. The
  // brush is not overridden, so the fill keeps its red.
  EXPECT_EQ(At(page, 20, 110, 11.811f), 0xFF0000u);
  if (const char* file = std::getenv("KX_PICTURES_PNG")) page.save(file);
}

TEST_F(MetafileShapes, DamagedMetafileIsReportedOnce) {
  TdtpDocument doc;
  WriteAll(dir / "bad.emf", std::string(200, 'x'));
  auto* shape = static_cast<TdtpExposedMetafile*>(doc.DropImageFileAt(dir / "bad.emf", {0, 0}));
  ASSERT_NE(shape, nullptr);  // the data is there, just not a picture
  shape->SetBounds(0, 0, 20, 20);
  int errors = 0;
  // Set after the drop, so the count covers just the two renderings below.
  doc.OnLoadError = [&](TdtpDocument&, TdtpShape*, const std::string& m) {
    ++errors;
    EXPECT_EQ(m, "Invalid metafile");
  };
  RenderPage(doc, 10);
  // The second rendering meets the same bad data and must stay silent, or each repaint would
  // report it again.
  RenderPage(doc, 10);
  EXPECT_EQ(errors, 1);
}

// kxtool kx place: pictures and metafiles in each storage mode, named by kx info.
TEST_F(MetafileShapes, KxtoolPlacesPictures) {
  const std::string tool = std::string("'") + KX_KXTOOL + "' ";
  const std::string kx = dir / "t.kx";
  TBitmap32 photo(60, 30, 0xFF336699u);
  SaveBitmapToFile(dir / "photo.png", &photo);
  // std::system returns a wait status, from which WEXITSTATUS takes the tool's exit code. The
  // calls below expect 1 for a picture file that does not exist and 2 for wrong arguments.
  auto run = [&](const std::string& args) { return WEXITSTATUS(std::system((tool + args + " 2>/dev/null").c_str())); };
  ASSERT_EQ(run("kx new '" + kx + "'"), 0);
  EXPECT_EQ(run("kx place '" + kx + "' --page 1 '" + (dir / "photo.png") + "' --at 3 4 --storage archive"), 0);
  EXPECT_EQ(run("kx place '" + kx + "' --page 1 '" + emf + "' --at 1 150"), 0);
  EXPECT_EQ(run("kx place '" + kx + "' --page 1 '" + (dir / "none.png") + "' --at 1 1"), 1);
  EXPECT_EQ(run("kx place '" + kx + "' --page 1 '" + emf + "'"), 2);  // no --at
  EXPECT_EQ(run("kx place '" + kx + "' --page 1 '" + emf + "' --at 1 1 --storage disk"), 2);
  ASSERT_EQ(std::system((tool + "kx info '" + kx + "' > '" + (dir / "info") + "'").c_str()), 0);
  const std::string info = ReadAll(dir / "info");
  // The two tabs after the class enclose an empty name; the position given with --at follows.
  EXPECT_NE(info.find("1\tTdtpSnapBitmap\t\t3\t4\t"), std::string::npos) << info;
  EXPECT_NE(info.find("1\tTdtpExposedMetafile\t\t1\t150\t"), std::string::npos) << info;
  EXPECT_EQ(Streams(kx).count(dir / "photo.png"), 1u);
}
