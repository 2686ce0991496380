// Mouse and keyboard editing of the document control: selecting, moving,
// resizing and turning with live feedback, rubber band, insertion, copying
// by Ctrl-drag, in-place editing, keys, shape hints and hot-zone scrolling.
#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "dtp/document/dtpPage.h"
#include "dtp/view/dtpCursors.h"
#include "dtp/view/dtpDocumentControl.h"

namespace {

// Degrees per radian, 180 / pi. ComputeDrag multiplies by it to turn atan2 results into degrees
// and divides by it to go back.
constexpr double kRadToDeg = 57.295779513082320877;

// Widens a float coordinate so that the sums and products around it are done in double precision
// and rounded to float once, at the end.
inline double D(float v) { return v; }

// Key handlers leave b out, so the state they pass on has no button bits; mouse handlers pass the
// buttons held after the event.
TShiftState ShiftOf(Qt::KeyboardModifiers m, Qt::MouseButtons b = Qt::NoButton) {
  TShiftState s = 0;
  if (m & Qt::ShiftModifier) s |= ssShift;
  if (m & Qt::AltModifier) s |= ssAlt;
  if (m & Qt::ControlModifier) s |= ssCtrl;
  if (b & Qt::LeftButton) s |= ssLeft;
  if (b & Qt::RightButton) s |= ssRight;
  if (b & Qt::MiddleButton) s |= ssMiddle;
  return s;
}

// The platform's virtual key code of a Qt key (0 for keys without one).
int VirtualKey(const QKeyEvent& e) {
  const int k = e.key();
  // Qt numbers the letters, the digits and the function keys consecutively, so an offset from the
  // first is enough: F5 gives 112 + 4 = 116.
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return 'A' + (k - Qt::Key_A);
  if (k >= Qt::Key_0 && k <= Qt::Key_9) return '0' + (k - Qt::Key_0);
  if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return 112 + (k - Qt::Key_F1);
  switch (k) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as Key_Backtab; it gets the same code as Tab, and the shift state tells
    // the two apart.
    case Qt::Key_Backtab: return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Pause: return (e.modifiers() & Qt::ControlModifier) ? 3 : 19;  // Ctrl+Break
    case Qt::Key_Cancel: return 3;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Plus: return 43;
    default: return 0;
  }
}

// The characters a key press types: its text, or for Ctrl+letter the
// control character (Ctrl+C is 3, Ctrl+V 22, Ctrl+X 24).
std::u16string TypedChars(const QKeyEvent& e) {
  const int k = e.key();
  if ((e.modifiers() & Qt::ControlModifier) && k >= Qt::Key_A && k <= Qt::Key_Z)
    return std::u16string(1, static_cast<char16_t>(k - Qt::Key_A + 1));
  const QString t = e.text();
  std::u16string out;
  // QString holds UTF-16, so a character outside the basic plane yields two units and reaches the
  // edited shape as two key presses.
  for (QChar c : t) out.push_back(c.unicode());
  return out;
}

// Accepts the two corners in any order. The + 1 makes right and bottom exclusive while both corner
// pixels stay inside: (10, 20) and (4, 25) give {4, 20, 11, 26}, and two equal points give a
// rectangle of one pixel, not an empty one.
TRect Normalized(TPoint a, TPoint b) {
  return {std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X) + 1, std::max(a.Y, b.Y) + 1};
}

// Halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
TPoint RoundPoint(TFloatPoint p) { return {RoundHalfEven(static_cast<double>(p.X)), RoundHalfEven(static_cast<double>(p.Y))}; }

}  // namespace

// ---- state ------------------------------------------------------------------------------------

TdtpDocumentControl::TMouseState TdtpDocumentControl::MouseState() const {
  // A shape may end its own editing (Enter in a text): the state follows.
  if (mouseState_ == msEditing && !document_->EditShape) return msIdle;
  // When a caller gets msEditing from here, EditShape is not null, because a stale msEditing was
  // reported as msIdle above. The mouse and key handlers rely on this when they use EditShape
  // without testing it, so they must ask MouseState() and not read mouseState_.
  return mouseState_;
}

void TdtpDocumentControl::SetMouseState(TMouseState s) {
  // Compares with the reported state, so asking for msIdle after a shape has ended its own editing
  // does nothing.
  if (s == MouseState()) return;
  HideHint();
  switch (MouseState()) {
    case msDragging:
    case msRubberBand:
      feedbackOn_ = false;
      break;
    case msInsertArmed:
    case msInserting:
      // The state goes idle before CancelInsert, so the insertion has already ended when its
      // callback runs.
      mouseState_ = msIdle;
      CancelInsert();
      break;
    default: break;
  }
  mouseState_ = s;
  // Comes after the new state is stored, because OverlayBounds derives the area to repaint from
  // it.
  UpdateOverlay();
}

// Drops the control's non-owning pointers to a shape. It must run before the shape is freed, or
// the next mouse move or the hint timer would use a dangling pointer.
void TdtpDocumentControl::ForgetShape(const TdtpShape* shape) {
  if (target_ == shape) target_ = nullptr;
  if (hintShape_ == shape) {
    hintShape_ = nullptr;
    HideHint();
  }
}

void TdtpDocumentControl::CancelInsert() {
  if (!insertShape_) return;
  // The shape moves to a local first, so InsertingShape() is already null when OnShapeInsertClosed
  // runs. The local keeps it alive through ShapeDestroyed and frees it on return.
  std::unique_ptr<TdtpShape> shape = std::move(insertShape_);
  if (mouseState_ == msInsertArmed || mouseState_ == msInserting) mouseState_ = msIdle;
  UpdateOverlay();
  if (document_->OnShapeInsertClosed) document_->OnShapeInsertClosed(*document_, nullptr);
  document_->ShapeDestroyed(*shape);
}

void TdtpDocumentControl::InsertShapeAtClick(std::unique_ptr<TdtpShape> shape) {
  document_->CheckBusy();
  // Editing in progress is committed, not discarded, and an insertion armed earlier is cancelled;
  // both happen even when shape is null.
  EndEditShape(true);
  CancelInsert();
  if (!shape) return;
  insertShape_ = std::move(shape);
  insertByDrag_ = false;
  document_->DeselectAll();
  mouseState_ = msInsertArmed;
  // Kind 6 also lies in the range 1 to 9 that MouseMoveEditing snaps, so the dragged corner snaps
  // to the grid while the left button is down.
  dragKind_ = 6;  // the new rectangle is dragged like a bottom-right corner
  SetViewCursor(insertShape_->Cursor);
}

void TdtpDocumentControl::InsertShapeByDragging(std::unique_ptr<TdtpShape> shape) {
  InsertShapeAtClick(std::move(shape));
  // InsertShapeAtClick resets the flag, so it can only be set afterwards, and only if a shape was
  // really armed.
  if (insertShape_) insertByDrag_ = true;
}

void TdtpDocumentControl::BeginEditShape(TdtpShape* shape) {
  if (!shape) return;
  // Until the document has set EditShape, MouseState() still reports msIdle, so the control does
  // not count as editing if the document leaves it null.
  mouseState_ = msEditing;
  document_->BeginEditShape(shape);
  viewport()->update();
}

void TdtpDocumentControl::EndEditShape(bool commit) {
  if (!document_->EditShape) {
    // The shape ended its own editing earlier; only the leftover state has to be cleared.
    if (mouseState_ == msEditing) mouseState_ = msIdle;
    return;
  }
  mouseState_ = msIdle;
  document_->EndEditShape(commit);
  viewport()->update();
}

TFloatPoint TdtpDocumentControl::SnapDocPoint(TFloatPoint p, bool snap) const {
  TdtpPage* page = document_->CurrentPage();
  if (!snap || !page) return p;
  // The grid belongs to the page, so the point is snapped in the page's local coordinates and
  // converted back. Without a page or with snap off, p is returned unchanged.
  return page->LocalToDocument(page->SnapPoint(page->DocumentToLocal(p)));
}

int TdtpDocumentControl::HitTestDocument(TPoint p, TdtpShape*& target) const {
  target = nullptr;
  TdtpPage* page = document_->CurrentPage();
  // Read-only documents report no hit at all, so hovering shows no handle cursors and pressing
  // cannot start a drag.
  if (document_->ReadOnly() || !page) return 0;
  // The handles get a pass of their own, so a selected shape's handle can be grabbed even where
  // another shape's body lies above it.
  for (int i = page->ShapeCount() - 1; i >= 0; --i) {
    TdtpShape* s = page->GetShape(i);
    if (!s->Selected()) continue;
    if (const int kind = s->HitTestHandles(p)) {
      target = s;
      return kind;
    }
  }
  for (int i = page->ShapeCount() - 1; i >= 0; --i) {
    TdtpShape* s = page->GetShape(i);
    if (s->AllowSelect() && s->Visible() && s->HitTest(p)) {
      target = s;
      return 1;
    }
  }
  return 0;
}

void TdtpDocumentControl::SetViewCursor(int id) {
  // For these two ids the viewport gives up its own cursor and shows the one inherited from its
  // parent.
  if (id == 0 || id == -2)
    viewport()->unsetCursor();
  else
    viewport()->setCursor(CursorById(id, PixelRatio()));
}

// ---- the drag computation -------------------------------------------------------------------------

void TdtpDocumentControl::ComputeDrag(TdtpShape& s, TFloatPoint d, int k, bool alt) {
  // Works out a tentative frame from the shape's resting geometry and the total delta since the
  // press, never from the previous step, so repeated calls do not accumulate error. Results: p and
  // q are a shift in the shape's own axes, sx and sy scale factors, change a turn in degrees.
  s.UpdateHandles();
  TdtpHandlePainter& hp = *s.HandlePainter();
  double p = 0, q = 0, sx = 1, sy = 1, change = 0;
  // Every handle starts from its resting position, so for kind 11 only the dragged point differs
  // from it in the end.
  for (int i = 0; i < hp.HandleCount(); ++i) {
    TdtpHandle& h = *hp.Handles(i);
    h.DragX = h.X;
    h.DragY = h.Y;
  }
  // The delta in the shape's own axes: through the parents from the top, then the shape.
  std::vector<const TdtpShape*> chain;
  for (const TdtpShape* a = &s; a; a = a->Parent()) chain.push_back(a);
  double dx = d.X, dy = d.Y;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    // For a shape without parents that is turned by 90 degrees (cosine 0, sine 1), a movement of
    // (10, 0) on the page becomes (0, 10) here: to the right on the page is down along the shape's
    // own y axis.
    const double c = (*it)->Cos(), sn = (*it)->Sin();
    const double x = c * dx - sn * dy, y = sn * dx + c * dy;
    dx = x;
    dy = y;
  }
  const double w = s.DocWidth(), h = s.DocHeight();
  if (k == 1) {
    p = dx;
    q = dy;
  } else if (k >= 2 && k <= 9) {
    // Kinds 2 to 9 run counter-clockwise from the top-left corner: 2 top left, 3 left, 4 bottom
    // left, 5 bottom, 6 bottom right, 7 right, 8 top right, 9 top.
    const bool left = k == 2 || k == 3 || k == 4, right = k == 6 || k == 7 || k == 8;
    const bool top = k == 2 || k == 8 || k == 9, bottom = k == 4 || k == 5 || k == 6;
    // A line may have no width or no height; its factor on that axis stays 1 instead of being
    // divided by zero.
    if (w != 0) {
      if (left) sx = (w - dx) / w;
      if (right) sx = (w + dx) / w;
    }
    if (h != 0) {
      if (top) sy = (h - dy) / h;
      if (bottom) sy = (h + dy) / h;
    }
    // A side handle changes one axis only, so with the aspect kept the other axis takes over its
    // factor.
    if (s.PreserveAspect()) {
      if (k == 3 || k == 7) sy = sx;
      if (k == 5 || k == 9) sx = sy;
    }
    // At least 1 mm is asked for on each axis, so dragging a handle past the opposite edge does
    // not mirror the shape. With w = 40 and the left handle moved by 60, sx is -0.5 and the width
    // -20, which becomes 1.
    float nw = static_cast<float>(std::max(1.0, sx * w)), nh = static_cast<float>(std::max(1.0, sy * h));
    s.ConstrainSize(nw, nh);
    const double fw = nw, fh = nh;
    // The factors are derived again from the final size, since the limits above may have changed
    // it.
    sx = w != 0 ? fw / w : 1;
    sy = h != 0 ? fh / h : 1;
    // Dragging the left or top edge shifts the origin by what the size lost, so the opposite edge
    // stays: from w = 40 to fw = 30 gives p = 10.
    if (left) p = w - fw;
    if (top) q = h - fh;
    // A side handle sits at the middle of its edge, so a change across it is split evenly: h = 20
    // and fh = 15 give q = 2.5.
    if (k == 3 || k == 7) q = (h - fh) / 2;
    if (k == 5 || k == 9) p = (w - fw) / 2;
  } else if (k == 10) {
    const int i = s.DragHandle();
    if (i >= 0 && i < hp.HandleCount()) {
      const TdtpHandle& hd = *hp.Handles(i);
      const double hx = hd.X, hy = hd.Y;
      const double cx = w / 2, cy = h / 2;
      // y grows downwards: counter-clockwise on screen is a positive angle.
      const double a0 = std::atan2(-(hy - cy), hx - cx);
      const double a1 = std::atan2(-(hy + dy - cy), hx + dx - cx);
      // The raw difference jumps when the handle crosses the negative x axis, so it is brought
      // into the range above -180 up to 180: from 170 to -170 degrees gives -340, which becomes a
      // turn of 20.
      change = (a1 - a0) * kRadToDeg;
      while (change > 180) change -= 360;
      while (change <= -180) change += 360;
    }
    if (TdtpDocument* doc = dynamic_cast<TdtpDocument*>(s.Document())) {
      // Alt reverses the setting: it turns stepping off when the document has a step angle, and
      // turns it on with 5 degrees when it has none.
      if ((doc->StepAngle > 0) != alt) {
        const double step = doc->StepAngle > 0 ? static_cast<double>(doc->StepAngle) : 5.0;
        const double angle = s.DocAngle();
        // The resulting angle is rounded, not the turn, so shapes land on multiples of the step.
        // With a step of 15, an angle of 10 and a turn of 12, 22 is rounded to 15 and the turn
        // becomes 5.
        const double next = RoundHalfEven((angle + change) / step) * step;
        change = next - angle;
      }
    }
  } else if (k == 11) {
    const int i = s.DragHandle();
    if (i >= 0 && i < hp.HandleCount()) {
      TdtpHandle& hd = *hp.Handles(i);
      // Only the dragged point moves; the frame written below keeps its resting values because the
      // shift is zero and the factors are one.
      hd.DragX = static_cast<float>(D(hd.X) + dx);
      hd.DragY = static_cast<float>(D(hd.Y) + dy);
    }
  } else {
    s.DragCustomHandle();
  }
  const double c = s.Cos(), sn = s.Sin();
  // The shift is turned back by the shape's own angle only, from its own axes into its parent's.
  // In the 90 degree example, p = 0 and q = 10 give 10 to the right and nothing down, the movement
  // the mouse made.
  s.DragLeft = static_cast<float>(D(s.DocLeft()) + c * p + sn * q);
  s.DragTop = static_cast<float>(D(s.DocTop()) - sn * p + c * q);
  s.DragWidth = static_cast<float>(sx * w);
  s.DragHeight = static_cast<float>(sy * h);
  s.DragAngle = static_cast<float>(D(s.DocAngle()) + change);
  // Kind 11 and custom handles already have their drag positions; the loop below would overwrite
  // them.
  if (k < 1 || k > 10) return;
  // Scale, turn about the tentative frame's centre, translate.
  const double dw = sx * w, dh = sy * h;
  const double rad = change / kRadToDeg;
  // Counter-clockwise on screen with y down: (x, y) -> (c x + s y, -s x + c y) about the centre.
  const double rc = std::cos(rad), rs = std::sin(rad);
  for (int i = 0; i < hp.HandleCount(); ++i) {
    TdtpHandle& hd = *hp.Handles(i);
    // With w = 40, sx = 0.75 and p = 10 from the left handle, the handle at 0 goes to 10 and the
    // one at 40 to 30 + 10 = 40, so the right edge stays where it was.
    double x = D(hd.X) * sx, y = D(hd.Y) * sy;
    if (change != 0) {
      const double ox = x - dw / 2, oy = y - dh / 2;
      x = rc * ox + rs * oy + dw / 2;
      y = -rs * ox + rc * oy + dh / 2;
    }
    hd.DragX = static_cast<float>(x + p);
    hd.DragY = static_cast<float>(y + q);
  }
}

// ---- overlay ----------------------------------------------------------------------------------

TRect TdtpDocumentControl::OverlayBounds() const {
  TRect r{0, 0, 0, 0};
  // The first rectangle replaces the empty start value; a union with it could pull the client
  // origin into the area to repaint.
  auto add = [&r](const TRect& b) { r = r.IsEmpty() ? b : UnionRect(r, b); };
  const TMouseState st = MouseState();
  if (st == msDragging && feedbackOn_) {
    if (TdtpPage* page = document_->CurrentPage())
      for (int i = 0; i < page->ShapeCount(); ++i) {
        TdtpShape* s = page->GetShape(i);
        if (!s->Selected() || !s->HandlePainter()) continue;
        TdtpHandlePainter& hp = *s->HandlePainter();
        for (int j = 0; j < hp.HandleCount(); ++j) {
          // Reads the drag positions, so ComputeDrag must have run for the current delta_. Each
          // handle adds a box of 5 by 5 pixels around its centre.
          const TPoint c = RoundPoint(s->LocalToClient({hp.Handles(j)->DragX, hp.Handles(j)->DragY}));
          add({c.X - 2, c.Y - 2, c.X + 3, c.Y + 3});
        }
      }
  } else if (st == msRubberBand || st == msInserting) {
    const TPoint a = RoundPoint(document_->DocumentToClient(start_));
    // The start and the delta are kept in document coordinates and converted at each use, so the
    // rectangle stays attached to the page when the view scrolls or zooms.
    const TPoint b = RoundPoint(document_->DocumentToClient({start_.X + delta_.X, start_.Y + delta_.Y}));
    TRect n = Normalized(a, b);
    if (st == msInserting && insertShape_ && insertShape_->PreserveAspect()) {
      // The aspect-kept rectangle lies within the doubled extent of the drag.
      const int ex = std::abs(b.X - a.X) + std::abs(b.Y - a.Y);
      n = {a.X - ex, a.Y - ex, a.X + ex + 1, a.Y + ex + 1};
    }
    add({n.Left - 1, n.Top - 1, n.Right + 1, n.Bottom + 1});
  }
  return r;
}

// Call this after changing the state, delta_ or feedbackOn_: the new area is computed from them,
// while overlayRect_ still holds what was covered before. Skipping it leaves parts of the old
// outline on the screen.
void TdtpDocumentControl::UpdateOverlay() {
  const TRect next = OverlayBounds();
  if (!overlayRect_.IsEmpty()) InvalidateClientRect(overlayRect_);
  if (!next.IsEmpty()) InvalidateClientRect(next);
  overlayRect_ = next;
}

void TdtpDocumentControl::PaintOverlay(QPainter& p) {
  const TMouseState st = MouseState();
  if (st == msDragging && feedbackOn_) {
    if (TdtpPage* page = document_->CurrentPage())
      for (int i = 0; i < page->ShapeCount(); ++i)
        if (page->GetShape(i)->Selected()) {
          // Painting the handles builds them anew, so the drag positions are
          // computed again right before the outline reads them.
          TdtpShape* s = page->GetShape(i);
          ComputeDrag(*s, delta_, dragKind_, dragAlt_);
          s->HandlePainter()->DrawDragOutline(p);
        }
    return;
  }
  if (st != msRubberBand && st != msInserting) return;
  const TFloatPoint a = document_->DocumentToClient(start_);
  const TFloatPoint b = document_->DocumentToClient({start_.X + delta_.X, start_.Y + delta_.Y});
  int x0 = RoundHalfEven(static_cast<double>(a.X)), y0 = RoundHalfEven(static_cast<double>(a.Y));
  int w = RoundHalfEven(static_cast<double>(b.X)) - x0, h = RoundHalfEven(static_cast<double>(b.Y)) - y0;
  const TColor32 colour = Color32(document_->HandleColor());
  if (st == msInserting && insertShape_) {
    if (insertShape_->PreserveAspect() && insertShape_->DocWidth() > 0 && insertShape_->DocHeight() > 0) {
      // The factor is in pixels per millimetre, and the smaller one keeps the rectangle within the
      // drag. A shape of 40 by 20 dragged over 100 by 30 pixels gives min(1.5, 2.5) = 1.5, so 60
      // by 30. The signs are put back so that it grows towards the mouse.
      const double f = std::min(std::fabs(h / static_cast<double>(insertShape_->DocHeight())),
                                std::fabs(w / static_cast<double>(insertShape_->DocWidth())));
      w = (w < 0 ? -1 : 1) * RoundHalfEven(f * static_cast<double>(insertShape_->DocWidth()));
      h = (h < 0 ? -1 : 1) * RoundHalfEven(f * static_cast<double>(insertShape_->DocHeight()));
    }
    const TRect r = Normalized({x0, y0}, {x0 + w, y0 + h});
    // A line draws its diagonal; the corner order tells which one.
    insertShape_->DrawInsertRect(p, w < 0 || h < 0 ? TRect{x0, y0, x0 + w, y0 + h} : r, colour);
    return;
  }
  const TRect r = Normalized({x0, y0}, {x0 + w, y0 + h});
  p.save();
  // Exclusive-or keeps the dotted line visible on light and dark content alike; save and restore
  // keep the mode from affecting later painting.
  p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  p.setPen(QPen(QColor(RedComponent(colour), GreenComponent(colour), BlueComponent(colour)), 1, Qt::DotLine));
  p.setBrush(Qt::NoBrush);
  // A pen one pixel wide covers one pixel more than the size given to drawRect, hence the - 1:
  // columns 10 to 14 have a width of 5 and are drawn with 4.
  p.drawRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1);
  p.restore();
}

// ---- mouse --------------------------------------------------------------------------------------

void TdtpDocumentControl::StartRubberBand(TFloatPoint unsnapped) {
  start_ = unsnapped;
  delta_ = prevDelta_ = {0, 0};
  mouseState_ = msRubberBand;
  feedbackOn_ = true;
  UpdateOverlay();
}

void TdtpDocumentControl::mousePressEvent(QMouseEvent* event) {
  const TPoint c = ClientPoint(event->position());
  const Qt::KeyboardModifiers mods = event->modifiers();
  buttons_ = event->buttons();
  const int button = event->button() == Qt::LeftButton ? 0 : event->button() == Qt::RightButton ? 1 : 2;
  setFocus(Qt::MouseFocusReason);
  // The application hears of every press before the control acts on it, so the handler still sees
  // the selection and state from before the click.
  if (OnMouseDown) OnMouseDown(*this, button, mods, c.X, c.Y);
  if (event->button() != Qt::LeftButton) {
    if (MouseState() == msEditing && document_->EditShape)
      document_->EditShape->EditMouseDown(button == 1 ? mbRight : mbMiddle, ShiftOf(mods, buttons_), c.X, c.Y);
    return;
  }
  const TMouseState st = MouseState();
  // A press during a running insertion must not reset start_ and delta_ below, or the rectangle
  // would lose its first corner.
  if (st == msInserting) return;
  const bool alt = mods & Qt::AltModifier;
  delta_ = prevDelta_ = {0, 0};
  const TFloatPoint mm = document_->ClientToDocument({static_cast<float>(c.X), static_cast<float>(c.Y)});
  // Alt reverses the grid setting: it suspends snapping when snapping is on and snaps when it is
  // off.
  start_ = SnapDocPoint(mm, document_->SnapToGrid != alt);
  if (st == msEditing) {
    document_->EditShape->EditMouseDown(mbLeft, ShiftOf(mods, buttons_), c.X, c.Y);
    return;
  }
  if (st == msInsertArmed) {
    if (!insertByDrag_) {
      // delta_ was set to zero above, so CommitInsert takes the shape's own size.
      CommitInsert();
    } else {
      mouseState_ = msInserting;
      UpdateOverlay();
    }
    return;
  }
  if (document_->Mode() != vmEdit) return;
  // Tested before the hit test, so with this method a rubber band can also start on top of a
  // shape.
  if ((mods & Qt::ControlModifier) && document_->MultiSelectMethod == msmCtrl) {
    StartRubberBand(mm);
    return;
  }
  TdtpShape* target = nullptr;
  // The press only records the kind and the target and adjusts the selection. The state stays
  // msIdle, and MouseMoveEditing starts the drag once the mouse has moved far enough.
  dragKind_ = HitTestDocument(c, target);
  target_ = target;
  if (target) {
    if (mods & Qt::ShiftModifier) {
      document_->ToggleSelected(target);
    } else if (dragKind_ != 1 || !target->Selected()) {
      // A press on the body of an already selected shape does not come here, so a group of
      // selected shapes can be dragged together. Any handle other than the body reduces the
      // selection to its own shape.
      document_->BeginUpdate();
      document_->DeselectAll();
      document_->SetFocusShape(target);
      target->SetSelected(true);
      document_->EndUpdate();
    }
  }
  SetViewCursor(HandleCursor(dragKind_, target ? target->DocAngle() : 0, true));
  // Turning is measured without the grid in MouseMoveEditing too; a snapped start would make the
  // angle jump at the first movement.
  if (dragKind_ == 10) start_ = mm;
  // Nothing was hit, or the kind is one that MouseMoveEditing does not drag.
  if (dragKind_ == 0 || dragKind_ >= 12) {
    if (document_->MultiSelectMethod == msmSimple)
      StartRubberBand(mm);
    else
      document_->DeselectAll();
  }
}

void TdtpDocumentControl::mouseMoveEvent(QMouseEvent* event) {
  const QPointF p = event->position();
  // The rulers work in logical pixels, so they get the event's position as it is, while everything
  // else here uses device pixels.
  if (rulerTop_) rulerTop_->SetHairLinePos(static_cast<int>(std::floor(p.x())));
  if (rulerLeft_) rulerLeft_->SetHairLinePos(static_cast<int>(std::floor(p.y())));
  const TPoint c = ClientPoint(p);
  if (OnMouseMove) OnMouseMove(*this, c.X, c.Y);
  MouseMoveEditing(*event);
}

void TdtpDocumentControl::MouseMoveEditing(QMouseEvent& event) {
  const TPoint c = ClientPoint(event.position());
  const Qt::KeyboardModifiers mods = event.modifiers();
  buttons_ = event.buttons();
  const bool left = buttons_ & Qt::LeftButton;
  // The mouse move only starts hot-zone scrolling; once it runs, its own timer makes the calls,
  // also while the mouse rests.
  if (document_->HotzoneScrolling != hzsNoScroll && !hotzoneRunning_) HotzoneCheck();
  const TMouseState st = MouseState();
  if (st == msEditing) {
    document_->EditShape->EditMouseMove(ShiftOf(mods, buttons_), c.X, c.Y);
    return;
  }
  if (st == msInsertArmed && !left) {
    SetViewCursor(insertShape_ ? insertShape_->Cursor : 0);
    return;
  }
  const bool alt = mods & Qt::AltModifier;
  TFloatPoint cur = document_->ClientToDocument({static_cast<float>(c.X), static_cast<float>(c.Y)});
  // Moving, resizing and dragging a point follow the grid; turning, kind 10, uses the exact mouse
  // position.
  if (left && ((dragKind_ >= 1 && dragKind_ <= 9) || dragKind_ == 11)) cur = SnapDocPoint(cur, document_->SnapToGrid != alt);
  delta_ = {cur.X - start_.X, cur.Y - start_.Y};
  // Shift holds a move to its longer direction: (8, 3) becomes (8, 0). With equal distances the
  // horizontal one is kept.
  if ((mods & Qt::ShiftModifier) && dragKind_ == 1 && left) {
    if (std::fabs(delta_.X) < std::fabs(delta_.Y))
      delta_.X = 0;
    else
      delta_.Y = 0;
  }
  const bool changed = !(delta_ == prevDelta_);
  prevDelta_ = delta_;
  if (st == msInserting) {
    if (changed) UpdateOverlay();
    return;
  }
  if (!left) {
    target_ = nullptr;
    if (buttons_ & Qt::RightButton) return;
    TdtpShape* hover = nullptr;
    const int kind = HitTestDocument(c, hover);
    switch (kind) {
      case 1: SetViewCursor(-21); break;
      case 10: SetViewCursor(crRotation); break;
      case 11: SetViewCursor(-22); break;
      default:
        if (kind >= 2 && kind <= 9)
          SetViewCursor(HandleCursor(kind, hover ? hover->DocAngle() : 0));
        else
          SetViewCursor(0);
    }
    if (kind == 1 && hover) {
      // While another shape was the last one hinted, the shorter pause applies, so hints follow
      // quickly from shape to shape. The same shape does not get its hint again until the mouse
      // has been off all shapes.
      if (hover != hintShape_) ShowShapeHint(QPoint(c.X, c.Y), hover, hintShape_ ? document_->HintShortPause : document_->HintPause);
    } else {
      hintShape_ = nullptr;
      HideHint();
    }
    return;
  }
  if (st == msRubberBand) {
    SetViewCursor(0);
    if (changed) UpdateOverlay();
    return;
  }
  if (st == msIdle && target_ && dragKind_ != 0 && dragKind_ < 12) {
    const double dpm = ScreenDpm();
    const double ex = D(delta_.X) * dpm, ey = D(delta_.Y) * dpm;
    // The drag starts when the mouse has gone more than the root of 10, about 3.2 device pixels,
    // so a click with a shaky hand moves nothing: (3, 1) gives 10 and waits, (3, 2) gives 13 and
    // starts.
    if (ex * ex + ey * ey <= 10) return;
    TdtpPage* page = document_->CurrentPage();
    if (!page) return;
    if (dragKind_ != 1) {
      document_->SetFocusShape(target_);
    } else {
      for (int i = 0; i < page->ShapeCount(); ++i)
        if (page->GetShape(i)->Selected() && !page->GetShape(i)->AllowMove) {
          // One selected shape that may not move blocks the whole group. Kind 0 makes the rest of
          // this gesture do nothing.
          dragKind_ = 0;
          return;
        }
      SetViewCursor(-22);
    }
    mouseState_ = msDragging;
    MouseOperation = true;
    // Alt is fixed here for the whole drag as far as angle steps are concerned; the grid snapping
    // above reads it anew at each movement.
    dragAlt_ = alt;
    // The drag positions must exist before UpdateOverlay measures them.
    for (int i = 0; i < page->ShapeCount(); ++i)
      if (page->GetShape(i)->Selected()) ComputeDrag(*page->GetShape(i), delta_, dragKind_, dragAlt_);
    feedbackOn_ = true;
    UpdateOverlay();
    return;
  }
  if (st == msDragging) {
    // The cursor follows Ctrl before the test for movement. It is only a preview: whether the
    // shapes are copied is decided by Ctrl at the release.
    if (dragKind_ == 1) SetViewCursor((mods & Qt::ControlModifier) ? crSizeCopy : -22);
    if (!changed) return;
    if (TdtpPage* page = document_->CurrentPage())
      for (int i = 0; i < page->ShapeCount(); ++i)
        if (page->GetShape(i)->Selected()) ComputeDrag(*page->GetShape(i), delta_, dragKind_, dragAlt_);
    UpdateOverlay();
  }
}

void TdtpDocumentControl::mouseReleaseEvent(QMouseEvent* event) {
  const TPoint c = ClientPoint(event->position());
  const Qt::KeyboardModifiers mods = event->modifiers();
  buttons_ = event->buttons();
  const int button = event->button() == Qt::LeftButton ? 0 : event->button() == Qt::RightButton ? 1 : 2;
  // Its destructor calls OnMouseUp on each way out of this method, so the application is told
  // after the release has taken effect, whichever branch handled it.
  struct FireUp {
    TdtpDocumentControl& c;
    int b, x, y;
    Qt::KeyboardModifiers m;
    ~FireUp() {
      if (c.OnMouseUp) c.OnMouseUp(c, b, m, x, y);
    }
  } fire{*this, button, c.X, c.Y, mods};
  const TMouseState st = MouseState();
  if (st == msEditing) {
    document_->EditShape->EditMouseUp(button == 0 ? mbLeft : button == 1 ? mbRight : mbMiddle, ShiftOf(mods, buttons_), c.X, c.Y);
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  MouseOperation = false;
  if (st == msInserting) {
    // A release without movement keeps the insertion running: the rectangle then follows the mouse
    // with no button held, until a later release commits it.
    if (delta_.X != 0 || delta_.Y != 0) CommitInsert();
    return;
  }
  if (st == msRubberBand) {
    document_->DeselectAll();
    const TPoint a = RoundPoint(document_->DocumentToClient(start_));
    const TPoint b = RoundPoint(document_->DocumentToClient({start_.X + delta_.X, start_.Y + delta_.Y}));
    feedbackOn_ = false;
    mouseState_ = msIdle;
    UpdateOverlay();
    // The band needs extent in both directions, so a plain click or a perfectly straight drag only
    // clears the selection.
    if (delta_.X * delta_.Y != 0) document_->SelectInRect(Normalized(a, b));
    return;
  }
  if (st == msDragging) ApplyCurrentDrag(mods);
  dragKind_ = 0;
}

void TdtpDocumentControl::ApplyCurrentDrag(Qt::KeyboardModifiers mods) {
  TdtpPage* page = document_->CurrentPage();
  // The outline is removed before any shape changes; delta_ and dragKind_ keep their values and
  // are still needed below.
  feedbackOn_ = false;
  mouseState_ = msIdle;
  UpdateOverlay();
  if (!page) return;
  // One user action, one undo step, however many shapes it changes.
  document_->BeginUndo();
  try {
    if (dragKind_ == 1 && (mods & Qt::ControlModifier)) {
      // Copying goes through the text form: the selection is written out and deselected, the text
      // is pasted, and the shapes selected after that are moved by the drag. The originals stay
      // where they were.
      const std::string text = document_->CopyToText();
      document_->DeselectAll();
      document_->PasteFromText(text);
      for (int i = 0; i < page->ShapeCount(); ++i) {
        TdtpShape* s = page->GetShape(i);
        if (!s->Selected()) continue;
        const TFloatRect box = s->BoundingBox();
        s->SetBoxLeft(box.Left + delta_.X);
        s->SetBoxTop(box.Top + delta_.Y);
      }
    } else {
      for (int i = 0; i < page->ShapeCount(); ++i) {
        TdtpShape* s = page->GetShape(i);
        if (!s->Selected()) continue;
        // Computed again from the final delta_ directly before ApplyDrag, because painting in
        // between may have rebuilt the handles.
        ComputeDrag(*s, delta_, dragKind_, dragAlt_);
        s->ApplyDrag();
      }
    }
  } catch (...) {
    // EndUndo has to match BeginUndo on the failure path too, or later actions would join this
    // undo step.
    document_->EndUndo();
    throw;
  }
  document_->EndUndo();
  if (TdtpShape* f = document_->FocusShape()) document_->ShapeChanged(*f);
}

void TdtpDocumentControl::CommitInsert() {
  // Ownership leaves insertShape_ at once, which ends the insertion; if there is no current page,
  // the shape is freed on return.
  std::unique_ptr<TdtpShape> shape = std::move(insertShape_);
  mouseState_ = msIdle;
  UpdateOverlay();
  TdtpPage* page = document_->CurrentPage();
  if (!shape || !page) return;
  // The drag is in document coordinates but the bounds are relative to the page: with the page's
  // left at 10, a start at 35 gives l = 25.
  const float l = start_.X - page->DocLeft(), t = start_.Y - page->DocTop();
  // Movement on one axis is enough to count as sized, and then both sizes come from the drag.
  // After a mere click the shape keeps its own width and height.
  const bool sized = delta_.X != 0 || delta_.Y != 0;
  const float w = sized ? delta_.X : shape->DocWidth(), h = sized ? delta_.Y : shape->DocHeight();
  // AddShape takes the ownership, so the plain pointer is kept for the steps that follow.
  TdtpShape* raw = shape.get();
  document_->BeginUndo();
  try {
    raw->SetBoundsRect({l, t, l + w, t + h});
    document_->AddShape(std::move(shape));
  } catch (...) {
    document_->EndUndo();
    throw;
  }
  document_->EndUndo();
  if (document_->OnShapeInsertClosed) document_->OnShapeInsertClosed(*document_, raw);
  raw->Refresh();
  raw->SetSelected(true);
  if (raw->EditOnInsert()) BeginEditShape(raw);
  SetViewCursor(0);
}

void TdtpDocumentControl::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (MouseState() == msEditing) {
    document_->EditShape->EditDblClick();
    return;
  }
  TdtpPage* page = document_->CurrentPage();
  if (!page) return;
  const TPoint c = ClientPoint(event->position());
  TdtpShape* found = nullptr;
  // Goes from the top down and stops at the first hit, so the shape in front wins.
  for (int i = page->ShapeCount() - 1; i >= 0 && !found; --i) {
    TdtpShape* s = nullptr;
    if (page->GetShape(i)->FindShapeAt(c, s)) found = s;
  }
  if (!found) return;
  // A shape that cannot be edited here passes the double click on as an edit request.
  if (document_->ReadOnly() || !found->AllowEdit) {
    found->DoEditRequest();
    return;
  }
  BeginEditShape(found);
}

// ---- keys ---------------------------------------------------------------------------------------

bool TdtpDocumentControl::focusNextPrevChild(bool next) {
  // Tab belongs to the shape being edited.
  if (MouseState() == msEditing) return false;
  return TVirtScrollBox::focusNextPrevChild(next);
}

bool TdtpDocumentControl::event(QEvent* event) {
  // While a shape is edited in place, every key is its own: the window's
  // shortcuts (Ctrl+C, Ctrl+Z ...) wait.
  if (event->type() == QEvent::ShortcutOverride && MouseState() == msEditing) {
    // In Qt, accepting a ShortcutOverride makes the key arrive as an ordinary key press, which
    // keyPressEvent then hands to the edited shape.
    event->accept();
    return true;
  }
  return TVirtScrollBox::event(event);
}

void TdtpDocumentControl::keyPressEvent(QKeyEvent* event) {
  if (!document_->AllowKeyInput) {
    TVirtScrollBox::keyPressEvent(event);
    return;
  }
  const TShiftState shift = ShiftOf(event->modifiers());
  int vk = VirtualKey(*event);
  if (MouseState() == msEditing) {
    // Remembered because the key may end the editing or start it on another shape; the comparisons
    // below keep the typed characters from going to the wrong one.
    TdtpShape* shape = document_->EditShape;
    if (vk) shape->EditKeyDown(vk, shift);
    // The typed characters follow unless the key ended the editing.
    if (vk != 0 && document_->EditShape == shape) {
      for (char16_t ch : TypedChars(*event)) {
        char16_t k = ch;
        if (document_->EditShape != shape) break;
        shape->EditKeyPress(k);
      }
    } else if (vk == 0 && document_->EditShape == shape) {
      // Keys without a code in VirtualKey, such as most punctuation, reach the shape only through
      // their characters.
      for (char16_t ch : TypedChars(*event)) {
        char16_t k = ch;
        shape->EditKeyPress(k);
      }
    }
    if (!document_->EditShape) mouseState_ = msIdle;
    viewport()->update();
    event->accept();
    return;
  }
  const int key = event->key();
  const Qt::KeyboardModifiers m = event->modifiers();
  if (key == Qt::Key_Escape) {
    // Leaving the state through SetMouseState drops a running drag or rubber band without applying
    // it, and cancels a pending insertion.
    SetMouseState(msIdle);
  } else if (key == Qt::Key_Delete) {
    document_->DeleteSelection();
  } else if (key == Qt::Key_F2) {
    BeginEditShape(document_->SelectedShape(0));
  } else if (key == Qt::Key_F5) {
    if (TdtpPage* page = document_->CurrentPage()) page->Refresh();
  } else if ((m & Qt::ControlModifier) && key == Qt::Key_C) {
    document_->CopySelection();
    event->accept();
    return;
  } else if ((m & Qt::ControlModifier) && key == Qt::Key_V) {
    document_->PasteSelection();
    event->accept();
    return;
  } else if ((m & Qt::ControlModifier) && key == Qt::Key_X) {
    document_->CutSelection();
    event->accept();
    return;
  }
  // Escape, Delete, F2 and F5 come here as well, after they have been carried out; the three
  // clipboard keys have returned already and are not reported.
  if (OnKeyDown && OnKeyDown(*this, *event)) {
    event->accept();
    return;
  }
  TVirtScrollBox::keyPressEvent(event);
}

void TdtpDocumentControl::keyReleaseEvent(QKeyEvent* event) {
  if (document_->AllowKeyInput && MouseState() == msEditing) {
    int vk = VirtualKey(*event);
    if (vk) document_->EditShape->EditKeyUp(vk, ShiftOf(event->modifiers()));
    // Accepted even without a key code, so no release gets through to the scroll box during
    // editing.
    event->accept();
    return;
  }
  TVirtScrollBox::keyReleaseEvent(event);
}

// ---- hints --------------------------------------------------------------------------------------

void TdtpDocumentControl::ShowShapeHint(QPoint point, TdtpShape* shape, int delay) {
  HideHint();
  if (!shape || !shape->HintEnabled() || shape->HintText().empty()) return;
  hintShape_ = shape;
  hintPoint_ = point;
  hintTimer_.setSingleShot(true);
  // Without this, each hint would add one more connection, and one timeout would run the handler
  // several times.
  hintTimer_.disconnect();
  connect(&hintTimer_, &QTimer::timeout, this, [this] {
    if (!hintShape_) return;
    // One timer serves both phases: its first timeout shows the hint and starts it again with the
    // hide pause, the second takes the hint away.
    if (!hintShowing_) {
      const qreal r = PixelRatio();
      // hintPoint_ is in device pixels and mapToGlobal takes logical ones. At a ratio of 1.5,
      // (300, 150) becomes (200, 100), and the 24 puts the hint below the pointer.
      const QPoint at = viewport()->mapToGlobal(QPoint(static_cast<int>(hintPoint_.x() / r), static_cast<int>(hintPoint_.y() / r) + 24));
      QToolTip::showText(at, QString::fromStdString(hintShape_->HintText()), viewport());
      hintShowing_ = true;
      hintTimer_.start(std::max(document_->HintHidePause, 0));
    } else {
      HideHint();
    }
  });
  hintTimer_.start(std::max(delay, 0));
}

// Leaves hintShape_ set on purpose: MouseMoveEditing compares with it, so a hint that has timed
// out does not come back while the mouse stays on the same shape.
void TdtpDocumentControl::HideHint() {
  hintTimer_.stop();
  if (hintShowing_) QToolTip::hideText();
  hintShowing_ = false;
}

// ---- hot-zone scrolling -------------------------------------------------------------------------

void TdtpDocumentControl::HotzoneCheck() {
  const TMouseState st = MouseState();
  if (st == msInserting || st == msEditing) return;
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  const QPoint pos = viewport()->mapFromGlobal(QCursor::pos());
  // Milliseconds since the last call. The lower bound avoids a division by zero, the upper one a
  // huge jump after a long pause.
  const double t = static_cast<double>(std::clamp<qint64>(now - hotzoneLastTime_, 1, 200));
  const QPoint moved = pos - hotzoneLastPos_;
  const double speed = std::hypot(moved.x(), moved.y()) / t * 1000;
  hotzoneLastTime_ = now;
  hotzoneLastPos_ = pos;
  // Scrolling starts only when the mouse has almost come to rest, so crossing the edge quickly
  // does not trigger it. Three pixels in 50 ms are already 60 per second and too fast; once
  // scrolling runs, speed no longer matters.
  if (!hotzoneRunning_ && speed > 30) return;
  const double w = viewport()->width(), h = viewport()->height();
  double fx = 0, fy = 0;
  if (viewport()->rect().contains(pos)) {
    // The outer 7 percent on each side is the hot zone, and the value grows from 0 at its inner
    // border to 1 at the edge, negative to the left and top. In a width of 1000 the zone is 70
    // pixels, so x = 35 gives -0.5.
    if (pos.x() < 0.07 * w) fx = pos.x() / (0.07 * w) - 1;
    else if (w - pos.x() < 0.07 * w) fx = 1 - (w - pos.x()) / (0.07 * w);
    if (pos.y() < 0.07 * h) fy = pos.y() / (0.07 * h) - 1;
    else if (h - pos.y() < 0.07 * h) fy = 1 - (h - pos.y()) / (0.07 * h);
  }
  if (fx == 0 && fy == 0) {
    hotzoneRunning_ = false;
    hotzoneTimer_.stop();
    return;
  }
  // Squares the value but keeps its sign, for finer control near the inner border: -0.5 becomes
  // -0.25.
  fx = fx * std::fabs(fx);
  fy = fy * std::fabs(fy);
  // The limit grows with the time spent scrolling: it starts at 10 / 700, about 0.014, and reaches
  // 1 after a further 690 ms, from when it no longer restrains anything.
  hotzoneAccel_ = hotzoneRunning_ ? hotzoneAccel_ + static_cast<int>(t) : 10;
  const double limit = hotzoneAccel_ / 700.0;
  fx = std::clamp(fx, -limit, limit);
  fy = std::clamp(fy, -limit, limit);
  // Scaled by the elapsed time, so the pace does not depend on how punctual the timer is: 50 ms at
  // -0.25 and a ratio of 1 give -25 device pixels.
  float dx = static_cast<float>(RoundHalfEven(t * fx * 2 * PixelRatio()));
  float dy = static_cast<float>(RoundHalfEven(t * fy * 2 * PixelRatio()));
  if (feedbackOn_ || document_->HotzoneScrolling == hzsAlways) {
    ScrollBy(dx, dy);
    // The feedback follows the page under the resting mouse.
    if (feedbackOn_) UpdateOverlay();
  }
  hotzoneRunning_ = true;
  if (!hotzoneTimer_.isActive()) {
    hotzoneTimer_.disconnect();
    connect(&hotzoneTimer_, &QTimer::timeout, this, [this] {
      // The setting may have been switched off since the last tick.
      if (document_->HotzoneScrolling == hzsNoScroll) {
        hotzoneTimer_.stop();
        hotzoneRunning_ = false;
        return;
      }
      HotzoneCheck();
    });
    hotzoneTimer_.start(50);
  }
}
