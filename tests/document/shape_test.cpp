/*
 * Exercises a shape on its own and in small trees: geometry, anchors, ownership, deferred changes,
 * undo records, selection and margins. Most tests set up shapes directly and compare the numbers
 * that come out. Where the order of events matters, a logging document is attached with
 * SetDocument and its log is cleared just before the step under test. Probe shapes write their
 * destruction into that same log, so notifications and frees can be compared as one sequence.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dtp/document/dtpShape.h"

namespace {

// A document stand-in that logs what shapes tell it.
class LogDocument : public TdtpDocumentLink {
 public:
  // One list for all callbacks keeps their relative order. Tests clear it after setup, because
  // attaching children and setting bounds add entries too.
  std::vector<std::string> log;
  bool undo = true;
  void ShapeChanged(TdtpShape& s) override { log.push_back("changed " + s.Name()); }
  void ShapeDestroyed(TdtpShape& s) override { log.push_back("destroyed " + s.Name()); }
  void SelectionChanged(TdtpShape& s) override { log.push_back("selection " + s.Name()); }
  bool IsUndoEnabled() const override { return undo; }
  void RecordChange(TdtpShape& s, int kind, const std::string& name, const std::string& value) override {
    // The value logged is the one passed in by the shape; for property changes that is the old
    // value, the one an undo has to put back.
    log.push_back("record " + std::to_string(kind) + " " + s.Name() + " " + name + "=" + value);
  }
  void RecordShapeRemoval(TdtpShape& parent, int kind, TdtpShape& child) override {
    log.push_back("removal " + std::to_string(kind) + " " + parent.Name() + " " + child.Name());
  }
};

// Counts frees, to check deletion order and ownership.
class Probe : public TdtpShape {
 public:
  // The log is borrowed and must outlive the probe, since the destructor still writes to it. A
  // null log keeps the probe silent.
  explicit Probe(std::vector<std::string>* log, const std::string& name) : log_(log) { SetName(name); }
  ~Probe() override {
    // Name() is still usable here because the base part of the object is destroyed after this
    // body.
    if (log_) log_->push_back("freed " + Name());
  }

 private:
  std::vector<std::string>* log_;
};

// The shape has no document yet when its bounds are set, so this setup leaves no entries in a
// LogDocument.
std::unique_ptr<TdtpShape> Box(float l, float t, float w, float h, const std::string& name = {}) {
  auto s = std::make_unique<TdtpShape>();
  s->SetName(name);
  s->SetBounds(l, t, w, h);
  return s;
}

void ExpectPoint(TFloatPoint p, float x, float y) {
  EXPECT_NEAR(p.X, x, 1e-4);
  EXPECT_NEAR(p.Y, y, 1e-4);
}

}  // namespace

TEST(ShapeGeometry, TurnedShapeCornersAndBoundingBox) {
  auto s = Box(10, 20, 30, 10);
  // A positive angle turns the local X axis towards smaller Y. With the origin at (10, 20), local
  // (30, 0) lands at (10, 20 - 30) = (10, -10) and local (0, 10) at (10 + 10, 20) = (20, 20).
  s->SetDocAngle(90);
  ExpectPoint(s->LocalToParent({30, 0}), 10, -10);
  ExpectPoint(s->LocalToParent({0, 10}), 20, 20);
  const TFloatRect b = s->BoundingBox();
  EXPECT_NEAR(b.Left, 10, 1e-4);
  EXPECT_NEAR(b.Top, -10, 1e-4);
  EXPECT_NEAR(b.Right, 20, 1e-4);
  EXPECT_NEAR(b.Bottom, 20, 1e-4);
  ExpectPoint(s->ParentToLocal({20, 20}), 0, 10);
}

TEST(ShapeGeometry, AnglesAreNormalised) {
  TdtpShape s;
  // Angles wrap into one turn: -30 + 360 = 330, and 720 is two whole turns, so 0.
  s.SetDocAngle(-30);
  EXPECT_FLOAT_EQ(s.DocAngle(), 330);
  s.SetDocAngle(720);
  EXPECT_FLOAT_EQ(s.DocAngle(), 0);
  EXPECT_FLOAT_EQ(s.Cos(), 1);
}

TEST(ShapeGeometry, CentredTurnKeepsTheCentre) {
  auto s = Box(0, 0, 20, 10);
  s->SetDocAngleCentered(180);
  // The centre (10, 5) stays put, so half a turn carries the origin corner from (0, 0) to (20,
  // 10).
  EXPECT_NEAR(s->DocLeft(), 20, 1e-4);
  EXPECT_NEAR(s->DocTop(), 10, 1e-4);
  EXPECT_FLOAT_EQ(s->DocAngle(), 180);
  ExpectPoint(s->LocalToParent({10, 5}), 10, 5);
  // Mirroring a turned shape turns it the other way about its centre.
  auto m = Box(0, 0, 20, 10);
  m->SetDocAngleCentered(30);
  const TFloatPoint centre = m->LocalToParent({10, 5});
  m->SetMirrored(true);
  EXPECT_FLOAT_EQ(m->DocAngle(), 330);
  ExpectPoint(m->LocalToParent({10, 5}), centre.X, centre.Y);
}

TEST(ShapeGeometry, ConstrainSize) {
  auto s = Box(0, 0, 30, 20);
  // Both arguments are in and out. With resizing off, the request is replaced by the current size
  // and the result is false.
  float w = 99, h = 1;
  s->AllowResize = false;
  EXPECT_FALSE(s->ConstrainSize(w, h));
  EXPECT_FLOAT_EQ(w, 30);
  EXPECT_FLOAT_EQ(h, 20);
  s->AllowResize = true;
  s->SetBounds(0, 0, 20, 10);
  s->LockAspect();  // ratio 2
  // The width wins and the height follows from the locked ratio: 10 / 2 = 5.
  w = 10, h = 10;
  EXPECT_TRUE(s->ConstrainSize(w, h));
  EXPECT_FLOAT_EQ(w, 10);
  EXPECT_FLOAT_EQ(h, 5);
  // Limits, and the 0.1 mm floor.
  TdtpShape free;
  free.Constraints = {0, 5, 0, 8};  // MinHeight, MinWidth, MaxHeight, MaxWidth
  w = 2, h = 0;
  free.ConstrainSize(w, h);
  EXPECT_FLOAT_EQ(w, 5);
  EXPECT_FLOAT_EQ(h, 0.1f);
  w = 50;
  free.ConstrainSize(w, h);
  EXPECT_FLOAT_EQ(w, 8);
  // Keeping a never-locked ratio of 0 must not produce infinities.
  TdtpShape zero;
  zero.SetPreserveAspect(true);  // locks 0 / 0 as ratio 0
  w = 4, h = 3;
  zero.ConstrainSize(w, h);
  EXPECT_FLOAT_EQ(w, 4);
  EXPECT_FLOAT_EQ(h, 3);
}

TEST(ShapeGeometry, ImmovableShapeKeepsItsPlaceWhenOnlyMoved) {
  auto s = Box(5, 5, 10, 10);
  s->AllowMove = false;
  // The size asked for equals the current 10 x 10, so this counts as a pure move and is refused.
  s->SetBoundsConstrained(50, 50, 10, 10);
  EXPECT_FLOAT_EQ(s->DocLeft(), 5);
  s->SetBoundsConstrained(50, 50, 12, 10);  // a resize may move it
  EXPECT_FLOAT_EQ(s->DocLeft(), 50);
}

TEST(GroupAnchors, ChildrenFollowAResizeByTheirAnchors) {
  // The child spans 20 to 40 in a group that shrinks from 100 to 50. Scaling both position and
  // size gives 10 and 10. Scaling position alone moves the centre from 30 to 15, so x is 15 - 10 =
  // 5. Scaling size alone keeps the far edge at 40, so x is 40 - 10 = 30.
  const struct {
    const char* name;
    TdtpAnchors anchors;
    bool groupResizes;
    float x, w;
  } cases[] = {
      {"default, group resizes", anDefault, true, 10, 10},
      {"default, group fixed size", anDefault, false, 5, 20},
      {"left lock only", anLeftLock, true, 20, 20},
      {"size proportional, no lock", anSizeXProp, true, 30, 10},
      {"right lock: the far edge keeps its coordinate", anRightLock, true, 20, 20},
      {"position proportional", anPosXProp, true, 5, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TdtpShape group;
    group.SetBounds(0, 0, 100, 40);
    group.AllowResize = c.groupResizes;
    auto child = Box(20, 10, 20, 10);
    child->SetAnchors(c.anchors);
    // Taken before the move, because AddShape takes over ownership; the pointer stays valid while
    // the group holds the child.
    TdtpShape* ch = child.get();
    group.AddShape(std::move(child));
    group.SetGrouped(true);
    group.SetBounds(0, 0, 50, 40);  // not through ConstrainSize: AllowResize only steers the anchors
    EXPECT_NEAR(ch->DocLeft(), c.x, 1e-4);
    EXPECT_NEAR(ch->DocWidth(), c.w, 1e-4);
    EXPECT_NEAR(ch->DocTop(), 10, 1e-4);  // height unchanged: nothing moves vertically
  }
}

TEST(GroupAnchors, FromZeroSizeAndFitToChildren) {
  TdtpShape group;
  auto a = Box(10, 5, 10, 10), b = Box(30, 20, 5, 5);
  TdtpShape* pa = a.get();
  TdtpShape* pb = b.get();
  group.AddShape(std::move(a));
  group.AddShape(std::move(b));
  pa->SetSelected(true);
  // The children cover 10 to 35 across and 5 to 25 down, so the group becomes 25 x 20 at (10, 5).
  // That origin is then taken off each child: b goes from (30, 20) to (20, 15).
  group.FitToChildren();
  EXPECT_TRUE(group.Grouped());
  EXPECT_FLOAT_EQ(group.DocLeft(), 10);
  EXPECT_FLOAT_EQ(group.DocTop(), 5);
  EXPECT_FLOAT_EQ(group.DocWidth(), 25);
  EXPECT_FLOAT_EQ(group.DocHeight(), 20);
  // Children now sit relative to the group, and are no longer selectable.
  EXPECT_FLOAT_EQ(pa->DocLeft(), 0);
  EXPECT_FLOAT_EQ(pb->DocLeft(), 20);
  EXPECT_FLOAT_EQ(pb->DocTop(), 15);
  EXPECT_FALSE(pa->Selected());
  EXPECT_FALSE(pa->AllowSelect());
  // The document position of every child is unchanged.
  ExpectPoint(pb->LocalToDocument({0, 0}), 30, 20);
}

TEST(ShapeTree, DeletingTellsTheDocumentBeforeFreeingAndExtractingDoesNot) {
  LogDocument doc;
  std::vector<std::string>& log = doc.log;
  TdtpShape page;
  page.SetName("page");
  page.SetDocument(&doc);
  page.AddShape(std::make_unique<Probe>(&log, "a"));
  page.AddShape(std::make_unique<Probe>(&log, "b"));
  EXPECT_EQ(page.GetShape(0)->Document(), &doc);
  EXPECT_EQ(page.GetShape(1)->Parent(), &page);
  EXPECT_NE(page.GetShape(0)->ShapeId(), page.GetShape(1)->ShapeId());

  log.clear();
  page.DeleteShape(0);
  // The removal is recorded and the document told while the child still exists, so both can read
  // it. The parent reports its own change once the child is gone.
  const std::vector<std::string> deleting = {"removal 2 page a", "destroyed a", "freed a", "changed page"};
  EXPECT_EQ(log, deleting);

  log.clear();
  std::unique_ptr<TdtpShape> b = page.ExtractShape(page.GetShape(0));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Parent(), nullptr);
  EXPECT_EQ(b->Document(), nullptr);
  // There is no "destroyed" or "freed" entry, because the caller now owns the shape and it is
  // still alive.
  const std::vector<std::string> extracting = {"removal 2 page b", "changed page"};
  EXPECT_EQ(log, extracting);
  page.DeleteShape(5);  // out of range: nothing
  EXPECT_EQ(page.AddShape(nullptr), -1);
}

TEST(ShapeTree, AddRecordsTheIndexAndClearKeepsInternalChildren) {
  LogDocument doc;
  TdtpShape group;
  group.SetName("g");
  group.SetDocument(&doc);
  auto internal = std::make_unique<TdtpShape>();
  internal->Internal = true;
  group.AddShape(std::move(internal));
  doc.log.clear();
  group.AddShape(Box(0, 0, 1, 1, "x"));
  // The value is the index of the new child, 1 because the internal child already holds index 0.
  // Adding has no property name, hence the blank before the equals sign.
  EXPECT_EQ(doc.log.front(), "record 1 g =1");
  group.AddShape(Box(0, 0, 1, 1, "y"));
  group.Clear();
  EXPECT_EQ(group.ShapeCount(), 1);
  EXPECT_TRUE(group.GetShape(0)->Internal);
}

TEST(ShapeUpdates, ChangesAreDeferredAndUnbalancedEndUpdateRaises) {
  LogDocument doc;
  TdtpShape s;
  s.SetName("s");
  s.SetDocument(&doc);
  int fired = 0;
  s.OnChange = [&](TdtpShape&) { ++fired; };
  s.BeginUpdate();
  // Updates nest, so two calls to EndUpdate are needed before the two changes below come out as
  // one OnChange.
  s.BeginUpdate();
  s.SetBounds(1, 2, 3, 4);
  s.SetDocAngle(10);
  EXPECT_EQ(fired, 0);
  s.EndUpdate();
  EXPECT_EQ(fired, 0);
  s.EndUpdate();
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(s.Modified());
  try {
    s.EndUpdate();
    FAIL();
  } catch (const EDtpError& e) {
    EXPECT_STREQ(e.what(), "EndUpdate called more often than BeginUpdate");
  }
  // The failed call must leave the count at 0; a negative count would upset the next BeginUpdate
  // pair.
  EXPECT_EQ(s.UpdateCount(), 0);
}

TEST(ShapeUndo, GeometryChangesRecordOldValuesAndApplyByName) {
  LogDocument doc;
  TdtpShape s;
  s.SetName("s");
  s.SetDocument(&doc);
  s.SetBounds(1, 2, 3, 4);
  doc.log.clear();
  s.SetBounds(1.5f, 2, 3, 4.25f);
  // Values that stay the same (top 2, width 3) are not recorded, and both old values come before
  // the single change notice.
  const std::vector<std::string> expected = {"record 0 s DocLeft=1", "record 0 s DocHeight=4", "changed s"};
  EXPECT_EQ(doc.log, expected);
  // Values round-trip through their text exactly.
  const float odd = 0.1f + 1e-7f;
  // Undo stores numbers as text, so the conversion has to keep enough digits to return the
  // identical float.
  EXPECT_EQ(TextToFloat(FloatToText(odd)), odd);
  // Property names match regardless of case.
  EXPECT_TRUE(s.SetPropertyByName("docwidth", FloatToText(odd)));
  EXPECT_EQ(s.DocWidth(), odd);
  EXPECT_TRUE(s.SetPropertyByName("MasterAlpha", "77"));
  EXPECT_EQ(s.MasterAlpha(), 77);
  EXPECT_FALSE(s.SetPropertyByName("NoSuchThing", "1"));
}

TEST(TextConversions, BooleansAndFontStyles) {
  EXPECT_TRUE(TextToBool("True"));
  EXPECT_TRUE(TextToBool("yes"));
  EXPECT_FALSE(TextToBool(""));
  EXPECT_FALSE(TextToBool("False"));
  EXPECT_EQ(TextToFontStyle("BS"), fsBold | fsStrikeOut);
  // Letters come out in a fixed order, whatever the order of the flags.
  EXPECT_EQ(FontStyleToText(fsItalic | fsUnderline | fsBold), "BIU");
}

TEST(ShapeSelection, OnlySelectableVisibleShapesSelect) {
  LogDocument doc;
  TdtpShape s;
  s.SetName("s");
  s.SetDocument(&doc);
  s.SetVisible(false);
  s.SetSelected(true);
  EXPECT_FALSE(s.Selected());
  s.SetVisible(true);
  s.SetSelected(true);
  EXPECT_TRUE(s.Selected());
  doc.log.clear();
  s.SetVisible(false);  // deselects first
  EXPECT_FALSE(s.Selected());
  // The selection notice comes ahead of anything else that hiding reports.
  EXPECT_EQ(doc.log.front(), "selection s");
}

TEST(ShapeCurbs, MirroringEqualisesAndGroupsTakeTheChildrensMargins) {
  TdtpShape s;
  s.SetCurbs(1, 2, 3, 4);
  s.SetMirrored(true);
  s.SetFlipped(true);
  s.UpdateEffectiveCurbs();
  // Mirroring evens out entries 0 and 2, flipping entries 1 and 3, each pair taking its larger
  // value: 3 from 1 and 3, 4 from 2 and 4.
  EXPECT_FLOAT_EQ(s.EffectiveCurbs()[0], 3);
  EXPECT_FLOAT_EQ(s.EffectiveCurbs()[1], 4);
  TdtpShape group;
  auto child = std::make_unique<TdtpShape>();
  child->SetMirrored(true);
  group.AddShape(std::move(child));
  group.SetGrouped(true);
  EXPECT_FLOAT_EQ(group.EffectiveCurbs()[0], 0);  // child margins are 0 here
}
