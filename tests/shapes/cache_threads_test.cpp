// Caches of turned and translucent shapes rendered on helper threads while
// the page is composed: the pixels must be exactly those of painting on one
// thread, whatever mix of shapes (some of which stay on the painting thread),
// repainted regions and shapes changed between paintings.
#include <gtest/gtest.h>

#include <random>

#include "dtp/document/dtpPage.h"
#include "dtp/effects/dtpShadowEffect.h"
#include "dtp/shapes/dtpGroupShape.h"
#include "dtp/shapes/dtpLineShape.h"
#include "dtp/shapes/dtpPolygonShape.h"

namespace {

// The page needs something to ask for its screen and render resolution; an empty subclass of the
// link is enough, without a whole document.
class Doc : public TdtpDocumentLink {};

// The thread count is static and would carry over into later tests. The destructor puts back -1 on
// every way out, a thrown exception included.
struct RestoreThreads {
  ~RestoreThreads() { TdtpShape::CacheRenderThreads = -1; }
};

std::unique_ptr<TdtpShape> TurnedShape(std::mt19937& rng) {
  // The painted area is 50 x 170 mm, so positions from -5 let some shapes hang over the edges,
  // where their caches are cut.
  std::uniform_real_distribution<float> X(-5, 45), Y(-5, 160), S(0.5f, 14);
  std::unique_ptr<TdtpPolygonShape> s;
  switch (rng() % 3) {
    case 0: s = std::make_unique<TdtpRectangleShape>(); break;
    case 1: s = std::make_unique<TdtpEllipseShape>(); break;
    default: {
      auto line = std::make_unique<TdtpLineShape>();
      line->SetLineWidth(0.3f);
      s = std::move(line);
    }
  }
  s->SetBounds(X(rng), Y(rng), S(rng), S(rng));
  s->SetFillColor(static_cast<TColor>(rng() & 0xFFFFFF));
  s->SetUseOutline(rng() % 3 == 0);
  // Three shapes in four are turned, by 1 to 358 degrees and never by 0; half get an alpha from 0
  // to 255, fully invisible included.
  if (rng() % 4 != 0) s->SetDocAngle(static_cast<float>(1 + rng() % 358));
  if (rng() % 2 == 0) s->SetMasterAlpha(static_cast<int>(rng() % 256));
  // Effects keep a shape's rendering on the painting thread.
  if (rng() % 8 == 0) s->AddEffect(std::make_unique<TdtpShadowEffect>());
  return s;
}

void Populate(TdtpPage& page, std::mt19937& rng, int count) {
  for (int i = 0; i < count; ++i) {
    if (rng() % 12 == 0) {
      auto group = std::make_unique<TdtpGroupShape>();
      group->SetBounds(static_cast<float>(rng() % 30), static_cast<float>(rng() % 140), 15, 20);
      for (int k = 0; k < 4; ++k) group->AddShape(TurnedShape(rng));
      if (rng() % 2 == 0) group->SetDocAngle(30);
      page.AddShape(std::move(group));
    } else {
      page.AddShape(TurnedShape(rng));
    }
  }
}

TBitmap32 Paint(TdtpPage& page, int threads, const std::vector<TRect>& clips, int w, int h) {
  TdtpShape::CacheRenderThreads = threads;
  // Without this the second painting would reuse the bitmaps of the first, and the comparison
  // would prove nothing about the helper threads.
  page.FreeCaches();
  TBitmap32 b(w, h);
  b.Clear(0xFF203040u);
  for (const TRect& clip : clips) page.Paint({&b, clip});
  return b;
}

// The counts are compared first, so that std::equal can't read past the end of a smaller bitmap.
bool Same(const TBitmap32& a, const TBitmap32& b) {
  return a.PixelCount() == b.PixelCount() &&
         std::equal(a.Bits(), a.Bits() + a.PixelCount(), b.Bits());
}

}  // namespace

TEST(CacheThreads, PaintingWithHelpersGivesTheOneThreadPixels) {
  RestoreThreads restore;
  std::mt19937 rng(4711);
  const float zooms[] = {3.78f, 11.811f, 23.6f};
  for (int round = 0; round < 6; ++round) {
    // Declared before the page, which keeps a pointer to it, so the page is destroyed first.
    Doc doc;
    TdtpPage page;
    page.SetDocument(&doc);
    Populate(page, rng, 150);
    const float dpm = zooms[round % 3];
    doc.SetScreenDpm(dpm);
    doc.SetRenderDpm(dpm);
    const int w = static_cast<int>(50 * dpm), h = static_cast<int>(170 * dpm);
    std::vector<TRect> clips{{0, 0, w, h}};
    // Odd rounds paint two overlapping regions. At 590 x 2007 pixels they are rows 0 to 668, and
    // rows 501 onwards from column 147, so a shape can be needed by both.
    if (round % 2) clips = {{0, 0, w, h / 3}, {w / 4, h / 4, w, h}};
    for (int threads : {1, 3}) {
      // Zero threads is the reference: everything is rendered on the painting thread.
      const TBitmap32 expected = Paint(page, 0, clips, w, h);
      EXPECT_TRUE(Same(expected, Paint(page, threads, clips, w, h))) << "round " << round << ", threads " << threads;
      // Some shapes changed, the rest kept: only the changed ones are rendered again.
      TdtpShape::CacheRenderThreads = threads;
      TBitmap32 again(w, h);
      again.Clear(0xFF203040u);
      page.Paint({&again, again.BoundsRect()});
      for (int i = 0; i < page.ShapeCount(); i += 3) page.GetShape(i)->SetMasterAlpha(200);
      // The caches are kept and the bitmap isn't cleared, so this painting must cover the earlier
      // one completely to match the fresh bitmap below.
      page.Paint({&again, again.BoundsRect()});
      TdtpShape::CacheRenderThreads = 0;
      TBitmap32 serial(w, h);
      serial.Clear(0xFF203040u);
      // Drops the caches the helpers filled, so the serial picture is rendered from nothing.
      page.FreeCaches();
      page.Paint({&serial, serial.BoundsRect()});
      EXPECT_TRUE(Same(serial, again)) << "round " << round << ", threads " << threads;
      // The changed shapes go to 255, not back to their random alpha. That does no harm, as the
      // next pass paints its own reference first.
      for (int i = 0; i < page.ShapeCount(); i += 3) page.GetShape(i)->SetMasterAlpha(255);
    }
  }
}
