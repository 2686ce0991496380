#include "dtp/document/dtpGrouping.h"

#include <memory>

#include "dtp/document/dtpShape.h"

bool IsGroupShape(const TdtpShape& shape) { return shape.ClassName() == kGroupShapeClass; }

void CollectSelectionInto(TdtpShape& group) {
  TdtpShape* page = group.Parent();
  if (!page) return;
  for (int i = page->ShapeCount() - 1; i >= 0; --i) {
    TdtpShape* s = page->GetShape(i);
    if (s == &group || !s->Selected()) continue;
    group.InsertShape(0, page->ExtractShape(s));
  }
  group.FitToChildren();
  group.SetSelected(true);
}

void DissolveGroupInto(TdtpShape& group) {
  TdtpShape* page = group.Parent();
  if (!page) return;
  int index = page->IndexOfShape(&group) + 1;
  while (group.ShapeCount() > 0) {
    TdtpShape* child = group.GetShape(0);
    const TFloatPoint p = group.LocalToParent({child->DocLeft(), child->DocTop()});
    child->SetBounds(p.X, p.Y, child->DocWidth(), child->DocHeight());
    child->SetDocAngle(child->DocAngle() + group.DocAngle());
    page->InsertShape(index, group.ExtractShape(child));
    // Selection is allowed once the child stands on the page, so that the
    // record of its removal from the group keeps it unselectable there.
    child->SetAllowSelect(true);
    child->SetSelected(true);
    ++index;
  }
}
