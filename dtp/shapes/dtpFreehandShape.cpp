/*
 * Records mouse strokes as lines of points while the shape is edited in place, and keeps the frame
 * fitted around them. BeginEdit opens an undo step, each press starts a line, moves and the
 * release add points through AddDrawnPoint, and EndEdit closes the step, keeping or removing the
 * shape. The points and last_ are in local coordinates, so both shift whenever the frame's corner
 * moves. Finish can end in the shape being freed, so its callers touch no member afterwards.
 */
#include "dtp/shapes/dtpFreehandShape.h"

#include <sstream>
#include <strings.h>

#include "dtp/storage/sdXmlDocuments.h"

TdtpFreehandShape::TdtpFreehandShape() {
  SetStorePoints(true);
  SetIsClosed(false);
  SetUseFill(false);
  UpdateEffectiveCurbs();
}

// A line with fewer than 2 points is reused, so the line opened on release under AutoRestart
// serves the next press instead of leaving an empty one behind.
void TdtpFreehandShape::StartPointLine() {
  if (!points_.empty() && points_.back().size() < 2)
    points_.back().clear();
  else
    points_.emplace_back();
}

bool TdtpFreehandShape::HasPoints() const {
  for (const auto& line : points_)
    if (!line.empty()) return true;
  return false;
}

// The drawn points are the shape's data: an undo of the drawing gives back
// the points it started from, recorded as one value.
std::string TdtpFreehandShape::PointsText() const {
  std::string s;
  for (const auto& line : points_) {
    for (const TFloatPoint& p : line) s += FloatToText(p.X) + " " + FloatToText(p.Y) + " ";
    s += "; ";
  }
  return s;
}

void TdtpFreehandShape::SetPointsText(const std::string& text) {
  // Taken before points_ is replaced, as PointsText reads the current points.
  RecordChange(0, "Points", PointsText());
  TFloatPointLines lines(1);
  std::istringstream in(text);
  std::string a;
  while (in >> a) {
    if (a == ";") {
      lines.emplace_back();
      continue;
    }
    std::string b;
    if (!(in >> b)) break;
    lines.back().push_back({TextToFloat(a), TextToFloat(b)});
  }
  // PointsText ends each line with a semicolon, so the last one opens an empty line here; one line
  // stays even for empty text.
  if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  points_ = lines;
  SetRenderMatrix(RenderMatrix());
  Rerender();
  Changed();
}

bool TdtpFreehandShape::SetPropertyByName(const std::string& name, const std::string& value) {
  if (TdtpPolygonShape::SetPropertyByName(name, value)) return true;
  if (strcasecmp(name.c_str(), "Points") != 0) return false;
  SetPointsText(value);
  return true;
}

void TdtpFreehandShape::BeginEdit() {
  if (Document()) {
    Document()->BeginUndo();
    undoOpen_ = true;
    RecordChange(0, "Points", PointsText());
  }
}

void TdtpFreehandShape::Finish(bool commit) {
  if (Document())
    Document()->EndEdit(commit);
  else
    EndEdit(commit);
}

void TdtpFreehandShape::EndEdit(bool commit) {
  Drawing = false;
  // Kept in a local because RemoveShape frees this shape while the undo step still has to be
  // closed afterwards.
  TdtpDocumentLink* doc = Document();
  // The undo step opened by BeginEdit closes on every path, the removal of
  // an empty shape included.
  const bool closeUndo = undoOpen_;
  undoOpen_ = false;
  // Without a document the drawing is kept even on cancel.
  if ((commit && HasPoints()) || !doc) {
    while (points_.size() > 1 && points_.back().size() < 2) points_.pop_back();
    if (points_.size() == 1 && points_.back().size() < 2) points_.back().clear();
    SetRenderMatrix(RenderMatrix());
    Rerender();
    Invalidate();
    if (closeUndo) doc->EndUndo();
    return;
  }
  TdtpShape* parent = Parent();
  if (parent) {
    Invalidate();
    parent->RemoveShape(this);  // frees this shape
  }
  if (closeUndo) doc->EndUndo();
}

void TdtpFreehandShape::EditKeyDown(int& key, TShiftState shift) {
  (void)shift;
  switch (key) {
    case 3:
    case 27:
      Finish(false);
      break;
    case 32:
      SetIsClosed(true);
      Finish(true);
      break;
    case 9:
    case 13:
    case 43:
    case 113:
      Finish(true);
      break;
    default:
      break;
  }
}

void TdtpFreehandShape::EditMouseDown(TMouseButton button, TShiftState, int x, int y) {
  if (button == mbRight) {
    Finish(true);
    return;
  }
  const TFloatPoint p = ClientToLocal({static_cast<float>(x), static_cast<float>(y)});
  Drawing = true;
  // Set before AddDrawnPoint, which shifts last_ together with the points.
  last_ = p;
  StartPointLine();
  AddDrawnPoint(p);
}

void TdtpFreehandShape::EditMouseMove(TShiftState, int x, int y) {
  if (!Drawing) return;
  const TFloatPoint p = ClientToLocal({static_cast<float>(x), static_cast<float>(y)});
  const float dx = p.X - last_.X, dy = p.Y - last_.Y;
  // Squared distance: a move of exactly 0.5 local units is skipped, one of 0.6 is added.
  if (dx * dx + dy * dy > 0.25f) {
    last_ = p;
    AddDrawnPoint(p);
  }
}

void TdtpFreehandShape::EditMouseUp(TMouseButton, TShiftState, int x, int y) {
  if (!Drawing) return;
  const TFloatPoint p = ClientToLocal({static_cast<float>(x), static_cast<float>(y)});
  // The release point counts however small the last move was, unless it equals the point already
  // stored.
  if (!(p == last_)) {
    last_ = p;
    AddDrawnPoint(p);
  }
  Drawing = false;
  if (!Document()) return;
  if (AutoRestart)
    StartPointLine();
  else
    Finish(true);
}

void TdtpFreehandShape::AddDrawnPoint(TFloatPoint p) {
  AddPoint(p);
  const TFloatRect b = PointBounds();
  // A single point or a level stroke has no area, so the frame waits. With Left at -2, the points
  // move right by 2 and the frame left by 2, so nothing moves on the page.
  if (b.Width() > 0 && b.Height() > 0) {
    // The points move with the frame's corner, so last_ (local) moves too.
    TranslatePoints(-b.Left, -b.Top);
    last_ = {last_.X - b.Left, last_.Y - b.Top};
    // Makes a SetSize reached from SetBounds leave the points unscaled.
    fitting_ = true;
    SetBounds(DocLeft() + b.Left, DocTop() + b.Top, b.Width(), b.Height());
    fitting_ = false;
  }
  SetRenderMatrix(RenderMatrix());  // the pixel polygons follow the points
  if (NeedsCache())
    Rerender();
  else
    Invalidate();
}

void TdtpFreehandShape::SetSize(float w, float h) {
  if (fitting_) {
    // The points already span the new frame: nothing to scale.
    TdtpEffectShape::SetSize(w, h);
    SetRenderMatrix(RenderMatrix());
    UpdateEffectiveCurbs();
    return;
  }
  TdtpPolygonShape::SetSize(w, h);
}

void TdtpFreehandShape::PaintHandles(QPainter& canvas) {
  if (IsEditing()) return;
  TdtpPolygonShape::PaintHandles(canvas);
}

void TdtpFreehandShape::SaveToXml(TXmlNode* node) const {
  if (!node) return;
  TdtpPolygonShape::SaveToXml(node);
  node->WriteBool("AutoRestart", AutoRestart, false);
}

void TdtpFreehandShape::LoadFromXml(TXmlNode* node) {
  TdtpPolygonShape::LoadFromXml(node);
  AutoRestart = node->ReadBool("AutoRestart", false);
}
