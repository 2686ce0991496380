// Model-based: long random sequences of edits on polygon shapes and groups,
// then undoing everything must give back the start and redoing everything
// the end, to the byte of the page's XML and to every ShapeId.
#include <gtest/gtest.h>

#include <random>

#include "dtp/document/dtpDocument.h"
#include "dtp/document/dtpGrouping.h"
#include "dtp/shapes/dtpGroupShape.h"
#include "dtp/shapes/dtpPolygonShape.h"
#include "dtp/shapes/dtpStandardShapes.h"
#include "test_pages.h"

namespace {

// Makes one random edit of a page for each call of Change, drawn from inserts, moves, property
// changes, deletes, grouping and alignment. The test below runs it 1500 times per seed and then
// hands the page to the full undo and redo check. The draws come from the seeded base class, so a
// failing seed can be run again.
class ShapeEdits : public TRandomEdits {
 public:
  using TRandomEdits::TRandomEdits;

 private:
  // Yields multiples of a quarter, so Mm(0, 3) is one of 0, 0.25 up to 3. Quarters are exact in
  // binary floats, so the drawn values bring no rounding into the XML comparison.
  float Mm(int lo, int hi) { return static_cast<float>(Int(lo * 4, hi * 4)) / 4.0f; }

  std::unique_ptr<TdtpPolygonShape> NewShape() {
    std::unique_ptr<TdtpPolygonShape> s;
    switch (Int(0, 3)) {
      case 0: s = std::make_unique<TdtpRectangleShape>(); break;
      case 1: s = std::make_unique<TdtpEllipseShape>(); break;
      case 2: {
        auto r = std::make_unique<TdtpRoundRectShape>();
        r->SetCornerWidth(0.25f);
        r->SetCornerHeight(0.5f);
        s = std::move(r);
        break;
      }
      default:
        s = std::make_unique<TdtpPolygonShape>();
        s->SetStorePoints(true);
        s->ClearPoints();
        for (int k = Int(3, 6); k > 0; --k) s->AddPointXY(Mm(0, 40), Mm(0, 30));
        break;
    }
    s->SetName("n" + std::to_string(next_++));
    s->SetBounds(Mm(0, 40), Mm(0, 150), Mm(1, 20), Mm(1, 20));
    return s;
  }


  // Gives each shape in the document's own list a one in three chance. The selection may come out
  // empty, so the commands that follow are also tried with nothing selected.
  void SelectSome() {
    doc_.DeselectAll();
    for (int i = 0; i < doc_.ShapeCount(); ++i)
      if (Int(0, 2) == 0) doc_.Shapes(i)->SetSelected(true);
  }

  void Change() override {
    std::vector<TdtpShape*> all = All();
    const int op = Int(0, 14);
    // The empty check must come before the pick below, which would otherwise draw from 0 to -1.
    // The upper bound ShapeCount() is a valid position and appends.
    if (all.empty() || op == 0 || op >= 13) return void(doc_.InsertShape(Int(0, doc_.ShapeCount()), NewShape()));
    TdtpShape* s = all[static_cast<std::size_t>(Int(0, static_cast<int>(all.size()) - 1))];
    auto* p = dynamic_cast<TdtpPolygonShape*>(s);
    switch (op) {
      case 1:
        // Passes the present size back in, so this is a pure move and stored points need no
        // scaling.
        s->SetBounds(Mm(-5, 40), Mm(-5, 150), s->DocWidth(), s->DocHeight());
        break;
      case 2:  // sizes of generated outlines only: stored points and groups scale inexactly
        if (p && !p->StorePoints()) s->SetBounds(s->DocLeft(), s->DocTop(), Mm(1, 25), Mm(1, 25));
        break;
      case 3:
        s->SetDocAngleCentered(static_cast<float>(Int(0, 359)));
        break;
      case 4:
        if (!p) break;
        switch (Int(0, 7)) {
          case 0: p->SetFillColor(Int(0, 0xFFFFFF)); break;
          case 1: p->SetFillAlpha(Int(0, 255)); break;
          case 2: p->SetOutlineColor(Int(0, 0xFFFFFF)); break;
          case 3: p->SetOutlineWidth(Mm(0, 3)); break;
          case 4: p->SetUseFill(Int(0, 1) == 1); break;
          case 5: p->SetUseOutline(Int(0, 1) == 1); break;
          case 6: p->SetIsClosed(Int(0, 1) == 1); break;
          default:
            // Mm(0, 2) / 4 gives sixteenths up to 0.5, which are still exact in a float.
            if (auto* r = dynamic_cast<TdtpRoundRectShape*>(p)) r->SetCornerWidth(Mm(0, 2) / 4);
            break;
        }
        break;
      case 5:
        // Half of these draws do nothing, so single deletes stay much rarer than inserts, which
        // take three of the fifteen ops.
        if (Int(0, 1)) break;
        // Goes through the shape's own parent and not doc_, so it also holds for a shape inside a
        // group.
        s->Parent()->DeleteShape(s->Parent()->IndexOfShape(s));
        break;
      case 6:
        s->Parent()->ExchangeShapes(s->Parent()->IndexOfShape(s), Int(0, s->Parent()->ShapeCount() - 1));
        break;
      case 7:
      case 8:
        SelectSome();
        doc_.GroupSelection();
        break;
      case 9:
      case 10:
        SelectSome();
        doc_.UngroupSelection();
        break;
      case 11:
        SelectSome();
        switch (Int(0, 5)) {
          case 0: doc_.BringToFront(); break;
          case 1: doc_.AlignLefts(); break;
          case 2: doc_.DistributeVertically(); break;
          case 3: doc_.SendBackward(); break;
          case 4: doc_.AlignVertCenters(); break;
          default: doc_.DeleteSelection(); break;
        }
        break;
      // Reached for op 12 alone, as 0, 13 and 14 have returned above.
      default:
        s->SetMasterAlpha(Int(128, 255));
        break;
    }
  }
};

class ShapeUndoModel : public ::testing::TestWithParam<unsigned> {};

}  // namespace

TEST_P(ShapeUndoModel, UndoingEverythingRestoresTheStartAndRedoingRestoresTheEnd) {
  RegisterStandardShapes();
  TdtpDocument doc;
  std::vector<std::string> messages;
  doc.OnMessage = [&](TdtpDocument&, const std::string& m) { messages.push_back(m); };
  ShapeEdits edits(doc, GetParam());
  for (int i = 0; i < 6; ++i) edits.Step();
  // Makes the shapes inserted so far the floor of the undo history, so undoing everything ends at
  // start and not at the blank page.
  doc.ClearUndo();
  TdtpPage& page = *doc.CurrentPage();
  const std::string start = Snapshot(page);

  int groupedSteps = 0;
  for (int step = 0; step < 1500; ++step) {
    edits.Step();
    for (int i = 0; i < page.ShapeCount(); ++i)
      if (IsGroupShape(*page.GetShape(i))) {
        // Counts a step once however many groups the page holds, because of the break.
        ++groupedSteps;
        break;
      }
  }
  EXPECT_GT(groupedSteps, 100);  // the run did form groups
  // A result equal to start would mean the run changed nothing and the undo check proved nothing.
  EXPECT_NE(ExpectFullUndoAndRedo(doc, page, start), start);
  EXPECT_TRUE(messages.empty()) << messages.front();
}

// Range leaves out its end, so the seeds are 1 to 20.
INSTANTIATE_TEST_SUITE_P(Seeds, ShapeUndoModel, ::testing::Range(1u, 21u));
