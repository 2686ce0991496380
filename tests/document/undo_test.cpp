/*
 * Drives the document's undo history through real shape edits and compares the page, the recorded
 * commands and the reported messages. Edits record commands on the undo list; Undo takes back a
 * whole step, which may be several commands, and puts it on the redo list for Redo. A fixture
 * gives each test three shapes and an empty history. The last part runs long seeded random edit
 * sequences, then undoes and redoes everything and compares page snapshots.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dtp/document/dtpDocument.h"
#include "dtp/document/dtpShapeRegistry.h"
#include "test_shapes.h"
#include "undo_model.h"

namespace {

// Makes the kind with the undoable Colour, whose class name SetUp registers, so shapes built here
// can be recreated by undo.
std::unique_ptr<TUndoShape> Box(float l, float t, float w, float h, const std::string& name = {}) {
  auto s = std::make_unique<TUndoShape>();
  s->SetName(name);
  s->SetBounds(l, t, w, h);
  return s;
}

// A document whose messages are collected; one page with three shapes and
// an empty history.
class UndoTest : public ::testing::Test {
 protected:
  TdtpDocument doc;
  std::vector<std::string> messages;
  // Borrowed from the document, and stays the first page even after a test adds another.
  TdtpPage* page = nullptr;

  void SetUp() override {
    // Undoing a deletion builds a new object from the stored class name, so the class has to be
    // registered first.
    RegisterShapeClass<TUndoShape>();
    doc.OnMessage = [this](TdtpDocument&, const std::string& m) { messages.push_back(m); };
    page = doc.CurrentPage();
    doc.AddShape(Box(1, 2, 10, 5, "a"));
    doc.AddShape(Box(5, 20, 8, 8, "b"));
    doc.AddShape(Box(20, 40, 12, 6, "c"));
    // The three additions were themselves recorded; dropping them lets tests count commands from
    // zero.
    doc.ClearUndo();
  }
  // Looks the shape up afresh on each call. Pointers kept across a deletion go stale, since undo
  // brings back a new object.
  TdtpShape* S(int i) { return doc.Shapes(i); }
  // Joins the names in stacking order, so "abc" turning into "bca" shows a reordering at a glance.
  std::string Names() {
    std::string r;
    for (int i = 0; i < doc.ShapeCount(); ++i) r += S(i)->Name();
    return r;
  }
};

}  // namespace

TEST_F(UndoTest, TwoDragsAreTwoStepsAndUndoingBothRestoresThePosition) {
  S(0)->SetBounds(3, 4, 10, 5);
  S(0)->SetBounds(7, 9, 10, 5);
  // UndoCount counts commands, not steps: each drag changed two properties, and one Undo takes
  // back both.
  ASSERT_EQ(doc.UndoCount(), 4);  // DocLeft and DocTop per drag
  doc.Undo();
  EXPECT_FLOAT_EQ(S(0)->DocLeft(), 3);
  EXPECT_FLOAT_EQ(S(0)->DocTop(), 4);
  doc.Undo();
  EXPECT_FLOAT_EQ(S(0)->DocLeft(), 1);
  EXPECT_FLOAT_EQ(S(0)->DocTop(), 2);
  EXPECT_EQ(doc.UndoCount(), 0);
  EXPECT_EQ(doc.RedoCount(), 4);
  EXPECT_TRUE(messages.empty());
}

TEST_F(UndoTest, MergedTypingIsOneStepBackToTheValueBeforeIt) {
  auto* s = static_cast<TUndoShape*>(S(1));
  for (int v : {1, 12, 123}) {
    // The permission is given anew before each change. The merged command keeps the oldest value,
    // 0, so a single undo skips 12 and 1.
    doc.AllowUndoMerge();
    s->SetColour(v);
  }
  EXPECT_EQ(doc.UndoCount(), 1);
  doc.Undo();
  EXPECT_EQ(s->Colour, 0);
  EXPECT_EQ(doc.UndoCount(), 0);
}

TEST_F(UndoTest, APanelDragOverSeveralShapesIsOneStep) {
  // The panel changes every selected shape in one group per slider step,
  // allowing the merge before each change.
  const auto step = [&](int v, std::initializer_list<int> shapes) {
    doc.BeginUndo();
    for (int i : shapes) {
      doc.AllowUndoMerge();
      S(i)->SetMasterAlpha(v);
    }
    doc.EndUndo();
  };
  for (int v : {200, 150, 90}) step(v, {0, 2});
  // Three slider steps over two shapes leave one command per shape, each holding the alpha from
  // before the drag.
  EXPECT_EQ(doc.UndoCount(), 2);
  // A third shape joining the drag joins the step.
  step(40, {0, 1, 2});
  EXPECT_EQ(doc.UndoCount(), 3);
  // Without the merge, a later change of the same shapes is a step of its own.
  S(0)->SetMasterAlpha(10);
  doc.Undo();
  EXPECT_EQ(S(0)->MasterAlpha(), 40);
  // The second undo takes back the whole drag, three commands, including the shape that joined
  // late.
  doc.Undo();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(S(i)->MasterAlpha(), 255) << i;
  EXPECT_EQ(doc.UndoCount(), 0);
  doc.Redo();
  EXPECT_EQ(S(0)->MasterAlpha(), 40);
  EXPECT_EQ(S(1)->MasterAlpha(), 40);
  EXPECT_TRUE(messages.empty());
}

TEST_F(UndoTest, RepeatedChangesOfOnePropertyAreKeptWithoutMerge) {
  auto* s = static_cast<TUndoShape*>(S(1));
  for (int v : {1, 2, 3}) s->SetColour(v);
  EXPECT_EQ(doc.UndoCount(), 3);
  // A command equal to the one before it adds nothing and is dropped.
  doc.AddUndoCommand(std::make_unique<TdtpCommand>(*doc.UndoList().back()));
  // The copy matches the last command in full, so it is dropped even though no merge was allowed.
  EXPECT_EQ(doc.UndoCount(), 3);
}

TEST_F(UndoTest, DeletedShapeComesBackAtItsIndexWithItsIdSoEarlierMovesUndo) {
  TdtpShape* b = S(1);
  // Read now, because the deletion below frees the shape b points to.
  const std::int32_t id = b->ShapeId();
  b->SetBounds(6, 21, 8, 8);
  doc.DeleteShape(1);
  ASSERT_EQ(Names(), "ac");
  doc.Undo();
  ASSERT_EQ(Names(), "abc");
  // Commands find their shape by id. Without the same id on the recreated shape, the earlier move
  // could not be undone.
  EXPECT_EQ(S(1)->ShapeId(), id);
  EXPECT_EQ(S(1)->ClassName(), "TUndoShape");
  doc.Undo();
  EXPECT_FLOAT_EQ(S(1)->DocLeft(), 5);
  EXPECT_FLOAT_EQ(S(1)->DocTop(), 20);
  EXPECT_TRUE(messages.empty());
}

TEST_F(UndoTest, RemovedChildStreamHoldsIndexIdAndXml) {
  const std::int32_t id = S(2)->ShapeId();
  doc.DeleteShape(2);
  // The reference points into the undo list, so nothing may be undone or recorded while it is in
  // use.
  const TdtpCommand& c = *doc.UndoList().back();
  EXPECT_EQ(c.Kind, ckChildRemoved);
  // The command is addressed to the parent, because the removed child can no longer be looked up.
  EXPECT_EQ(c.ShapeId, page->ShapeId());
  EXPECT_EQ(c.PropName, "ClassName");
  EXPECT_EQ(c.Value, "TUndoShape");
  ASSERT_GE(c.Stream.size(), 8u);
  // The stream starts with the child index, 2, as four bytes with the lowest first; the id follows
  // at offset 4. The explicit length is needed because the text contains zero bytes.
  EXPECT_EQ(c.Stream.substr(0, 4), std::string("\x02\x00\x00\x00", 4));
  EXPECT_EQ(static_cast<unsigned char>(c.Stream[4]), static_cast<unsigned>(id & 0xFF));
  EXPECT_NE(c.Stream.find("<Shape>"), std::string::npos);
  EXPECT_EQ(c.Size(), c.PropName.size() + c.Value.size() + 4 + c.Stream.size());
}

TEST_F(UndoTest, RestoredShapeKeepsTheIdsOfItsChildren) {
  auto parent = Box(0, 0, 20, 20, "p");
  parent->AddShape(Box(1, 1, 2, 2, "k"));
  doc.AddShape(std::move(parent));
  TdtpShape* child = S(3)->GetShape(0);
  const std::int32_t childId = child->ShapeId();
  child->SetBounds(4, 4, 2, 2);
  doc.DeleteShape(3);
  doc.Undo();
  // Ids are restored throughout the removed subtree, not just for its top shape.
  ASSERT_EQ(S(3)->GetShape(0)->ShapeId(), childId);
  doc.Undo();  // the move of the child finds it again
  EXPECT_FLOAT_EQ(S(3)->GetShape(0)->DocLeft(), 1);
  EXPECT_TRUE(messages.empty());
}

TEST_F(UndoTest, UndoWithAnEmptyHistoryDoesNothing) {
  doc.Undo();
  doc.Redo();
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(Names(), "abc");
}

TEST_F(UndoTest, ANewChangeAfterUndoEmptiesTheRedoList) {
  S(0)->SetDocAngle(30);
  doc.Undo();
  // The redo list must hold something here, or the expectation below would pass without proving
  // anything.
  ASSERT_EQ(doc.RedoCount(), 1);
  S(0)->SetMasterAlpha(100);
  EXPECT_EQ(doc.RedoCount(), 0);
}

TEST_F(UndoTest, NothingIsRecordedWhileUndoIsDisabled) {
  doc.SetUndoEnabled(false);
  S(0)->SetDocAngle(30);
  doc.DeleteShape(0);
  EXPECT_EQ(doc.UndoCount(), 0);
  EXPECT_FALSE(doc.UndoEnabled());
  doc.SetUndoEnabled(true);
  doc.SuspendUndo();
  EXPECT_FALSE(doc.UndoEnabled());  // suspended reads false
  S(0)->SetDocAngle(40);
  // The angle set during suspension is skipped for good; resuming does not record it afterwards.
  doc.ResumeUndo();
  EXPECT_EQ(doc.UndoCount(), 0);
}

TEST_F(UndoTest, DisablingClearsTheHistory) {
  S(0)->SetDocAngle(30);
  doc.SetUndoEnabled(false);
  doc.SetUndoEnabled(true);
  EXPECT_EQ(doc.UndoCount(), 0);
  EXPECT_EQ(doc.UndoSize(), 0u);
}

TEST_F(UndoTest, GroupsUndoTogetherAndRedoAsOneStep) {
  doc.BeginUndo();
  S(0)->SetDocAngle(10);
  S(1)->SetMasterAlpha(20);
  doc.DeleteShape(2);
  doc.EndUndo();
  S(0)->SetDocAngle(50);
  ASSERT_EQ(doc.UndoCount(), 4);
  // The first command of a group carries 0 and the later ones 1, so undo works backwards until it
  // has taken back a command with 0.
  EXPECT_EQ(doc.UndoList()[0]->GroupContinues, 0);
  EXPECT_EQ(doc.UndoList()[1]->GroupContinues, 1);
  EXPECT_EQ(doc.UndoList()[2]->GroupContinues, 1);
  EXPECT_EQ(doc.UndoList()[3]->GroupContinues, 0);
  doc.Undo();
  // The first undo took back the angle of 50 alone; this one takes back the group of three.
  doc.Undo();
  EXPECT_EQ(Names(), "abc");
  EXPECT_FLOAT_EQ(S(0)->DocAngle(), 0);
  EXPECT_EQ(S(1)->MasterAlpha(), 255);
  doc.Redo();
  EXPECT_EQ(Names(), "ab");
  EXPECT_FLOAT_EQ(S(0)->DocAngle(), 10);
  EXPECT_EQ(doc.RedoCount(), 1);  // the rest of the redo list survives
  doc.Redo();
  EXPECT_FLOAT_EQ(S(0)->DocAngle(), 50);
  doc.Undo();
  EXPECT_FLOAT_EQ(S(0)->DocAngle(), 10);
}

TEST_F(UndoTest, StackingChangesUndo) {
  S(0)->SetSelected(true);
  doc.BringToFront();
  ASSERT_EQ(Names(), "bca");
  EXPECT_EQ(doc.UndoList().back()->Kind, ckChildrenExchanged);
  // No single exchange turns abc into bca, so one undo has to take back more than one command.
  doc.Undo();
  EXPECT_EQ(Names(), "abc");
  doc.Redo();
  EXPECT_EQ(Names(), "bca");
}

TEST_F(UndoTest, CommandsThatFindNoShapeReportOnceEach) {
  auto c = std::make_unique<TdtpCommand>();
  c->ShapeId = 999999;
  c->PropName = "DocLeft";
  c->Value = "3";
  doc.AddUndoCommand(std::move(c));
  auto none = std::make_unique<TdtpCommand>();
  none->ShapeId = 0;
  none->PropName = "DocTop";
  doc.AddUndoCommand(std::move(none));
  // Undo runs from the newest end, so the command with id 0 comes first and the unknown id 999999
  // second.
  doc.Undo();
  EXPECT_TRUE(messages.empty());  // ShapeId 0 is nobody's and says nothing
  doc.Undo();
  EXPECT_EQ(messages, std::vector<std::string>{sUnableToExecuteUndo});
}

TEST_F(UndoTest, AShapeMadeBeforeItJoinsAPageIsUndoneByItsAddingAlone) {
  // Set up with the document (as pictures are, to load their resources),
  // changed, grouped, then added to a page that is not the current one.
  auto group = Box(0, 0, 20, 20, "g");
  // The shape knows the document but is on no page, so the edits that follow must record nothing.
  group->SetDocument(&doc);
  group->SetBounds(2, 3, 20, 20);
  group->AddShape(Box(1, 1, 4, 4, "x"));
  group->DeleteShape(0);
  group->AddShape(Box(1, 1, 4, 4, "y"));
  EXPECT_EQ(doc.UndoCount(), 0);
  doc.AddPage();
  TdtpPage* other = doc.Pages(1);
  other->AddShape(std::move(group));
  // One command stands for the finished group. Its earlier history is not needed, since undoing
  // the addition removes the whole shape.
  ASSERT_EQ(doc.UndoCount(), 1);
  other->GetShape(0)->SetDocLeft(9);
  doc.Undo();
  doc.Undo();
  EXPECT_EQ(other->ShapeCount(), 0);
  doc.Redo();
  doc.Redo();
  ASSERT_EQ(other->ShapeCount(), 1);
  EXPECT_FLOAT_EQ(other->GetShape(0)->DocLeft(), 9);
  // Redo rebuilds the group as it was when added, with y and without the deleted x.
  EXPECT_EQ(other->GetShape(0)->GetShape(0)->Name(), "y");
  EXPECT_TRUE(messages.empty());
}

TEST_F(UndoTest, HistoryIsBoundedByTenMebibytesFromTheOldestEnd) {
  const std::size_t big = 1024 * 1024;
  for (int i = 0; i < 10; ++i) {
    auto c = std::make_unique<TdtpCommand>();
    c->Kind = ckChildAdded;  // never merged
    c->ShapeId = page->ShapeId();
    // A command's size is its texts and stream plus 4 bytes, so this value makes exactly 1 MiB.
    // The leading digit tells the commands apart when the oldest is dropped.
    c->Value = std::string(big - 4, static_cast<char>('0' + i));
    doc.AddUndoCommand(std::move(c));
  }
  EXPECT_EQ(doc.UndoCount(), 10);
  EXPECT_EQ(doc.UndoSize(), 10 * big);  // exactly 10 MiB stays
  auto one = std::make_unique<TdtpCommand>();
  one->Kind = ckChildAdded;
  one->Value = "x";  // 5 bytes: one over the bound
  doc.AddUndoCommand(std::move(one));
  EXPECT_EQ(doc.UndoCount(), 10);
  EXPECT_EQ(doc.UndoList().front()->Value[0], '1');
  // Going over the limit drops the oldest whole command, leaving nine of 1 MiB and the new one of
  // 1 + 4 = 5 bytes.
  EXPECT_EQ(doc.UndoSize(), 9 * big + 5);
}

TEST_F(UndoTest, HistoryAfterSaveDependsOnUndoPastSave) {
  S(0)->SetDocAngle(30);
  doc.UndoPastSave = true;
  doc.HistoryAfterSave();
  EXPECT_EQ(doc.UndoCount(), 1);
  doc.UndoPastSave = false;
  doc.HistoryAfterSave();
  EXPECT_EQ(doc.UndoCount(), 0);
}

TEST_F(UndoTest, UnbalancedEndUndoThrowsAndKeepsTheState) {
  try {
    doc.EndUndo();
    FAIL();
  } catch (const EDtpError& e) {
    EXPECT_STREQ(e.what(), sEndUndoTooOften);
  }
  EXPECT_EQ(doc.UpdateCount(), 0);
  S(0)->SetDocAngle(30);
  // A 0 here shows that the failed EndUndo left no group open for later changes to join.
  EXPECT_EQ(doc.UndoList().back()->GroupContinues, 0);
}

// ---- model-based: long random sequences ----------------------------------------------

namespace {

class RandomEdits : public TRandomEdits {
 public:
  using TRandomEdits::TRandomEdits;

 private:
  // Quarter steps from -10 to 100 plus up to nine tenths. Most tenths have no exact binary form,
  // which puts the text form of floats in the history to the test.
  float Mm() { return static_cast<float>(Int(-40, 400)) / 4.0f + 0.1f * static_cast<float>(Int(0, 9)); }


  void Change() override {
    // Collected again for each change, because deletions, undo and redo may have freed shapes seen
    // earlier.
    std::vector<TdtpShape*> all = All();
    const int op = Int(0, 13);
    // An empty page forces an addition, as the other operations need a shape to work on.
    if (all.empty() || op == 0 || op == 12) {  // add to the page or to a shape
      auto s = Box(Mm(), Mm(), 1 + Mm() / 4, 1 + Mm() / 4, "n" + std::to_string(next_++));
      // About one time in four the new shape goes inside an existing one, so trees grow several
      // levels deep.
      TdtpShape* parent = (!all.empty() && Int(0, 3) == 0) ? all[static_cast<std::size_t>(Int(0, static_cast<int>(all.size()) - 1))]
                                                           : doc_.CurrentPage();
      parent->InsertShape(Int(0, parent->ShapeCount()), std::move(s));
      return;
    }
    TdtpShape* s = all[static_cast<std::size_t>(Int(0, static_cast<int>(all.size()) - 1))];
    switch (op) {
      case 1:
      case 2:
        s->SetBounds(Mm(), Mm(), s->DocWidth(), s->DocHeight());
        break;
      case 3:
        s->SetBounds(s->DocLeft(), s->DocTop(), 0.5f + Mm() / 3, 0.5f + Mm() / 3);
        break;
      case 4:
        // Reaches below 0 and above 360 on purpose, so that angles needing to be wrapped are
        // recorded too.
        s->SetDocAngle(static_cast<float>(Int(-30, 400)));
        break;
      case 5:
        s->SetDocAngleCentered(static_cast<float>(Int(0, 359)) + 0.5f);
        break;
      case 6:
        s->SetMasterAlpha(Int(0, 255));
        break;
      case 7:
        if (auto* u = dynamic_cast<TUndoShape*>(s)) {
          // With six possible colours the new value often equals the old one. SetColour then
          // returns without recording, so the merge permission goes unused by this change.
          if (Int(0, 1)) doc_.AllowUndoMerge();
          u->SetColour(Int(0, 5));
        }
        break;
      case 8:
        // The shape's children go with it, and s must not be used after this line.
        s->Parent()->DeleteShape(s->Parent()->IndexOfShape(s));
        break;
      case 9:
        // The second index may be the shape's own, so exchanging a shape with itself comes up as
        // well.
        s->Parent()->ExchangeShapes(s->Parent()->IndexOfShape(s), Int(0, s->Parent()->ShapeCount() - 1));
        break;
      case 10:
      case 11: {  // the document's stacking and alignment of a random selection
        doc_.DeselectAll();
        // Picks about a third of the page's direct children. The selection can be empty, so these
        // operations also run with nothing selected.
        for (int i = 0; i < doc_.ShapeCount(); ++i)
          if (Int(0, 2) == 0) doc_.Shapes(i)->SetSelected(true);
        switch (Int(0, 7)) {
          case 0: doc_.BringToFront(); break;
          case 1: doc_.SendToBack(); break;
          case 2: doc_.BringForward(); break;
          case 3: doc_.SendBackward(); break;
          case 4: doc_.AlignLefts(); break;
          case 5: doc_.AlignVertCenters(); break;
          case 6: doc_.DistributeHorizontally(); break;
          default: doc_.DeleteSelection(); break;
        }
        break;
      }
      default:
        s->SetBoundsAndAngle(Mm(), Mm(), 1 + Mm() / 5, 1 + Mm() / 5, static_cast<float>(Int(0, 359)));
        break;
    }
  }
};

class UndoModel : public UndoTest, public ::testing::WithParamInterface<unsigned> {
 protected:
  // TEST_P derives a class with its own TestBody, and that one runs; this empty body just makes
  // the fixture a concrete class.
  void TestBody() override {}
};

}  // namespace

TEST_P(UndoModel, UndoingEverythingRestoresTheStartAndRedoingRestoresTheEnd) {
  auto parent = Box(2, 60, 30, 30, "g");
  parent->AddShape(Box(1, 1, 5, 5, "g1"));
  parent->AddShape(Box(10, 10, 5, 5, "g2"));
  doc.AddShape(std::move(parent));
  // The snapshot below has to match an empty history, or undoing everything would go back past it.
  doc.ClearUndo();
  const std::string start = Snapshot(*page);

  // The test parameter is the seed, so a failing run can be repeated by its number.
  RandomEdits edits(doc, GetParam());
  for (int step = 0; step < 3000; ++step) edits.Step();
  // Trimming drops the oldest commands, after which the start state could no longer be reached.
  ASSERT_LT(doc.UndoSize(), kUndoSizeLimit);  // nothing was trimmed
  // Steps undone at the end of the run are redone first.
  ExpectFullUndoAndRedo(doc, *page, start);
  EXPECT_TRUE(messages.empty()) << messages.front();
}

// Range leaves out its end, so the seeds are 1 to 40.
INSTANTIATE_TEST_SUITE_P(Seeds, UndoModel, ::testing::Range(1u, 41u));
