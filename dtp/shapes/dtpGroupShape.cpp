/*
 * Forwards both group operations to the free functions of the grouping module.
 */
#include "dtp/shapes/dtpGroupShape.h"

#include "dtp/document/dtpGrouping.h"

void TdtpGroupShape::CollectSelection() { CollectSelectionInto(*this); }

void TdtpGroupShape::DissolveGroup() { DissolveGroupInto(*this); }
