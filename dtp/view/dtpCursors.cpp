/*
 * Turns cursor numbers into Qt cursors. CursorById sends the program's own numbers to Custom,
 * which renders the SVG resource named by CustomCursorName, and maps the rest onto Qt's built-in
 * shapes. Rendered cursors stay in a static cache without a lock, and QPixmap belongs to the GUI
 * thread, so calls have to come from there.
 */
#include "dtp/view/dtpCursors.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <cmath>

// Outside any namespace, as the resource initialiser's declaration needs.
static void InitCursorResources() {
  static bool done = false;
  if (done) return;
  done = true;
  // The pictures live in a static library: nothing else would pull them in.
  Q_INIT_RESOURCE(view);
}

namespace {

QCursor Custom(int id, qreal ratio) {
  static QHash<QPair<int, int>, QCursor> cache;
  // The ratio is keyed in hundredths, 1.25 as 125, because floats make unreliable keys; ratios
  // equal to two decimals share a picture.
  const QPair<int, int> key(id, static_cast<int>(std::lround(ratio * 100)));
  const auto it = cache.constFind(key);
  if (it != cache.constEnd()) return *it;
  InitCursorResources();
  QSvgRenderer svg(QStringLiteral(":/cursors/%1.svg").arg(QString::fromLatin1(CustomCursorName(id))));
  // Rounded up so that a fractional size is not cut: ratio 1.25 gives 40 pixels, 1.1 gives 36.
  const int side = static_cast<int>(std::ceil(32 * ratio));
  QPixmap pm(side, side);
  pm.fill(Qt::transparent);
  {
    // The inner block ends the painter before the pixmap is copied into the cursor.
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p, QRectF(0, 0, side, side));
  }
  // Set only after drawing: a painter on a pixmap that already has a ratio works in logical units,
  // and side would then be scaled twice. The hot spot below is in logical pixels of the 32-pixel
  // picture.
  pm.setDevicePixelRatio(ratio);
  // Crosses point with their centre; the rotation and copy cursors likewise.
  const QCursor c(pm, 15, 15);
  cache.insert(key, c);
  return c;
}

}  // namespace

const char* CustomCursorName(int id) {
  switch (id) {
    case crRotation: return "ROTATION";
    case crSizeCopy: return "SIZECOPY";
    case crDtpCross: return "CRDTPCROSS";
    case crDtpCrossLine: return "CRDTPCROSSLINE";
    case crDtpCrossArrow: return "CRDTPCROSSARROW";
    case crDtpCrossRectangle: return "CRDTPCROSSRECTANGLE";
    case crDtpCrossEllipse: return "CRDTPCROSSELLIPSE";
    case crDtpCrossText: return "CRDTPCROSSTEXT";
    case crDtpCrossImage: return "CRDTPCROSSIMAGE";
    default: return "";
  }
}

QCursor CursorById(int id, qreal ratio) {
  // The numbers are negative, so the range runs from -30 down to -38. Numbers without a case
  // below, such as 0, -2 and -23 to -29, end as the arrow.
  if (id <= crRotation && id >= crDtpCrossImage) return Custom(id, ratio);
  switch (id) {
    case -1: return QCursor(Qt::BlankCursor);
    case -3: return QCursor(Qt::CrossCursor);
    case -4: return QCursor(Qt::IBeamCursor);
    case -5:
    case -22: return QCursor(Qt::SizeAllCursor);
    case -6: return QCursor(Qt::SizeBDiagCursor);
    case -7: return QCursor(Qt::SizeVerCursor);
    case -8: return QCursor(Qt::SizeFDiagCursor);
    case -9: return QCursor(Qt::SizeHorCursor);
    case -10: return QCursor(Qt::UpArrowCursor);
    case -11: return QCursor(Qt::WaitCursor);
    case -12:
    case -16: return QCursor(Qt::DragMoveCursor);
    case -13:
    case -18: return QCursor(Qt::ForbiddenCursor);
    case -14: return QCursor(Qt::SplitHCursor);
    case -15: return QCursor(Qt::SplitVCursor);
    case -17:
    case -19: return QCursor(Qt::BusyCursor);
    case -20: return QCursor(Qt::WhatsThisCursor);
    case -21: return QCursor(Qt::PointingHandCursor);
    default: return QCursor(Qt::ArrowCursor);
  }
}
