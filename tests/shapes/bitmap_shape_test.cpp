// Picture shapes: size adoption, the snap bitmap's fit, drawing, storage
// modes through save and reopen, dropped files and damaged pictures.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>

#include "document/file_fixture.h"
#include "dtp/document/dtpDocument.h"
#include "dtp/raster/dtpRaster.h"
#include "dtp/shapes/dtpBitmapShape.h"
#include "dtp/shapes/dtpPolygonShape.h"
#include "dtp/storage/sdXmlDocuments.h"
#include "dtp/shapes/dtpStandardShapes.h"

using namespace kxtest;

namespace {

// Left half red, right half blue: stretching and placement show in pixels.
TBitmap32 Halves(int w, int h) {
  // The halves split at w / 2 in whole pixels: with 600 columns, 0 to 299 are red and 300 to 599
  // blue.
  TBitmap32 b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, x < w / 2 ? 0xFFFF0000u : 0xFF0000FFu);
  return b;
}

// Millimetres times dots per millimetre give the image size, so the 48 x 162 page at 10 becomes
// 480 x 1620. The white fill is what a sample reads wherever the page draws nothing.
QImage RenderPage(TdtpDocument& doc, float dpm) {
  TdtpPage* page = doc.CurrentPage();
  const int w = static_cast<int>(std::lround(static_cast<double>(page->DocWidth() * dpm)));
  const int h = static_cast<int>(std::lround(static_cast<double>(page->DocHeight() * dpm)));
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  page->RenderToCanvas(painter, {0, 0, w, h}, dpm, false);
  return image;
}

// Takes page millimetres and cuts down to the pixel holding that point: 25.5 at 10 dots is column
// 255. The alpha byte is masked off, so expected colours are plain RRGGBB.
QRgb At(const QImage& image, float xmm, float ymm, float dpm) {
  return image.pixel(static_cast<int>(xmm * dpm), static_cast<int>(ymm * dpm)) & 0xFFFFFFu;
}

class BitmapShapes : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterStandardShapes();
    const TBitmap32 picture = Halves(600, 300);
    png = dir / "photo.png";
    SaveBitmapToFile(png, &picture);
    doc.SetDefaultPageWidth(48);
    doc.SetDefaultPageHeight(162);
  }
  // Members are destroyed in reverse order, so the document goes before the directory object whose
  // files it may still refer to.
  TempDir dir;
  std::string png;
  TdtpDocument doc;
};

}  // namespace

TEST_F(BitmapShapes, LoadingAFileAdoptsItsSizeAt300Dpi) {
  auto shape = std::make_unique<TdtpBitmapShape>();
  shape->SetDocument(&doc);
  shape->Resource().LoadFromFile(png);
  // 600 pixels / 300 dpi * 25.4 = 50.8 mm, and 300 pixels give 25.4 mm.
  EXPECT_NEAR(shape->DocWidth(), 50.8f, 1e-3f);
  EXPECT_NEAR(shape->DocHeight(), 25.4f, 1e-3f);
  EXPECT_TRUE(shape->PreserveAspect());
  EXPECT_EQ(shape->Cursor, -38);
}

TEST_F(BitmapShapes, SnapBitmapFitsThePictureIntoItsArea) {
  auto snap = std::make_unique<TdtpSnapBitmap>();
  // The raw pointer is taken before the move. The document owns the shape from then on, and the
  // pointer stays good as long as the shape is on the page.
  TdtpSnapBitmap* s = snap.get();
  doc.AddShape(std::move(snap));
  EXPECT_FLOAT_EQ(s->DocWidth(), 120);
  EXPECT_FLOAT_EQ(s->DocHeight(), 80);
  ASSERT_EQ(s->ShapeCount(), 1);
  EXPECT_TRUE(s->GetShape(0)->Internal);
  EXPECT_EQ(s->GetShape(0)->Anchors(), 120);
  // Any hit inside, frame included, selects the snap bitmap.
  TdtpShape* found = nullptr;
  // The middle of the 120 x 80 frame, turned into client coordinates because the hit test takes
  // whole pixels. The inner shape lies there too, yet the hit must name its parent.
  const TFloatPoint c = s->LocalToClient({60, 40});
  ASSERT_TRUE(s->FindShapeAt({static_cast<int>(c.X), static_cast<int>(c.Y)}, found));
  EXPECT_EQ(found, s);

  const TBitmap32 wide = Halves(400, 100);
  SaveBitmapToFile(dir / "wide.png", &wide);
  s->Resource().LoadFromFile(dir / "wide.png");
  // The area stays 120 * 80 = 9600 while the shape takes the picture's 4:1 ratio: the width is
  // sqrt(9600 * 4) = 195.96 and the height a quarter of it, 48.99.
  EXPECT_NEAR(s->DocWidth(), 195.96f, 0.01f);
  EXPECT_NEAR(s->DocHeight(), 48.99f, 0.01f);
  // The shape grows around its old centre at (60, 40), so its left edge moves to about -38 rather
  // than staying at 0.
  EXPECT_NEAR(s->DocLeft() + s->DocWidth() / 2, 60, 1e-3);
  EXPECT_NEAR(s->DocTop() + s->DocHeight() / 2, 40, 1e-3);
  EXPECT_FALSE(s->GetShape(0)->Visible());
  s->Resource().SetBitmap(nullptr);
  EXPECT_FALSE(s->Resource().IsAssigned());
  // Without a bitmap there is no size to adopt. The call brings back the inner shape that the
  // loaded picture had hidden.
  s->AdoptBitmapSize();
  EXPECT_TRUE(s->GetShape(0)->Visible());
}

TEST_F(BitmapShapes, PictureIsStretchedIntoTheFrame) {
  auto shape = std::make_unique<TdtpBitmapShape>();
  TdtpBitmapShape* s = shape.get();
  doc.AddShape(std::move(shape));
  s->Resource().LoadFromFile(png);
  // The bounds must be set after loading, because loading adopts the picture's own size and would
  // overwrite them.
  s->SetBounds(4, 10, 40, 10);  // 600 x 300 squeezed to 40 x 10 mm
  const float dpm = 10;
  const QImage page = RenderPage(doc, dpm);
  EXPECT_EQ(At(page, 5, 15, dpm), 0xFF0000u);
  // The frame spans 4 to 44 mm, so the colours meet at 24 mm. The samples at 23 and 25.5 lie close
  // to either side and would catch a picture that is shifted or not stretched.
  EXPECT_EQ(At(page, 23, 15, dpm), 0xFF0000u);
  EXPECT_EQ(At(page, 25.5f, 15, dpm), 0x0000FFu);
  EXPECT_EQ(At(page, 43.5f, 19.5f, dpm), 0x0000FFu);
  EXPECT_EQ(At(page, 30, 21, dpm), 0xFFFFFFu);  // below the frame: paper
}

TEST_F(BitmapShapes, EveryStorageModeSurvivesSaveAndReopen) {
  // The file's bytes are read up front to compare with the archive stream later: archiving must
  // store the file as it is, not encode the picture anew.
  const std::string pngBytes = ReadAll(png);
  for (TResourceStorage mode : {rsEmbedded, rsArchive, rsExternal}) {
    SCOPED_TRACE(ResourceStorageText(mode));
    const std::string file = dir / (std::string(ResourceStorageText(mode)) + ".kx");
    {
      // The saving document lives in its own block and is gone before the file is reopened, so
      // nothing below can come from its memory.
      TdtpDocument d;
      d.SetDefaultPageWidth(48);
      TdtpShape* s = d.DropImageFileAt(png, {2, 3}, mode);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->ClassName(), "TdtpSnapBitmap");
      EXPECT_EQ(s->GetResourceStorage(), mode);
      // A copy on the same page shares the archive stream.
      d.DeselectAll();
      // Only the dropped shape is selected, so the copied text holds one shape and pasting makes
      // exactly two on the page.
      s->SetSelected(true);
      d.PasteFromText(d.CopyToText());
      EXPECT_EQ(d.CurrentPage()->ShapeCount(), 2);
      d.SaveToFile(file);
    }
    const StreamMap streams = Streams(file);
    // The archive stream is named after the picture's path. Two shapes with the same path
    // therefore add one stream, four in all, where the other modes have three.
    EXPECT_EQ(streams.count(png), mode == rsArchive ? 1u : 0u);
    if (mode == rsArchive) {
      EXPECT_EQ(streams.at(png), pngBytes);
    }
    EXPECT_EQ(streams.size(), mode == rsArchive ? 4u : 3u);  // index, page, thumbnail (+ one picture)
    TdtpDocument d;
    d.LoadFromFile(file);
    // The page is made to load before its shapes are counted; reading the document alone is not
    // relied on to bring them in.
    d.CurrentPage()->EnsureLoaded();
    ASSERT_EQ(d.CurrentPage()->ShapeCount(), 2);
    for (int i = 0; i < 2; ++i) {
      auto* s = static_cast<TdtpBitmapShape*>(d.CurrentPage()->GetShape(i));
      EXPECT_EQ(s->GetResourceStorage(), mode);
      EXPECT_FALSE(s->Resource().IsMissing());
      // The lock is held while the bitmap is read and let go at the end of each turn of the loop.
      TResourceLock lock(s->Resource());
      ASSERT_NE(s->Resource().Bitmap(), nullptr);
      EXPECT_EQ(s->Resource().Bitmap()->Width(), 600);
      // The last column of the first row must be blue, which shows that the pixels came back and
      // not just the size.
      EXPECT_EQ(s->Resource().Bitmap()->Pixel(599, 0), 0xFF0000FFu);
    }
  }
}

TEST_F(BitmapShapes, NewDocumentKeepsArchivedPictureThroughSaveToStream) {
  // This document has never had a file of its own, so the archived picture has to travel from the
  // dropped file into the stream.
  ASSERT_NE(doc.DropImageFileAt(png, {0, 0}, rsArchive), nullptr);
  TMemoryStream64 stream;
  doc.SaveToStream(stream);
  TdtpDocument back;
  back.LoadFromStream(stream);
  back.CurrentPage()->EnsureLoaded();
  auto* s = static_cast<TdtpBitmapShape*>(back.CurrentPage()->GetShape(0));
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(s->Resource().IsMissing());
}

TEST_F(BitmapShapes, MissingExternalFileShowsAPlaceholderAndKeepsItsName) {
  const std::string file = dir / "a.kx";
  {
    TdtpDocument d;
    ASSERT_NE(d.DropImageFileAt(png, {0, 0}, rsExternal), nullptr);
    d.SaveToFile(file);
  }
  // Moved away after saving and before loading, so the saved name points at nothing when the
  // document opens.
  fs::rename(png, dir / "moved.png");
  TdtpDocument d;
  d.LoadFromFile(file);
  d.CurrentPage()->EnsureLoaded();
  auto* s = static_cast<TdtpBitmapShape*>(d.CurrentPage()->GetShape(0));
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->Resource().IsMissing());
  // Fixed bounds put the sample at (5, 2) inside the frame whatever size the shape came back with.
  s->SetBounds(0, 0, 20, 10);
  const QImage page = RenderPage(d, 10);
  EXPECT_EQ(At(page, 5, 2, 10), 0xE0E0E0u);  // the grey placeholder
  // Document and page are both marked as changed so that the page is written again while its
  // picture is missing. The file name must survive that second save.
  d.SetModified(true);
  d.CurrentPage()->SetModified(true);
  d.SaveToFile(file);
  fs::rename(dir / "moved.png", png);  // brought back, the picture is there again
  TdtpDocument again;
  again.LoadFromFile(file);
  again.CurrentPage()->EnsureLoaded();
  auto* t = static_cast<TdtpBitmapShape*>(again.CurrentPage()->GetShape(0));
  EXPECT_FALSE(t->Resource().IsMissing());
}

TEST_F(BitmapShapes, CorruptPictureIsReportedAndNothingElseIsLost) {
  auto shape = std::make_unique<TdtpBitmapShape>();
  TdtpBitmapShape* s = shape.get();
  doc.AddShape(std::move(shape));
  auto rect = std::make_unique<TdtpRectangleShape>();
  rect->SetBounds(30, 30, 5, 5);
  rect->SetFillColor(clRed);
  doc.AddShape(std::move(rect));
  std::string bad = ReadAll(png);
  // Half of the bytes remain: the start of the file is still that of a PNG, but the picture data
  // breaks off.
  bad.resize(bad.size() / 2);
  WriteAll(dir / "broken.png", bad);
  s->Resource().LoadFromFile(dir / "broken.png");
  s->SetBounds(0, 0, 20, 10);
  std::vector<std::string> errors;
  // The handler is attached after loading and sizing, so the single error counted below arises
  // during rendering: damage shows up when the picture is needed, not when its file is read.
  doc.OnLoadError = [&](TdtpDocument&, TdtpShape*, const std::string& m) { errors.push_back(m); };
  const QImage page = RenderPage(doc, 10);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_FALSE(errors[0].empty());
  EXPECT_FALSE(s->PictureError().empty());
  EXPECT_EQ(At(page, 32, 32, 10), 0xFF0000u);  // the rectangle still draws
  EXPECT_EQ(At(page, 5, 2, 10), 0xE0E0E0u);
  // The damaged bytes stay as they were for a later repair.
  TsdXmlDocument xml("Shape");
  s->SaveToXml(xml.Root());
  // A separate resource reads the saved Image node. Its data must have the length of the cut file,
  // so saving has neither dropped nor re-encoded what couldn't be decoded.
  TdtpBitmapResource copy;
  copy.LoadFromXml(xml.Root()->FindChild("Image"));
  TResourceLock lock(copy);
  EXPECT_EQ(copy.Data().Size(), static_cast<std::int64_t>(bad.size()));
}

TEST_F(BitmapShapes, DropOnAPictureReplacesItAndOnOtherShapesDoesNothing) {
  TdtpShape* first = doc.DropImageFileAt(png, {1, 1});
  ASSERT_NE(first, nullptr);
  // The shape now covers 1 to 21 mm both ways, so the next drop at (5, 5) is sure to hit it.
  first->SetBounds(1, 1, 20, 20);
  const TBitmap32 other = Halves(10, 10);
  SaveBitmapToFile(dir / "other.png", &other);
  // The same shape comes back, with its picture exchanged and no second shape added.
  EXPECT_EQ(doc.DropImageFileAt(dir / "other.png", {5, 5}), first);
  EXPECT_EQ(doc.CurrentPage()->ShapeCount(), 1);
  {
    auto* s = static_cast<TdtpBitmapShape*>(first);
    TResourceLock lock(s->Resource());
    EXPECT_EQ(s->Resource().Bitmap()->Width(), 10);
  }
  auto rect = std::make_unique<TdtpRectangleShape>();
  rect->SetBounds(25, 60, 10, 10);
  doc.AddShape(std::move(rect));
  // (30, 65) is the middle of the rectangle, which can't take a picture. The drop returns null and
  // doesn't put a new shape on top.
  EXPECT_EQ(doc.DropImageFileAt(png, {30, 65}), nullptr);
  EXPECT_EQ(doc.CurrentPage()->ShapeCount(), 2);
  // The point is on free paper, so the error comes from the file that doesn't exist. The count
  // afterwards shows that no half-made shape stays on the page.
  EXPECT_THROW(doc.DropImageFileAt(dir / "none.png", {40, 100}), EDtpError);
  EXPECT_EQ(doc.CurrentPage()->ShapeCount(), 2);
}
