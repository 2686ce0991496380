/*
 * Paints a page and decides where its settings come from. A page marked as default reads colours,
 * grid, margins and background from its document through the Effective getters; otherwise its own
 * fields count, and the setters for the background turn a default page into one of its own first.
 * PaintContent lays down colour, picture and the background handler's drawing, then adds grid and
 * decorations on screen only, while PaintOverlay runs the foreground handler separately. Changes
 * drop the cached rendering or mark the thumbnail as out of date, so that both are made anew.
 */
#include "dtp/document/dtpPage.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dtp/base/dtpBitmapUtils.h"
#include "dtp/platform/dtpCanvas.h"
#include "dtp/platform/dtpQtBridge.h"

namespace {

// Button rows of an insert, in page millimetres.
constexpr float kButtonRows[9] = {10.5f, 27.5f, 44.5f, 63, 80, 98.5f, 115.5f, 134, 151};

int Round(double v) { return RoundHalfEven(v); }
double D(float v) { return static_cast<double>(v); }

// An outline of alternating white and black pixels around [l, r) x [t, b).
void StippleRect(TBitmap32& b, int l, int t, int r, int bottom) {
  if (r <= l || bottom <= t) return;
  // k runs on around the corners and each corner is drawn once, so the colours keep alternating. A
  // 3 by 3 outline takes 3 + 2 + 2 + 1 = 8 pixels, an even number, so the last one also differs
  // from the first.
  int k = 0;
  auto put = [&](int x, int y) { b.SetPixelS(x, y, (k++ & 1) ? 0xFF000000u : 0xFFFFFFFFu); };
  for (int x = l; x < r; ++x) put(x, t);
  for (int y = t + 1; y < bottom; ++y) put(r - 1, y);
  for (int x = r - 2; x >= l; --x) put(x, bottom - 1);
  for (int y = bottom - 2; y > t; --y) put(l, y);
}

}  // namespace

TdtpPage::TdtpPage() : background_(std::make_unique<TdtpBitmapResource>()) {
  // A change inside the resource does not pass through the page's setters, so the page is told
  // here to drop its cache, renew its thumbnail and repaint.
  background_->OnChange = [this](TdtpResource&) {
    ClearCache();
    thumbnailDirty_ = true;
    Invalidate();
  };
  SmartHitTest = false;
  SetBounds(0, 0, 46, 160);
  SetCurbs(0, 0, 1, 1);
  // A new page should not count as edited because of its own setup. SetModified(false) leaves the
  // thumbnail flag as it is, so that is cleared separately.
  SetModified(false);
  thumbnailDirty_ = false;
}

// ---- effective values ------------------------------------------------------------------

#define KX_EFFECTIVE(type, name, own, def)               \
  type TdtpPage::name() const {                          \
    return (isDefaultPage_ && Document()) ? Document()->def() : own; \
  }
// Each line makes a getter that returns the document's default for a default page with a document,
// else the page's own field. The own fields of a default page may be out of date, so painting must
// go through these getters.
KX_EFFECTIVE(TColor, EffectivePageColor, PageColor, DefaultPageColor)
KX_EFFECTIVE(TColor, EffectiveGridColor, GridColor, DefaultGridColor)
KX_EFFECTIVE(float, EffectiveGridSize, GridSize, DefaultGridSize)
KX_EFFECTIVE(float, EffectiveMarginLeft, MarginLeft, DefaultMarginLeft)
KX_EFFECTIVE(float, EffectiveMarginTop, MarginTop, DefaultMarginTop)
KX_EFFECTIVE(float, EffectiveMarginRight, MarginRight, DefaultMarginRight)
KX_EFFECTIVE(float, EffectiveMarginBottom, MarginBottom, DefaultMarginBottom)
KX_EFFECTIVE(bool, EffectiveBackgroundTiled, BackgroundTiled, DefaultBackgroundTiled)
#undef KX_EFFECTIVE

TdtpBitmapResource* TdtpPage::EffectiveBackground() const {
  // The result can belong to the document rather than the page, and callers check it for null.
  if (isDefaultPage_ && Document()) return Document()->DefaultBackground();
  return background_.get();
}

void TdtpPage::SetDocument(TdtpDocumentLink* doc) {
  TdtpShape::SetDocument(doc);
  // The background keeps a document link of its own, which has to follow the page's.
  background_->SetDocument(doc);
}

void TdtpPage::CollectResources(std::vector<std::string>& names) const {
  TdtpShape::CollectResources(names);
  background_->CollectArchiveNames(names);
}

TFloatRect TdtpPage::GetMarginRect() const {
  return {EffectiveMarginLeft(), EffectiveMarginTop(), DocWidth() - EffectiveMarginRight(),
          DocHeight() - EffectiveMarginBottom()};
}

void TdtpPage::SetIsDefaultPage(bool b) {
  if (b == isDefaultPage_) return;
  TdtpDocumentLink* doc = Document();
  // The flag changes even without a document; there are then no defaults to take over.
  isDefaultPage_ = b;
  if (!doc) return;
  if (b) {
    // Only the size is copied in this direction, since the other settings are read from the
    // document while the flag is set.
    SetBounds(DocLeft(), DocTop(), doc->DefaultPageWidth(), doc->DefaultPageHeight());
    doc->Repaint();
    Changed();
  } else {
    // On leaving default status the page takes copies of the document's values, so it looks the
    // same as before and a caller can then change just one of them.
    MarginLeft = doc->DefaultMarginLeft();
    MarginTop = doc->DefaultMarginTop();
    MarginRight = doc->DefaultMarginRight();
    MarginBottom = doc->DefaultMarginBottom();
    GridColor = doc->DefaultGridColor();
    GridSize = doc->DefaultGridSize();
    PageColor = doc->DefaultPageColor();
    if (TdtpBitmapResource* def = doc->DefaultBackground())
      background_->Assign(*def);
    else
      background_->Clear();
    BackgroundTiled = doc->DefaultBackgroundTiled();
  }
}

void TdtpPage::SetBackgroundTiled(bool b) {
  // Compared with the effective value, so asking a default page for what the document already
  // gives leaves it a default page.
  if (b == EffectiveBackgroundTiled()) return;
  // Must come before the assignment: it copies the document's defaults and would overwrite the new
  // value.
  SetIsDefaultPage(false);
  BackgroundTiled = b;
  ClearCache();
  UpdateEffectiveCurbs();
  Invalidate();
  Changed();
}

void TdtpPage::SetBackground(std::shared_ptr<const TBitmap32> picture) {
  // First here too, as it fills background_ from the document's default, which the new picture
  // then replaces.
  SetIsDefaultPage(false);
  background_->SetBitmap(picture.get());
  ClearCache();
  Changed();
}

// ---- overrides ----------------------------------------------------------------------------

TFloatPoint TdtpPage::SnapPoint(TFloatPoint p) const {
  const float g = EffectiveGridSize();
  // Written this way round so that a NaN grid size also means no snapping.
  if (!(g > 0)) return p;
  const double gd = D(g);
  // Exact halves go to the even grid step: with a grid of 5, both 7.5 and 12.5 snap to 10.
  return {static_cast<float>(RoundHalfEven(D(p.X) / gd) * gd), static_cast<float>(RoundHalfEven(D(p.Y) / gd) * gd)};
}

std::string TdtpPage::GetName() const {
  if (!Name().empty()) return Name();
  char buf[32];
  std::snprintf(buf, sizeof buf, "Page %d", PageIndex() + 1);
  return buf;
}

void TdtpPage::SetModified(bool b) {
  TdtpShape::SetModified(b);
  // The thumbnail flag is only raised here; clearing the modified state does not make an old
  // thumbnail current.
  if (b) thumbnailDirty_ = true;
}

void TdtpPage::SetBoundsAndAngle(float l, float t, float w, float h, float a) {
  TdtpShape::SetBoundsAndAngle(l, t, w, h, a);
  // Only the page on view affects the layout of the view, and a print run must not disturb it.
  if (Document() && Document()->IsCurrentPage(*this) && !Document()->IsPrinting()) Document()->UpdateView();
}

void TdtpPage::SetOrigin(float l, float t) { SetOriginRaw(l, t); }

void TdtpPage::EnsureLoaded() {
  // Does nothing for a page already loaded, so callers can ask before every use of the content.
  if (!Loaded && Document()) Document()->LoadPageContent(*this);
}

// ---- painting ---------------------------------------------------------------------------------

TRect TdtpPage::PageRectPixels() const {
  const TFloatPoint p0 = LocalToRender({0, 0}), p1 = LocalToRender({DocWidth(), DocHeight()});
  // Both corners are rounded, not the size, so the edges fall on the same pixels as other points
  // sent through LocalToRender and Round.
  return {Round(D(p0.X)), Round(D(p0.Y)), Round(D(p1.X)), Round(D(p1.Y))};
}

void TdtpPage::PaintContent(TBitmap32& target) {
  const TRect page = PageRectPixels();
  target.FillRectS(page, ::Color32(EffectivePageColor()));
  TdtpBitmapResource* resource = EffectiveBackground();
  // The document's show switch governs a page's own background as well as the default one.
  if (resource && Document() && Document()->DefaultBackgroundShowIt() && resource->IsAssigned()) {
    // Held locked while drawn: the resource thread may drop the decoded picture.
    TResourceLock lock(*resource);
    const TBitmap32* picture = nullptr;
    try {
      picture = resource->Bitmap();
    } catch (const std::exception&) {
      picture = nullptr;  // an unreadable picture leaves the page plain
    }
    if (picture && !picture->Empty())
      PaintBackgroundPicture(target, *picture, LocalToRender({0, 0}), LocalToRender({DocWidth(), DocHeight()}));
  }
  CallPaintHandler(target, false);
  // Grid, margins, buttons and outline are screen aids and stay out of other output.
  if (GetDevice() != dtScreen) return;
  PaintHelpers(target);
  PaintDecorations(target);
}

void TdtpPage::PaintOverlay(TBitmap32& target) { CallPaintHandler(target, true); }

void TdtpPage::CallPaintHandler(TBitmap32& target, bool foreground) {
  TdtpDocumentLink* doc = Document();
  // Leaves before the bitmap is touched, which saves two passes over its alpha when no handler is
  // set.
  if (!doc || !(foreground ? doc->HasPaintForeground() : doc->HasPaintBackground())) return;
  // Inverting alpha around the handler makes what it draws opaque and
  // leaves everything else as it was.
  InvertAlpha(target);
  {
    // The inner block ends the canvas before the alpha is inverted back.
    TCanvas32 canvas(target);
    if (foreground)
      doc->PaintForeground(canvas, PageRectPixels());
    else
      doc->PaintBackground(canvas, PageRectPixels());
  }
  InvertAlpha(target);
}

void TdtpPage::PaintBackgroundPicture(TBitmap32& target, const TBitmap32& picture, TFloatPoint p0, TFloatPoint p1) {
  const TRect page = PageRectPixels();
  if (!EffectiveBackgroundTiled()) {
    // Untiled, the picture is stretched to the page in both directions without keeping its
    // proportions.
    StretchTransfer(target, page, target.ClipRect(), picture, picture.BoundsRect(), sfLinear, dmBlend);
    return;
  }
  // Tiles keep the picture's size at 300 dpi and are cut, not squeezed, at the edges.
  const TFloatPoint tile = RenderMatrix().MapVector(
      {static_cast<float>(picture.Width() / kBackgroundDpm), static_cast<float>(picture.Height() / kBackgroundDpm)});
  const double tw = D(tile.X), th = D(tile.Y);
  // Tiles of half a pixel or less are not drawn; the divisions below would give huge counts or
  // divide by zero.
  if (!(tw > 0.5 && th > 0.5)) return;
  // The extra row and column make up for rounding: 100 pixels with tiles of 30 give 4 + 1 columns,
  // and cells wholly off the page are dropped by the intersection.
  const int rows = Ceil((D(p1.Y) - D(p0.Y)) / th) + 1, cols = Ceil((D(p1.X) - D(p0.X)) / tw) + 1;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      // Computed from the index, not by adding rounded widths, so errors do not build up: tiles of
      // 30.4 pixels start at 0, 30 and 61.
      const double x = D(p0.X) + c * tw, y = D(p0.Y) + r * th;
      TRect cell{Round(x), Round(y), Round(x + tw), Round(y + th)}, visible;
      if (!IntersectRect(visible, cell, page)) continue;
      // A cut tile takes the same share of the picture: 10 visible pixels of a 30-pixel tile use
      // 100 columns of a picture 300 wide. Cells start at the page's top left corner, so the part
      // kept is the picture's top left.
      const int sw = Round(visible.Width() / tw * picture.Width());
      const int sh = Round(visible.Height() / th * picture.Height());
      if (sw <= 0 || sh <= 0) continue;
      // The limit matters when rounding makes a cell wider than the tile: 31 pixels for 30.4 would
      // ask for 306 of 300 columns.
      StretchTransfer(target, visible, target.ClipRect(), picture, {0, 0, std::min(sw, picture.Width()), std::min(sh, picture.Height())},
                      sfLinear, dmBlend);
    }
}

void TdtpPage::PaintHelpers(TBitmap32& target) {
  const TdtpHelperMethodType helper = Document() ? Document()->HelperMethod() : hmNone;
  const float g = EffectiveGridSize();
  if (!(g > 0) || (helper != hmGrid && helper != hmDots)) return;
  const TColor32 colour = ::Color32(EffectiveGridColor());
  const TRect page = PageRectPixels();
  // Counts whole grid steps. A width of 46 with a grid of 5 gives nx = 9, so lines stand at 5 to
  // 40 and dots at 5 to 45.
  const int nx = Trunc(D(DocWidth()) / D(g)), ny = Trunc(D(DocHeight()) / D(g));
  if (helper == hmGrid) {
    for (int k = 1; k <= nx - 1; ++k) {
      const int x = Round(D(LocalToRender({k * g, 0}).X));
      // The ends are drawn in from the page's top and bottom, which leaves the border rows free.
      target.VertLineS(x, page.Top + 1, page.Bottom - 2, colour);
    }
    for (int k = 1; k <= ny - 1; ++k) {
      const int y = Round(D(LocalToRender({0, k * g}).Y));
      target.HorzLineS(page.Left + 1, y, page.Right - 2, colour);
    }
  } else {
    for (int i = 1; i <= nx; ++i)
      for (int j = 1; j <= ny; ++j) {
        const TFloatPoint p = LocalToRender({i * g, j * g});
        target.SetPixelS(Round(D(p.X)), Round(D(p.Y)), colour);
      }
  }
}

void TdtpPage::PaintDecorations(TBitmap32& target) {
  TdtpDocumentLink* doc = Document();
  if (!doc) return;
  const float W = DocWidth(), H = DocHeight();
  // Takes page millimetres; values below 0 or beyond W and H address the area around the page.
  auto px = [&](float l, float t, float r, float b) {
    const TFloatPoint a = LocalToRender({l, t}), c = LocalToRender({r, b});
    return TRect{Round(D(a.X)), Round(D(a.Y)), Round(D(c.X)), Round(D(c.Y))};
  };
  auto fill = [&](float l, float t, float r, float b, TColor32 c) { target.FillRectS(px(l, t, r, b), c); };
  const TColor32 grey = 0xFF7F7F7Fu, mark = 0xFF808080u;
  const bool buttons = doc->ShowButtons(), margins = doc->ShowMargins();
  if (buttons) {
    for (float row : kButtonRows) {
      // Button strips lie outside the page, 14 mm wide and 1 mm off its edge. Row 10.5 covers 2.25
      // to 18.75.
      fill(-15, row - 8.25f, -1, row + 8.25f, 0xFFFFFFFFu);
      fill(W + 1, row - 8.25f, W + 15, row + 8.25f, 0xFFFFFFFFu);
    }
    for (float x : {9.0f, 18.0f, 27.0f, 36.0f}) fill(x, 1, x + 3, 2, grey);
    fill(15.5f, H - 2, 20.5f, H - 1, grey);
    fill(27.5f, H - 2, 32.5f, H - 1, grey);
  }
  if (margins) fill(5, 10, 43, 40, grey);
  if (buttons) {
    // With margins shown the first three rows get no marks, so the first pair stands at 63.
    for (int i = margins ? 3 : 0; i < 9; ++i) {
      const float row = kButtonRows[i];
      fill(1, row - 1, 3.5f, row + 1, mark);
      fill(W - 3.5f, row - 1, W - 1, row + 1, mark);
    }
  }
  // Only a page without a parent in print layout gets an outline: a stippled one drawn 1 mm inside
  // when buttons are shown, else a black frame with a shadow.
  if (!Parent() && doc->ViewStyle() == vsPrintLayout) {
    if (buttons) {
      const TRect r = px(1, 1, W - 1, H - 1);
      StippleRect(target, r.Left, r.Top, r.Right, r.Bottom);
    } else {
      const TRect page = PageRectPixels();
      target.FrameRectS(page.Left, page.Top, page.Right, page.Bottom, 0xFF000000u);
      // The shadow is 1 mm wide and starts 1 mm down and 1 mm in, so it looks cast to the lower
      // right.
      fill(W, 1, W + 1, H + 1, 0xFF000000u);
      fill(1, H, W + 1, H + 1, 0xFF000000u);
    }
  }
  if (doc->ShowStippleRects())
    for (float x : {12.0f, 82.0f, 152.0f}) {
      // Each rectangle is 46 by 160 mm, the size a new page starts with, and they follow each
      // other at 70 mm.
      const TRect r = px(x, 69, x + 46, 229);
      StippleRect(target, r.Left, r.Top, r.Right, r.Bottom);
    }
}
