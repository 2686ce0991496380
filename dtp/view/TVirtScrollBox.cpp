/*
 * Shows a window onto a larger virtual area, keeping the scroll position as floats in device
 * pixels while the integer scroll bars only mirror it. Bar actions, the release of a dragged thumb
 * and the wheel are each turned into a target position, which is clamped to the area, reported
 * through ScrollPositionChanged, and then shown by shifting the viewport's pixels and rewriting
 * the bars. settingBars_ is raised while the code itself writes to a bar, so that BarAction does
 * not take this for a user's action. scrollBarScale_ converts between bar units and pixels;
 * UpdateScrollBars recomputes it, so that has to run after the virtual size changes.
 */
#include "dtp/view/TVirtScrollBox.h"

#include <QApplication>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "dtp/base/dtpTypes.h"

TVirtScrollBox::TVirtScrollBox(QWidget* parent) : QAbstractScrollArea(parent) {
  // A plain one-pixel border: the rulers count it in their first pixel.
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  // Bars whose range is not needed are shown disabled, so the client size
  // does not jump while zooming.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  resize(150, 250);
  // With these two attributes Qt does not erase the viewport before painting, which avoids flicker
  // but obliges the paint code to cover the whole exposed region itself.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAttribute(Qt::WA_NoSystemBackground);
  for (bool horizontal : {true, false}) {
    QScrollBar* bar = horizontal ? horizontalScrollBar() : verticalScrollBar();
    connect(bar, &QScrollBar::actionTriggered, this, [this, horizontal](int action) { BarAction(horizontal, action); });
    // With ThumbTracking off, BarAction ignores the drag and this release makes the one jump.
    // Dividing by the scale turns bar units back into device pixels.
    connect(bar, &QScrollBar::sliderReleased, this, [this, horizontal, bar] {
      if (!ThumbTracking) ScrollAxisTo(horizontal, static_cast<float>(bar->value()) / scrollBarScale_);
    });
  }
}

qreal TVirtScrollBox::PixelRatio() const { return viewport()->devicePixelRatioF(); }
int TVirtScrollBox::ClientWidth() const { return static_cast<int>(std::lround(viewport()->width() * PixelRatio())); }
int TVirtScrollBox::ClientHeight() const { return static_cast<int>(std::lround(viewport()->height() * PixelRatio())); }

// Near edges round down and the exclusive far edges round up, so the result covers the whole
// input. At ratio 1.5, device columns 1 to 3 become floor(0.67) = 0 and ceil(2.67) - 1 = 2.
QRect TVirtScrollBox::ToLogical(const QRect& d) const {
  const qreal r = PixelRatio();
  const int l = static_cast<int>(std::floor(d.left() / r)), t = static_cast<int>(std::floor(d.top() / r));
  const int rr = static_cast<int>(std::ceil((d.right() + 1) / r)), b = static_cast<int>(std::ceil((d.bottom() + 1) / r));
  return QRect(QPoint(l, t), QPoint(rr - 1, b - 1));
}

QRect TVirtScrollBox::ToDevice(const QRect& g) const {
  const qreal r = PixelRatio();
  const int l = static_cast<int>(std::floor(g.left() * r)), t = static_cast<int>(std::floor(g.top() * r));
  const int rr = static_cast<int>(std::ceil((g.right() + 1) * r)), b = static_cast<int>(std::ceil((g.bottom() + 1) * r));
  return QRect(QPoint(l, t), QPoint(rr - 1, b - 1));
}

void TVirtScrollBox::SetAutoScroll(bool b) {
  if (b == autoScroll_) return;
  autoScroll_ = b;
  if (!b) {
    HideScrollBars();
    scrollLeft_ = scrollTop_ = 0;
    ScrollPositionChanged();
    viewport()->update();
  } else {
    UpdateScrollBars();
  }
}

// The floor of 0 matters when the area is smaller than the window: std::clamp needs an upper bound
// that is not below the lower one.
float TVirtScrollBox::MaxPosition(bool horizontal) const {
  const float v = horizontal ? virtualWidth_ : virtualHeight_;
  const int c = horizontal ? ClientWidth() : ClientHeight();
  return std::max(v - static_cast<float>(c), 0.0f);
}

void TVirtScrollBox::SetBar(QScrollBar* bar, float virtualSize, int clientSize, float position) {
  // With an area of 60000, a client of 600 and a scale of 0.5, total is 30000 and page 300, so the
  // bar runs from 0 to 29700, and position 59400 sits exactly at its end. The range has to be set
  // before the value, which Qt would otherwise clamp to the old range.
  const int total = RoundHalfEven(static_cast<double>(virtualSize * scrollBarScale_));
  const int page = RoundHalfEven(static_cast<double>(static_cast<float>(clientSize) * scrollBarScale_));
  settingBars_ = true;
  // Qt's maximum is the last position of the bar's start, not the area's end.
  bar->setRange(0, std::max(total - page, 0));
  bar->setPageStep(std::max(page, 1));
  bar->setSingleStep(std::max(RoundHalfEven(static_cast<double>(static_cast<float>(LineStep) * scrollBarScale_)), 1));
  bar->setValue(RoundHalfEven(static_cast<double>(position * scrollBarScale_)));
  bar->setEnabled(total > page);
  settingBars_ = false;
}

void TVirtScrollBox::UpdateScrollBars() {
  if (!autoScroll_) return;
  const float m = std::max(virtualWidth_, virtualHeight_);
  // An area of 120000 gives a scale of 0.25; up to 30000 one bar unit is one device pixel.
  scrollBarScale_ = m > 30000 ? 30000 / m : 1;
  const float l = std::clamp(scrollLeft_, 0.0f, MaxPosition(true));
  const float t = std::clamp(scrollTop_, 0.0f, MaxPosition(false));
  // A window that grew or an area that shrank can leave the position past the end: with an area of
  // 1000 and a client grown to 400, position 700 is pulled back to 600.
  if (l != scrollLeft_ || t != scrollTop_) {
    scrollLeft_ = l;
    scrollTop_ = t;
    ScrollPositionChanged();
    viewport()->update();
  }
  SetBar(horizontalScrollBar(), virtualWidth_, ClientWidth(), scrollLeft_);
  SetBar(verticalScrollBar(), virtualHeight_, ClientHeight(), scrollTop_);
}

void TVirtScrollBox::HideScrollBars() {
  settingBars_ = true;
  for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()}) {
    bar->setRange(0, 0);
    bar->setEnabled(false);
  }
  settingBars_ = false;
}

void TVirtScrollBox::SetVirtualArea(float l, float t, float w, float h) {
  if (l == scrollLeft_ && t == scrollTop_ && w == virtualWidth_ && h == virtualHeight_) return;
  scrollLeft_ = l;
  scrollTop_ = t;
  virtualWidth_ = w;
  virtualHeight_ = h;
  // Runs before the report below, so that the hook sees the clamped position. With auto scroll off
  // nothing is clamped and the position is taken as given.
  UpdateScrollBars();
  ScrollPositionChanged();
}

void TVirtScrollBox::MovePixels(int dx, int dy) {
  // Device pixels move as whole logical pixels; a remainder on a fractional
  // ratio repaints everything instead of drawing half a pixel off.
  const qreal r = PixelRatio();
  const double lx = dx / r, ly = dy / r;
  // At ratio 1.5 a move of -3 device pixels is -2 logical ones and scrolls; -4 would be -2.67 and
  // repaints.
  if (lx == std::floor(lx) && ly == std::floor(ly))
    viewport()->scroll(static_cast<int>(lx), static_cast<int>(ly));
  else
    viewport()->update();
}

void TVirtScrollBox::ScrollBy(float& dx, float& dy) {
  // The request is cut at the edges: at position 990 with a maximum of 1000, a dx of 50 comes back
  // as 10. When both distances round to zero the stored position stays untouched too.
  const float l = std::clamp(scrollLeft_ + dx, 0.0f, MaxPosition(true));
  const float t = std::clamp(scrollTop_ + dy, 0.0f, MaxPosition(false));
  dx = static_cast<float>(RoundHalfEven(static_cast<double>(l - scrollLeft_)));
  dy = static_cast<float>(RoundHalfEven(static_cast<double>(t - scrollTop_)));
  if (dx == 0 && dy == 0) return;
  scrollLeft_ = l;
  scrollTop_ = t;
  // Reported before the pixels move, so that the uncovered strip is painted with the new origin.
  // The content moves against the position, hence the minus signs below.
  ScrollPositionChanged();
  MovePixels(-static_cast<int>(dx), -static_cast<int>(dy));
  SetBar(horizontalScrollBar(), virtualWidth_, ClientWidth(), scrollLeft_);
  SetBar(verticalScrollBar(), virtualHeight_, ClientHeight(), scrollTop_);
}

void TVirtScrollBox::ScrollAxisTo(bool horizontal, float position) {
  if (!autoScroll_) return;
  float& current = horizontal ? scrollLeft_ : scrollTop_;
  const float p = std::clamp(position, 0.0f, MaxPosition(horizontal));
  const int moved = RoundHalfEven(static_cast<double>(p - current));
  if (moved == 0) {
    // Put the bar back where the position is.
    SetBar(horizontal ? horizontalScrollBar() : verticalScrollBar(), horizontal ? virtualWidth_ : virtualHeight_,
           horizontal ? ClientWidth() : ClientHeight(), current);
    return;
  }
  // The pixels move by the rounded distance, so the position keeps its
  // fraction relative to what is on screen.
  current = p;
  ScrollPositionChanged();
  if (horizontal)
    MovePixels(-moved, 0);
  else
    MovePixels(0, -moved);
  SetBar(horizontal ? horizontalScrollBar() : verticalScrollBar(), horizontal ? virtualWidth_ : virtualHeight_,
         horizontal ? ClientWidth() : ClientHeight(), current);
}

// Computes the step in device pixels from the float position instead of taking the bar's own
// rounded value. Targets beyond the area are fine here, as ScrollAxisTo clamps them.
void TVirtScrollBox::BarAction(bool horizontal, int action) {
  if (settingBars_ || !autoScroll_) return;
  QScrollBar* bar = horizontal ? horizontalScrollBar() : verticalScrollBar();
  const float pos = horizontal ? scrollLeft_ : scrollTop_;
  const float client = static_cast<float>(horizontal ? ClientWidth() : ClientHeight());
  const float virt = horizontal ? virtualWidth_ : virtualHeight_;
  float next = pos;
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: next = pos + static_cast<float>(LineStep); break;
    case QAbstractSlider::SliderSingleStepSub: next = pos - static_cast<float>(LineStep); break;
    case QAbstractSlider::SliderPageStepAdd: next = pos + client; break;
    case QAbstractSlider::SliderPageStepSub: next = pos - client; break;
    case QAbstractSlider::SliderToMinimum: next = 0; break;
    case QAbstractSlider::SliderToMaximum: next = virt - client; break;
    case QAbstractSlider::SliderMove:
      // Only a held thumb waits for its release; other slider moves are still followed at once.
      if (!ThumbTracking && bar->isSliderDown()) return;
      next = static_cast<float>(bar->sliderPosition()) / scrollBarScale_;
      break;
    default: return;
  }
  ScrollAxisTo(horizontal, next);
  // Our position wins over the step the bar computed itself.
  settingBars_ = true;
  // Qt emits actionTriggered before it copies the slider position into the value, so the position
  // written here is the one the bar ends up with. The flag is raised again above because SetBar,
  // called from ScrollAxisTo, has lowered it.
  bar->setSliderPosition(RoundHalfEven(static_cast<double>((horizontal ? scrollLeft_ : scrollTop_) * scrollBarScale_)));
  settingBars_ = false;
}

void TVirtScrollBox::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  const qreal r = PixelRatio();
  // The first resize has no valid old size and reports -1, which differs from any real width.
  const int oldW = event->oldSize().isValid() ? static_cast<int>(std::lround(event->oldSize().width() * r)) : -1;
  // The hook comes before UpdateScrollBars so that a virtual size it changes is already in place
  // when the bars are computed.
  ClientResized(oldW, ClientWidth());
  UpdateScrollBars();
}

void TVirtScrollBox::wheelEvent(QWheelEvent* event) {
  if (!autoScroll_) return;
  const qreal r = PixelRatio();
  QPointF d;
  if (!event->pixelDelta().isNull()) {
    // A notch is 120 units of angleDelta. With 3 lines and ratio 1 it scrolls 60 pixels, and a
    // fine wheel sending 40 units scrolls 20.
    d = QPointF(event->pixelDelta()) * r;
  } else {
    // Three lines of a text view per notch, about 60 logical pixels.
    const double perNotch = QApplication::wheelScrollLines() * 20.0 * r;
    d = QPointF(event->angleDelta()) / 120.0 * perNotch;
  }
  // Qt's deltas are positive when turning towards the top or left, where the scroll position gets
  // smaller.
  float dx = -static_cast<float>(d.x()), dy = -static_cast<float>(d.y());
  ScrollBy(dx, dy);
  event->accept();
}
