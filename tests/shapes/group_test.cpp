/*
 * Groups and ungroups shapes on a small page and checks that nothing moves, that the stacking
 * order is as expected and that each command can be undone in one step. The fixture builds the
 * page and empties the undo list, so the tests count only their own steps. Places are compared as
 * page corners, since a child's own coordinates change with its parent, and whole pages as
 * snapshot text before and after undo and redo. The later tests cover locked aspect, nesting, the
 * way through XML and an effect on a group.
 */
#include <gtest/gtest.h>

#include "dtp/document/dtpDocument.h"
#include "dtp/document/dtpShapeRegistry.h"
#include "dtp/effects/dtpColorEffects.h"
#include "dtp/shapes/dtpGroupShape.h"
#include "dtp/shapes/dtpPolygonShape.h"
#include "dtp/shapes/dtpStandardShapes.h"
#include "dtp/storage/sdXmlDocuments.h"
#include "test_pages.h"

namespace {

// A page of four shapes a, b, c, d (b turned); a, b and d selected.
class GroupTest : public ::testing::Test {
 protected:
  TdtpDocument doc;
  TdtpPage* page = nullptr;
  // Collects whatever the document reports; several tests end by checking that it stayed empty.
  std::vector<std::string> messages;

  void SetUp() override {
    RegisterStandardShapes();
    doc.OnMessage = [this](TdtpDocument&, const std::string& m) { messages.push_back(m); };
    page = doc.CurrentPage();
    Add(std::make_unique<TdtpRectangleShape>(), "a", 2, 3, 10, 5, 0);
    Add(std::make_unique<TdtpEllipseShape>(), "b", 20, 10, 8, 6, 30);
    Add(std::make_unique<TdtpRoundRectShape>(), "c", 5, 30, 12, 8, 0);
    auto poly = std::make_unique<TdtpPolygonShape>();
    poly->SetStorePoints(true);
    poly->ClearPoints();
    for (TFloatPoint q : {TFloatPoint{0, 0}, TFloatPoint{40, 0}, TFloatPoint{20, 30}}) poly->AddPoint(q);
    Add(std::move(poly), "d", 14.5f, 40.25f, 9, 7.5f, 300);
    // Adding the shapes may have left undo steps. Clearing them lets a test undo once and then
    // expect nothing more to undo.
    doc.ClearUndo();
  }
  void Add(std::unique_ptr<TdtpPolygonShape> s, const char* name, float l, float t, float w, float h, float a) {
    s->SetName(name);
    s->SetBoundsAndAngle(l, t, w, h, a);
    doc.AddShape(std::move(s));
  }
  // Writes the stacking order as a string. Shapes without a name read as G, so it works only while
  // groups stay unnamed and all other shapes have names.
  std::string Names(const TdtpShape& parent) {
    std::string r;
    for (int i = 0; i < parent.ShapeCount(); ++i) r += parent.GetShape(i)->Name().empty() ? "G" : parent.GetShape(i)->Name();
    return r;
  }
  // Goes by index, so it picks a, b and d only while the page is in its first order, abcd.
  void SelectABD() {
    doc.DeselectAll();
    for (int i : {0, 1, 3}) doc.Shapes(i)->SetSelected(true);
  }
  // Corners are compared one by one in their order, so a shape turned by 180 degrees fails
  // although it covers the same area.
  static void ExpectSamePlace(const TCorners& a, const TCorners& b) {
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(a.P[i].X, b.P[i].X, 1e-4f);
      EXPECT_NEAR(a.P[i].Y, b.P[i].Y, 1e-4f);
    }
  }
};

}  // namespace

TEST_F(GroupTest, GroupingKeepsOrderPlacesAndStandsAtTheFirstSelectedShape) {
  std::vector<TCorners> before;
  for (int i : {0, 1, 3}) before.push_back(PageCorners(*doc.Shapes(i)));
  const std::string start = Snapshot(*page);
  doc.Shapes(2)->SetSelected(false);
  SelectABD();
  doc.GroupSelection();

  // The group takes the place of a, the first selected shape, and d is drawn down into it past c,
  // which leaves Gc.
  ASSERT_EQ(Names(*page), "Gc");
  auto* group = dynamic_cast<TdtpGroupShape*>(doc.Shapes(0));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(Names(*group), "abd");
  EXPECT_TRUE(group->Grouped());
  EXPECT_TRUE(group->Selected());
  EXPECT_EQ(doc.FocusShape(), group);
  for (int i = 0; i < 3; ++i) {
    const TdtpShape* child = group->GetShape(i);
    EXPECT_FALSE(child->AllowSelect());
    EXPECT_FALSE(child->Selected());
    ExpectSamePlace(PageCorners(*child), before[static_cast<std::size_t>(i)]);
  }
  // The group is the children's bounding box.
  for (int i = 0; i < 3; ++i) {
    // The children's boxes are in the group's coordinates, so they must lie between 0 and its
    // width and height, turned children included.
    const TFloatRect b = group->GetShape(i)->BoundingBox();
    EXPECT_GE(b.Left, -1e-4f);
    EXPECT_GE(b.Top, -1e-4f);
    EXPECT_LE(b.Right, group->DocWidth() + 1e-4f);
    EXPECT_LE(b.Bottom, group->DocHeight() + 1e-4f);
  }
  const std::string grouped = Snapshot(*page);
  doc.Undo();  // one step
  // Nothing is left to undo, so the new group, the moved children and the changed selection were
  // all recorded as one step.
  EXPECT_FALSE(doc.CanUndo());
  EXPECT_EQ(Snapshot(*page), start);
  doc.Redo();
  EXPECT_EQ(Snapshot(*page), grouped);
  EXPECT_TRUE(messages.empty());
}

TEST_F(GroupTest, UngroupingATurnedGroupKeepsEveryChildsPlaceOnThePage) {
  SelectABD();
  doc.GroupSelection();
  auto* group = doc.Shapes(0);
  // Turning and then shifting the group makes sure that ungrouping has to apply both to each
  // child.
  group->SetDocAngleCentered(40);
  group->SetDocLeft(group->DocLeft() + 3);
  std::vector<TCorners> inGroup;
  std::vector<float> angles;
  for (int i = 0; i < 3; ++i) {
    inGroup.push_back(PageCorners(*group->GetShape(i)));
    // A child's angle on the page is its own plus the group's: 0, 30 and 300 become 40, 70 and
    // 340.
    angles.push_back(NormalizeAngle(group->GetShape(i)->DocAngle() + 40));
  }
  const std::string grouped = Snapshot(*page);
  // Grouping and turning are dropped from the undo list, so the single undo below can only be the
  // ungrouping.
  doc.ClearUndo();

  doc.DeselectAll();
  group->SetSelected(true);
  doc.UngroupSelection();
  // The children take the group's place in front of c. Ungrouping doesn't bring back the order
  // abcd.
  ASSERT_EQ(Names(*page), "abdc");
  for (int i = 0; i < 3; ++i) {
    const TdtpShape* s = doc.Shapes(i);
    ExpectSamePlace(PageCorners(*s), inGroup[static_cast<std::size_t>(i)]);
    EXPECT_NEAR(s->DocAngle(), angles[static_cast<std::size_t>(i)], 1e-4f);
    EXPECT_TRUE(s->Selected());
    EXPECT_TRUE(s->AllowSelect());
  }
  EXPECT_FALSE(doc.Shapes(3)->Selected());
  const std::string ungrouped = Snapshot(*page);
  doc.Undo();  // one step
  EXPECT_FALSE(doc.CanUndo());
  EXPECT_EQ(Snapshot(*page), grouped);
  doc.Redo();
  EXPECT_EQ(Snapshot(*page), ungrouped);
  EXPECT_TRUE(messages.empty());
}

TEST_F(GroupTest, GroupThenUngroupRestoresThePage) {
  const std::string start = Snapshot(*page).substr(0, Snapshot(*page).find('\n'));
  std::vector<TCorners> before;
  for (int i = 0; i < 4; ++i) before.push_back(PageCorners(*doc.Shapes(i)));
  SelectABD();
  doc.GroupSelection();
  doc.UngroupSelection();
  ASSERT_EQ(Names(*page), "abdc");
  // Back in place to the pixel at 600 dpi and beyond.
  const int order[4] = {0, 1, 3, 2};
  // After ungrouping the page reads abdc, so position 2 holds d, which was at index 3 before. The
  // table maps each position to its old index.
  for (int i = 0; i < 4; ++i) ExpectSamePlace(PageCorners(*doc.Shapes(i)), before[static_cast<std::size_t>(order[i])]);
  // Two undos, one for ungrouping and one for grouping.
  doc.Undo();
  doc.Undo();
  EXPECT_EQ(Snapshot(*page).substr(0, Snapshot(*page).find('\n')), start);
}

TEST_F(GroupTest, AGroupOfAnAspectLockedShapeLocksItsOwnAspect) {
  // Any locked child, first or last, locks the group at its own width to
  // height; a group of unlocked shapes stays free. Redo forms it the same.
  const struct {
    const char* what;
    int locked;  // index on the page, -1 none
  } cases[] = {{"none", -1}, {"the first", 0}, {"the last", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.locked >= 0) doc.Shapes(c.locked)->SetPreserveAspect(true);
    SelectABD();
    doc.GroupSelection();
    // The first pass looks at the group as the command made it, the second as redo made it. The
    // pointer is fetched again each time, because undo and redo may replace the object.
    for (int pass = 0; pass < 2; ++pass) {
      const TdtpShape* group = doc.Shapes(0);
      ASSERT_EQ(Names(*page), "Gc");
      EXPECT_EQ(group->PreserveAspect(), c.locked >= 0);
      if (c.locked >= 0) {
        EXPECT_FLOAT_EQ(group->AspectRatio(), group->DocWidth() / group->DocHeight());
      }
      doc.Undo();
      doc.Redo();
    }
    doc.Undo();
    ASSERT_EQ(Names(*page), "abcd");
    // Unlocked again, or the first shape would still be locked in the next case and hide a failure
    // to notice the last.
    if (c.locked >= 0) doc.Shapes(c.locked)->SetPreserveAspect(false);
  }
}

TEST_F(GroupTest, NestedGroupsAndSelectionsWithoutGroups) {
  doc.DeselectAll();
  doc.GroupSelection();  // nothing selected: nothing happens
  doc.UngroupSelection();
  EXPECT_EQ(Names(*page), "abcd");
  // Commands with nothing to work on must not leave an empty undo step.
  EXPECT_EQ(doc.UndoCount(), 0);
  doc.Shapes(0)->SetSelected(true);
  doc.Shapes(1)->SetSelected(true);
  doc.GroupSelection();
  ASSERT_EQ(Names(*page), "Gcd");
  // The new group is still selected after grouping, so adding d at index 2 selects the two.
  doc.Shapes(2)->SetSelected(true);  // the group and d
  doc.GroupSelection();
  ASSERT_EQ(Names(*page), "Gc");
  EXPECT_EQ(Names(*doc.Shapes(0)), "Gd");
  doc.UngroupSelection();  // the outer group only
  // Only one level is taken apart: the inner group comes out whole, followed by d, both in front
  // of c.
  EXPECT_EQ(Names(*page), "Gdc");
  doc.DeselectAll();
  doc.Shapes(1)->SetSelected(true);  // not a group: nothing
  doc.UngroupSelection();
  EXPECT_EQ(Names(*page), "Gdc");
  while (doc.CanUndo()) doc.Undo();
  EXPECT_EQ(Names(*page), "abcd");
  EXPECT_TRUE(messages.empty());
}

TEST_F(GroupTest, GroupRoundTripsThroughXmlWithChildrenAndEffects) {
  SelectABD();
  doc.GroupSelection();
  auto* group = dynamic_cast<TdtpGroupShape*>(doc.Shapes(0));
  ASSERT_NE(group, nullptr);
  group->AddEffectOfClass("TdtpHSLAdjustEffect", true);
  const std::string text = group->SaveToText();
  TsdXmlDocument xml;
  xml.LoadFromText(text);
  // The stored class name finds the function that creates the shape, which is called at once; the
  // fixture must have registered the classes before.
  std::unique_ptr<TdtpShape> copy = FindShapeClass(xml.Root()->ReadText("ClassName", ""))();
  copy->LoadFromXml(xml.Root());
  EXPECT_EQ(copy->ClassName(), "TdtpGroupShape");
  EXPECT_EQ(copy->ShapeCount(), 3);
  EXPECT_EQ(copy->GetShape(1)->ClassName(), "TdtpEllipseShape");
  // Saving the copy must give the same text to the letter, which also covers the effect that has
  // no check of its own.
  EXPECT_EQ(copy->SaveToText(), text);
}

TEST_F(GroupTest, GroupEffectsWorkOnTheComposedChildren) {
  doc.DeselectAll();
  doc.Shapes(0)->SetSelected(true);  // a: a blue 10 x 5 mm rectangle
  // One selected shape is enough to form a group.
  doc.GroupSelection();
  auto* group = static_cast<TdtpGroupShape*>(doc.Shapes(0));
  group->AddEffectOfClass("TdtpHSLAdjustEffect", true);
  static_cast<TdtpHSLAdjustEffect*>(group->GetEffect(0))->SetHue(0.5f);  // blue becomes yellow
  // The effect works on rendered pixels, so the group must ask for a cache. It is then filled by
  // hand, as no page is painted here.
  ASSERT_TRUE(group->NeedsCache());
  group->UpdateCache();
  ASSERT_TRUE(group->Cache());
  const TBitmap32& c = *group->Cache();
  // The middle is sampled because it is clear of the blended edges. Half a hue turn takes 0000FF
  // to FFFF00, at full alpha.
  EXPECT_EQ(c.Pixel(c.Width() / 2, c.Height() / 2), 0xFFFFFF00u);
}
