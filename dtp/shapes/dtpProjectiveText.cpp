/*
 * Stretches the text outline over a quadrilateral held in corners_, and keeps the shape's frame
 * equal to the bounds of those corners. A moved corner goes through SetCorner to
 * FitFrameToCorners, while a resized frame goes through SetSize, which scales the corners. The
 * flag fitting_ separates the two directions: while it is up, frame and font height are stored
 * without touching the corners. DeformOutline then maps each freshly built outline.
 */
#include "dtp/shapes/dtpProjectiveText.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <strings.h>

#include "dtp/storage/sdXmlDocuments.h"

namespace {
double D(float v) { return static_cast<double>(v); }
float Sane(float v) { return std::isfinite(v) ? std::clamp(v, -10000.0f, 10000.0f) : 0.0f; }
}  // namespace

TdtpProjectiveText::TdtpProjectiveText() {
  // The outline must stay where the corners put it, so RebuildOutline may not move it back to the
  // origin after deforming.
  AutoFit = false;
  StoreAutoSize(false);
  SetDocWidth(40);
  SetDocHeight(30);
  // Assigned after the frame, so nothing the frame setters do to the corners survives. The rebuild
  // that follows is the first to use this class's DeformOutline.
  corners_ = {TFloatPoint{0, 0}, TFloatPoint{40, 0}, TFloatPoint{0, 30}, TFloatPoint{40, 30}};
  RebuildOutline();
}

// A left edge 30 high and a right edge 10 high give 20. Crossed corners can make the result zero
// or negative.
float TdtpProjectiveText::GetFontHeight() const {
  return ((corners_[2].Y - corners_[0].Y) + (corners_[3].Y - corners_[1].Y)) / 2;
}

void TdtpProjectiveText::SetFontHeight(float mm) {
  if (fitting_) {
    TdtpPolygonText::SetFontHeight(mm);
    return;
  }
  // A height of 0 leaves no ratio to scale by, so the call is ignored. From 30 to 15, k is 0.5 and
  // a 40 by 30 frame is asked to become 20 by 15.
  const float current = GetFontHeight();
  if (std::isnan(mm) || current == mm || current == 0) return;
  const float k = std::clamp(mm, 0.0f, kMaxFontHeight) / current;
  SetBounds(DocLeft(), DocTop(), DocWidth() * k, DocHeight() * k);
}

// Overwrites the points, so it must run once per built outline. Dividing by the size gives u and v
// from 0 to 1; an empty extent returns before the division. With corners (0,0), (40,10), (0,30),
// (40,30), the centre u = v = 0.5 has top point (20,5) and bottom point (20,30), and lands at
// (20,17.5).
void TdtpProjectiveText::DeformOutline(TFixed w, TFixed h) {
  if (w == 0 || h == 0) return;
  const TFloatPoint* c = corners_.data();
  for (auto& line : lines_)
    for (TFixedPoint& p : line) {
      const double u = double(p.X) / w, v = double(p.Y) / h;
      const double tx = (1 - u) * D(c[0].X) + u * D(c[1].X), ty = (1 - u) * D(c[0].Y) + u * D(c[1].Y);
      const double bx = (1 - u) * D(c[2].X) + u * D(c[3].X), by = (1 - u) * D(c[2].Y) + u * D(c[3].Y);
      p = FixedPoint((1 - v) * tx + v * bx, (1 - v) * ty + v * by);
    }
}

// Undo must give back the corners with the frame they were fitted to.
std::string TdtpProjectiveText::CornersText() const {
  // Eight numbers, x before y in corner order, separated by spaces; SetPropertyByName splits them
  // the same way.
  std::string s;
  for (const TFloatPoint& p : corners_) s += FloatToText(p.X) + " " + FloatToText(p.Y) + " ";
  return s;
}

void TdtpProjectiveText::RecordCorners() { RecordChange(0, "Corners", CornersText()); }

void TdtpProjectiveText::FitFrameToCorners() {
  if (fitting_) return;
  fitting_ = true;
  BeginUpdate();
  float l = corners_[0].X, t = corners_[0].Y, r = l, b = t;
  for (const TFloatPoint& p : corners_) {
    l = std::min(l, p.X), t = std::min(t, p.Y), r = std::max(r, p.X), b = std::max(b, p.Y);
  }
  // Corners that enclose no area leave the frame as it was; the outline is still rebuilt below.
  if ((r - l) * (b - t) > 0) {
    // Must be converted before the corners and the frame change, as it fixes the place on the
    // parent. Moving corner 0 of a 40 by 30 shape to (-5,-2) shifts all corners by (5,2) and gives
    // a 45 by 32 frame.
    const TFloatPoint origin = LocalToParent({l, t});
    const float oldH = DocHeight();
    for (TFloatPoint& p : corners_) p = {p.X - l, p.Y - t};
    if (b - t != oldH && oldH != 0)
      TdtpPolygonText::SetFontHeight(GetFontHeight() * (b - t) / oldH);
    else
      ApplyAutoSize();
    SetBounds(origin.X, origin.Y, r - l, b - t);
  }
  rebuildNeeded_ = true;
  EndUpdate();
  fitting_ = false;
  RebuildOutline();
}

void TdtpProjectiveText::SetCorner(int i, TFloatPoint p) {
  if (i < 0 || i > 3) return;
  // One undo group holds the corners and the frame changes that follow from them. Invalidate comes
  // before the move to cover the old area.
  BeginUndo();
  RecordCorners();
  Invalidate();
  corners_[static_cast<std::size_t>(i)] = {Sane(p.X), Sane(p.Y)};
  FitFrameToCorners();
  EndUndo();
  Refresh();
  Changed();
}

void TdtpProjectiveText::SetSize(float w, float h) {
  const float oldW = DocWidth(), oldH = DocHeight();
  const bool area = oldW * oldH != 0;
  const float sx = area ? w / oldW : 1, sy = area ? h / oldH : 1;
  if (!fitting_ && (sx != 1 || sy != 1)) {
    BeginUndo();
    RecordCorners();
  }
  TdtpPolygonText::SetSize(w, h);
  // Same condition as above, so that BeginUndo and EndUndo stay paired; change both together.
  // Widening 40 to 80 gives sx = 2 and takes corner (40,30) to (80,30).
  if (!fitting_ && (sx != 1 || sy != 1)) {
    Invalidate();
    for (TFloatPoint& p : corners_) p = {Sane(p.X * sx), Sane(p.Y * sy)};
    FitFrameToCorners();
    EndUndo();
    Changed();
  }
}

void TdtpProjectiveText::UpdateHandles() {
  TdtpShape::UpdateHandles();
  TdtpHandlePainter& hp = *HandlePainter();
  hp.SetHandleCount(5);
  for (int i = 0; i < 4; ++i) {
    TdtpHandle& h = *hp.Handles(i);
    h = {};
    h.Kind = 11;
    h.X = h.DragX = corners_[static_cast<std::size_t>(i)].X;
    h.Y = h.DragY = corners_[static_cast<std::size_t>(i)].Y;
  }
  TdtpHandle& rot = *hp.Handles(4);
  rot = {};
  rot.Kind = 10;
  // Beside the middle of the right edge, 3% of the width further out: 41.2 for a 40 mm wide
  // rectangle.
  rot.X = rot.DragX = (corners_[1].X + corners_[3].X) / 2 + 0.03f * DocWidth();
  rot.Y = rot.DragY = (corners_[1].Y + corners_[3].Y) / 2;
  hp.SetDragLineCount(4);
  // Corners are stored row by row, so the way round is 0, 1, 3, 2; joining them in index order
  // would draw diagonals.
  const int edges[4][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}};
  for (int i = 0; i < 4; ++i) {
    TdtpDragLine& l = *hp.DragLines(i);
    l = {};
    l.StartHandle = edges[i][0];
    l.EndHandle = edges[i][1];
  }
}

void TdtpProjectiveText::ApplyDrag() {
  TdtpHandlePainter* hp = HandlePainter();
  const int i = DragHandle();
  // Handles 0 to 3 match the corner indices set in UpdateHandles; other handles go to the base
  // class.
  if (hp && i >= 0 && i < 4 && i < hp->HandleCount()) {
    const TdtpHandle& h = *hp->Handles(i);
    SetCorner(i, {h.DragX, h.DragY});
    return;
  }
  TdtpPolygonText::ApplyDrag();
}

bool TdtpProjectiveText::SetPropertyByName(const std::string& name, const std::string& value) {
  // Undo and redo give back frame, font height and corners each as recorded:
  // the frame's own values must not move the corners on their way.
  for (const char* raw : {"DocLeft", "DocTop", "DocWidth", "DocHeight", "FontHeight"})
    if (strcasecmp(name.c_str(), raw) == 0) {
      const bool was = fitting_;
      fitting_ = true;
      const bool done = TdtpPolygonText::SetPropertyByName(name, value);
      fitting_ = was;
      rebuildNeeded_ = true;
      return done;
    }
  if (TdtpPolygonText::SetPropertyByName(name, value)) return true;
  if (strcasecmp(name.c_str(), "Corners") != 0) return false;
  std::istringstream in(value);
  std::string x, y;
  // Starts from the current corners, so a short value such as "5 5" replaces only the first. The
  // frame is not fitted here, since undo restores it through its own properties.
  std::array<TFloatPoint, 4> c = corners_;
  for (TFloatPoint& p : c)
    if (in >> x >> y) p = {TextToFloat(x), TextToFloat(y)};
  RecordCorners();
  corners_ = c;
  RebuildOutline();
  Refresh();
  Changed();
  return true;
}

void TdtpProjectiveText::SaveToXml(TXmlNode* node) const {
  if (!node) return;
  // The order of the points is their only identification when loading.
  for (const TFloatPoint& p : corners_) {
    TXmlNode* n = node->AddChild("Point");
    n->WriteFloat("X", D(p.X), 0);
    n->WriteFloat("Y", D(p.Y), 0);
  }
  TdtpPolygonText::SaveToXml(node);
}

void TdtpProjectiveText::LoadFromXml(TXmlNode* node) {
  TdtpPolygonText::LoadFromXml(node);
  std::vector<TXmlNode*> points;
  node->FindChildren("Point", points);
  // Read after the base class, so that loading the frame cannot rescale them. Missing points keep
  // their current corner and extra ones are ignored.
  for (std::size_t i = 0; i < points.size() && i < 4; ++i)
    corners_[i] = {Sane(static_cast<float>(points[i]->ReadFloat("X", 0))),
                   Sane(static_cast<float>(points[i]->ReadFloat("Y", 0)))};
  rebuildNeeded_ = true;
}
