// Operations on the selection of the current page: delete, stacking order,
// alignment and distribution. Each is one undo step.
#include <algorithm>

#include "dtp/document/dtpDocument.h"
#include "dtp/document/dtpUndoStep_p.h"
#include "dtp/document/dtpGrouping.h"
#include "dtp/document/dtpShapeRegistry.h"

namespace {

// The pointers are not owned and come in stacking order, lowest index first. The list is a
// snapshot: later changes of selection do not reach it.
std::vector<TdtpShape*> Selection(const TdtpDocument& doc) {
  std::vector<TdtpShape*> v;
  for (int i = 0; i < doc.ShapeCount(); ++i)
    if (doc.Shapes(i)->Selected()) v.push_back(doc.Shapes(i));
  return v;
}

}  // namespace

void TdtpDocument::DeleteSelection() {
  CheckBusy();
  TUndoStep step(*this);
  // Runs from the top down because a deletion shifts the shapes above it by one; the indexes still
  // to be visited lie below i and stay valid.
  for (int i = ShapeCount() - 1; i >= 0; --i) {
    const TdtpShape* s = Shapes(i);
    // A selected shape with AllowDelete off stays on the page while the rest of the selection
    // goes.
    if (s->Selected() && s->AllowDelete) DeleteShape(i);
  }
}

// ---- stacking order -------------------------------------------------------------------------
// Moves go by neighbouring exchanges, so the shapes that are not selected
// keep their order among themselves.

void TdtpDocument::SendBackward() {
  CheckBusy();
  TUndoStep step(*this);
  // Ascending order moves a selected block as a whole. With a B C and B, C selected, i = 1 gives B
  // a C, then i = 2 gives B C a. A block already at the bottom stays put, since its members do not
  // pass each other.
  for (int i = 1; i < ShapeCount(); ++i)
    if (Shapes(i)->Selected() && !Shapes(i - 1)->Selected()) ExchangeShapes(i, i - 1);
}

void TdtpDocument::BringForward() {
  CheckBusy();
  TUndoStep step(*this);
  // Descending order does the same towards the top: A B c with A, B selected becomes A c B, then c
  // A B. An ascending loop would carry A along through several places in one call.
  for (int i = ShapeCount() - 2; i >= 0; --i)
    if (Shapes(i)->Selected() && !Shapes(i + 1)->Selected()) ExchangeShapes(i, i + 1);
}

void TdtpDocument::SendToBack() {
  CheckBusy();
  TUndoStep step(*this);
  // Slots below target already hold the selected shapes met so far. With a B c D and B, D
  // selected, B sinks to 0 and D to 1, giving B D a c. The exchanges touch only indexes up to i,
  // so the scan can go on at i + 1.
  int target = 0;
  for (int i = 0; i < ShapeCount(); ++i) {
    if (!Shapes(i)->Selected()) continue;
    for (int k = i; k > target; --k) ExchangeShapes(k, k - 1);
    ++target;
  }
}

void TdtpDocument::BringToFront() {
  CheckBusy();
  TUndoStep step(*this);
  // Mirror of SendToBack: target is the highest slot not yet filled. With A b C d and A, C
  // selected, C goes to 3, then A to 2, giving b d A C.
  int target = ShapeCount() - 1;
  for (int i = ShapeCount() - 1; i >= 0; --i) {
    if (!Shapes(i)->Selected()) continue;
    for (int k = i; k < target; ++k) ExchangeShapes(k, k + 1);
    --target;
  }
}

// ---- alignment --------------------------------------------------------------------------------

template <class F>
void TdtpDocument::ArrangeSelection(F&& place) {
  CheckBusy();
  // The selection is read before the undo step is opened, so an empty one returns without starting
  // a step.
  const std::vector<TdtpShape*> sel = Selection(*this);
  if (sel.empty()) return;
  TUndoStep step(*this);
  place(sel);
}

void TdtpDocument::AlignLefts() {
  ArrangeSelection([&](const std::vector<TdtpShape*>& sel) {
    // Starting from the page width keeps the common edge from lying right of the page. The edge
    // must be final before the first shape moves, hence two loops: lefts of 12 and 30 both become
    // 12.
    float v = PageWidth();
    for (TdtpShape* s : sel) v = std::min(v, s->BoundingBox().Left);
    for (TdtpShape* s : sel) s->SetBoxLeft(v);
  });
}

void TdtpDocument::AlignTops() {
  ArrangeSelection([&](const std::vector<TdtpShape*>& sel) {
    float v = PageHeight();
    for (TdtpShape* s : sel) v = std::min(v, s->BoundingBox().Top);
    for (TdtpShape* s : sel) s->SetBoxTop(v);
  });
}

void TdtpDocument::AlignRights() {
  ArrangeSelection([&](const std::vector<TdtpShape*>& sel) {
    // Starting from 0 means the common right edge is never left of the page's own left edge, even
    // if every selected box ends there.
    float v = 0;
    for (TdtpShape* s : sel) v = std::max(v, s->BoundingBox().Right);
    for (TdtpShape* s : sel) s->SetBoxRight(v);
  });
}

void TdtpDocument::AlignBottoms() {
  ArrangeSelection([&](const std::vector<TdtpShape*>& sel) {
    float v = 0;
    for (TdtpShape* s : sel) v = std::max(v, s->BoundingBox().Bottom);
    for (TdtpShape* s : sel) s->SetBoxBottom(v);
  });
}

void TdtpDocument::AlignHorzCenters() {
  ArrangeSelection([&](const std::vector<TdtpShape*>& sel) {
    float lo = PageWidth(), hi = 0;
    for (TdtpShape* s : sel) {
      lo = std::min(lo, s->BoundingBox().Left);
      hi = std::max(hi, s->BoundingBox().Right);
    }
    // The middle of the joint extent, not the average of the centres. Boxes 10..30 and 50..100
    // give lo 10, hi 100 and mid 55, so their left edges go to 45 and 30.
    const float mid = (lo + hi) / 2;
    for (TdtpShape* s : sel) {
      const TFloatRect b = s->BoundingBox();
      s->SetBoxLeft(mid - (b.Right - b.Left) / 2);
    }
  });
}

void TdtpDocument::AlignVertCenters() {
  ArrangeSelection([&](const std::vector<TdtpShape*>& sel) {
    float lo = PageHeight(), hi = 0;
    for (TdtpShape* s : sel) {
      lo = std::min(lo, s->BoundingBox().Top);
      hi = std::max(hi, s->BoundingBox().Bottom);
    }
    // Same rule as for the horizontal centres, on tops and bottoms: the joint extent is halved,
    // then each box is placed by half its own height.
    const float mid = (lo + hi) / 2;
    for (TdtpShape* s : sel) {
      const TFloatRect b = s->BoundingBox();
      s->SetBoxTop(mid - (b.Bottom - b.Top) / 2);
    }
  });
}

// ---- distribution -------------------------------------------------------------------------------

void TdtpDocument::Distribute(bool horizontal) {
  // Taken by value, so sorting reorders a private list and leaves the stacking order of the page
  // alone.
  ArrangeSelection([&](std::vector<TdtpShape*> sel) {
    // With two shapes there is nothing between the outer ones to space out. The test also keeps
    // the divisor of gap at 2 or more.
    if (sel.size() < 3) return;
    auto lo = [&](const TdtpShape* s) { return horizontal ? s->BoundingBox().Left : s->BoundingBox().Top; };
    auto hi = [&](const TdtpShape* s) { return horizontal ? s->BoundingBox().Right : s->BoundingBox().Bottom; };
    // Stable, so shapes that start at the same coordinate keep their stacking order in the row.
    std::stable_sort(sel.begin(), sel.end(), [&](const TdtpShape* a, const TdtpShape* b) { return lo(a) < lo(b); });
    const float start = lo(sel.front());
    // The furthest far edge is searched for, because a long shape that starts early can reach past
    // the last one.
    float end = start, sum = 0;
    for (const TdtpShape* s : sel) {
      end = std::max(end, hi(s));
      sum += hi(s) - lo(s);
    }
    // Boxes 0..10, 20..30 and 70..100 have end 100 and sum 50, so gap is 25 and they start at 0,
    // 35 and 70. When the sizes add up to more than the extent, gap is negative and the shapes
    // overlap evenly.
    const float gap = (end - start - sum) / static_cast<float>(sel.size() - 1);
    float at = start;
    for (TdtpShape* s : sel) {
      const float size = hi(s) - lo(s);
      if (horizontal)
        s->SetBoxLeft(at);
      else
        s->SetBoxTop(at);
      at += size + gap;
    }
  });
}

void TdtpDocument::DistributeHorizontally() { Distribute(true); }
void TdtpDocument::DistributeVertically() { Distribute(false); }

// ---- grouping -------------------------------------------------------------------------------

void TdtpDocument::GroupSelection() {
  CheckBusy();
  TdtpPage* page = CurrentPage();
  if (!page || !IsShapeClassRegistered(kGroupShapeClass)) return;
  int first = -1;
  // Finds the lowest selected shape; the group takes its place in the stacking order.
  for (int i = 0; i < ShapeCount() && first < 0; ++i)
    if (Shapes(i)->Selected()) first = i;
  if (first < 0) return;
  TUndoStep step(*this);
  std::unique_ptr<TdtpShape> created = FindShapeClass(kGroupShapeClass)();
  TdtpShape* group = created.get();
  // The group must stand in the page before the selection is collected, since CollectSelectionInto
  // finds the page through its parent. With a B c D and B, D selected, the page ends as a, group,
  // c.
  page->InsertShape(first, std::move(created));
  CollectSelectionInto(*group);
  SetFocusShape(group);
}

void TdtpDocument::UngroupSelection() {
  CheckBusy();
  TdtpPage* page = CurrentPage();
  if (!page) return;
  TUndoStep step(*this);
  // Freed children land above the group's index, so going down never meets them. A group inside a
  // group therefore comes out whole, and one call opens one level.
  for (int i = page->ShapeCount() - 1; i >= 0; --i) {
    TdtpShape* s = page->GetShape(i);
    if (!s->Selected() || !IsGroupShape(*s)) continue;
    DissolveGroupInto(*s);
    // Deleted only after it has been emptied, so the children do not go with it. The index is
    // looked up again from the pointer.
    page->DeleteShape(page->IndexOfShape(s));
  }
}

// ---- dropped picture files ----------------------------------------------------------------------

TdtpShape* TdtpDocument::DropImageFile(const std::string& fileName, TPoint p, TResourceStorage storage) {
  TdtpPage* page = CurrentPage();
  if (!page) return nullptr;
  return DropPicture(fileName, p, page->ClientToLocal({static_cast<float>(p.X), static_cast<float>(p.Y)}), storage);
}

TdtpShape* TdtpDocument::DropImageFileAt(const std::string& fileName, TFloatPoint pagePoint,
                                         TResourceStorage storage) {
  TdtpPage* page = CurrentPage();
  if (!page) return nullptr;
  // The reverse of DropImageFile: here the page point is given and the client pixel for the hit
  // test is derived from it.
  const TFloatPoint c = page->LocalToClient(pagePoint);
  const TPoint hit{RoundHalfEven(static_cast<double>(c.X)), RoundHalfEven(static_cast<double>(c.Y))};
  return DropPicture(fileName, hit, pagePoint, storage);
}

TdtpShape* TdtpDocument::DropPicture(const std::string& fileName, TPoint hitPoint, TFloatPoint pagePoint,
                                     TResourceStorage storage) {
  CheckBusy();
  TdtpPage* page = CurrentPage();
  if (!page) return nullptr;
  // The content has to be there before the shapes are searched, or the drop would miss what lies
  // under the point.
  page->EnsureLoaded();
  // Four characters are enough to tell the two metafile endings apart, in any case of letters; a
  // shorter name gives an empty ending and counts as a bitmap.
  std::string ext = fileName.size() >= 4 ? fileName.substr(fileName.size() - 4) : std::string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool metafile = ext == ".emf" || ext == ".wmf";
  // A metafile always becomes a shape of its own: no bitmap shape can hold it.
  for (int i = metafile ? -1 : page->ShapeCount() - 1; i >= 0; --i) {
    TdtpShape* hit = nullptr;
    TdtpShape* top = page->GetShape(i);
    if (!top->Visible() || !top->FindShapeAt(hitPoint, hit) || !hit) continue;
    // The body of a shape: a picture shape takes the file, any other refuses it.
    TUndoStep step(*this);
    // The topmost visible shape under the point decides alone: if it refuses the file, neither a
    // lower shape nor a new one is tried.
    if (!hit->LoadImageFile(fileName)) return nullptr;
    if (storage != rsEmbedded) hit->SetResourceStorage(storage);
    return hit;
  }
  const std::string className = metafile ? "TdtpExposedMetafile" : "TdtpSnapBitmap";
  std::unique_ptr<TdtpShape> shape = FindShapeClass(className)();
  if (shape->ClassName() != className) return nullptr;  // not registered
  shape->SetDocument(this);
  if (!shape->LoadImageFile(fileName)) return nullptr;  // missing data: the new shape goes
  if (storage != rsEmbedded) shape->SetResourceStorage(storage);
  shape->SetPosition(pagePoint.X, pagePoint.Y);
  TdtpShape* result = shape.get();
  // Opened only after loading succeeded, so a failed drop leaves no step. What was set before the
  // shape joined the page is not recorded by RecordChange; undoing the adding removes it all.
  TUndoStep step(*this);
  page->AddShape(std::move(shape));
  result->Refresh();
  return result;
}
