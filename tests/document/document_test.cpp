/*
 * Checks an in-memory document through its public methods: paging, events, selection, stacking,
 * alignment, undo and defaults. Each test gets a fresh fixture whose document sends its callbacks
 * into a string log, so a test can compare which events fired and in what order. Where events of
 * the setup would get in the way, the log is cleared first. The shared shapes carry one-letter
 * names, which lets a whole stacking order be compared as one string. Refused calls are compared
 * by message text, often followed by a check that the document kept its state.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dtp/document/dtpDocument.h"
#include "test_shapes.h"

namespace {

// The last two numbers are width and height, not the right and bottom edges: Box(15, 30, 20, 5,
// ...) covers 15 to 35 across and 30 to 35 down.
std::unique_ptr<TdtpShape> Box(float l, float t, float w, float h, const std::string& name) {
  auto s = std::make_unique<TdtpShape>();
  s->SetName(name);
  s->SetBounds(l, t, w, h);
  return s;
}

// Turns the outcome of a call into text, so one comparison checks both that it threw and what it
// said. Only exceptions derived from std::exception are caught; others leave the helper and fail
// the test.
template <class F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// A document with an event log.
class DocumentTest : public ::testing::Test {
 protected:
  TdtpDocument doc;
  std::vector<std::string> log;

  void SetUp() override {
    // A null shape is logged as "-": the event then names no single shape, as after a batched
    // update.
    doc.OnShapeChanged = [this](TdtpDocument&, TdtpShape* s) { log.push_back("changed " + (s ? s->Name() : "-")); };
    doc.OnSelectionChanged = [this](TdtpDocument&) { log.push_back("selection"); };
    doc.OnFocusShape = [this](TdtpDocument&, TdtpShape* s) { log.push_back("focus " + (s ? s->Name() : "-")); };
    doc.OnPageChanged = [this](TdtpDocument& d, TdtpPage* p) {
      log.push_back("page " + std::to_string(p ? d.IndexOfPage(p) : -1));
    };
    doc.OnDocumentChanged = [this](TdtpDocument&) { log.push_back("document"); };
    doc.OnShapeListChanged = [this](TdtpDocument&) { log.push_back("list"); };
  }
  // Adds four shapes, a to d. The log is cleared last, because the adds would otherwise stand
  // before the events under test.
  void Three() {
    doc.AddShape(Box(10, 10, 10, 10, "a"));
    doc.AddShape(Box(15, 30, 20, 5, "b"));
    doc.AddShape(Box(5, 50, 8, 8, "c"));
    doc.AddShape(Box(30, 70, 6, 6, "d"));
    log.clear();
  }
  // Index 0 is the back of the stack, so the text reads from back to front: bringing b to the
  // front of "abcd" gives "acdb".
  std::string Names() const {
    std::string r;
    for (int i = 0; i < doc.ShapeCount(); ++i) r += doc.Shapes(i)->Name();
    return r;
  }
  // Looks for each shape's name inside the argument, so "ac" picks a and c. A name contained in a
  // longer one would be picked along with it, so names used together must not overlap.
  void Select(const std::string& names) {
    doc.DeselectAll();
    for (int i = 0; i < doc.ShapeCount(); ++i)
      if (names.find(doc.Shapes(i)->Name()) != std::string::npos) doc.Shapes(i)->SetSelected(true);
  }
};

}  // namespace

TEST_F(DocumentTest, ConstructionGivesDefaultsOnePageAndNoModification) {
  EXPECT_EQ(doc.PageCount(), 1);
  EXPECT_EQ(doc.CurrentPageIndex(), 0);
  EXPECT_FALSE(doc.Modified());
  EXPECT_EQ(doc.UndoCount(), 0);
  EXPECT_FLOAT_EQ(doc.PageWidth(), 46);
  EXPECT_FLOAT_EQ(doc.PageHeight(), 160);
  EXPECT_FLOAT_EQ(doc.RenderDpm(), 11.811024f);
  EXPECT_FLOAT_EQ(doc.ScreenDpm(), 11.811024f);
  // 300 dots per inch divided by 25.4 mm gives the 11.811024 dots per mm above. Converting back
  // from a float is not exact, hence the tolerance.
  EXPECT_NEAR(doc.RenderDPI(), 300, 1e-3);
  EXPECT_EQ(doc.Color, clAppWorkSpace);
  EXPECT_EQ(doc.Quality(), sfLinear);
  EXPECT_EQ(doc.Mode(), vmEdit);
  EXPECT_EQ(doc.ViewStyle(), vsPrintLayout);
  EXPECT_EQ(doc.Performance(), dpMemoryOverSpeed);
  EXPECT_TRUE(doc.ShowMargins());
  EXPECT_FALSE(doc.ShowButtons());
  EXPECT_TRUE(doc.UndoEnabled());
  EXPECT_TRUE(doc.UseClipboard());
  EXPECT_EQ(doc.ThumbnailWidth(), 80);
  EXPECT_EQ(doc.ThumbnailHeight(), 60);
  EXPECT_EQ(doc.PageUpdateInterval, 2000);
  EXPECT_FLOAT_EQ(doc.PrinterDpm(), kDpm150);
  doc.PrintQuality = pqDevice;
  // The printer resolution follows PrintQuality at once. It reads 0 for pqDevice, so code dividing
  // by it has to handle that case.
  EXPECT_FLOAT_EQ(doc.PrinterDpm(), 0);
}

// Pages and shapes draw from one counter: the first page takes 1, the shape 2, and the page made
// by NewDocument 3, because a new document does not restart the count.
TEST_F(DocumentTest, ShapeIdsStartAtOneAndAreNeverReused) {
  EXPECT_EQ(doc.CurrentPage()->ShapeId(), 1);
  doc.AddShape(Box(0, 0, 1, 1, "x"));
  EXPECT_EQ(doc.Shapes(0)->ShapeId(), 2);
  doc.NewDocument();
  EXPECT_EQ(doc.CurrentPage()->ShapeId(), 3);
  EXPECT_FALSE(doc.Modified());
  EXPECT_EQ(log.back(), "page -1");
}

TEST_F(DocumentTest, PageCountOutsideItsRangeThrowsAndKeepsThePages) {
  // The nearest values on either side of the accepted range, which runs from 0 to 25 inclusive.
  for (int n : {26, -1}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(ErrorOf([&] { doc.SetPageCount(n); }), sInvalidPageCount);
    EXPECT_EQ(doc.PageCount(), 1);
  }
  doc.SetPageCount(25);
  EXPECT_EQ(doc.PageCount(), 25);
  EXPECT_EQ(doc.CurrentPageIndex(), 0);
}

// Zero pages is a valid state in which the index still reads 0, so the index alone does not prove
// that a page exists; CurrentPage has to be tested for null. Adding a page makes that index valid
// again.
TEST_F(DocumentTest, PageCountZeroLeavesIndexZeroWithoutAPage) {
  doc.SetPageCount(3);
  doc.SetPageCount(0);
  EXPECT_EQ(doc.PageCount(), 0);
  EXPECT_EQ(doc.CurrentPageIndex(), 0);
  EXPECT_EQ(doc.CurrentPage(), nullptr);
  EXPECT_EQ(doc.ShapeCount(), 0);
  EXPECT_EQ(doc.AddShape(Box(0, 0, 1, 1, "x")), -1);  // nothing without a page
  EXPECT_EQ(doc.AddPage(), 0);
  EXPECT_EQ(doc.CurrentPage(), doc.Pages(0));
}

TEST_F(DocumentTest, DeletingTheCurrentLastPageMakesThePreviousCurrent) {
  doc.SetPageCount(3);
  doc.SetCurrentPageIndex(2);
  // Comparing the pointer later proves that the existing page became current, not just that the
  // index moved.
  TdtpPage* before = doc.Pages(1);
  log.clear();
  doc.DeletePage(2);
  EXPECT_EQ(doc.CurrentPageIndex(), 1);
  EXPECT_EQ(doc.CurrentPage(), before);
  EXPECT_TRUE(doc.Modified());
  doc.DeletePage(7);  // nothing for a missing page
  EXPECT_EQ(doc.PageCount(), 2);
}

// The index follows the page: removing page 0 shifts the current page from position 2 to 1, and
// leaving the index at 2 would point past the end.
TEST_F(DocumentTest, DeletingAPageBeforeTheCurrentKeepsTheSamePageCurrent) {
  doc.SetPageCount(3);
  doc.SetCurrentPageIndex(2);
  TdtpPage* current = doc.CurrentPage();
  doc.DeletePage(0);
  EXPECT_EQ(doc.CurrentPage(), current);
  EXPECT_EQ(doc.CurrentPageIndex(), 1);
}

// Inserting at 1 moves the old second page to position 2, so both positions report a change, in
// ascending order, while page 0 keeps its place.
TEST_F(DocumentTest, InsertPageChecksThePositionAndMakesTheNewPageCurrent) {
  EXPECT_EQ(ErrorOf([&] { doc.InsertPage(2); }), sCannotInsertPage);
  EXPECT_EQ(ErrorOf([&] { doc.InsertPage(-1); }), sCannotInsertPage);
  doc.AddPage();
  log.clear();
  doc.InsertPage(1);
  EXPECT_EQ(doc.PageCount(), 3);
  EXPECT_EQ(doc.CurrentPageIndex(), 1);
  // The last two events: every page from the insertion on.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "page 1");
  EXPECT_EQ(log.back(), "page 2");
}

TEST_F(DocumentTest, ChangingThreeShapesInsideAnUpdateFiresOnce) {
  Three();
  doc.BeginUpdate();
  for (int i = 0; i < 3; ++i) doc.Shapes(i)->SetDocAngle(10);
  EXPECT_TRUE(log.empty());
  doc.EndUpdate();
  // Three changed shapes collapse into one event without a shape, so a listener has to refresh
  // everything instead of one shape.
  EXPECT_EQ(log, std::vector<std::string>{"changed -"});
}

// The order of the events is fixed and not that of the calls: the selection is toggled before the
// alpha changes, yet "changed" comes first. The inner EndUpdate only lowers the nesting count.
TEST_F(DocumentTest, DeferredEventsFireInOrderAtTheOutermostEndUpdate) {
  Three();
  doc.BeginUpdate();
  doc.BeginUpdate();
  doc.ToggleSelected(doc.Shapes(1));
  doc.Shapes(0)->SetMasterAlpha(3);
  doc.EndUpdate();
  EXPECT_TRUE(log.empty());
  doc.EndUpdate();
  EXPECT_EQ(log, (std::vector<std::string>{"changed -", "selection", "focus b"}));
  EXPECT_EQ(ErrorOf([&] { doc.EndUpdate(); }), sEndUpdateTooOften);
  // The refused call must not push the count to -1, or the next BeginUpdate would bring it to 0
  // and batching would fail.
  EXPECT_EQ(doc.UpdateCount(), 0);
}

TEST_F(DocumentTest, UnbalancedNestingThrowsItsMessage) {
  EXPECT_EQ(ErrorOf([&] { doc.EndUndo(); }), sEndUndoTooOften);
  EXPECT_EQ(ErrorOf([&] { doc.EndPrinting(); }), sEndPrintingTooOften);
  doc.BeginPrinting();
  EXPECT_TRUE(doc.IsPrinting());
  doc.EndPrinting();
  EXPECT_FALSE(doc.IsPrinting());
}

TEST_F(DocumentTest, OperationsWhileBusyThrowAndChangeNothing) {
  Three();
  Select("ab");
  // Gives Undo something to take back, so that a wrongly permitted Undo would show up as a changed
  // angle below.
  doc.Shapes(0)->SetDocAngle(20);
  doc.BeginBusy();
  const std::vector<std::pair<const char*, std::function<void()>>> ops = {
      {"DeleteSelection", [&] { doc.DeleteSelection(); }}, {"BringToFront", [&] { doc.BringToFront(); }},
      {"SendToBack", [&] { doc.SendToBack(); }},           {"BringForward", [&] { doc.BringForward(); }},
      {"SendBackward", [&] { doc.SendBackward(); }},       {"AlignLefts", [&] { doc.AlignLefts(); }},
      {"AlignBottoms", [&] { doc.AlignBottoms(); }},       {"Undo", [&] { doc.Undo(); }},
      {"Redo", [&] { doc.Redo(); }},                       {"NewDocument", [&] { doc.NewDocument(); }},
  };
  for (const auto& [name, op] : ops) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ErrorOf(op), sThreadingError);
  }
  EXPECT_EQ(Names(), "abcd");
  EXPECT_FLOAT_EQ(doc.Shapes(0)->DocAngle(), 20);
  // An operation that opened an update before its busy check would leave the count above zero and
  // hold back later events.
  EXPECT_EQ(doc.UpdateCount(), 0);
  doc.EndBusy();
  // The selection of a and b survived the refused calls, so the same call now succeeds.
  doc.DeleteSelection();
  EXPECT_EQ(Names(), "cd");
}

// The offsets start at the centre, go along the axes from far to near at 4, 3, 2 and 1 times the
// sensitivity, and end with four diagonals. For 2 this gives 8, 6, 4, 2 and diagonals of
// round(5.68) = 6. The order is compared too.
TEST_F(DocumentTest, HitOffsetsFollowTheSensitivity) {
  doc.SetHitSensivity(2);
  const std::vector<TPoint> want = {{0, 0},  {8, 0},  {-8, 0}, {0, 8},  {0, -8}, {6, 0},  {-6, 0},
                                    {0, 6},  {0, -6}, {4, 0},  {-4, 0}, {0, 4},  {0, -4}, {2, 0},
                                    {-2, 0}, {0, 2},  {0, -2}, {6, 6},  {-6, 6}, {6, -6}, {-6, -6}};
  ASSERT_EQ(doc.HitOffsets().size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(doc.HitOffsets()[i].X, want[i].X) << i;
    EXPECT_EQ(doc.HitOffsets()[i].Y, want[i].Y) << i;
  }
  doc.SetHitSensivity(1);
  // Entry 17 is the first diagonal, after the centre and sixteen axis offsets.
  EXPECT_EQ(doc.HitOffsets()[17].X, 3);  // round(2.84)
}

// SelectedShape counts in list order, so a comes before c although c was toggled first. Focus
// instead goes to the shape selected last. An index out of range gives null.
TEST_F(DocumentTest, SelectionInListOrderAndFocus) {
  Three();
  doc.ToggleSelected(doc.Shapes(2));
  doc.ToggleSelected(doc.Shapes(0));
  EXPECT_EQ(doc.SelectedCount(), 2);
  EXPECT_EQ(doc.SelectedShape(0)->Name(), "a");
  EXPECT_EQ(doc.SelectedShape(1)->Name(), "c");
  EXPECT_EQ(doc.SelectedShape(2), nullptr);
  EXPECT_EQ(doc.SelectedShape(-1), nullptr);
  EXPECT_EQ(doc.FocusShape()->Name(), "a");
  doc.ToggleSelected(doc.Shapes(0));
  EXPECT_EQ(doc.SelectedCount(), 1);
  EXPECT_TRUE(doc.HasSelection());
  // The focus shape counts only on the current page.
  doc.AddPage();
  doc.SetFocusShape(doc.Shapes(2));
  doc.SetCurrentPageIndex(1);
  EXPECT_EQ(doc.FocusShape(), nullptr);
}

// Both pointers must be dropped with the shape, or they would refer to one that is no longer on
// the page.
TEST_F(DocumentTest, DeletingTheFocusShapeDropsIt) {
  Three();
  doc.SetFocusShape(doc.Shapes(1));
  doc.DragTarget = doc.Shapes(1);
  doc.DeleteShape(1);
  EXPECT_EQ(doc.FocusShape(), nullptr);
  EXPECT_EQ(doc.DragTarget, nullptr);
  EXPECT_EQ(log.back(), "list");
}

TEST_F(DocumentTest, SelectInRectUsesTheTurnedFrame) {
  Three();
  // b: 15…35 x 30…35 mm; a rectangle just right of its box after a turn.
  doc.Shapes(1)->SetDocAngleCentered(90);
  const float dpm = doc.ScreenDpm();
  // The selection rectangle is in screen pixels while shapes are placed in millimetres: 24 mm
  // becomes 283.46 and rounds to 283.
  auto px = [&](float mm) { return RoundHalfEven(static_cast<double>(mm * dpm)); };
  // The turned b covers x 22.5…27.5 mm, y 22.5…42.5 mm.
  doc.SelectInRect({px(20), px(23), px(22), px(25)});
  EXPECT_EQ(doc.SelectedCount(), 0);
  // This rectangle lies at 40 to 41 mm, below the unturned bottom edge of 35, so only a test
  // against the turned frame finds b.
  doc.SelectInRect({px(24), px(40), px(26), px(41)});
  ASSERT_EQ(doc.SelectedCount(), 1);
  EXPECT_EQ(doc.SelectedShape(0)->Name(), "b");
  EXPECT_EQ(doc.FocusShape()->Name(), "b");
  doc.SelectInRect({px(0), px(0), px(46), px(160)});
  EXPECT_EQ(doc.SelectedCount(), 4);
}

TEST_F(DocumentTest, StackingOperations) {
  struct Case {
    const char* name;
    const char* selected;
    std::function<void(TdtpDocument&)> op;
    const char* order;
  };
  // Several selected shapes move as a block and keep their mutual order: moving a and b forward
  // lifts both over c, giving "cabd". A shape already at its end stays there.
  const Case cases[] = {
      {"front", "b", [](TdtpDocument& d) { d.BringToFront(); }, "acdb"},
      {"front two", "ac", [](TdtpDocument& d) { d.BringToFront(); }, "bdac"},
      {"back", "c", [](TdtpDocument& d) { d.SendToBack(); }, "cabd"},
      {"back two", "bd", [](TdtpDocument& d) { d.SendToBack(); }, "bdac"},
      {"forward", "ab", [](TdtpDocument& d) { d.BringForward(); }, "cabd"},
      {"forward at top", "d", [](TdtpDocument& d) { d.BringForward(); }, "abcd"},
      {"backward", "cd", [](TdtpDocument& d) { d.SendBackward(); }, "acdb"},
      {"backward at bottom", "a", [](TdtpDocument& d) { d.SendBackward(); }, "abcd"},
  };
  Three();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Select(c.selected);
    const int undoBefore = doc.UndoCount();
    c.op(doc);
    EXPECT_EQ(Names(), c.order);
    if (Names() != "abcd") {
      doc.Undo();
      EXPECT_EQ(Names(), "abcd");
    }
    // After the undo a real move leaves the count as it was. A move without effect is not undone
    // here, so the count also shows that it recorded no step.
    EXPECT_EQ(doc.UndoCount(), undoBefore);
  }
}

TEST_F(DocumentTest, AlignmentUsesBoundingBoxesAndIsOneUndoStep) {
  struct Case {
    const char* name;
    std::function<void(TdtpDocument&)> op;
    std::function<float(const TFloatRect&)> edge;
    float want;
  };
  // The targets come from the outer edges of a, b and c together: the leftmost edge is 5 (c) and
  // the rightmost 35 (b), so the horizontal centre is (5 + 35) / 2 = 20, not the mean of the three
  // centres.
  const Case cases[] = {
      {"lefts", [](TdtpDocument& d) { d.AlignLefts(); }, [](const TFloatRect& r) { return r.Left; }, 5},
      {"rights", [](TdtpDocument& d) { d.AlignRights(); }, [](const TFloatRect& r) { return r.Right; }, 35},
      {"tops", [](TdtpDocument& d) { d.AlignTops(); }, [](const TFloatRect& r) { return r.Top; }, 10},
      {"bottoms", [](TdtpDocument& d) { d.AlignBottoms(); }, [](const TFloatRect& r) { return r.Bottom; }, 58},
      {"horizontal centres", [](TdtpDocument& d) { d.AlignHorzCenters(); },
       [](const TFloatRect& r) { return (r.Left + r.Right) / 2; }, 20},
      {"vertical centres", [](TdtpDocument& d) { d.AlignVertCenters(); },
       [](const TFloatRect& r) { return (r.Top + r.Bottom) / 2; }, 34},
  };
  Three();
  Select("abc");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.op(doc);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(c.edge(doc.Shapes(i)->BoundingBox()), c.want, 1e-4);
    EXPECT_NEAR(doc.Shapes(3)->DocLeft(), 30, 1e-6);  // not selected
    doc.Undo();
    EXPECT_FLOAT_EQ(doc.Shapes(0)->DocLeft(), 10);
    EXPECT_FLOAT_EQ(doc.Shapes(1)->DocTop(), 30);
    EXPECT_FLOAT_EQ(doc.Shapes(2)->DocLeft(), 5);
  }
}

// The search for the smallest left edge starts at the page width of 46. A shape at 40 is its own
// minimum and stays, without an undo step; one at 50 lies beyond the page and is pulled back to
// 46.
TEST_F(DocumentTest, AlignLeftsOfOneShapeStartsAtThePageWidth) {
  doc.AddShape(Box(40, 10, 10, 10, "in"));
  doc.AddShape(Box(50, 30, 10, 10, "out"));
  doc.ClearUndo();
  Select("in");
  doc.AlignLefts();
  EXPECT_FLOAT_EQ(doc.Shapes(0)->DocLeft(), 40);
  EXPECT_EQ(doc.UndoCount(), 0);
  Select("out");
  doc.AlignLefts();
  EXPECT_FLOAT_EQ(doc.Shapes(1)->DocLeft(), 46);
}

TEST_F(DocumentTest, DistributionGivesEqualGapsAndKeepsTheOuterShapes) {
  doc.AddShape(Box(0, 0, 4, 4, "a"));
  doc.AddShape(Box(30, 0, 10, 4, "c"));
  // b is added last but lies between the others, so distribution has to sort by position and not
  // by list order. The gap is (40 - 16) / 2 = 12, which puts b at 4 + 12 = 16.
  doc.AddShape(Box(7, 0, 2, 4, "b"));
  Select("abc");
  doc.DistributeHorizontally();
  // span 0…40, widths 16: gaps of 12.
  EXPECT_FLOAT_EQ(doc.Shapes(0)->DocLeft(), 0);
  EXPECT_FLOAT_EQ(doc.Shapes(2)->DocLeft(), 16);
  EXPECT_FLOAT_EQ(doc.Shapes(1)->DocLeft(), 30);
  Select("ab");
  doc.DistributeVertically();  // fewer than three: nothing
  EXPECT_FLOAT_EQ(doc.Shapes(0)->DocTop(), 0);
}

// The protected b stays although it is selected, and one undo returns a and d to their old places
// in the stack.
TEST_F(DocumentTest, DeleteSelectionSparesProtectedShapesAndIsOneStep) {
  Three();
  doc.Shapes(1)->AllowDelete = false;
  Select("abd");
  doc.DeleteSelection();
  EXPECT_EQ(Names(), "bc");
  doc.Undo();
  EXPECT_EQ(Names(), "abcd");
}

TEST_F(DocumentTest, DefaultsReachDefaultPagesAndMarkTheDocument) {
  doc.AddPage();
  // A page that is not a default page keeps its own size when the document's default changes.
  doc.Pages(1)->SetIsDefaultPage(false);
  doc.SetModified(false);
  log.clear();
  doc.SetDefaultPageWidth(60);
  EXPECT_FLOAT_EQ(doc.Pages(0)->DocWidth(), 60);
  EXPECT_FLOAT_EQ(doc.Pages(1)->DocWidth(), 46);
  EXPECT_TRUE(doc.Modified());
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "document");
  EXPECT_EQ(doc.UndoCount(), 0);
  log.clear();
  doc.SetDefaultMarginLeft(20);  // unchanged: nothing
  EXPECT_TRUE(log.empty());
  doc.SetModified(false);
  // Clearing the document's flag also clears the flags of its pages.
  EXPECT_FALSE(doc.Pages(0)->Modified());
  doc.SetThumbnailWidth(100);
  EXPECT_TRUE(doc.Modified());
  // A new thumbnail size outdates every stored picture, even on the page that ignores the page
  // defaults.
  EXPECT_TRUE(doc.Pages(1)->ThumbnailDirty());
}

// Going read-only drops the selection and forces browse mode. While it lasts, a request for edit
// mode is ignored without an error.
TEST_F(DocumentTest, ReadOnlyAndModeDeselectAndRefuseEditing) {
  Three();
  Select("a");
  doc.SetReadOnly(true);
  EXPECT_EQ(doc.SelectedCount(), 0);
  EXPECT_EQ(doc.Mode(), vmBrowse);
  doc.SetMode(vmEdit);
  EXPECT_EQ(doc.Mode(), vmBrowse);
  doc.SetReadOnly(false);
  doc.SetMode(vmEdit);
  EXPECT_EQ(doc.Mode(), vmEdit);
}

// Clearing differs from NewDocument: it leaves no page, an index of -1 and a modified document.
// Changed settings return to their defaults.
TEST_F(DocumentTest, ClearDocumentRestoresItsOwnDefaults) {
  doc.SetDefaultPageHeight(100);
  doc.SetHandleColor(clRed);
  doc.StepAngle = 15;
  doc.ClearDocument();
  EXPECT_EQ(doc.PageCount(), 0);
  EXPECT_EQ(doc.CurrentPageIndex(), -1);
  EXPECT_TRUE(doc.Modified());
  EXPECT_FLOAT_EQ(doc.DefaultPageHeight(), 160);
  EXPECT_EQ(doc.HandleColor(), clWhite);
  EXPECT_FLOAT_EQ(doc.StepAngle, 0);
  EXPECT_TRUE(doc.ShowButtons());  // ClearDocument's own value, unlike construction
}
