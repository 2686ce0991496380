/*
 * Draws ruler strips and the corner square between them. Setters store a changed value and request
 * a repaint; no layout is cached, so each paint derives it anew from the fields. ComputeRulerScale
 * picks the label step, Labels and Ticks turn it into pixel positions along the strip, and
 * PaintScale draws these for the four directions. Painting runs from frame to label band to scale,
 * with the inverting marker last. LabelBand and MarkerRect serve both painting and partial
 * updates, so the two stay in agreement.
 */
#include "dtp/view/RsRuler.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <cmath>
#include <qdrawutil.h>

#include "dtp/base/dtpTypes.h"

// ---- scale ------------------------------------------------------------------------------------

TRulerScale ComputeRulerScale(TRulerUnit units, double screenDpm) {
  // Finds a step of 1, 2, 5 or 10 times a power of ten that keeps labels more than 32 pixels
  // apart. At 2.3 dots per millimetre in centimetres, a unit is 23 pixels and b is 1.74, so the
  // step is 2 and labels stand 46 pixels apart. In millimetres b starts at 17.4, one pass makes it
  // 1.74 with n = 10, and the step is 20.
  TRulerScale s;
  switch (units) {
    case ruCenti: s.PixelsPerUnit = screenDpm * 10; break;
    case ruMilli: s.PixelsPerUnit = screenDpm; break;
    case ruInch: s.PixelsPerUnit = screenDpm * 25.4; break;
    default: s.PixelsPerUnit = 1; break;
  }
  // A zero or broken scale would never end the loop below.
  if (!(s.PixelsPerUnit > 1e-9) || !std::isfinite(s.PixelsPerUnit)) s.PixelsPerUnit = 1;
  double b = 40 / s.PixelsPerUnit;  // units per 40 pixels
  double n = 1;
  // Only scales upward. When a unit is wider than 40 pixels, b is below 1 and the step stays 1,
  // which RulerLabel relies on to print whole numbers.
  while (b > 10) {
    n *= 10;
    b /= 10;
  }
  if (b < 1.2) {
    s.Step = n;
    s.LongTickEvery = 5;
  } else if (b < 2.5) {
    s.Step = 2 * n;
    s.LongTickEvery = 5;
  } else if (b < 6) {
    s.Step = 5 * n;
    // Ticks are a tenth of the step apart, so with step 5 each is half a unit and every second one
    // marks a whole unit. In the other cases every fifth tick marks half a step.
    s.LongTickEvery = 2;
  } else {
    s.Step = 10 * n;
    s.LongTickEvery = 5;
  }
  s.Major = s.Step * s.PixelsPerUnit;
  return s;
}

double UnitsPerMillimetre(TRulerUnit units, double screenPixelsPerInch) {
  switch (units) {
    case ruCenti: return 0.1;
    case ruMilli: return 1;
    case ruInch: return 1 / 25.4;
    case ruPixel: return screenPixelsPerInch / 25.4;
    default: return 1;
  }
}

QString RulerLabel(int index, double step, bool showMinus) {
  double v = index * step;
  if (!showMinus) v = std::fabs(v);
  // Steps below one unit never occur (the step is at least 1), so whole numbers suffice.
  return QString::number(static_cast<qlonglong>(std::llround(v)));
}

// ---- base -------------------------------------------------------------------------------------

TRsBaseRuler::TRsBaseRuler(QWidget* parent) : QWidget(parent) {
  // Both colours are taken from the palette once, here; a later palette change does not reach
  // them, while the frame and label text read the palette at each paint.
  scaleColor_ = palette().color(QPalette::Base);
  tickColor_ = palette().color(QPalette::Text);
  QFont f = font();
  // The pixel size determines TextHeight and with it the thickness of the label bands.
  f.setPixelSize(10);
  setFont(f);
  // Qt no longer clears the background, so each paintEvent must cover the whole widget. The fill
  // in PaintFrame does that and has to come first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TRsBaseRuler::SetUnits(TRulerUnit u) {
  if (u == units_) return;
  units_ = u;
  update();
}
void TRsBaseRuler::SetFlat(bool b) {
  if (b == flat_) return;
  flat_ = b;
  update();
}
void TRsBaseRuler::SetScaleColor(const QColor& c) {
  if (c == scaleColor_) return;
  scaleColor_ = c;
  update();
}
void TRsBaseRuler::SetTickColor(const QColor& c) {
  if (c == tickColor_) return;
  tickColor_ = c;
  update();
}

void TRsBaseRuler::PaintFrame(QPainter& p) {
  p.fillRect(rect(), palette().color(QPalette::Window));
  if (!flat_) qDrawShadePanel(&p, rect(), palette(), false, 1);
}

int TRsBaseRuler::TextHeight() const { return QFontMetrics(font()).boundingRect(QStringLiteral("0")).height(); }

// ---- ruler ------------------------------------------------------------------------------------

TRsRuler::TRsRuler(QWidget* parent) : TRsBaseRuler(parent) { resize(200, 33); }

QSize TRsRuler::sizeHint() const { return Horizontal() ? QSize(200, 33) : QSize(33, 200); }

void TRsRuler::SetDirection(TRulerDir d) {
  if (d == direction_) return;
  // Must be read before direction_ changes, as Horizontal() is computed from it. Going from top to
  // bottom or from left to right keeps the size.
  const bool wasHorizontal = Horizontal();
  direction_ = d;
  if (wasHorizontal != Horizontal()) resize(height(), width());
  update();
}

void TRsRuler::SetOffset(double v) {
  if (v == offset_) return;
  offset_ = v;
  update();
}

void TRsRuler::SetScreenDpm(double v) {
  if (v == screenDpm_) return;
  screenDpm_ = v;
  update();
}

void TRsRuler::SetShowMinus(bool b) {
  if (b == showMinus_) return;
  showMinus_ = b;
  update();
}

void TRsRuler::SetHairLine(bool b) {
  if (b == hairLine_) return;
  hairLine_ = b;
  update();
}

void TRsRuler::SetHairLineStyle(THairLineStyle s) {
  if (s == hairLineStyle_) return;
  hairLineStyle_ = s;
  update();
}

void TRsRuler::SetUnits(TRulerUnit u) {
  if (u == units_) return;
  const double dpi = screen() ? screen()->logicalDotsPerInch() : 96.0;
  // Goes through millimetres: 2.54 in centimetres / 0.1 = 25.4, times 1 / 25.4 gives 1 inch.
  // units_ must still hold the old unit here, so the base call comes afterwards.
  offset_ = offset_ / UnitsPerMillimetre(units_, dpi) * UnitsPerMillimetre(u, dpi);
  TRsBaseRuler::SetUnits(u);
}

QRect TRsRuler::LabelBand() const {
  const int h = TextHeight();
  // One pixel more is left free when PaintFrame draws its raised edge.
  const int x0 = flat_ ? 1 : 2;
  const int w = width(), ht = height();
  // Corner coordinates as (left, top, right, bottom), right and bottom excluded.
  switch (direction_) {
    // A QRect made from two points includes both, hence the extra -1 on right and bottom. The 8
    // pixels kept free at the outer edge are the length of a long tick in PaintScale; change them
    // together.
    case rdTop: return QRect(QPoint(x0, ht - h - 7), QPoint(w - x0 - 1, ht - 8 - 1));
    case rdBottom: return QRect(QPoint(x0, 8), QPoint(w - x0 - 1, h + 7 - 1));
    case rdLeft: return QRect(QPoint(w - h - 6, x0), QPoint(w - 8 - 1, ht - x0 - 1));
    case rdRight: return QRect(QPoint(8, x0), QPoint(h + 6 - 1, ht - x0 - 1));
  }
  return {};
}

// With hlsRect the marker covers everything from pixel 1 up to pos; otherwise it is a line one
// pixel wide across the label band.
QRect TRsRuler::MarkerRect(int pos) const {
  const QRect band = LabelBand();
  if (Horizontal()) {
    if (hairLineStyle_ == hlsRect) return QRect(QPoint(1, band.top()), QPoint(pos, band.bottom()));
    return QRect(pos, band.top(), 1, band.height());
  }
  if (hairLineStyle_ == hlsRect) return QRect(QPoint(band.left(), 1), QPoint(band.right(), pos));
  return QRect(band.left(), pos, band.width(), 1);
}

// A position of -1 means no marker. The position is kept even while the hair line is off, so
// switching it on shows the marker at the latest place.
void TRsRuler::SetHairLinePos(int pos) {
  if (pos == hairLinePos_) return;
  const int old = hairLinePos_;
  hairLinePos_ = pos;
  if (!hairLine_) return;
  // Only the strips of the old and the new marker are painted again.
  if (old != -1) update(MarkerRect(old));
  if (pos != -1) update(MarkerRect(pos));
}

std::vector<TRsRuler::TLabel> TRsRuler::Labels() const {
  std::vector<TLabel> out;
  const TRulerScale sc = ComputeRulerScale(units_, screenDpm_);
  // `s` is the scroll distance in pixels, and label g lies at g * M - s + 1.
  const double M = sc.Major, s = offset_ * screenDpm_;
  const double L = Horizontal() ? width() : height();
  // A damaged offset or scale must not produce millions of labels.
  if (!std::isfinite(s) || !(M > 0.5) || std::fabs(s) > 1e9) return out;
  // Rounding outward includes labels that are only partly visible at either end. With M = 46, s =
  // 0 and a length of 200, g runs from 0 to 5 and the positions are 1, 47, 93 up to 231, the last
  // one beyond the edge.
  const auto g0 = static_cast<long long>(std::floor(s / M)), g1 = static_cast<long long>(std::ceil((L + s) / M));
  for (long long g = g0; g <= g1; ++g)
    out.push_back({RoundHalfEven(-s + static_cast<double>(g) * M + 1), RulerLabel(static_cast<int>(g), sc.Step, showMinus_)});
  return out;
}

std::vector<std::pair<int, bool>> TRsRuler::Ticks() const {
  std::vector<std::pair<int, bool>> out;
  const TRulerScale sc = ComputeRulerScale(units_, screenDpm_);
  // Ten ticks per label interval, placed by the same formula as Labels. Tick 10 * g belongs to
  // label g and is always long, because 10 is divisible by both possible values of LongTickEvery.
  // Negative indexes work too, as the remainder of a multiple is zero for either sign.
  const double t = sc.Major / 10, s = offset_ * screenDpm_;
  const double L = Horizontal() ? width() : height();
  if (!std::isfinite(s) || !(t > 0.5) || std::fabs(s) > 1e9) return out;
  const auto r0 = static_cast<long long>(std::floor(s / t)), r1 = static_cast<long long>(std::ceil((L + s) / t));
  for (long long r = r0; r <= r1; ++r)
    out.emplace_back(RoundHalfEven(-s + static_cast<double>(r) * t + 1), r % sc.LongTickEvery == 0);
  return out;
}

// Positions run along the strip, so `x` is a vertical coordinate for rdLeft and rdRight.
void TRsRuler::PaintScale(QPainter& p) {
  const int w = width(), ht = height();
  const QFontMetrics fm(font());
  const int th = TextHeight();
  p.setPen(palette().color(QPalette::WindowText));
  for (const TLabel& label : Labels()) {
    const int x = label.Position;
    const QString& text = label.Text;
    const int tw = fm.horizontalAdvance(text);
    switch (direction_) {
      case rdTop: p.drawText(QRect(x - tw / 2, ht - th - 8, tw, th), Qt::AlignCenter, text); break;
      case rdBottom: p.drawText(QRect(x - tw / 2, 8, tw, th), Qt::AlignCenter, text); break;
      case rdLeft:
        // Written upward, starting below the label's position.
        p.save();
        p.translate(w - th - 7, x + tw / 2);
        p.rotate(-90);
        p.drawText(QRect(0, 0, tw, th), Qt::AlignCenter, text);
        p.restore();
        break;
      case rdRight:
        p.save();
        // After turning by 90 degrees the text runs downward and its height extends to the left,
        // so the origin is the right edge of the text, and starting at x - tw / 2 centres it on
        // the label.
        p.translate(th + 7, x - tw / 2);
        p.rotate(90);
        p.drawText(QRect(0, 0, tw, th), Qt::AlignCenter, text);
        p.restore();
        break;
    }
  }
  p.setPen(tickColor_);
  for (const auto& [x, isLong] : Ticks()) {
    // Both end points are drawn, so a tick covers exactly 8 or 6 pixels.
    const int len = isLong ? 8 : 6;
    // From the outer edge inward.
    switch (direction_) {
      case rdTop: p.drawLine(x, ht - 1, x, ht - len); break;
      case rdBottom: p.drawLine(x, 0, x, len - 1); break;
      case rdLeft: p.drawLine(w - 1, x, w - len, x); break;
      case rdRight: p.drawLine(0, x, len - 1, x); break;
    }
  }
}

void TRsRuler::paintEvent(QPaintEvent*) {
  QPainter p(this);
  PaintFrame(p);
  const QRect band = LabelBand();
  p.fillRect(band, scaleColor_);
  PaintScale(p);
  if (hairLine_ && hairLinePos_ != -1) {
    // Inverted pixels, as the marker always was: visible on any colour.
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    // Has to come last, since it flips whatever lies beneath. The layers below were just redrawn,
    // so an earlier marker is gone and is not inverted a second time.
    p.fillRect(MarkerRect(hairLinePos_), Qt::white);
  }
}

// ---- corner -----------------------------------------------------------------------------------

TRsRulerCorner::TRsRulerCorner(QWidget* parent) : TRsBaseRuler(parent) {
  resize(24, 24);
  // Needed for the initial unit, as the tool tip is otherwise set only by a call to SetUnits.
  setToolTip(UnitHint(units_));
}

QString TRsRulerCorner::UnitText(TRulerUnit u) {
  switch (u) {
    case ruCenti: return QStringLiteral("cm");
    case ruMilli: return QStringLiteral("mm");
    case ruInch: return QStringLiteral("in");
    case ruPixel: return QStringLiteral("px");
    default: return {};
  }
}

QString TRsRulerCorner::UnitHint(TRulerUnit u) {
  switch (u) {
    case ruCenti: return QStringLiteral("centimeter");
    case ruMilli: return QStringLiteral("millimeter");
    case ruInch: return QStringLiteral("inch");
    case ruPixel: return QStringLiteral("pixel");
    default: return {};
  }
}

void TRsRulerCorner::SetUnits(TRulerUnit u) {
  TRsBaseRuler::SetUnits(u);
  // Not part of the base method, which returns early for an unchanged unit and knows nothing of
  // the tool tip.
  setToolTip(UnitHint(u));
}

void TRsRulerCorner::SetPosition(TCornerPos p) {
  if (p == position_) return;
  position_ = p;
  update();
}

void TRsRulerCorner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  PaintFrame(p);
  const int d = TextHeight() + 6;
  const int w = width(), h = height();
  // The L-shaped band faces the view: it continues the rulers' label bands.
  const bool bandBelow = position_ == cpLeftTop || position_ == cpRightTop;
  // For cpLeftTop both flags are true, so the strips lie along the bottom and right edges. In a 24
  // pixel square with a text height of 8, d is 14 and they start at pixel 10.
  const bool bandRight = position_ == cpLeftTop || position_ == cpLeftBottom;
  p.fillRect(QRect(0, bandBelow ? h - d : 0, w, d), scaleColor_);
  p.fillRect(QRect(bandRight ? w - d : 0, 0, d, h), scaleColor_);
  p.setPen(palette().color(QPalette::WindowText));
  // For ruNone the text is empty and only the bands show.
  p.drawText(rect(), Qt::AlignCenter, UnitText(units_));
}
