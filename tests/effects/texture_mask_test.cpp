// The texture effect and the bitmap mask: pictures held by document
// resources, placed in the shape, and kept through saving and reopening.
#include <gtest/gtest.h>

#include <cstring>

#include "box_shape.h"
#include "document/file_fixture.h"
#include "dtp/effects/dtpAlphaToColorEffect.h"
#include "dtp/effects/dtpBitmapMask.h"
#include "dtp/effects/dtpFrameEffect.h"
#include "dtp/effects/dtpShadowEffect.h"
#include "dtp/effects/dtpGradientEffect.h"
#include "dtp/effects/dtpMaskEffect.h"
#include "dtp/effects/dtpStandardEffects.h"
#include "dtp/effects/dtpTextureEffect.h"
#include "dtp/raster/dtpRaster.h"

using namespace kxtest;

namespace {

// A picture of 2 x 2 blocks: red, green / blue, white, each block s pixels.
TBitmap32 Checker(int s) {
  TBitmap32 b(2 * s, 2 * s);
  const TColor32 c[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
  // Integer division picks the block. With s = 3, pixel (4, 1) gives 0 * 2 + 1 = 1, green, and
  // pixel (1, 4) gives 1 * 2 + 0 = 2, blue.
  for (int y = 0; y < 2 * s; ++y)
    for (int x = 0; x < 2 * s; ++x) b.SetPixel(x, y, c[(y / s) * 2 + x / s]);
  return b;
}

TBitmap32 Plain(int w, int h, TColor32 c) { return TBitmap32(w, h, c); }

// A white box of 20 x 10 mm at 10 pixels per mm, no margins of its own.
struct TWhiteBox : TBoxDocument {
  // Opaque white doubles as the expected colour in NothingWithoutAUsablePicture, where an effect
  // that draws nothing must leave it standing.
  TWhiteBox() : TBoxDocument(10) { Box->Colour = 0xFFFFFFFFu; }
};

}  // namespace

// ---- texture ---------------------------------------------------------------------------------

TEST(TextureEffect, UntiledCoversTheFrameExactlyOnce) {
  TWhiteBox d;
  auto* t = d.Add<TdtpTextureEffect>();
  t->SetTiled(false);
  const TBitmap32 picture = Checker(3);  // any size: stretched over 200 x 100
  t->Texture().SetBitmap(&picture);
  // Nearest sampling keeps the four colours unmixed, so the checks can compare exact values right
  // up to the block borders.
  d.Doc.SetQuality(sfNearest);
  const TBitmap32& c = d.Render();
  EXPECT_EQ(c.Pixel(5, 5), 0xFFFF0000u);
  EXPECT_EQ(c.Pixel(195, 5), 0xFF00FF00u);
  EXPECT_EQ(c.Pixel(5, 95), 0xFF0000FFu);
  EXPECT_EQ(c.Pixel(195, 95), 0xFFFFFFFFu);
  // The 6 x 6 picture is stretched to 200 x 100. Column 99 maps to 99 * 6 / 200 = 2.97, still in
  // the red block, while column 100 maps to 3, the first of the next block. Rows 49 and 50 split
  // the same way.
  EXPECT_EQ(c.Pixel(99, 49), 0xFFFF0000u);  // the quarters meet in the middle
  EXPECT_EQ(c.Pixel(100, 50), 0xFFFFFFFFu);
}

TEST(TextureEffect, TilesRepeatFromTheOffsetAtThePicturesResolution) {
  TWhiteBox d;
  auto* t = d.Add<TdtpTextureEffect>();
  const TBitmap32 picture = Checker(5);  // 10 x 10 pixels
  t->Texture().SetBitmap(&picture);
  // The 10 picture pixels at 5 per mm make 2 mm, and the box renders at 10 pixels per mm. Each
  // picture pixel therefore covers 2 render pixels, and each colour block covers 10.
  t->SetRenderDpm(5);  // 2 mm a tile: 20 render pixels
  t->SetOffsetX(1);    // anchored at local (1, 0.5) mm
  t->SetOffsetY(0.5f);
  d.Doc.SetQuality(sfNearest);
  const TBitmap32& c = d.Render();
  // The first check walks down a diagonal: (10, 5), (30, 25) and so on to (90, 85). 20 * k reaches
  // only 80, so the % 100 never wraps.
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(c.Pixel(10 + 20 * k, 5 + 20 * k % 100), 0xFFFF0000u);   // each tile's first pixel
    EXPECT_EQ(c.Pixel(20 + 20 * k, 5), 0xFF00FF00u);
    // For k = 0 this is x = 9, left of the offset at x = 10. Green there shows that the tiling
    // also runs backwards from its anchor instead of starting at it.
    EXPECT_EQ(c.Pixel(9 + 20 * k, 5), 0xFF00FF00u);   // the tile before ends green
    EXPECT_EQ(c.Pixel(9 + 20 * k, 15), 0xFFFFFFFFu);  // and white below
  }
}

TEST(TextureEffect, FollowingAGradientBlendsByTheChannelWeight) {
  TWhiteBox d;
  d.Box->Colour = 0xFF000080u;  // blue half way: the gradient's weight 128
  auto* g = d.Add<TdtpGradientEffect>();
  // Both ends have the same green, so the weight taken from the box can show only in the
  // gradient's alpha and not in its colour.
  g->SetColor1(0xFF00FF00u);
  g->SetColor2(0xFF00FF00u);
  auto* t = d.Add<TdtpTextureEffect>();
  t->SetReplace(2);
  t->SetSource(-1);  // the shape as drawn: the same weight again
  const TBitmap32 red = Plain(4, 4, 0xFFFF0000u);
  t->Texture().SetBitmap(&red);
  const TBitmap32& c = d.Render();
  // The gradient: green at alpha 128; the texture merges red over it by 128
  // and takes the alpha 255 x 255 / 255.
  const TColor32 gradient = 0x8000FF00u;
  // MergeColor32 supplies the expected colour with its own rounding. The alpha is then set
  // separately, because the expected 255 does not come from the merge weight.
  EXPECT_EQ(c.Pixel(50, 50), SetAlpha(MergeColor32(0xFFFF0000u, gradient, 128), 255));
}

TEST(TextureEffect, NothingWithoutAUsablePicture) {
  TempDir dir;
  // The bytes begin with the PNG signature but no valid chunk follows, so the file looks like a
  // PNG and fails only when it is decoded. gone.png is never written at all.
  WriteAll(dir / "broken.png", "\x89PNG\r\n\x1a\n not really");
  struct Case {
    const char* name;
    std::function<void(TdtpTextureEffect&)> set;
  } cases[] = {
      {"no picture", [](TdtpTextureEffect&) {}},
      {"a missing file", [&](TdtpTextureEffect& t) { t.Texture().LoadFromFile(dir / "gone.png"); }},
      {"a damaged file", [&](TdtpTextureEffect& t) { t.Texture().LoadFromFile(dir / "broken.png"); }},
      {"resolution 0",
       [](TdtpTextureEffect& t) {
         const TBitmap32 p = Checker(2);
         t.Texture().SetBitmap(&p);
         t.SetRenderDpm(0);
       }},
      {"a tile of billions of pixels",
       [](TdtpTextureEffect& t) {
         const TBitmap32 p = Checker(2);
         t.Texture().SetBitmap(&p);
         // The picture is 4 pixels wide, so at 1e-9 pixels per mm a tile is 4e9 mm wide, or 4e10
         // render pixels a side. That is beyond the 32-bit integer range.
         t.SetRenderDpm(1e-9f);
       }},
      {"a source that does not exist",
       [](TdtpTextureEffect& t) {
         const TBitmap32 p = Checker(2);
         t.Texture().SetBitmap(&p);
         t.SetSource(5);
       }},
  };
  // Each case gets its own document, so a setup that throws halfway leaves nothing behind for the
  // next one.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TWhiteBox d;
    auto* t = d.Add<TdtpTextureEffect>();
    try {
      k.set(*t);
    } catch (const std::exception&) {
      // a file that cannot be read may say so at once; drawing must still work
    }
    // The expected result is the same whether the setup threw or not: the box keeps its own white.
    EXPECT_EQ(d.Render().Pixel(50, 50), 0xFFFFFFFFu);
  }
}

TEST(TextureEffect, SavesItsKeysInOrderAndItsPicture) {
  RegisterStandardEffects();
  TdtpTextureEffect t;
  TEffectXml xml;
  t.SaveToXml(xml.Root());
  // Only these five keys appear for a fresh effect. The offsets and the replace mode are not
  // written while they hold their initial values.
  EXPECT_EQ(ChildNames(xml.Root()), (std::vector<std::string>{"ClassName", "Enabled", "RenderDpm", "Tiled", "Texture"}));
  EXPECT_EQ(static_cast<float>(xml.Root()->ReadFloat("RenderDpm", 0)), 5.905512f);
  TEffectXml bare;  // every key missing: the reader defaults
  TdtpTextureEffect loaded;
  loaded.LoadFromXml(bare.Root());
  // The values for missing keys differ from those of a new effect, which is tiled and has a
  // resolution of about 5.9. Tiled and RenderDpm therefore have to be written even when unchanged,
  // or reopening would alter the effect.
  EXPECT_FALSE(loaded.Tiled());
  EXPECT_EQ(loaded.RenderDpm(), 0);

  const TBitmap32 picture = Checker(3);
  t.Texture().SetBitmap(&picture);
  t.SetOffsetX(1.5f);
  t.SetReplace(1);
  TEffectXml full;
  t.SaveToXml(full.Root());
  TdtpTextureEffect back;
  back.LoadFromXml(full.Root());
  EXPECT_EQ(back.OffsetX(), 1.5f);
  EXPECT_EQ(back.Replace(), 1);
  EXPECT_TRUE(back.Tiled());
  // The lock is taken before Bitmap() is called and lasts to the end of the test, so it covers the
  // whole time the pixels are being compared.
  TResourceLock lock(back.Texture());
  ASSERT_NE(back.Texture().Bitmap(), nullptr);
  EXPECT_EQ(std::memcmp(back.Texture().Bitmap()->Bits(), picture.Bits(), picture.PixelCount() * 4), 0);
}

// ---- bitmap mask -------------------------------------------------------------------------------

namespace {
struct TMaskBox : TBoxDocument {
  // Not owned: the mask belongs to its effect and the effect to the box. The pointer is taken
  // before the unique_ptr is moved away, and holds only as long as the box keeps that effect.
  TdtpBitmapMask* Mask;
  TMaskBox(TColor32 picture, int w = 8, int h = 8) : TBoxDocument(10) {
    // The alpha 0xC0 (192) is neither 0 nor 255, so kept, hidden and inverted results can be told
    // apart. The three colour channels differ, so a swapped channel would show.
    Box->Colour = 0xC0204060u;
    auto effect = std::make_unique<TdtpMaskEffect>();
    auto mask = std::make_unique<TdtpBitmapMask>();
    Mask = mask.get();
    // This bitmap ends with the constructor, while rendering happens later. The tests rely on the
    // resource still having the picture by then.
    const TBitmap32 p = Plain(w, h, picture);
    Mask->Resource().SetBitmap(&p);
    effect->AddMask(std::move(mask));
    Box->AddEffect(std::move(effect));
  }
  // Renders anew on each call, so a test can change a mask property between two calls and see its
  // effect.
  std::uint8_t AlphaAt(int x, int y) { return AlphaComponent(Render().Pixel(x, y)); }
};
}  // namespace

TEST(BitmapMask, BrightnessOfThePictureScalesTheAlpha) {
  struct Case {
    const char* name;
    TColor32 picture;
    // Expected alphas use truncating integer division: 128 * 192 / 255 = 96 for the grey. Pure red
    // has the mean (255 + 0 + 0) / 3 = 85, which gives 85 * 192 / 255 = 64.
    std::uint8_t alpha;
  } cases[] = {
      {"white keeps it", 0xFFFFFFFFu, 0xC0},
      {"black removes it", 0xFF000000u, 0},
      {"grey 128 scales it", 0xFF808080u, 128 * 0xC0 / 255},
      {"brightness is the channel mean", 0xFFFF0000u, 85 * 0xC0 / 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMaskBox d(c.picture);
    EXPECT_EQ(d.AlphaAt(100, 50), c.alpha);
    // This holds for the black picture too: the colour must survive under alpha 0, so the pixels
    // are not premultiplied.
    EXPECT_EQ(d.Render().Pixel(100, 50) & 0xFFFFFFu, 0x204060u);  // colours untouched
  }
}

TEST(BitmapMask, OutsideTheRectangleTheShapeIsKeptOrHidden) {
  TMaskBox d(0xFFFFFFFFu);
  // The rectangle is measured in fractions of the shape: 0.5 of 200 pixels puts its left edge at x
  // = 100, between the two probed columns.
  d.Mask->SetLeft(0.5f);
  EXPECT_EQ(d.AlphaAt(50, 50), 0);  // the left half is outside: hidden
  EXPECT_EQ(d.AlphaAt(150, 50), 0xC0);
  d.Mask->SetOutsideIsTransparent(true);
  EXPECT_EQ(d.AlphaAt(50, 50), 0xC0);  // kept
  // 100 means a hundred shape widths to the right, so the rectangle misses the shape entirely and
  // the outside flag alone decides every pixel.
  d.Mask->SetLeft(100);                 // far outside the shape
  d.Mask->SetWidth(200);
  EXPECT_EQ(d.AlphaAt(50, 50), 0xC0);
  d.Mask->SetOutsideIsTransparent(false);
  EXPECT_EQ(d.AlphaAt(50, 50), 0);
}

TEST(BitmapMask, QuarterTurnsTurnThePicture) {
  // White on the left column of the picture only.
  TBitmap32 p(4, 4, 0xFF000000u);
  for (int y = 0; y < 4; ++y) p.SetPixel(0, y, 0xFFFFFFFFu);
  struct Case {
    int rotation;
    int x, y;  // a render pixel that stays visible
  } cases[] = {{0, 10, 50}, {1, 100, 95}, {2, 190, 50}, {3, 100, 5}, {7, 10, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotation);
    TMaskBox d(0);
    d.Mask->Resource().SetBitmap(&p);
    d.Mask->SetRotation(c.rotation);
    d.Doc.SetQuality(sfNearest);
    EXPECT_EQ(d.AlphaAt(c.x, c.y), 0xC0);
    // The centre falls on column 2, row 2 of the 4 x 4 picture, which is black in all four
    // positions.
    EXPECT_EQ(d.AlphaAt(100, 50), 0);
  }
}

TEST(BitmapMask, TwoMasksTheSecondInverting) {
  TMaskBox d(0xFFFFFFFFu);
  d.Mask->SetLeft(0.5f);  // hides the left half
  auto flip = std::make_unique<TdtpBitmapMask>();  // no picture: only the inversion
  flip->SetFlipAlphaChannel(true);
  static_cast<TdtpMaskEffect*>(d.Box->GetEffect(0))->AddMask(std::move(flip));
  // The masks run in the order they were added: the first leaves 0 on the left and 192 on the
  // right, then the inversion gives 255 and 63. In the opposite order the left half would end at
  // 0.
  EXPECT_EQ(d.AlphaAt(50, 50), 255);
  EXPECT_EQ(d.AlphaAt(150, 50), 255 - 0xC0);
}

TEST(BitmapMask, SavingAndReopeningKeepsRectangleRotationFlagsAndPicture) {
  RegisterStandardEffects();
  EXPECT_TRUE(IsMaskClassRegistered("TdtpBitmapMask"));
  TempDir dir;
  const TBitmap32 picture = Checker(4);
  for (TResourceStorage mode : {rsEmbedded, rsArchive}) {
    SCOPED_TRACE(ResourceStorageText(mode));
    const std::string file = dir / (std::string(ResourceStorageText(mode)) + ".kx");
    // Written again in every pass, because the pass deletes it after saving.
    SaveBitmapToFile(dir / "mask.png", &picture);
    {
      TdtpDocument doc;
      auto shape = std::make_unique<TdtpEffectShape>();
      TdtpEffectShape* s = shape.get();
      s->SetBounds(2, 2, 20, 10);
      doc.AddShape(std::move(shape));
      auto effect = std::make_unique<TdtpMaskEffect>();
      auto mask = std::make_unique<TdtpBitmapMask>();
      // These fractions are sums of powers of two and so exact in a float, which lets the checks
      // after reopening use plain equality.
      mask->SetLeft(0.25f);
      mask->SetTop(0.125f);
      mask->SetWidth(0.75f);
      mask->SetHeight(0.5f);
      mask->SetRotation(3);
      mask->SetOutsideIsTransparent(true);
      mask->SetFlipAlphaChannel(true);
      TdtpBitmapMask* m = mask.get();
      effect->AddMask(std::move(mask));
      s->AddEffect(std::move(effect));
      // Both resources get their storage mode before their picture is loaded.
      m->Resource().SetStorage(mode);
      m->Resource().LoadFromFile(dir / "mask.png");
      auto texture = std::make_unique<TdtpTextureEffect>();
      texture->Texture().SetStorage(mode);
      texture->Texture().LoadFromFile(dir / "mask.png");
      s->AddEffect(std::move(texture));
      doc.SaveToFile(file);
    }
    // With the source picture gone, the reopened document can get its pixels only from the KX
    // file.
    std::remove((dir / "mask.png").c_str());
    TdtpDocument doc;
    doc.LoadFromFile(file);
    doc.CurrentPage()->EnsureLoaded();
    auto* s = dynamic_cast<TdtpEffectShape*>(doc.Shapes(0));
    ASSERT_NE(s, nullptr);
    auto* e = dynamic_cast<TdtpMaskEffect*>(s->GetEffect(0));
    ASSERT_NE(e, nullptr);
    auto* m = dynamic_cast<TdtpBitmapMask*>(e->GetMask(0));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Left(), 0.25f);
    EXPECT_EQ(m->Top(), 0.125f);
    EXPECT_EQ(m->Width(), 0.75f);
    EXPECT_EQ(m->Height(), 0.5f);
    EXPECT_EQ(m->Rotation(), 3);
    EXPECT_TRUE(m->OutsideIsTransparent());
    EXPECT_TRUE(m->FlipAlphaChannel());
    auto* t = dynamic_cast<TdtpTextureEffect*>(s->GetEffect(1));
    ASSERT_NE(t, nullptr);
    for (TdtpBitmapResource* r : {&m->Resource(), &t->Texture()}) {
      TResourceLock lock(*r);
      const TBitmap32* b = r->Bitmap();
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(std::memcmp(b->Bits(), picture.Bits(), picture.PixelCount() * 4), 0);
    }
    std::vector<std::string> names;
    s->CollectResources(names);
    // In archive mode each resource contributes its own entry, although both hold the same
    // picture. Embedded pictures have no archive entry to report.
    EXPECT_EQ(names.size(), mode == rsArchive ? 2u : 0u);
  }
}

// ---- every effect through the clipboard text and a KX file --------------------------------------

namespace {
// The shape's stored XML (its keys and its effects').
std::string StoredText(const TdtpShape& s) {
  TEffectXml xml("Shape");
  s.SaveToXml(xml.Root());
  return xml.SaveToText();
}
}  // namespace

TEST(EffectPersistence, EveryEffectRoundTripsThroughClipboardTextAndKxFile) {
  RegisterStandardEffects();
  TempDir dir;
  const std::string file = dir / "all.kx";
  std::string before;
  {
    TdtpDocument doc;
    auto owned = std::make_unique<TdtpEffectShape>();
    TdtpEffectShape* s = owned.get();
    s->SetBounds(3, 4, 20, 12);
    doc.AddShape(std::move(owned));
    const TBitmap32 picture = Checker(3);
    auto mask = std::make_unique<TdtpMaskEffect>();
    auto bm = std::make_unique<TdtpBitmapMask>();
    bm->Resource().SetBitmap(&picture);
    bm->SetRotation(1);
    bm->SetTop(0.25f);
    mask->AddMask(std::move(bm));
    auto flip = std::make_unique<TdtpMask>();
    flip->SetFlipAlphaChannel(true);
    flip->SetEnabled(false);
    mask->AddMask(std::move(flip));
    s->AddEffect(std::move(mask));
    // Creating effects by name needs the registration above. The order fixes the indices cast
    // below: mask 0, shadow 1, frame 2, gradient 3, alpha to colour 4, texture 5.
    for (const char* name : {"TdtpShadowEffect", "TdtpFrameEffect", "TdtpGradientEffect", "TdtpAlphaToColorEffect",
                             "TdtpTextureEffect"})
      s->AddEffectOfClass(name, true);
    auto* shadow = static_cast<TdtpShadowEffect*>(s->GetEffect(1));
    shadow->SetColor(0x123456);
    shadow->SetSource(-1);
    static_cast<TdtpFrameEffect*>(s->GetEffect(2))->SetFrameRadius(1.25f);
    auto* g = static_cast<TdtpGradientEffect*>(s->GetEffect(3));
    g->SetPaletteMethod(2);
    TdtpGradientEffect::TPalette p;
    // The cast keeps the low 32 bits of the product. Entries differ from one another (entry 2 is
    // 0x02040608), so a lost or shifted one changes the stored text.
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<TColor32>(0x01020304u * i);
    g->SetStoredPalette(p);
    g->SetDirection(5);
    auto* t = static_cast<TdtpTextureEffect*>(s->GetEffect(5));
    t->Texture().SetBitmap(&picture);
    t->SetOffsetY(-2);
    t->SetEnabled(false);
    before = StoredText(*s);

    doc.ToggleSelected(s);
    ASSERT_EQ(doc.PasteFromText(doc.CopyToText()), 1);
    ASSERT_EQ(doc.ShapeCount(), 2);
    doc.Shapes(1)->SetBounds(3, 4, 20, 12);  // pasting may offset the copy
    EXPECT_EQ(StoredText(*doc.Shapes(1)), before);
    // The copy is removed so that the file holds just the original, which the reopened document
    // must match.
    doc.DeleteShape(1);
    doc.SaveToFile(file);
  }
  TdtpDocument doc;
  doc.LoadFromFile(file);
  doc.CurrentPage()->EnsureLoaded();
  ASSERT_EQ(doc.ShapeCount(), 1);
  EXPECT_EQ(StoredText(*doc.Shapes(0)), before);
}

TEST(EffectPersistence, HostileTextureAndMaskValuesDrawAndSaveBack) {
  RegisterStandardEffects();
  for (const char* text : {"NaN", "INF", "1E300", "-1E300", "1E-300", "-4", "0", "junk"}) {
    SCOPED_TRACE(text);
    TEffectXml stored;
    TXmlNode* root = stored.Root();
    root->WriteText("ClassName", "TdtpMaskEffect", "");
    root->WriteText("Enabled", "True", "");
    TXmlNode* m = root->AddChild("Mask");
    m->WriteText("ClassName", "TdtpBitmapMask", "");
    m->WriteText("Enabled", "True", "");
    // The same text goes into the integer Rotation and the fractional keys, so both kinds of
    // parsing meet every value.
    for (const char* key : {"Height", "Left", "Top", "Width", "Rotation"}) m->WriteText(key, text, "");
    TWhiteBox d;
    auto* e = d.Add<TdtpMaskEffect>();
    e->LoadFromXml(root);
    ASSERT_EQ(e->MaskCount(), 1);
    auto* bm = dynamic_cast<TdtpBitmapMask*>(e->GetMask(0));
    ASSERT_NE(bm, nullptr);
    const TBitmap32 white = Plain(4, 4, 0xFFFFFFFFu);
    // The stored XML names no picture, so one is set after loading. Without it the mask would have
    // nothing to sample with the odd rectangle.
    bm->Resource().SetBitmap(&white);
    auto* t = d.Add<TdtpTextureEffect>();
    TEffectXml tex;
    for (const char* key : {"OffsetX", "OffsetY", "RenderDpm"}) tex.Root()->WriteText(key, text, "");
    tex.Root()->WriteText("Tiled", "True", "");
    tex.Root()->WriteText("Enabled", "True", "");
    t->LoadFromXml(tex.Root());
    t->Texture().SetBitmap(&white);
    d.Render();  // draws something or nothing, never crashes
    for (TdtpEffect* effect : {static_cast<TdtpEffect*>(e), static_cast<TdtpEffect*>(t)}) {
      TEffectXml a, b;
      effect->SaveToXml(a.Root());
      auto copy = FindEffectClass(effect->ClassName())();
      copy->LoadFromXml(a.Root());
      copy->SaveToXml(b.Root());
      // The first save is compared with a second one made from a reloaded copy, not with the
      // input. A bad value may be replaced while loading, but what is saved must then stay stable.
      // Comparing text also works for NaN, which never equals itself as a number.
      EXPECT_EQ(a.SaveToText(), b.SaveToText());
    }
  }
}
