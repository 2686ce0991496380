/*
 * Checks a shape's drag handles: how they are built, where they are hit and which cursor they
 * show. The shape takes its scale and its painter from the attached document, and UpdateHandles
 * must run again after a permission changes before the counts reflect it. When the document
 * supplies no painter, the shape falls back to a default one.
 */
#include <gtest/gtest.h>

#include "dtp/document/dtpShape.h"

namespace {

class HandleDocument : public TdtpDocumentLink {
 public:
  // Not owning: the caller gets the painter through the unique_ptr, so this is valid only while
  // that painter lives.
  TdtpHandlePainter* made = nullptr;
  bool custom = false;
  std::unique_ptr<TdtpHandlePainter> CreateHandlePainter(TdtpShape&) override {
    if (!custom) return nullptr;
    auto p = std::make_unique<TdtpHandlePainter>();
    made = p.get();
    return p;
  }
};

}  // namespace

TEST(Handles, DefaultSetAndRects) {
  HandleDocument doc;
  doc.SetScreenDpm(4);
  TdtpShape s;
  s.SetDocument(&doc);
  s.SetBounds(5, 5, 20, 10);
  s.UpdateHandles();
  TdtpHandlePainter& hp = *s.HandlePainter();
  ASSERT_EQ(hp.HandleCount(), 5);
  EXPECT_EQ(hp.Handles(4)->Kind, 10);
  EXPECT_FLOAT_EQ(hp.Handles(4)->X, 21);
  // The corner at 5 mm times 4 pixels per mm is pixel 20, and the square covers 5 pixels around
  // it, from 18 up to 23.
  EXPECT_EQ(hp.HandleRect(0), Rect(18, 18, 23, 23));
  s.AllowRotate = false;
  s.UpdateHandles();
  EXPECT_EQ(hp.HandleCount(), 4);
  EXPECT_EQ(hp.DragLineCount(), 4);
  EXPECT_EQ(hp.DragLines(3)->Kind, 9);
  EXPECT_EQ(hp.Handles(9), nullptr);
}

TEST(Handles, HitTestingHonoursPermissions) {
  HandleDocument doc;
  doc.SetScreenDpm(4);
  TdtpShape s;
  s.SetDocument(&doc);
  s.SetBounds(5, 5, 20, 10);
  EXPECT_EQ(s.HitTestHandles({20, 20}), 0);  // not selected
  s.SetSelected(true);
  EXPECT_EQ(s.HitTestHandles({20, 20}), 2);  // top-left corner
  // Hit testing alone does not start a drag.
  EXPECT_EQ(s.DragHandle(), 0);
  EXPECT_EQ(s.HitTestHandles({20, 40}), 3);  // on the left edge line
  // In pixels: (5 + 21) * 4 = 104 and (5 + 5) * 4 = 40.
  EXPECT_EQ(s.HitTestHandles({104, 40}), 10);  // rotation handle at local (21, 5) mm
  s.AllowResize = false;
  EXPECT_EQ(s.HitTestHandles({20, 20}), 0);
  EXPECT_EQ(s.HitTestHandles({104, 40}), 10);  // only rotation is reported
  s.AllowRotate = false;
  EXPECT_EQ(s.HitTestHandles({104, 40}), 0);
  // The update rect grows by the handle squares.
  EXPECT_LE(s.GetUpdateRect().Left, 18);
}

TEST(Handles, CursorsFollowTheAngle) {
  EXPECT_EQ(HandleCursor(2, 0), -8);
  EXPECT_EQ(HandleCursor(2, 50), -9);   // advanced one step
  EXPECT_EQ(HandleCursor(3, 100), -7);  // advanced two steps to kind 5
  EXPECT_EQ(HandleCursor(10, 100), -30);
  EXPECT_EQ(HandleCursor(1, 0, true), -22);
}

TEST(Handles, PainterWithoutShapeAndApplicationPainters) {
  TdtpHandlePainter orphan;
  try {
    orphan.BuildHandles();
    FAIL();
  } catch (const EDtpError& e) {
    EXPECT_STREQ(e.what(), "Shape object must be assigned");
  }
  HandleDocument doc;
  doc.custom = true;
  TdtpShape s;
  s.SetDocument(&doc);
  s.UpdateHandles();
  EXPECT_EQ(s.HandlePainter(), doc.made);
}
