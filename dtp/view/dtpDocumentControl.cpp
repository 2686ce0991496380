/*
 * Shows the current page of a document it owns and lets the user zoom and scroll it.
 * TdtpViewDocument passes the document's requests for repainting, layout and messages to the
 * control, and the control gives the document its scale and window origin. A zoom sets the scale
 * first and then the virtual area, whose change arrives in ScrollPositionChanged and updates the
 * origin and the rulers. ZoomPercent is a number kept beside the scale, with 100 meaning that the
 * page fits the window's width, so the two have to change together. Painting goes through the
 * screen_ buffer, and a timer refreshes outdated thumbnails.
 */
#include "dtp/view/dtpDocumentControl.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QScreen>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "dtp/document/dtpPage.h"

namespace {

// A steady clock does not jump when the system time is set, but its values can only be compared
// with times from the same clock.
std::uint64_t NowMs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Turns away the scales a fit can produce in odd cases: negative when the margins are wider than
// the window, infinite or NaN when the page has no width.
bool Usable(float dpm) { return std::isfinite(dpm) && dpm > 1e-4f && dpm < 1e5f; }

}  // namespace

// ---- the owned document -------------------------------------------------------------------------

void TdtpViewDocument::InvalidateRect(const TRect& r) { control_.InvalidateClientRect(r); }

void TdtpViewDocument::Repaint() {
  TdtpDocument::Repaint();
  if (!IsPrinting()) control_.viewport()->update();
}

void TdtpViewDocument::UpdateView() { control_.UpdateLayout(); }

void TdtpViewDocument::ShowBusyCursor() {
  // An override cursor of the application takes precedence and is left alone. PaintView removes
  // the busy cursor again once the document is no longer busy.
  if (!QApplication::overrideCursor()) control_.viewport()->setCursor(Qt::BusyCursor);
}

void TdtpViewDocument::NewDocument() {
  // The base call comes first because ZoomToPage measures the current page.
  TdtpDocument::NewDocument();
  control_.ZoomToPage();
}

void TdtpViewDocument::UpdateLayout() { control_.UpdateLayout(); }

void TdtpViewDocument::ShapeDestroyed(TdtpShape& shape) {
  control_.ForgetShape(&shape);
  TdtpDocument::ShapeDestroyed(shape);
}

void TdtpViewDocument::ShowMessage(const std::string& text) {
  TdtpDocument::ShowMessage(text);
  if (!OnMessage) QMessageBox::warning(&control_, QApplication::applicationDisplayName(), QString::fromStdString(text));
}

// ---- construction -------------------------------------------------------------------------------

TdtpDocumentControl::TdtpDocumentControl(QWidget* parent)
    : TVirtScrollBox(parent), document_(std::make_unique<TdtpViewDocument>(*this)) {
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setMouseTracking(true);
  setMouseTracking(true);
  hintTimer_.setSingleShot(true);
  // 50 ms, about 20 ticks a second; TimerTick drops those that arrive while one is still running.
  timer_.setInterval(50);
  connect(&timer_, &QTimer::timeout, this, [this] { TimerTick(); });
  timer_.start();
}

// The timers stop first so that no tick meets a half-destroyed control. The document is released
// here in the body, while the control's other members still exist for any callback it makes on the
// way out.
TdtpDocumentControl::~TdtpDocumentControl() {
  timer_.stop();
  hintTimer_.stop();
  hotzoneTimer_.stop();
  insertShape_.reset();
  document_.reset();
}

TPoint TdtpDocumentControl::ClientPoint(const QPointF& logical) const {
  const qreal r = PixelRatio();
  // Rounds down rather than towards zero, so a point just outside the left edge stays outside:
  // -0.5 at ratio 1.5 gives -1, not 0.
  return {static_cast<std::int32_t>(std::floor(logical.x() * r)), static_cast<std::int32_t>(std::floor(logical.y() * r))};
}

// ---- layout -------------------------------------------------------------------------------------

void TdtpDocumentControl::UpdateLayout() {
  TdtpPage* page = document_->CurrentPage();
  // The flag stops recursion: SetVirtualArea and ScrollPositionChanged below run a handler that
  // may ask for a new layout.
  if (layingOut_ || !page) return;
  layingOut_ = true;
  const float dpm = ScreenDpm();
  if (document_->ViewStyle() == vsPrintLayout) {
    const float ml = document_->DefaultMarginLeft(), mr = document_->DefaultMarginRight();
    const float mt = document_->DefaultMarginTop(), mb = document_->DefaultMarginBottom();
    page->SetOrigin(ml, mt);
    // The curbed box measured from the page's own position: its right and
    // bottom curbs count, the left and top ones do not.
    const TFloatRect box = page->CurbedBoundingBox();
    // With margins of 10 on both sides, a box 210 wide and a scale of 4, the area becomes (10 + 10
    // + 210) * 4 = 920 pixels wide. Each layout also scrolls back to the origin.
    const float bw = box.Right - page->DocLeft(), bh = box.Bottom - page->DocTop();
    SetVirtualArea(0, 0, (ml + mr + bw) * dpm, (mt + mb + bh) * dpm);
  } else {
    page->SetOrigin(0, 0);
    const TFloatRect box = page->BoundingBox();
    SetVirtualArea(0, 0, box.Width() * dpm, box.Height() * dpm);
  }
  // The area may be unchanged while the page moved.
  ScrollPositionChanged();
  viewport()->update();
  layingOut_ = false;
}

// Fits the page's width to the window without touching ZoomPercent, which callers set to 100
// themselves.
void TdtpDocumentControl::ZoomToWidth() {
  TdtpPage* page = document_->CurrentPage();
  if (!page) return;
  const double r = PixelRatio();
  // The layout can change the client width through the bars. If the window ends up narrower than
  // it was at the start, a second round fits the page to the new width.
  for (int round = 0; round < 2; ++round) {
    const int before = ClientWidth();
    HideScrollBars();
    double dpm;
    if (document_->ViewStyle() == vsPrintLayout) {
      // The margins count as that many pixels, as they always have.
      const double margins = RoundHalfEven(static_cast<double>(document_->DefaultMarginLeft() + document_->DefaultMarginRight())) * 2 * r;
      const float* c = page->EffectiveCurbs();
      dpm = (ClientWidth() - margins - 2 * r) / static_cast<double>(c[0] + page->DocWidth() + c[2]);
    } else {
      // A client of 802 pixels at ratio 1 and a page 200 wide give (802 - 2) / 200 = 4.
      dpm = (ClientWidth() - 2 * r) / static_cast<double>(page->DocWidth());
    }
    // An unusable result keeps the previous scale; the layout still runs, which also restores the
    // hidden bars.
    if (Usable(static_cast<float>(dpm))) SetScreenDpm(static_cast<float>(dpm));
    UpdateLayout();
    if (ClientWidth() >= before) break;
  }
}

// Changes the scale alone: ZoomPercent is read for the limits but not written. At or beyond either
// limit the call does nothing.
void TdtpDocumentControl::ApplyZoomFactor(float f) {
  if (!document_->CurrentPage() || ZoomPercent() >= 1000 || ZoomPercent() <= 1) return;
  if (!Usable(ScreenDpm() * f)) return;
  ScaleKeepingCentre(f);
}

void TdtpDocumentControl::SetZoomPercent(float v) {
  // The steps stop at 1 % and 1000 %, so a value set directly keeps to them
  // too: beyond them the scale would no longer follow the number shown.
  if (!std::isfinite(v) || !document_->CurrentPage()) return;
  v = std::clamp(v, 1.0f, 1000.0f);
  // Goes back to the fitted width first and scales from there, so the result does not depend on
  // earlier zoom steps: with a fitted scale of 4, 150 % gives 6. The view returns to the area's
  // origin.
  document_->ZoomPercent = 100;
  ZoomToWidth();
  document_->ZoomPercent = v;
  if (v != 100) {
    // Scaled here rather than through ApplyZoomFactor, whose limits stop
    // steps, not a value chosen inside them.
    const float f = v / 100;
    SetScreenDpm(ScreenDpm() * f);
    SetVirtualArea(0, 0, VirtualWidth() * f, VirtualHeight() * f);
    viewport()->update();
  }
  UpdateRulers();
}

void TdtpDocumentControl::ScaleKeepingCentre(float f) {
  // The scale has to change before SetVirtualArea, because ScrollPositionChanged divides the new
  // position by it.
  SetScreenDpm(ScreenDpm() * f);
  float l = ScrollLeft(), t = ScrollTop();
  // A window at the area's origin stays there; any other keeps its centre.
  if (l != 0 || t != 0) {
    const float cw = static_cast<float>(ClientWidth()), ch = static_cast<float>(ClientHeight());
    // With f = 2, a client width of 400 and position 100, the centre lies at 300 and moves to 600,
    // so the new position is 2 * 300 - 200 = 400. Near the edges SetVirtualArea may clamp the
    // result, and the centre then shifts.
    l = f * (cw / 2 + l) - cw / 2;
    t = f * (ch / 2 + t) - ch / 2;
  }
  SetVirtualArea(l, t, VirtualWidth() * f, VirtualHeight() * f);
  viewport()->update();
}

void TdtpDocumentControl::ZoomIn() {
  if (!document_->CurrentPage()) return;
  const float z = ZoomPercent();
  if (z >= 1000) {
    document_->ZoomPercent = 1000;
    return;
  }
  // The last step lands on 1000 %, so the number shown is the scale in use.
  const float next = std::min(z * 1.1f, 1000.0f);
  // Stored before scaling so that a scroll handler called on the way already reads the new number.
  document_->ZoomPercent = next;
  // The factor comes from the clamped number, not a fixed 1.1: from 950 % the step ends at 1000 %
  // and scales by about 1.053.
  ScaleKeepingCentre(next / z);
}

void TdtpDocumentControl::ZoomOut() {
  const float z = ZoomPercent();
  if (z <= 1 || !document_->CurrentPage()) return;
  const float next = std::max(z / 1.1f, 1.0f);
  document_->ZoomPercent = next;
  ScaleKeepingCentre(next / z);
}

// Keeps the document point under the given client position in place: it is noted before the zoom,
// located again afterwards, and the difference is scrolled away. If it moved from x = 100 to 130,
// the view scrolls 30 to the right, as far as the area allows.
void TdtpDocumentControl::ZoomAt(bool in, TPoint at) {
  const TFloatPoint p{static_cast<float>(at.X), static_cast<float>(at.Y)};
  const TFloatPoint mm = document_->ClientToDocument(p);
  if (in)
    ZoomIn();
  else
    ZoomOut();
  const TFloatPoint now = document_->DocumentToClient(mm);
  float dx = now.X - p.X, dy = now.Y - p.Y;
  ScrollBy(dx, dy);
}

// Takes the smaller of the two fitting scales so that the whole page is visible. In the plain view
// at ratio 1, a client of 801 x 601 and a page of 200 x 300 allow 4 across and 2 down, so 2 is
// used.
void TdtpDocumentControl::ZoomToPage() {
  TdtpPage* page = document_->CurrentPage();
  if (!page) return;
  const double r = PixelRatio();
  HideScrollBars();
  const double w = page->DocWidth(), h = page->DocHeight();
  double a, dpm;
  if (document_->ViewStyle() == vsPrintLayout) {
    const double mh = RoundHalfEven(static_cast<double>(document_->DefaultMarginLeft() + document_->DefaultMarginRight())) * 2 * r;
    const double mv = RoundHalfEven(static_cast<double>(document_->DefaultMarginTop() + document_->DefaultMarginBottom())) * 2 * r;
    a = ClientWidth() - mh - 3 * r;
    dpm = std::min(a / w, (ClientHeight() - mv - 3 * r) / h);
  } else {
    a = ClientWidth() - 1 * r;
    dpm = std::min(a / w, (ClientHeight() - 1 * r) / h);
  }
  if (Usable(static_cast<float>(dpm))) SetScreenDpm(static_cast<float>(dpm));
  UpdateLayout();
  // Expressed against the fitted width: 200 * 2 / 800 is 50 %. The test avoids dividing by zero
  // and a negative percentage in a window smaller than its margins.
  if (w > 0 && a > 0) document_->ZoomPercent = static_cast<float>(w * static_cast<double>(ScreenDpm()) / a * 100);
  UpdateRulers();
  // Keeps the first showEvent from replacing this zoom with the fitted width.
  zoomedOnce_ = true;
}

void TdtpDocumentControl::ResetZoom() {
  document_->ZoomPercent = 100;
  ZoomToWidth();
}

void TdtpDocumentControl::ClientResized(int oldWidth, int newWidth) {
  // Only a page still at exactly 100 % follows the window, and only when the width changes; after
  // any other zoom the chosen scale stays.
  if (oldWidth != newWidth && document_->AutoWidth && ZoomPercent() == 100) SetZoomPercent(100);
}

void TdtpDocumentControl::showEvent(QShowEvent* event) {
  TVirtScrollBox::showEvent(event);
  // Done on the first show because the fit needs the viewport's real size.
  if (!zoomedOnce_) {
    zoomedOnce_ = true;
    ResetZoom();
  }
}

bool TdtpDocumentControl::viewportEvent(QEvent* event) {
  // Moved to a screen of another pixel ratio: the same zoom in new pixels.
  if (event->type() == QEvent::Paint && lastRatio_ != 0 && lastRatio_ != PixelRatio()) {
    const qreal old = lastRatio_;
    // Recorded before the layout so that the same change is not applied twice. Going from ratio 1
    // to 2 turns a scale of 4 into 8, and ZoomPercent stays as it is.
    lastRatio_ = PixelRatio();
    SetScreenDpm(static_cast<float>(static_cast<double>(ScreenDpm()) * (lastRatio_ / old)));
    UpdateLayout();
  }
  if (lastRatio_ == 0) lastRatio_ = PixelRatio();
  return TVirtScrollBox::viewportEvent(event);
}

// ---- resolution ---------------------------------------------------------------------------------

void TdtpDocumentControl::SetScreenDpm(float v) {
  if (v == ScreenDpm()) return;
  document_->SetScreenDpm(v);
  // Follows the document's own scale change, because SetRenderDpm refreshes the page, which should
  // already find the new screen scale.
  if (document_->RenderAtScreenRes) SetRenderDpm(v);
  if (!document_->IsPrinting()) viewport()->update();
}

void TdtpDocumentControl::SetRenderDpm(float v) {
  if (v == RenderDpm()) return;
  document_->SetRenderDpm(v);
  if (TdtpPage* page = document_->CurrentPage()) {
    // Caches made at the old resolution are dropped before the refresh, or they could be shown
    // again.
    page->FreeCaches();
    page->Refresh();
  }
}

void TdtpDocumentControl::SetRenderAtScreenRes(bool b) {
  document_->RenderAtScreenRes = b;
  // Switching the option off leaves the render resolution at its last value.
  if (b) SetRenderDpm(ScreenDpm());
}

void TdtpDocumentControl::SetQuality(TStretchFilter q) {
  if (q == document_->Quality()) return;
  document_->SetQuality(q);
  viewport()->update();
}

// ---- scrolling and rulers -----------------------------------------------------------------------

void TdtpDocumentControl::ScrollPositionChanged() {
  const float dpm = ScreenDpm();
  // Converts device pixels to document units: position 800 at a scale of 4 is 200. This precedes
  // UpdateRulers, which asks the page what lies at the window's corner.
  document_->SetWindowOrigin({ScrollLeft() / dpm, ScrollTop() / dpm});
  UpdateRulers();
  if (document_->OnUpdateScrollPosition) document_->OnUpdateScrollPosition(*document_);
}

void TdtpDocumentControl::SetRulerTop(TRsRuler* r) {
  rulerTop_ = r;
  UpdateRulers();
}
void TdtpDocumentControl::SetRulerLeft(TRsRuler* r) {
  rulerLeft_ = r;
  UpdateRulers();
}
void TdtpDocumentControl::SetRulerCorner(TRsRulerCorner* r) {
  rulerCorner_ = r;
  UpdateRulers();
}
void TdtpDocumentControl::SetRulerUnits(TRulerUnit u) {
  rulerUnits_ = u;
  UpdateRulers();
}

void TdtpDocumentControl::UpdateRulers() {
  if (!rulerTop_ && !rulerLeft_ && !rulerCorner_) return;
  TdtpPage* page = document_->CurrentPage();
  if (!page) return;
  // The page position under the window's top left corner becomes the rulers' offset. For the
  // scale, 8 device pixels per unit at ratio 2 are 4 logical ones.
  const TFloatPoint o = page->ClientToLocal({0, 0});
  // The rulers draw in logical pixels.
  const double dpm = static_cast<double>(ScreenDpm()) / PixelRatio();
  if (rulerTop_) {
    rulerTop_->SetUnits(rulerUnits_);
    rulerTop_->SetOffset(static_cast<double>(o.X));
    rulerTop_->SetScreenDpm(dpm);
  }
  if (rulerLeft_) {
    rulerLeft_->SetUnits(rulerUnits_);
    rulerLeft_->SetOffset(static_cast<double>(o.Y));
    rulerLeft_->SetScreenDpm(dpm);
  }
  if (rulerCorner_) rulerCorner_->SetUnits(rulerUnits_);
}

// ---- painting -----------------------------------------------------------------------------------

void TdtpDocumentControl::InvalidateClientRect(const TRect& r) {
  if (r.IsEmpty()) return;
  // TRect excludes its right and bottom edges while QRect's corners include them, hence the - 1.
  // Rounding outward then keeps partly covered logical pixels in the update.
  viewport()->update(ToLogical(QRect(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1))));
}

void TdtpDocumentControl::InvalidateShape(TdtpShape& shape) { InvalidateClientRect(shape.GetUpdateRect()); }

void TdtpDocumentControl::PaintView(TBitmap32& target, const TRect& clip) {
  document_->SetDevice(dtScreen);
  // The background is filled over the whole clip first, so it also covers what the page leaves
  // free and the case without a visible page.
  target.FillRectS(clip, document_->Color32());
  TdtpPage* page = document_->CurrentPage();
  if (page && page->Visible()) page->Paint({&target, clip});
  if (viewport()->cursor().shape() == Qt::BusyCursor && !document_->IsBusy()) viewport()->unsetCursor();
}

void TdtpDocumentControl::paintEvent(QPaintEvent* event) {
  if (document_->IsPrinting()) return;
  if (OnPaintBackground) OnPaintBackground(*this);
  const int cw = ClientWidth(), ch = ClientHeight();
  if (cw <= 0 || ch <= 0) return;
  // The buffer outlives the paint event and is resized only with the window. The image below wraps
  // its memory without copying, so the resize has to come first.
  if (screen_.Width() != cw || screen_.Height() != ch) screen_.SetSize(cw, ch);
  // The pixels are opaque: shown as RGB32, they reach the screen without a
  // conversion from straight alpha.
  QImage image(reinterpret_cast<uchar*>(screen_.Bits()), cw, ch, cw * 4, QImage::Format_RGB32);
  QPainter out(viewport());
  const qreal ratio = PixelRatio();
  for (const QRect& logical : event->region()) {
    // Rounding outward can reach past the buffer at a fractional ratio, so the result is cut to
    // it.
    const QRect d = ToDevice(logical).intersected(QRect(0, 0, cw, ch));
    if (d.isEmpty()) continue;
    const TRect clip{d.left(), d.top(), d.right() + 1, d.bottom() + 1};
    PaintView(screen_, clip);
    if (!document_->ReadOnly()) {
      if (TdtpPage* page = document_->CurrentPage()) {
        // Handles are drawn into the same buffer on top of the finished page. This painter ends
        // with its block, before the image is copied to the window.
        QPainter hp(&image);
        hp.setClipRect(d);
        for (int i = 0; i < page->ShapeCount(); ++i) {
          TdtpShape* s = page->GetShape(i);
          // Covers selected shapes that may be selected, and also the shape being edited when it
          // is not selected.
          if ((s->Selected() && s->AllowSelect()) || (document_->EditShape == s && !s->Selected())) s->PaintHandles(hp);
        }
        PaintOverlay(hp);
      }
    }
    ++PaintCount;
    // Widened before multiplying, so that a large area cannot overflow an int.
    PaintedPixels += static_cast<std::uint64_t>(d.width()) * static_cast<std::uint64_t>(d.height());
    // The target is given in logical and the source in device pixels, so they map one to one: at
    // ratio 1.5, 3 buffer pixels fill 2 logical ones.
    out.drawImage(QRectF(d.left() / ratio, d.top() / ratio, d.width() / ratio, d.height() / ratio), image, QRectF(d));
  }
}

// ---- input --------------------------------------------------------------------------------------

void TdtpDocumentControl::leaveEvent(QEvent* event) {
  if (rulerTop_) rulerTop_->SetHairLinePos(-1);
  if (rulerLeft_) rulerLeft_->SetHairLinePos(-1);
  if (OnMouseLeave) OnMouseLeave(*this);
  TVirtScrollBox::leaveEvent(event);
}

void TdtpDocumentControl::wheelEvent(QWheelEvent* event) {
  // A handler that returns true has used the event, and the view does not scroll.
  if (OnMouseWheel && OnMouseWheel(*this, *event)) {
    event->accept();
    return;
  }
  TVirtScrollBox::wheelEvent(event);
}

// ---- timer --------------------------------------------------------------------------------------

void TdtpDocumentControl::UpdateThumbnails() {
  TdtpDocument& doc = *document_;
  if (!doc.AutoPageUpdate || !doc.CurrentPage()) return;
  // While the mouse is dragging, each tick restarts the waiting time, so thumbnails are redrawn
  // only after the operation and a full interval of rest.
  if (MouseOperation) {
    doc.SetModified(doc.Modified());  // notes "now" as the last modification
    return;
  }
  // A negative interval is raised to 0 before the cast; as an unsigned number it would be huge and
  // the update would not come.
  if (NowMs() - doc.LastModification() < static_cast<std::uint64_t>(std::max(doc.PageUpdateInterval, 0))) return;
  for (int i = 0; i < doc.PageCount(); ++i) {
    TdtpPage* page = doc.Pages(i);
    if (!page || !page->ThumbnailDirty()) continue;
    page->UpdateThumbnail();
    // Lets the window repaint between pages while user input stays queued. Timer events can arrive
    // here as well, and timerBusy_ turns them away.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // A handler run meanwhile may have changed the pages.
    if (i >= doc.PageCount()) break;
  }
}

void TdtpDocumentControl::TimerTick() {
  if (timerBusy_ || document_->IsBusy()) return;
  timerBusy_ = true;
  // Nothing may leave a timer slot: an error is shown and the ticks go on.
  try {
    UpdateThumbnails();
    document_->TimerTick();
  } catch (const std::exception& e) {
    // Shown while timerBusy_ is still set: a message box runs its own event loop, and ticks
    // arriving during it must not start another update.
    document_->ShowMessage(e.what());
  }
  timerBusy_ = false;
}
