#pragma once
// Helpers for page-level shape tests.
#include <functional>
#include <string>

#include "document/undo_model.h"
#include "dtp/document/dtpPage.h"

// The four frame corners of a shape in page millimetres.
struct TCorners {
  TFloatPoint P[4];
};
inline TCorners PageCorners(const TdtpShape& s) {
  return {{s.LocalToDocument({0, 0}), s.LocalToDocument({s.DocWidth(), 0}),
           s.LocalToDocument({s.DocWidth(), s.DocHeight()}), s.LocalToDocument({0, s.DocHeight()})}};
}
