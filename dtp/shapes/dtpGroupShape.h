#pragma once
// TdtpGroupShape: an effect shape whose rendering is its children composed
// by the shape base, followed by its own effects. A distinct class so that
// the document recognises groups and files store them by their own name.

#include "dtp/effects/dtpEffectShape.h"

class TdtpGroupShape : public TdtpEffectShape {
 public:
  std::string ClassName() const override { return "TdtpGroupShape"; }

  // Moves the selected shapes of the parent page into this group (which
  // stands in that page), keeping their order, and fits the group around them.
  void CollectSelection();
  // Hands every child back to the parent page right after the group, at the
  // same place and angle on the page, selected. The group stays, empty.
  void DissolveGroup();
};
