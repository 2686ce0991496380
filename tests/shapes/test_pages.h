#pragma once
// Helpers for page-level shape tests.
#include <functional>
#include <string>

#include "dtp/document/dtpPage.h"

// The page's XML and, beside it, the ShapeIds of every shape in tree order.
inline std::string Snapshot(const TdtpPage& page) {
  std::string ids;
  std::function<void(const TdtpShape&)> walk = [&](const TdtpShape& s) {
    ids += std::to_string(s.ShapeId()) + ",";
    for (int i = 0; i < s.ShapeCount(); ++i) walk(*s.GetShape(i));
  };
  walk(page);
  return page.SaveToText() + "\n" + ids;
}

// The four frame corners of a shape in page millimetres.
struct TCorners {
  TFloatPoint P[4];
};
inline TCorners PageCorners(const TdtpShape& s) {
  return {{s.LocalToDocument({0, 0}), s.LocalToDocument({s.DocWidth(), 0}),
           s.LocalToDocument({s.DocWidth(), s.DocHeight()}), s.LocalToDocument({0, s.DocHeight()})}};
}
