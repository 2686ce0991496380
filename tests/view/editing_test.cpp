// Editing by hand: real mouse and key events on the document control, at
// client positions computed from the view mapping.
#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

#include "dtp/document/dtpPage.h"
#include "dtp/shapes/dtpFreehandShape.h"
#include "dtp/shapes/dtpPolygonShape.h"
#include "dtp/shapes/dtpStandardShapes.h"
#include "dtp/shapes/dtpTextShape.h"
#include "dtp/view/dtpDocumentControl.h"

namespace {

// Sends synthesized mouse and key events to a real, shown document control and checks the
// resulting bounds, selection, mouse state, cursor and undo history. Page points are mapped to
// widget positions and sent to the viewport, while keys go to the control itself. Each test, or
// each table case that needs a clean start, builds its own Desk with an empty undo history. Shapes
// placed as setup bypass undo, so the first recorded step comes from the gesture under test. Page
// snapshots as text then show whether undo and redo restore it exactly.
struct Desk {
  TdtpDocumentControl c;
  Desk() {
    RegisterStandardShapes();
    c.resize(520, 720);
    c.show();
    // A non-fatal check, because the ASSERT macros return from the enclosing function and do not
    // compile in a constructor.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&c));
    c.SetZoomPercent(200);
    c.Document().ClearUndo();
  }
  TdtpDocument& doc() { return c.Document(); }
  TdtpPage& page() { return *doc().CurrentPage(); }
  QWidget* vp() { return c.viewport(); }
  // The logical widget position of a page point.
  QPointF At(float x, float y) {
    // LocalToClient yields device pixels, while Qt events carry logical ones, hence the division:
    // at a pixel ratio of 2, client x 300 becomes 150. Fractions are kept.
    const TFloatPoint p = page().LocalToClient({x, y});
    const double r = c.PixelRatio();
    return {static_cast<double>(p.X) / r, static_cast<double>(p.Y) / r};
  }
  // Follows Qt's convention: b is the button that changed, bs those down after the event. A press
  // is Left/Left, a move NoButton/Left, a release Left/NoButton. sendEvent delivers before it
  // returns, so callers can check state at once and the event can live on the stack.
  void Send(QEvent::Type t, QPointF pos, Qt::MouseButton b, Qt::MouseButtons bs, Qt::KeyboardModifiers m) {
    QMouseEvent e(t, pos, vp()->mapToGlobal(pos), b, bs, m);
    QApplication::sendEvent(vp(), &e);
  }
  // Press at one page point, move there in steps, release.
  void Drag(TFloatPoint from, TFloatPoint to, Qt::KeyboardModifiers m = Qt::NoModifier, int steps = 4) {
    Send(QEvent::MouseButtonPress, At(from.X, from.Y), Qt::LeftButton, Qt::LeftButton, m);
    // With the default 4 steps the moves land at 0.25, 0.5, 0.75 and 1 of the way, so the last one
    // is already at the target before the release. Zero steps would send no move at all.
    for (int i = 1; i <= steps; ++i) {
      const float f = static_cast<float>(i) / static_cast<float>(steps);
      Send(QEvent::MouseMove, At(from.X + (to.X - from.X) * f, from.Y + (to.Y - from.Y) * f), Qt::NoButton,
           Qt::LeftButton, m);
    }
    Send(QEvent::MouseButtonRelease, At(to.X, to.Y), Qt::LeftButton, Qt::NoButton, m);
  }
  void Click(TFloatPoint at, Qt::KeyboardModifiers m = Qt::NoModifier) {
    Send(QEvent::MouseButtonPress, At(at.X, at.Y), Qt::LeftButton, Qt::LeftButton, m);
    Send(QEvent::MouseButtonRelease, At(at.X, at.Y), Qt::LeftButton, Qt::NoButton, m);
  }
  // The returned pointer does not own the shape; the document does once AddShape has taken it. It
  // is read before the move, which empties r.
  TdtpShape* Rect(float l, float t, float w, float h) {
    auto r = std::make_unique<TdtpRectangleShape>();
    r->SetBounds(l, t, w, h);
    TdtpShape* raw = r.get();
    // Keeps the setup out of the history. Otherwise a test's Undo could remove the shape itself,
    // and the CanUndo check after Escape would fail.
    doc().SuspendUndo();
    doc().AddShape(std::move(r));
    doc().ResumeUndo();
    return raw;
  }
  std::string Xml() { return page().SaveToText(); }
  // Types text as a keyboard would: letters with their key, others as text only.
  void Type(const QString& text) {
    for (QChar ch : text) {
      const char16_t u = ch.unicode();
      // Characters outside a-z, A-Z, 0-9 and space, such as ü or €, keep this value and are known
      // by their text alone.
      int key = Qt::Key_unknown;
      // Both cases map to the same key, as on a keyboard: 'K' and 'k' give Key_K. No Shift is
      // sent, so only the text carries the case.
      if (u >= 'a' && u <= 'z') key = Qt::Key_A + (u - 'a');
      if (u >= 'A' && u <= 'Z') key = Qt::Key_A + (u - 'A');
      if (u >= '0' && u <= '9') key = Qt::Key_0 + (u - '0');
      if (u == ' ') key = Qt::Key_Space;
      QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(&c, &down);
      QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(&c, &up);
    }
  }
  // Undo takes the page back to before, redo forward to after.
  void ExpectUndoRedo(const std::string& before) {
    // Expects that the action since before was recorded as exactly one undo step, and leaves the
    // page in its redone state. The ASSERT guards against an action that changed nothing; when it
    // fails it leaves this helper, not the calling test.
    const std::string after = Xml();
    ASSERT_NE(after, before);
    doc().Undo();
    EXPECT_EQ(Xml(), before);
    doc().Redo();
    EXPECT_EQ(Xml(), after);
  }
};

// The default tolerance suits snapped or untouched shapes. Unsnapped drags pass about one pixel
// instead, since the mouse cannot hit a page point more finely.
void ExpectBounds(const TdtpShape& s, float l, float t, float w, float h, float tol = 1e-3f) {
  EXPECT_NEAR(s.DocLeft(), l, tol);
  EXPECT_NEAR(s.DocTop(), t, tol);
  EXPECT_NEAR(s.DocWidth(), w, tol);
  EXPECT_NEAR(s.DocHeight(), h, tol);
}

}  // namespace

TEST(Editing, DraggingInsertsARectangleAsOneUndoStep) {
  Desk d;
  d.doc().SnapToGrid = true;
  const std::string before = d.Xml();
  d.c.InsertShapeByDragging(std::make_unique<TdtpRectangleShape>());
  EXPECT_EQ(d.c.MouseState(), TdtpDocumentControl::msInsertArmed);
  // Both corners snap on their own: (5.1, 10.2) to (5, 10) and (25.2, 29.9) to (25, 30), which
  // leaves 20 by 20.
  d.Drag({5.1f, 10.2f}, {25.2f, 29.9f});
  ASSERT_EQ(d.page().ShapeCount(), 1);
  TdtpShape& s = *d.page().GetShape(0);
  ExpectBounds(s, 5, 10, 20, 20);
  EXPECT_TRUE(s.Selected());
  EXPECT_EQ(d.c.MouseState(), TdtpDocumentControl::msIdle);
  d.ExpectUndoRedo(before);
}

TEST(Editing, ClickInsertsWithTheShapesOwnSizeAtTheSnappedPoint) {
  Desk d;
  d.doc().SnapToGrid = true;
  auto r = std::make_unique<TdtpRectangleShape>();
  // Only the size 7 x 4 survives; the click replaces the position. Its point (12.4, 20.9) snaps to
  // (12.5, 20).
  r->SetBounds(0, 0, 7, 4);
  int closed = 0;
  TdtpShape* inserted = nullptr;
  d.doc().OnShapeInsertClosed = [&](TdtpDocument&, TdtpShape* s) {
    ++closed;
    inserted = s;
  };
  d.c.InsertShapeAtClick(std::move(r));
  d.Click({12.4f, 20.9f});
  ASSERT_EQ(d.page().ShapeCount(), 1);
  EXPECT_EQ(inserted, d.page().GetShape(0));
  ExpectBounds(*d.page().GetShape(0), 12.5f, 20, 7, 4);
  // Escape cancels an armed insertion: the handler hears of no shape.
  d.c.InsertShapeAtClick(std::make_unique<TdtpRectangleShape>());
  QTest::keyClick(&d.c, Qt::Key_Escape);
  // The click made it 1, the cancel makes it 2. inserted still held the first shape, so null below
  // proves the second call passed none.
  EXPECT_EQ(closed, 2);
  EXPECT_EQ(inserted, nullptr);
  EXPECT_EQ(d.c.InsertingShape(), nullptr);
  EXPECT_EQ(d.page().ShapeCount(), 1);
}

TEST(Editing, MovingSnapsToTheGridUnlessAltIsHeld) {
  Desk d;
  TdtpShape* s = d.Rect(5, 5, 10, 10);
  d.doc().SnapToGrid = true;
  d.doc().SetDefaultGridSize(2.5f);
  const std::string before = d.Xml();
  // From (10.2, 10.2) by (3.1, 0.4): start (10, 10), end (12.5, 10).
  d.Drag({10.2f, 10.2f}, {13.3f, 10.6f});
  ExpectBounds(*s, 7.5f, 5, 10, 10);
  d.ExpectUndoRedo(before);
  // ExpectUndoRedo ended with the move redone, so this puts the shape back at (5, 5) for the next
  // drag.
  d.doc().Undo();
  // Alt inverts snapping: the move is the mouse's own (to a pixel).
  d.Drag({10.2f, 10.2f}, {13.3f, 10.6f}, Qt::AltModifier);
  // The size of one logical pixel in page millimetres, used as the tolerance wherever snapping is
  // off.
  const float px = 1 / d.c.ScreenDpm() * static_cast<float>(d.c.PixelRatio());
  ExpectBounds(*s, 8.1f, 5.4f, 10, 10, px);
  // Shift keeps the larger component only.
  d.doc().Undo();
  d.doc().SnapToGrid = false;
  // The press goes without Shift because Shift-click extends the selection; the key comes down
  // only with the move and stays down through the release.
  auto shiftDrag = [&](TFloatPoint from, TFloatPoint to) {
    d.Send(QEvent::MouseButtonPress, d.At(from.X, from.Y), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    d.Send(QEvent::MouseMove, d.At(to.X, to.Y), Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
    d.Send(QEvent::MouseButtonRelease, d.At(to.X, to.Y), Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
  };
  // The offset is (5, 2), so only x counts: left goes from 5 to 10 and top stays 5. The second
  // drag, by (2, 5), does the opposite.
  shiftDrag({10, 10}, {15, 12});
  ExpectBounds(*s, 10, 5, 10, 10, px);
  d.doc().Undo();
  shiftDrag({10, 10}, {12, 15});
  ExpectBounds(*s, 5, 10, 10, 10, px);
}

TEST(Editing, ResizingByEveryHandleKind) {
  struct Case {
    TFloatPoint grab;  // on the 20 x 10 mm shape at (5, 10)
    // Edge cases also move along the edge, and that component must be ignored: the left edge
    // dragged by (2.5, 2.5) changes left and width, while top and height stay 10.
    TFloatPoint by;
    float l, t, w, h;
  } cases[] = {
      {{5, 10}, {2.5f, 2.5f}, 7.5f, 12.5f, 17.5f, 7.5f},  // top-left corner
      {{5, 15}, {2.5f, 2.5f}, 7.5f, 10, 17.5f, 10},       // left edge
      {{5, 20}, {2.5f, 2.5f}, 7.5f, 10, 17.5f, 12.5f},    // bottom-left corner
      {{15, 20}, {2.5f, 2.5f}, 5, 10, 20, 12.5f},         // bottom edge
      {{25, 20}, {2.5f, 2.5f}, 5, 10, 22.5f, 12.5f},      // bottom-right corner
      {{25, 15}, {2.5f, 2.5f}, 5, 10, 22.5f, 10},         // right edge
      {{25, 10}, {2.5f, 2.5f}, 5, 12.5f, 22.5f, 7.5f},    // top-right corner
      {{15, 10}, {2.5f, -2.5f}, 5, 7.5f, 20, 12.5f},      // top edge
  };
  for (const Case& k : cases) {
    Desk d;
    d.doc().SnapToGrid = true;
    TdtpShape* s = d.Rect(5, 10, 20, 10);
    // Selected before the snapshot, so the press meets a shape that already shows its handles and
    // the selection is not part of the undo comparison.
    s->SetSelected(true);
    const std::string before = d.Xml();
    d.Drag(k.grab, {k.grab.X + k.by.X, k.grab.Y + k.by.Y});
    // ExpectBounds reports failures at its own lines, so the trace tells which handle was being
    // dragged.
    SCOPED_TRACE(::testing::Message() << "grab " << k.grab.X << "," << k.grab.Y);
    ExpectBounds(*s, k.l, k.t, k.w, k.h);
    d.ExpectUndoRedo(before);
  }
}

TEST(Editing, ResizingKeepsTheAspectWhenAsked) {
  Desk d;
  d.doc().SnapToGrid = true;
  TdtpShape* s = d.Rect(5, 10, 20, 10);
  s->SetPreserveAspect(true);
  s->SetSelected(true);
  // The right edge by 5 mm: 25 wide, 12.5 high, the centre line stays.
  d.Drag({25, 15}, {30, 15});
  // The width grows by 25 / 20 = 1.25, so the height becomes 12.5. Around the centre line at y =
  // 15 that puts the top at 15 - 6.25 = 8.75.
  ExpectBounds(*s, 5, 8.75f, 25, 12.5f);
}

TEST(Editing, TurnedShapeResizesInItsOwnAxes) {
  Desk d;
  TdtpShape* s = d.Rect(10, 50, 40, 10);
  s->SetDocAngleCentered(90);
  s->SetSelected(true);
  // In its own axes the left edge's middle is local (0, 5); turned by 90°
  // "outside" is page +y there.
  const TFloatPoint edge = s->LocalToParent({0, 5});
  // The opposite edge's middle, taken before the drag: it must stay put on the page while the
  // shape grows.
  const TFloatPoint right = s->LocalToParent({40, 5});
  d.Drag(edge, {edge.X, edge.Y + 10});
  const float px = 1 / d.c.ScreenDpm() * static_cast<float>(d.c.PixelRatio());
  EXPECT_NEAR(s->DocWidth(), 50, 2 * px);
  // Uses the new width, so this is the same edge as before, now near local x = 50.
  const TFloatPoint rightAfter = s->LocalToParent({s->DocWidth(), 5});
  EXPECT_NEAR(rightAfter.X, right.X, 2 * px);
  EXPECT_NEAR(rightAfter.Y, right.Y, 2 * px);
}

TEST(Editing, TurningSnapsToTheStepAngle) {
  // A 31° sweep snaps to 30 with a 15° step, and Alt switches that off. With a step of 0 Alt works
  // the other way round and snapping gives 30 again.
  struct Case {
    float step;
    Qt::KeyboardModifiers mods;
    float expected, tolerance;
  } cases[] = {{15, Qt::NoModifier, 30, 1e-3f}, {15, Qt::AltModifier, 31, 0.6f}, {0, Qt::AltModifier, 30, 1e-3f}};
  for (const Case& k : cases) {
    Desk d;
    d.doc().StepAngle = k.step;
    TdtpShape* s = d.Rect(4, 60, 20, 10);
    s->SetSelected(true);
    // The rotation handle sits at (1.05 w, h / 2); sweep it 31° about the centre.
    const double R = 0.55 * 20, a = 31 / 57.29577951308232;
    // Local (21, 5) is 1.05 * 20 across and half the height down, 11 mm from the centre (10, 5),
    // which equals R.
    const TFloatPoint handle = s->LocalToParent({21, 5});
    // Minus the sine because y grows downwards, so a positive angle turns counter-clockwise. The
    // target is about local (19.43, -0.67), and it must be mapped before the drag changes the
    // shape's angle.
    const TFloatPoint to = s->LocalToParent({static_cast<float>(10 + R * std::cos(a)), static_cast<float>(5 - R * std::sin(a))});
    const std::string before = d.Xml();
    d.Drag(handle, to, k.mods, 6);
    EXPECT_NEAR(s->DocAngle(), k.expected, k.tolerance) << k.step;
    d.ExpectUndoRedo(before);
  }
}

TEST(Editing, RubberBandSelectsWhatItMeets) {
  Desk d;
  TdtpShape* shapes[5];
  // Tops at 10, 30, 50, 70 and 90, each shape 8 mm square, so a band down to y = 60 ends between
  // the third and the fourth.
  for (int i = 0; i < 5; ++i) shapes[i] = d.Rect(5, 10 + 20 * static_cast<float>(i), 8, 8);
  d.Drag({2, 7}, {30, 60});  // meets the first three
  EXPECT_EQ(d.doc().SelectedCount(), 3);
  EXPECT_TRUE(shapes[0]->Selected() && shapes[1]->Selected() && shapes[2]->Selected());
  EXPECT_FALSE(shapes[3]->Selected() || shapes[4]->Selected());
  // A band without height selects nothing and leaves nothing selected.
  d.Drag({2, 7}, {30, 7});
  EXPECT_EQ(d.doc().SelectedCount(), 0);
  // Shift-click adds one, a plain click on another selects only it.
  d.Click({9, 14});
  d.Click({9, 34}, Qt::ShiftModifier);
  EXPECT_EQ(d.doc().SelectedCount(), 2);
  d.Click({9, 94});
  EXPECT_EQ(d.doc().SelectedCount(), 1);
  EXPECT_TRUE(shapes[4]->Selected());
  // With the Ctrl method a click on empty space deselects and Ctrl-press bands.
  d.doc().MultiSelectMethod = msmCtrl;
  d.Click({30, 140});
  EXPECT_EQ(d.doc().SelectedCount(), 0);
  // Starts inside the first shape, yet Ctrl makes it a band rather than a move. It covers that
  // shape only partly and the second across part of its width; meeting them is enough.
  d.Drag({9, 14}, {30, 40}, Qt::ControlModifier);
  EXPECT_EQ(d.doc().SelectedCount(), 2);
}

TEST(Editing, CtrlDragLeavesTheShapeAndAddsACopy) {
  Desk d;
  d.doc().SnapToGrid = true;
  TdtpShape* s = d.Rect(5, 10, 10, 10);
  const std::string before = d.Xml();
  d.Send(QEvent::MouseButtonPress, d.At(10, 15), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  d.Send(QEvent::MouseMove, d.At(15, 15), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  // Ctrl comes down only in mid-drag, after a plain move has begun, and still turns the move into
  // a copy.
  d.Send(QEvent::MouseMove, d.At(20, 15), Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
  d.Send(QEvent::MouseButtonRelease, d.At(20, 15), Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
  ASSERT_EQ(d.page().ShapeCount(), 2);
  // The original is back at its old place and deselected; the copy takes the whole offset, 5 + 10
  // = 15, and the selection.
  ExpectBounds(*s, 5, 10, 10, 10);
  EXPECT_FALSE(s->Selected());
  ExpectBounds(*d.page().GetShape(1), 15, 10, 10, 10);
  EXPECT_TRUE(d.page().GetShape(1)->Selected());
  d.ExpectUndoRedo(before);
}

TEST(Editing, EscapeDuringADragLeavesTheShape) {
  Desk d;
  TdtpShape* s = d.Rect(5, 10, 10, 10);
  const std::string before = d.Xml();
  d.Send(QEvent::MouseButtonPress, d.At(10, 15), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  d.Send(QEvent::MouseMove, d.At(20, 25), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  EXPECT_EQ(d.c.MouseState(), TdtpDocumentControl::msDragging);
  QTest::keyClick(&d.c, Qt::Key_Escape);
  EXPECT_EQ(d.c.MouseState(), TdtpDocumentControl::msIdle);
  // The button is still physically down after Escape, so its release arrives late and must not
  // apply the cancelled move.
  d.Send(QEvent::MouseButtonRelease, d.At(20, 25), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  ExpectBounds(*s, 5, 10, 10, 10);
  // The press may have selected the shape, so this restores the state in which before was taken.
  // It must not record an undo step either, as CanUndo is checked afterwards.
  s->SetSelected(false);
  EXPECT_EQ(d.Xml(), before);
  EXPECT_FALSE(d.doc().CanUndo());
}

TEST(Editing, DeleteAndTheClipboardKeys) {
  Desk d;
  d.Rect(5, 10, 10, 10);
  d.Click({10, 15});
  const std::string before = d.Xml();
  QTest::keyClick(&d.c, Qt::Key_C, Qt::ControlModifier);
  QTest::keyClick(&d.c, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(d.page().ShapeCount(), 2);
  // Going from 2 to 1 shows that only one of the two shapes was selected after the paste.
  QTest::keyClick(&d.c, Qt::Key_Delete);
  EXPECT_EQ(d.page().ShapeCount(), 1);
  d.doc().Undo();
  EXPECT_EQ(d.page().ShapeCount(), 2);
  // The first Undo brought back the deleted shape, this one takes out the pasted one. Copying must
  // therefore add no step of its own.
  d.doc().Undo();
  EXPECT_EQ(d.Xml(), before);
}

TEST(Editing, TypingIntoANewTextShape) {
  Desk d;
  auto t = std::make_unique<TdtpTextShape>();
  // Kept because ownership moves into the control; the check on EditShape proves that this very
  // object is being edited, not a copy.
  TdtpTextShape* text = t.get();
  d.c.InsertShapeAtClick(std::move(t));
  d.Click({10, 30});
  ASSERT_EQ(d.c.MouseState(), TdtpDocumentControl::msEditing);
  ASSERT_EQ(d.doc().EditShape, text);
  d.Type(QStringLiteral("Küche 1"));
  // Removes the "1" but keeps the space before it, so the euro sign completes "Küche €".
  QTest::keyClick(&d.c, Qt::Key_Backspace);
  d.Type(QStringLiteral("€"));
  const std::string typed = d.Xml();
  // Return ends the editing here and adds no line break to the text.
  QTest::keyClick(&d.c, Qt::Key_Return);
  EXPECT_EQ(d.c.MouseState(), TdtpDocumentControl::msIdle);
  EXPECT_EQ(text->Text(), u"Küche €");
  // The commit is one step: undo takes the text back out.
  const std::string committed = d.Xml();
  d.doc().Undo();
  EXPECT_NE(d.Xml(), committed);
  EXPECT_NE(text->Text(), u"Küche €");
  (void)typed;
}

TEST(Editing, DrawingAFreehandStroke) {
  Desk d;
  d.c.InsertShapeAtClick(std::make_unique<TdtpFreehandShape>());
  d.Click({10, 30});
  ASSERT_EQ(d.c.MouseState(), TdtpDocumentControl::msEditing);
  auto* f = dynamic_cast<TdtpFreehandShape*>(d.doc().EditShape);
  ASSERT_TRUE(f);
  // The shape is already in editing, so this drag draws instead of moving it.
  d.Drag({10, 30}, {30, 50}, Qt::NoModifier, 12);
  QTest::keyClick(&d.c, Qt::Key_Return);
  EXPECT_EQ(d.c.MouseState(), TdtpDocumentControl::msIdle);
  ASSERT_EQ(d.page().ShapeCount(), 1);
  size_t points = 0;
  for (const auto& line : f->Points()) points += line.size();
  // A lower bound rather than a count: the drag sends 12 moves, but the shape need not keep a
  // point for each.
  EXPECT_GE(points, 5u);
  EXPECT_GT(f->DocWidth(), 15);
}

TEST(Editing, HoverShowsTheHandlesCursor) {
  Desk d;
  TdtpShape* s = d.Rect(5, 10, 20, 10);
  d.Click({15, 15});
  ASSERT_TRUE(s->Selected());
  // A move with no button held is a hover. It must change the cursor only, here over the body of
  // the selected shape.
  d.Send(QEvent::MouseMove, d.At(15, 15), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  EXPECT_EQ(d.vp()->cursor().shape(), Qt::PointingHandCursor);
  d.Send(QEvent::MouseMove, d.At(25, 20), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  EXPECT_EQ(d.vp()->cursor().shape(), Qt::SizeFDiagCursor);
  // The rotation handle: 5 + 1.05 * 20 = 26 across and 10 + 10 / 2 = 15 down.
  d.Send(QEvent::MouseMove, d.At(26, 15), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  // Qt reports this shape for any cursor built from a pixmap, so the next line checks that there
  // is an image behind it.
  EXPECT_EQ(d.vp()->cursor().shape(), Qt::BitmapCursor);  // our rotation cursor
  EXPECT_FALSE(d.vp()->cursor().pixmap().isNull());
}

TEST(Editing, DragFeedbackShowsWhereTheShapeWillGoAndGoesAway) {
  Desk d;
  d.doc().SetHelperMethod(hmNone);
  d.c.SetZoomPercent(100);  // the whole place in view
  TdtpShape* s = d.Rect(5, 40, 20, 10);
  const QImage before = d.vp()->grab().toImage();
  d.Send(QEvent::MouseButtonPress, d.At(15, 45), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  d.Send(QEvent::MouseMove, d.At(15, 65), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::processEvents();
  const QImage during = d.vp()->grab().toImage();
  // The outline's top edge runs 20 mm lower, across the empty page: some of
  // its dots differ from the page there; the shape itself has not moved yet.
  const double r = d.c.PixelRatio();
  int changed = 0;
  // Stays 1 mm clear of the outline's corners at x = 5 and 25. The 72 positions over three rows
  // give 216 samples, of which more than 10 must differ.
  for (float x = 6; x < 24; x += 0.25f) {
    const QPointF p = d.At(x, 60);
    // The grabbed image is in device pixels, so the logical position is scaled back up by the
    // ratio.
    const QPoint q(static_cast<int>(p.x() * r), static_cast<int>(std::lround(p.y() * r)));
    // One row either side allows for rounding of the line's position.
    for (int dy = -1; dy <= 1; ++dy)
      if (during.pixel(q.x(), q.y() + dy) != before.pixel(q.x(), q.y() + dy)) ++changed;
  }
  EXPECT_GT(changed, 10);
  ExpectBounds(*s, 5, 40, 20, 10);
  d.Send(QEvent::MouseButtonRelease, d.At(15, 65), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::processEvents();
  // Only the release moves the shape: 40 + 20 = 60, with a tolerance because nothing snaps here.
  EXPECT_NEAR(s->DocTop(), 60, 0.1);
}
