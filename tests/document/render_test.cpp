#include <gtest/gtest.h>

#include "dtp/document/dtpShape.h"
#include "test_shapes.h"

namespace {

class ScreenDocument : public TdtpDocumentLink {
 public:
  TColor32 Color32() const override { return 0xFF808080u; }
};

int Alpha(const TBitmap32& b, int x, int y) { return AlphaComponent(b.Pixel(x, y)); }

}  // namespace

TEST(ShapeCache, WhenAShapeNeedsOne) {
  TFillShape s(0, 0, 10, 10, 0xFFFF0000u);
  EXPECT_FALSE(s.NeedsCache());
  s.SetDocAngle(30);
  EXPECT_TRUE(s.NeedsCache());
  s.SetDocAngle(0);
  s.SetMasterAlpha(200);
  EXPECT_TRUE(s.NeedsCache());
  s.SetMasterAlpha(255);
  s.SetMirrored(true);
  EXPECT_TRUE(s.NeedsCache());
  s.SetMirrored(false);
  s.SmartHitTest = true;
  EXPECT_TRUE(s.NeedsCache());
}

TEST(ShapeCache, SizeFollowsResolutionCurbsAndAngle) {
  TFillShape s(3, 4, 10, 10, 0xFFFF0000u);
  s.SmartHitTest = true;
  s.CreateCache();
  ASSERT_TRUE(s.Cache());
  EXPECT_EQ(s.Cache()->Width(), 119);  // round(118.11 + 0.5)
  EXPECT_EQ(s.Cache()->Height(), 119);
  s.SetCurbsAll(1);
  s.CreateCache();
  EXPECT_EQ(s.Cache()->Width(), 142);  // 12 mm: round(141.73 + 0.5)
  s.SetCurbsAll(0);
  s.SetDocAngle(45);
  s.CreateCache();
  EXPECT_EQ(s.Cache()->Width(), 168);  // diagonal 14.142 mm: round(167.03 + 0.5)
}

TEST(ShapeCache, TurnedMirroredTranslucentShapeRendersItsContentTurned) {
  // 10 x 5 mm, left half red, right half blue; mirrored puts red on the right;
  // a quarter turn counter-clockwise puts the local right side on top.
  TFillShape s(0, 0, 10, 5, 0xFFFF0000u);
  s.Right = 0xFF0000FFu;
  s.SetMirrored(true);
  s.SetDocAngle(90);
  s.SetMasterAlpha(128);
  s.UpdateCache();
  ASSERT_TRUE(s.Cache());
  const TBitmap32& c = *s.Cache();
  EXPECT_EQ(c.Width(), 60);   // round(59.06 + 0.5)
  EXPECT_EQ(c.Height(), 119);
  EXPECT_EQ(c.Pixel(30, 20), 0xFFFF0000u);   // top: mirrored red
  EXPECT_EQ(c.Pixel(30, 100), 0xFF0000FFu);  // bottom: blue
  EXPECT_FALSE(s.Dirty());
  // The shape's master alpha applies when it is composed, not in its cache.
  TdtpShape parent;
  parent.SmartHitTest = true;
  parent.SetBounds(0, 0, 20, 20);
  auto child = std::make_unique<TFillShape>(5, 15, 10, 5, 0xFF00FF00u);
  child->SetMasterAlpha(128);
  parent.AddShape(std::move(child));
  parent.UpdateCache();
  ASSERT_TRUE(parent.Cache());
  EXPECT_EQ(Alpha(*parent.Cache(), 120, 200), 128);
  EXPECT_EQ(parent.Cache()->Pixel(120, 200) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(Alpha(*parent.Cache(), 10, 10), 0);  // nothing there: transparent
}

TEST(ShapeCache, StaleAfterAResolutionChange) {
  ScreenDocument doc;
  TFillShape s(0, 0, 10, 10, 0xFFFF0000u);
  s.SmartHitTest = true;
  s.SetDocument(&doc);
  s.UpdateCache();
  EXPECT_EQ(s.Cache()->Width(), 119);
  doc.SetRenderDpm(kDpm600);  // printing at 600 dpi
  s.UpdateCache();
  EXPECT_EQ(s.Cache()->Width(), 237);
}

TEST(ShapeHitTest, CachedAlphaAgainstTheThreshold) {
  // A pixel hits when its alpha exceeds MasterAlpha x 50 div 255: 50 at full
  // master alpha, 25 at 128 (6400 div 255). Equal to the threshold misses.
  const struct {
    int master, alpha;
    bool hit;
  } cases[] = {{255, 40, false}, {255, 49, false}, {255, 50, false}, {255, 51, true},
               {128, 25, false}, {128, 26, true},  {0, 0, false},    {0, 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "master " << c.master << ", alpha " << c.alpha);
    TFillShape s(0, 0, 10, 10, SetAlpha(0x00FF0000u, c.alpha));
    s.SmartHitTest = true;
    s.SetMasterAlpha(c.master);
    s.UpdateCache();
    ASSERT_EQ(Alpha(*s.Cache(), 59, 59), c.alpha);  // the master alpha is not in the cache
    const TPoint centre{30, 59};  // client pixels at 11.811024 dpm, no document
    EXPECT_EQ(s.HitTestPixels(centre), c.hit);
    EXPECT_TRUE(s.HitTestPixels({-500, -500}));  // outside the cache: true
  }
}

TEST(ShapeHitTest, OutlineAndFindShapeAt) {
  ScreenDocument doc;
  TdtpShape group;
  group.SmartHitTest = false;
  group.SetDocument(&doc);
  group.SetBounds(0, 0, 30, 30);
  group.AddShape(std::make_unique<TFillShape>(0, 0, 10, 10, 0xFFFF0000u));
  group.AddShape(std::make_unique<TFillShape>(5, 5, 10, 10, 0xFF0000FFu));
  TdtpShape* found = nullptr;
  EXPECT_TRUE(group.FindShapeAt({100, 100}, found));  // 8.5 mm: both children, the last wins
  EXPECT_EQ(found, group.GetShape(1));
  EXPECT_TRUE(group.FindShapeAt({20, 20}, found));
  EXPECT_EQ(found, group.GetShape(0));
  EXPECT_FALSE(group.FindShapeAt({300, 300}, found));  // inside the group, on no child
  EXPECT_EQ(found, nullptr);
  EXPECT_TRUE(group.GetShape(0)->HitTest({20, 20}));
  EXPECT_FALSE(group.GetShape(0)->HitTest({200, 20}));
}

TEST(ShapePaint, DirectPaintingComposesChildrenAndCaches) {
  ScreenDocument doc;
  TdtpShape page;
  page.SmartHitTest = false;
  page.SetDocument(&doc);
  page.SetBounds(0, 0, 20, 20);
  page.AddShape(std::make_unique<TFillShape>(1, 1, 5, 5, 0xFFFF0000u));
  auto turned = std::make_unique<TFillShape>(10, 10, 5, 5, 0xFF0000FFu);
  turned->SetMasterAlpha(128);  // needs a cache, drawn from it
  page.AddShape(std::move(turned));
  TBitmap32 screen(240, 240);
  screen.Clear(0xFF000000u);
  EXPECT_TRUE(page.Paint({&screen, {0, 0, 240, 240}}));
  EXPECT_EQ(screen.Pixel(40, 40), 0xFFFF0000u);
  // Untouched page pixels are the background with alpha 0, copied as they are.
  EXPECT_EQ(screen.Pixel(200, 20), 0x00808080u);
  // Half-transparent blue over that: merged, then copied.
  const TColor32 expected = MergeColor32(0xFF0000FFu, 0x00808080u, 128);
  EXPECT_EQ(screen.Pixel(150, 150), expected);
  // Render resolution equals screen resolution: the cache lands pixel for pixel.
  EXPECT_EQ(page.GetShape(1)->Cache()->Width(), 60);
  // Outside the clip nothing changes.
  TBitmap32 other(240, 240);
  other.Clear(0xFF000000u);
  EXPECT_TRUE(page.Paint({&other, {100, 100, 120, 120}}));
  EXPECT_EQ(other.Pixel(40, 40), 0xFF000000u);
  EXPECT_EQ(other.Pixel(110, 110), 0x00808080u);
  EXPECT_FALSE(page.Paint({&other, {500, 500, 520, 520}}));  // not on the shape
}

// Painting all of a bitmap uses its memory as the scratch; painting it in
// two parts goes through scratch bitmaps and copies: the same pixels, and
// the bitmap keeps its own clip rect and drawing state.
TEST(ShapePaint, WholeBitmapInPlaceEqualsPaintingItInParts) {
  ScreenDocument doc;
  TdtpShape page;
  page.SmartHitTest = false;
  page.SetDocument(&doc);
  page.SetBounds(0, 0, 20, 20);
  auto plain = std::make_unique<TFillShape>(1.3f, 1.7f, 12, 5, 0xFFFF0000u);
  plain->Antialiased = true;
  page.AddShape(std::move(plain));
  auto turned = std::make_unique<TFillShape>(6, 8, 9, 7, 0xFF0000FFu);
  turned->Antialiased = true;
  turned->SetDocAngle(33);
  turned->SetMasterAlpha(150);
  page.AddShape(std::move(turned));
  TBitmap32 whole(240, 240), parts(240, 240);
  whole.Clear(0xFF123456u);
  parts.Clear(0xFF123456u);
  whole.SetClipRect({5, 5, 50, 50});
  whole.MasterAlpha = 77;
  ASSERT_TRUE(page.Paint({&whole, {0, 0, 240, 240}}));
  ASSERT_TRUE(page.Paint({&parts, {0, 0, 240, 117}}));
  ASSERT_TRUE(page.Paint({&parts, {0, 117, 240, 240}}));
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 240; ++x) ASSERT_EQ(whole.Pixel(x, y), parts.Pixel(x, y)) << x << "," << y;
  EXPECT_EQ(whole.ClipRect(), TRect({5, 5, 50, 50}));
  EXPECT_EQ(whole.MasterAlpha, 77);
  EXPECT_EQ(whole.Pixel(100, 40), 0xFFFF0000u);
}
