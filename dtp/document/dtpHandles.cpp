/*
 * Builds the handles and frame lines of one shape and paints them. BuildHandles fills both lists
 * in the shape's local coordinates, and the lines refer to handles by index, so the two lists must
 * fit together. Painting converts each point to client pixels at the moment of drawing, so a moved
 * or turned shape needs no rebuild, while a changed size does. HandleCursor stands apart and picks
 * a cursor number from a handle kind and an angle.
 */
#include "dtp/document/dtpHandles.h"

#include <algorithm>

#include "dtp/document/dtpShape.h"

namespace {
QColor Qc(TColor32 c) { return QColor(RedComponent(c), GreenComponent(c), BlueComponent(c)); }
}  // namespace

TdtpShape& TdtpHandlePainter::RequireShape() const {
  if (!Shape) throw EDtpError(sShapeNotAssigned);
  return *Shape;
}

TColor32 TdtpHandlePainter::GetHandleColor() const {
  return (Shape && Shape->Document()) ? ::Color32(Shape->Document()->HandleColor()) : clBlack32;
}

TColor32 TdtpHandlePainter::GetHandleEdgeColor() const {
  return (Shape && Shape->Document()) ? ::Color32(Shape->Document()->HandleEdgeColor()) : clBlack32;
}

TdtpHandle* TdtpHandlePainter::Handles(int i) {
  return (i >= 0 && i < HandleCount()) ? &handles_[static_cast<std::size_t>(i)] : nullptr;
}

TdtpDragLine* TdtpHandlePainter::DragLines(int i) {
  return (i >= 0 && i < DragLineCount()) ? &lines_[static_cast<std::size_t>(i)] : nullptr;
}

void TdtpHandlePainter::BuildHandles() {
  TdtpShape& s = RequireShape();
  const float w = s.DocWidth(), h = s.DocHeight();
  SetHandleCount(4);
  // Corners run counter-clockwise from the top left and carry the even kinds; the drag lines below
  // rely on this index order. Position and drag position start out equal.
  handles_[0] = {2, 0, 0, 0, 0};
  handles_[1] = {4, 0, h, 0, h};
  handles_[2] = {6, w, h, w, h};
  handles_[3] = {8, w, 0, w, 0};
  if (s.AllowRotate) {
    SetHandleCount(5);
    // The rotation handle stands 5% of the width beyond the right edge at half height: at (42, 15)
    // for a shape of 40 by 30.
    handles_[4] = {10, 1.05f * w, h / 2, 1.05f * w, h / 2};
  }
  SetDragLineCount(4);
  // Each edge joins two neighbouring corners and has the odd kind between theirs, so the line from
  // kind 2 to kind 4 is 3.
  lines_[0] = {0, 1, 3, true, true};
  lines_[1] = {1, 2, 5, true, true};
  lines_[2] = {2, 3, 7, true, true};
  lines_[3] = {3, 0, 9, true, true};
}

QPoint TdtpHandlePainter::Client(float x, float y) const {
  const TFloatPoint p = RequireShape().LocalToClient({x, y});
  return {RoundHalfEven(static_cast<double>(p.X)), RoundHalfEven(static_cast<double>(p.Y))};
}

TRect TdtpHandlePainter::HandleRect(int i) const {
  const TdtpHandle& h = handles_.at(static_cast<std::size_t>(i));
  const TFloatPoint p = RequireShape().LocalToClient({h.X, h.Y});
  const double x = static_cast<double>(p.X), y = static_cast<double>(p.Y), s = GetHandleSize(i);
  // The extra 1 makes right and bottom exclusive: size 2 around pixel 100 gives 98 to 103, five
  // pixels with the point in the middle.
  return {RoundHalfEven(x - s), RoundHalfEven(y - s), RoundHalfEven(x + s + 1), RoundHalfEven(y + s + 1)};
}

void TdtpHandlePainter::DrawFrameLines(QPainter& canvas) {
  for (const TdtpDragLine& l : lines_) {
    // The two counts can be set separately, so a line may name a handle that is gone; it is
    // skipped.
    if (!l.Visible || l.StartHandle >= HandleCount() || l.EndHandle >= HandleCount()) continue;
    const TdtpHandle &a = handles_[static_cast<std::size_t>(l.StartHandle)], &b = handles_[static_cast<std::size_t>(l.EndHandle)];
    canvas.drawLine(Client(a.X, a.Y), Client(b.X, b.Y));
  }
}

void TdtpHandlePainter::Paint(QPainter& canvas) {
  RequireShape();
  canvas.save();
  canvas.setBrush(Qt::NoBrush);
  // A solid white line goes under the dotted one, so the gaps show white and the frame stands out
  // on dark content too.
  canvas.setPen(QPen(Qt::white, 1, Qt::SolidLine));
  DrawFrameLines(canvas);
  canvas.setPen(QPen(Qc(GetHandleEdgeColor()), 1, Qt::DotLine));
  DrawFrameLines(canvas);
  canvas.restore();
  for (int i = 0; i < HandleCount(); ++i) DrawHandle(canvas, i);
}

void TdtpHandlePainter::DrawHandle(QPainter& canvas, int i) {
  TdtpShape& s = RequireShape();
  const TdtpHandle* h = Handles(i);
  if (!h) return;
  const TRect r = HandleRect(i);
  // A one-pixel pen paints one pixel more than the rectangle's size, so 1 is taken off to fill
  // HandleRect exactly.
  const QRect q(r.Left, r.Top, r.Width() - 1, r.Height() - 1);
  canvas.save();
  canvas.setPen(QPen(Qc(GetHandleEdgeColor()), 1, Qt::SolidLine));
  if (h->Kind != 10) {
    canvas.setBrush(Qc(GetHandleColor()));
    canvas.drawRect(q);
  } else if (s.AllowRotate) {
    canvas.setBrush(QColor(0, 255, 0));
    canvas.drawEllipse(q);
  }
  canvas.restore();
}

void TdtpHandlePainter::DrawDragOutline(QPainter& canvas) {
  RequireShape();
  if (lines_.empty()) return;
  canvas.save();
  // Drawing the same outline twice removes it again.
  canvas.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  // Inverted because of the XOR: over white it yields the edge colour itself. A black edge gives a
  // white pen, which turns white pixels black.
  canvas.setPen(QPen(Qc(GetHandleEdgeColor() ^ 0xFFFFFF), 1, Qt::DotLine));
  for (const TdtpDragLine& l : lines_) {
    if (!l.ShowInDrag || l.StartHandle >= HandleCount() || l.EndHandle >= HandleCount()) continue;
    const TdtpHandle &a = handles_[static_cast<std::size_t>(l.StartHandle)], &b = handles_[static_cast<std::size_t>(l.EndHandle)];
    canvas.drawLine(Client(a.DragX, a.DragY), Client(b.DragX, b.DragY));
  }
  canvas.restore();
}

int HandleCursor(int kind, float angle, bool dragging) {
  if (kind >= 2 && kind <= 9) {
    // Turns the kind by whole steps of 45 degrees, with 22.5 added to pick the nearest. At 90
    // degrees, 112.5 rounds to 112, n is 2 and kind 2 becomes 4.
    const int n = (RoundHalfEven(static_cast<double>(angle) + 22.5) / 45) % 8;
    kind = 2 + (kind - 2 + n) % 8;
  }
  switch (kind) {
    case 1: return dragging ? -22 : -21;
    case 2: case 6: return -8;
    case 3: case 7: return -9;
    case 4: case 8: return -6;
    case 5: case 9: return -7;
    case 10: return -30;
    case 11: return -22;
    default: return 0;  // the control's cursor
  }
}
