#pragma once
// Forming a group from the selection of its page and handing a group's
// children back to its page. The group shape kind lives above this library;
// the document creates it through the class registry by kGroupShapeClass.

class TdtpShape;

inline constexpr const char* kGroupShapeClass = "TdtpGroupShape";

// True for a shape stored as a group.
bool IsGroupShape(const TdtpShape& shape);
// group stands in its parent page: every selected shape of that page other
// than the group moves into it, from the last to the first, each inserted at
// index 0 (so they keep their order); then the group fits itself around
// them, and becomes selected. Nothing without a parent.
void CollectSelectionInto(TdtpShape& group);
// Moves every child of group into group's parent page right after the group,
// in order, each at the same place and angle on the page and selected. The
// group is left empty; nothing without a parent.
void DissolveGroupInto(TdtpShape& group);
