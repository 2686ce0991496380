// The resource thread trimming while the document loads, renders, edits and
// saves pictures (run under ThreadSanitizer with the tsan preset).
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <atomic>
#include <thread>

#include "document/file_fixture.h"
#include "dtp/document/dtpDocument.h"
#include "dtp/document/dtpResourceThread.h"
#include "dtp/raster/dtpRaster.h"
#include "dtp/shapes/dtpBitmapShape.h"
#include "dtp/shapes/dtpStandardShapes.h"

using namespace kxtest;

namespace {

// The thread trims at every chance while a test runs.
struct EagerTrimming {
  EagerTrimming() { ResourceThread().SetTiming(1, 0); }
  ~EagerTrimming() { ResourceThread().SetTiming(0, 0); }
};

// Paints the pages one after the other at one pixel per millimetre and leaves the last page
// current, so a caller that wants page 0 has to select it again.
void Render(TdtpDocument& doc) {
  for (int i = 0; i < doc.PageCount(); ++i) {
    doc.SetCurrentPageIndex(i);
    QImage image(48, 162, QImage::Format_ARGB32);
    QPainter painter(&image);
    doc.CurrentPage()->RenderToCanvas(painter, {0, 0, 48, 162}, 1, false);
  }
}

}  // namespace

TEST(ResourceRace, TrimmingRacesWithLoadingRenderingEditingAndSaving) {
  RegisterStandardShapes();
  // Declared ahead of the directory and the documents, so its destructor resets the timing only
  // after they are gone.
  EagerTrimming eager;
  TempDir dir;
  std::vector<std::string> files;
  for (int i = 0; i < 14; ++i) {
    TBitmap32 b(40 + i, 30, 0xFF000000u | static_cast<std::uint32_t>(i * 0x111111));
    files.push_back(dir / ("p" + std::to_string(i) + (i % 2 ? ".png" : ".jpg")));
    SaveBitmapToFile(files.back(), &b);
  }
  const std::string kx = dir / "race.kx";
  {
    TdtpDocument doc;
    doc.SetPageCount(2);
    for (int i = 0; i < 14; ++i) {
      doc.SetCurrentPageIndex(i % 2);
      // Storage cycles by three while format and page alternate, so each mode meets both formats:
      // picture 0 is an archived .jpg, picture 3 an archived .png.
      const TResourceStorage mode = i % 3 == 0 ? rsArchive : i % 3 == 1 ? rsEmbedded : rsExternal;
      TdtpShape* s = doc.DropImageFileAt(files[static_cast<std::size_t>(i)], {static_cast<float>(i % 4 * 11), static_cast<float>(i * 11)}, mode);
      ASSERT_NE(s, nullptr);
      s->SetBounds(s->DocLeft(), s->DocTop(), 10, 8);
    }
    doc.SaveToFile(kx);
  }
  // A second trimming thread besides the resource thread itself.
  std::atomic<bool> stop{false};
  std::thread trimmer([&] {
    while (!stop) {
      ResourceThread().Trim();
      std::this_thread::yield();
    }
  });
  // A round starts from the file the previous one wrote, so damage done in one round carries into
  // the next.
  for (int round = 0; round < 6; ++round) {
    TdtpDocument doc;
    doc.LoadFromFile(kx);
    Render(doc);
    doc.SetCurrentPageIndex(0);
    auto* s = static_cast<TdtpBitmapShape*>(doc.CurrentPage()->GetShape(0));
    ASSERT_NE(s, nullptr);
    TBitmap32 changed(20, 10, 0xFF00FF00u + static_cast<std::uint32_t>(round));
    s->Resource().SetBitmap(&changed);
    Render(doc);
    doc.SaveToFile(kx);
  }
  stop = true;
  trimmer.join();
  TdtpDocument doc;
  doc.LoadFromFile(kx);
  doc.CurrentPage()->EnsureLoaded();
  auto* s = static_cast<TdtpBitmapShape*>(doc.CurrentPage()->GetShape(0));
  // The trimmer has ended but the resource thread still runs, so the lock is held across the null
  // check and the pixel read.
  TResourceLock lock(s->Resource());
  ASSERT_NE(s->Resource().Bitmap(), nullptr);
  // Round 5 saved last: 0xFF00FF00 + 5.
  EXPECT_EQ(s->Resource().Bitmap()->Pixel(0, 0), 0xFF00FF05u);
  // Without a single trim the test would have passed with no race at all.
  EXPECT_GT(ResourceThread().TrimCount(), 0u);
}
