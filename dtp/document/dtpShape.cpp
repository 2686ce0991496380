/*
 * Implements a node of the document's shape tree: its geometry, its look, the children it owns and
 * the way changes are reported. SetBoundsAndAngle lays out a group's children, then stores
 * position, size and angle through setters that record the old values for undo. Changed marks the
 * shape, its parents and the document as modified, while Invalidate asks the document to repaint
 * the shape's area. Positions are relative to the parent, so points pass through the whole chain
 * of parents on their way to the document. Undo recording, repainting and selection notices go
 * through the document link and are skipped while a shape has none.
 */
#include "dtp/document/dtpShape.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>
#include <strings.h>

// ---- text conversions ---------------------------------------------------------

bool TextToBool(const std::string& s) {
  // Only the first letter decides: "Yes" and "true" give true, while "1", "on" and an empty text
  // give false.
  return !s.empty() && (s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y');
}

// Letters may come in any order but must be upper case; other characters are ignored, so "IB"
// gives bold and italic and "b" gives nothing.
TFontStyles TextToFontStyle(const std::string& s) {
  TFontStyles r = 0;
  if (s.find('B') != std::string::npos) r |= fsBold;
  if (s.find('I') != std::string::npos) r |= fsItalic;
  if (s.find('U') != std::string::npos) r |= fsUnderline;
  if (s.find('S') != std::string::npos) r |= fsStrikeOut;
  return r;
}

std::string FontStyleToText(TFontStyles styles) {
  std::string s;
  if (styles & fsBold) s += 'B';
  if (styles & fsItalic) s += 'I';
  if (styles & fsUnderline) s += 'U';
  if (styles & fsStrikeOut) s += 'S';
  return s;
}

std::string FloatToText(float v) {
  std::array<char, 32> buf{};
  // Writes the shortest text that reads back as the same float, whatever the locale: 0.1f becomes
  // "0.1". The result is not null-terminated, so the string is built from the end pointer.
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  return std::string(buf.data(), r.ptr);
}

float TextToFloat(const std::string& s) {
  float v = 0;
  // from_chars does not skip blanks itself. It stops at the first character that does not fit, so
  // "1.5mm" gives 1.5, and text without a number leaves the 0.
  const char* b = s.data();
  while (b < s.data() + s.size() && *b == ' ') ++b;
  std::from_chars(b, s.data() + s.size(), v);
  return v;
}

std::string IntToText(int v) { return std::to_string(v); }

int TextToInt(const std::string& s) {
  int v = 0;
  // Leading blanks are not skipped here, unlike in TextToFloat: " 5" gives 0, while "12px" gives
  // 12.
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

// ---- construction -------------------------------------------------------------

TdtpShape::TdtpShape() = default;

TdtpShape::~TdtpShape() {
  // Children go first, while they can still reach this shape as parent.
  while (!shapes_.empty()) shapes_.pop_back();
}

// ---- permissions ------------------------------------------------------------------

void TdtpShape::SetAllowSelect(bool b) {
  // Repaints before and after the switch, because GetUpdateRect includes the handles only while
  // selection is allowed. The first call covers the area where handles may still be showing.
  Invalidate();
  allowSelect_ = b;
  if (!b) SetSelected(false);
  Invalidate();
}

void TdtpShape::SetAnchors(TdtpAnchors a) {
  anchors_ = a;
  Changed();
}

void TdtpShape::SetPreserveAspect(bool b) {
  preserveAspect_ = b;
  if (b) LockAspect();
}

void TdtpShape::LockAspect() {
  preserveAspect_ = true;
  // A shape of 40 by 20 stores 2. A height of 0 stores 0, which ConstrainSize takes as no ratio to
  // keep.
  aspectRatio_ = docHeight_ != 0 ? docWidth_ / docHeight_ : 0;
}

// The inherited setting comes from the document, not from the parent shape; without a document it
// counts as off.
bool TdtpShape::HintEnabled() const { return ParentShowHint ? (document_ && document_->ShowHint()) : showHint_; }

// ---- geometry -----------------------------------------------------------------------

void TdtpShape::SetDocLeft(float v) {
  if (v != docLeft_) SetBounds(v, docTop_, docWidth_, docHeight_);
}
void TdtpShape::SetDocTop(float v) {
  if (v != docTop_) SetBounds(docLeft_, v, docWidth_, docHeight_);
}
void TdtpShape::SetDocWidth(float v) {
  if (v != docWidth_) SetBounds(docLeft_, docTop_, v, docHeight_);
}
void TdtpShape::SetDocHeight(float v) {
  if (v != docHeight_) SetBounds(docLeft_, docTop_, docWidth_, v);
}

void TdtpShape::SetBoundsAndAngle(float l, float t, float w, float h, float a) {
  if (l == docLeft_ && t == docTop_ && w == docWidth_ && h == docHeight_ && a == docAngle_) return;
  // Called with the old bounds still in place, so that the area being left is repainted too; the
  // second call below covers the new area.
  InvalidateWithParent();
  const bool sizeChanged = w != docWidth_ || h != docHeight_;
  if (grouped_ && sizeChanged) {
    try {
      LayoutChildren(docWidth_, docHeight_, w, h);
    } catch (const std::exception&) {
      // A child that cannot follow keeps what it reached; the group still resizes.
    }
  }
  BeginUndo();
  // The three steps share one undo bracket, so the document can treat them as a single change.
  // Each setter compares with the stored value and records only what differs.
  if (l != docLeft_ || t != docTop_) SetPosition(l, t);
  if (sizeChanged) SetSize(w, h);
  if (a != docAngle_) SetDocAngle(a);
  EndUndo();
  InvalidateWithParent();
  Changed();
  if (OnBoundsChanged) OnBoundsChanged(*this);
}

void TdtpShape::SetBoundsConstrained(float l, float t, float w, float h) {
  // The size must be settled first, because ConstrainPosition compares it with the current size to
  // tell a move from a resize.
  ConstrainSize(w, h);
  ConstrainPosition(l, t, w, h);
  SetBounds(l, t, w, h);
}

void TdtpShape::SetBoundsRect(const TFloatRect& r) {
  // Accepts corners in either order: Left 30 and Right 10 give a left of 10 and a width of 20.
  SetBoundsConstrained(std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::fabs(r.Right - r.Left),
                       std::fabs(r.Bottom - r.Top));
}

void TdtpShape::ReapplyConstraints() {
  float w = docWidth_, h = docHeight_;
  ConstrainSize(w, h);
  SetBounds(docLeft_, docTop_, w, h);
}

void TdtpShape::SetDocAngle(float a) {
  if (a == docAngle_) return;
  // Records the old angle, so it has to run before SetAngleRaw overwrites it.
  RecordFloatChange(0, "DocAngle", docAngle_);
  InvalidateWithParent();
  SetAngleRaw(a);
  FreeCache();
  Invalidate();
  Changed();
}

// The only place here that stores the angle, so that cos_ and sin_ stay in step with it; the point
// conversions rely on that. It neither records undo nor repaints, which is left to the caller.
void TdtpShape::SetAngleRaw(float a) {
  docAngle_ = NormalizeAngle(a);
  const double rad = static_cast<double>(docAngle_) * std::numbers::pi / 180.0;
  cos_ = static_cast<float>(std::cos(rad));
  sin_ = static_cast<float>(std::sin(rad));
}

void TdtpShape::SetDocAngleCentered(float a) {
  if (a == docAngle_) return;
  const double w2 = static_cast<double>(docWidth_) / 2, h2 = static_cast<double>(docHeight_) / 2;
  const double c = cos_, s = sin_;
  const double rad = static_cast<double>(a) * std::numbers::pi / 180.0;
  const double c2 = std::cos(rad), s2 = std::sin(rad);
  // Adds the offset of the centre under the old angle and subtracts the one under the new, so the
  // centre stays put. A 40 by 20 shape at (0, 0) turned from 0 to 90 degrees has its centre at
  // (20, 10); the new offset is (10, -20), which moves the origin to (10, 30).
  const double l = static_cast<double>(docLeft_) + (c * w2 + s * h2) - (c2 * w2 + s2 * h2);
  const double t = static_cast<double>(docTop_) + (-s * w2 + c * h2) - (-s2 * w2 + c2 * h2);
  SetBoundsAndAngle(static_cast<float>(l), static_cast<float>(t), docWidth_, docHeight_, a);
}

// Records the old values before replacing them. Unlike SetSize it keeps the cache, since a move
// does not alter the shape's own picture.
void TdtpShape::SetPosition(float l, float t) {
  BeginUndo();
  if (l != docLeft_) RecordFloatChange(0, "DocLeft", docLeft_);
  if (t != docTop_) RecordFloatChange(0, "DocTop", docTop_);
  EndUndo();
  docLeft_ = l;
  docTop_ = t;
}

void TdtpShape::SetSize(float w, float h) {
  BeginUndo();
  if (w != docWidth_) RecordFloatChange(0, "DocWidth", docWidth_);
  if (h != docHeight_) RecordFloatChange(0, "DocHeight", docHeight_);
  EndUndo();
  if (w != docWidth_ || h != docHeight_) {
    docWidth_ = w;
    docHeight_ = h;
    FreeCache();
  }
}

bool TdtpShape::ConstrainSize(float& w, float& h) {
  // A shape that may not be resized gets its current size back, and false tells the caller that
  // the request was refused.
  if (!AllowResize) {
    w = docWidth_;
    h = docHeight_;
    return false;
  }
  const TFloatSizeConstraint& c = Constraints;
  // A limit of 0 means that there is none.
  if (c.MinWidth > 0 && w < c.MinWidth) w = c.MinWidth;
  if (c.MaxWidth > 0 && w > c.MaxWidth) w = c.MaxWidth;
  if (c.MinHeight > 0 && h < c.MinHeight) h = c.MinHeight;
  if (c.MaxHeight > 0 && h > c.MaxHeight) h = c.MaxHeight;
  // The floor of 0.1 also keeps h above zero for the division below.
  w = std::max(w, 0.1f);
  h = std::max(h, 0.1f);
  // A ratio of 0 (never locked) cannot be kept; dividing by it would give infinity.
  if (preserveAspect_ && aspectRatio_ > 0) {
    // Shrinks the side that is too long for the ratio. With a ratio of 2, a request of 100 by 20
    // becomes 40 by 20. Shrinking can fall below a minimum, so the minimums are tested again: a
    // MinWidth of 60 then gives 60 by 30.
    if (w / h > aspectRatio_)
      w = h * aspectRatio_;
    else
      h = w / aspectRatio_;
    if (w < c.MinWidth) {
      w = c.MinWidth;
      h = c.MinWidth / aspectRatio_;
    }
    if (h < c.MinHeight) {
      h = c.MinHeight;
      w = c.MinHeight * aspectRatio_;
    }
  }
  return true;
}

bool TdtpShape::ConstrainPosition(float& l, float& t, float w, float h) {
  // A position change that comes with a new size is let through even when moving is forbidden,
  // because resizing from the left or top edge has to shift the origin.
  if (!AllowMove && w == docWidth_ && h == docHeight_) {
    l = docLeft_;
    t = docTop_;
  }
  return AllowMove;
}

TFloatRect TdtpShape::BoundingBox() const {
  // All four corners are converted, since any of them can be outermost once the shape is turned.
  // The result is in the parent's coordinates: a 40 by 20 shape at 90 degrees has a box 20 wide
  // and 40 high.
  const TFloatPoint c[4] = {LocalToParent({0, 0}), LocalToParent({docWidth_, 0}),
                            LocalToParent({docWidth_, docHeight_}), LocalToParent({0, docHeight_})};
  return BoundsOfPoints(c, 4);
}

void TdtpShape::SetCenter(float x, float y) {
  const TFloatRect b = BoundingBox();
  // Shifts the origin by the distance from the box's centre to the target, which works at any
  // angle.
  SetBounds(docLeft_ + x - (b.Left + b.Right) / 2, docTop_ + y - (b.Top + b.Bottom) / 2, docWidth_, docHeight_);
}

// docLeft_ is where the local origin lands, which on a turned shape need not be the edge of the
// box. The setter therefore shifts by the difference: a box starting at 10 that should start at 25
// moves the origin by 15.
void TdtpShape::SetBoxLeft(float v) { SetBounds(docLeft_ + v - BoundingBox().Left, docTop_, docWidth_, docHeight_); }
void TdtpShape::SetBoxTop(float v) { SetBounds(docLeft_, docTop_ + v - BoundingBox().Top, docWidth_, docHeight_); }
void TdtpShape::SetBoxRight(float v) { SetBounds(docLeft_ + v - BoundingBox().Right, docTop_, docWidth_, docHeight_); }
void TdtpShape::SetBoxBottom(float v) {
  SetBounds(docLeft_, docTop_ + v - BoundingBox().Bottom, docWidth_, docHeight_);
}

void TdtpShape::SetMirrored(bool b) {
  if (b == mirrored_) return;
  mirrored_ = b;
  // A mirrored picture turns the other way, so the angle changes sign while the centre stays in
  // place.
  SetDocAngleCentered(NormalizeAngle(-docAngle_));
  // Needed even when the angle stays the same and the call above does nothing: the picture has
  // changed, and the effective curbs depend on the mirroring.
  Refresh();
  Changed();
}

void TdtpShape::SetFlipped(bool b) {
  if (b == flipped_) return;
  flipped_ = b;
  SetDocAngleCentered(NormalizeAngle(-docAngle_));
  Refresh();
  Changed();
}

namespace {

// One axis of the anchor layout.
void LayoutAxis(float p, float z, float oldSize, float newSize, bool posProp, bool sizeProp, bool nearLock,
                bool farLock, float& pos, float& size) {
  // Without an old size there is no ratio, so a child that follows the parent starts at 0 or fills
  // the new size, and otherwise keeps its values.
  if (oldSize == 0) {
    pos = (posProp || nearLock) ? 0 : p;
    size = (sizeProp || farLock) ? newSize : z;
    return;
  }
  // Proportional placement scales the child's centre, not its edge. For p 10, z 20 and a parent
  // growing from 100 to 200, a child of fixed size goes to (10 + 10) * 2 - 10 = 30; if its size
  // scales to 40 as well, it goes to 20.
  const float r = newSize / oldSize;
  size = sizeProp ? z * r : z;
  if (posProp)
    pos = (p + z / 2) * r - size / 2;
  else if (nearLock)
    pos = p;
  else
    pos = p + z - size;
}

}  // namespace

void TdtpShape::LayoutChildren(float oldW, float oldH, float newW, float newH) {
  for (const auto& child : shapes_) {
    const TdtpAnchors a = child->anchors_;
    // anDefault overrides the other flags: the position is proportional on both axes, and the size
    // follows only if this group itself may be resized.
    const bool def = (a & anDefault) != 0;
    const bool posX = def || (a & anPosXProp), posY = def || (a & anPosYProp);
    const bool sizeX = def ? AllowResize : (a & anSizeXProp) != 0;
    const bool sizeY = def ? AllowResize : (a & anSizeYProp) != 0;
    const bool left = !def && (a & anLeftLock), top = !def && (a & anTopLock);
    const bool right = !def && (a & anRightLock), bottom = !def && (a & anBottomLock);
    float x, y, w, h;
    LayoutAxis(child->docLeft_, child->docWidth_, oldW, newW, posX, sizeX, left, right, x, w);
    LayoutAxis(child->docTop_, child->docHeight_, oldH, newH, posY, sizeY, top, bottom, y, h);
    child->SetBounds(x, y, w, h);
  }
}

TFloatRect TdtpShape::GetChildrenBounds() const {
  if (shapes_.empty()) return {};
  // Starts from a real child, because an empty rectangle would pull the point (0, 0) into the
  // result.
  TFloatRect r = shapes_.front()->BoundingBox();
  for (const auto& s : shapes_) {
    const TFloatRect b = s->BoundingBox();
    r.Left = std::min(r.Left, b.Left);
    r.Top = std::min(r.Top, b.Top);
    r.Right = std::max(r.Right, b.Right);
    r.Bottom = std::max(r.Bottom, b.Bottom);
  }
  return r;
}

void TdtpShape::FitToChildren() {
  if (shapes_.empty()) return;
  // Children and frame shift in opposite directions, so that in an unturned group the children
  // stay where they were on the page. With the group at 0 and the children's box starting at 30, a
  // child at 30 moves to 0 and the frame then moves to 30.
  const TFloatRect b = GetChildrenBounds();
  for (const auto& s : shapes_)
    s->SetBounds(s->docLeft_ + docLeft_ - b.Left, s->docTop_ + docTop_ - b.Top, s->docWidth_, s->docHeight_);
  // Switched off while the frame is set, or SetBoundsAndAngle would scale the children along with
  // it.
  grouped_ = false;
  // The frame of a group being formed is not recorded: undoing the forming
  // removes the group whole, while restoring its former zero size first
  // would lay the children out against it and lose their sizes on redo.
  SuspendUndo();
  try {
    SetBoundsConstrained(b.Left, b.Top, b.Right - b.Left, b.Bottom - b.Top);
  } catch (...) {
    // Both states are restored before the exception leaves, so that undo recording does not stay
    // suspended.
    ResumeUndo();
    grouped_ = true;
    throw;
  }
  ResumeUndo();
  grouped_ = true;
  // One child that keeps its aspect is enough to lock the ratio of the whole group, since scaling
  // the group freely would distort that child.
  for (const auto& s : shapes_)
    if (s->preserveAspect_) {
      LockAspect();
      break;
    }
  // From here on the children refuse selection, so that the group is selected in their place.
  for (const auto& s : shapes_) {
    s->SetSelected(false);
    s->SetAllowSelect(false);
  }
}

// ---- curbs ------------------------------------------------------------------------------

void TdtpShape::SetCurbs(float l, float t, float r, float b) {
  if (l == curbs_[0] && t == curbs_[1] && r == curbs_[2] && b == curbs_[3]) return;
  curbs_[0] = l;
  curbs_[1] = t;
  curbs_[2] = r;
  curbs_[3] = b;
  UpdateEffectiveCurbs();
  FreeCache();
}

void TdtpShape::AdjustCurbs(float& l, float& t, float& r, float& b) const {
  // Mirroring swaps the sides, so both take the larger value: 2 and 5 become 5 and 5.
  if (mirrored_) l = r = std::max(l, r);
  if (flipped_) t = b = std::max(t, b);
}

void TdtpShape::UpdateEffectiveCurbs() {
  float e[4] = {curbs_[0], curbs_[1], curbs_[2], curbs_[3]};
  AdjustCurbs(e[0], e[1], e[2], e[3]);
  if (grouped_) {
    float m[4] = {0, 0, 0, 0};
    for (const auto& s : shapes_) s->AdjustCurbs(m[0], m[1], m[2], m[3]);
    // For a group, the largest value gathered from the children becomes the least curb on all four
    // sides.
    const float most = std::max(std::max(m[0], m[1]), std::max(m[2], m[3]));
    for (float& v : e) v = std::max(v, most);
  }
  std::copy(e, e + 4, effCurbs_);
}

TFloatRect TdtpShape::CurbedFrame() const {
  // In local coordinates, so the left and top edges are negative: 40 by 20 with curbs of 2 runs
  // from (-2, -2) to (42, 22).
  return {-effCurbs_[0], -effCurbs_[1], docWidth_ + effCurbs_[2], docHeight_ + effCurbs_[3]};
}

// ---- point conversions -------------------------------------------------------------------

TFloatPoint TdtpShape::LocalToParent(TFloatPoint p) const {
  // Turns about the local origin, then shifts. At 90 degrees the local point (10, 0) lands at
  // (docLeft_, docTop_ - 10).
  return {cos_ * p.X + sin_ * p.Y + docLeft_, -sin_ * p.X + cos_ * p.Y + docTop_};
}

TFloatPoint TdtpShape::ParentToLocal(TFloatPoint p) const {
  const float x = p.X - docLeft_, y = p.Y - docTop_;
  // The exact reverse of LocalToParent: the shift is undone first, then the turn with the sign of
  // sin_ swapped.
  return {cos_ * x - sin_ * y, sin_ * x + cos_ * y};
}

TFloatPoint TdtpShape::LocalToDocument(TFloatPoint p) const {
  for (const TdtpShape* s = this; s; s = s->parent_) p = s->LocalToParent(p);
  return p;
}

TFloatPoint TdtpShape::DocumentToLocal(TFloatPoint p) const {
  std::vector<const TdtpShape*> chain;
  for (const TdtpShape* s = this; s; s = s->parent_) chain.push_back(s);
  // The chain was gathered from this shape outwards, so it is walked backwards: the outermost
  // shape's conversion has to be undone first.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->ParentToLocal(p);
  return p;
}

TFloatPoint TdtpShape::LocalToClient(TFloatPoint p) const {
  p = LocalToDocument(p);
  if (document_) return document_->DocumentToClient(p);
  // Without a document a fixed scale applies; ClientToLocal divides by the same factor, so the two
  // remain inverses.
  return {p.X * kDpm300, p.Y * kDpm300};
}

TFloatPoint TdtpShape::ClientToLocal(TFloatPoint p) const {
  p = document_ ? document_->ClientToDocument(p) : TFloatPoint{p.X / kDpm300, p.Y / kDpm300};
  return DocumentToLocal(p);
}

TFloatPoint TdtpShape::SnapPoint(TFloatPoint p) const {
  if (!parent_) return p;
  // The request climbs to the outermost shape, with the point converted at each level and
  // converted back on the return.
  return ParentToLocal(parent_->SnapPoint(LocalToParent(p)));
}

std::vector<TFloatPoint> TdtpShape::GetDevicePolygon() const {
  const TFloatRect f = CurbedFrame();
  return {LocalToClient({f.Left, f.Top}), LocalToClient({f.Right, f.Top}), LocalToClient({f.Right, f.Bottom}),
          LocalToClient({f.Left, f.Bottom})};
}

TRect TdtpShape::GetDeviceBounds() const {
  const auto poly = GetDevicePolygon();
  const TFloatRect b = BoundsOfPoints(poly.data(), static_cast<int>(poly.size()));
  // Rounds outwards to whole pixels so that partly covered ones are included: edges at 10.2 and
  // 20.2 become 10 and 21.
  return {RoundHalfEven(static_cast<double>(b.Left) - 0.5), RoundHalfEven(static_cast<double>(b.Top) - 0.5),
          RoundHalfEven(static_cast<double>(b.Right) + 0.5), RoundHalfEven(static_cast<double>(b.Bottom) + 0.5)};
}

// ---- appearance ---------------------------------------------------------------------------

void TdtpShape::SetMasterAlpha(int v) {
  // Clamped before the comparison, so setting 300 on a shape already at 255 records nothing.
  v = std::clamp(v, 0, 255);
  if (v == masterAlpha_) return;
  RecordIntChange(0, "MasterAlpha", masterAlpha_);
  masterAlpha_ = static_cast<std::uint8_t>(v);
  FreeCache();
  InvalidateWithParent();
  Changed();
}

void TdtpShape::SetColor(TColor32 c) {
  if (c == color_) return;
  color_ = c;
  Refresh();
  Changed();
}

TColor32 TdtpShape::GetBackgroundColor32() const { return document_ ? document_->Color32() : 0xFF000000u; }

void TdtpShape::SetName(const std::string& s) {
  if (s == name_) return;
  name_ = s;
  Changed();
}

void TdtpShape::SetVisible(bool b) {
  if (b == visible_) return;
  // Deselects while the shape is still visible, so that a hidden shape does not remain selected.
  if (!b) SetSelected(false);
  visible_ = b;
  InvalidateWithParent();
  Changed();
}

void TdtpShape::SetSelected(bool b) {
  // Only selecting has conditions; deselecting works on a hidden or locked shape too.
  if (b && !(allowSelect_ && visible_)) return;
  if (b == selected_) return;
  selected_ = b;
  if (document_) document_->SelectionChanged(*this);
  Invalidate();
}

void TdtpShape::SetGrouped(bool b) {
  grouped_ = b;
  ClearCache();
  UpdateEffectiveCurbs();
  Invalidate();
}

// ---- tree ------------------------------------------------------------------------------------

void TdtpShape::SetParent(TdtpShape* p) {
  if (p == parent_) return;
  parent_ = p;
  Invalidate();
}

void TdtpShape::SetDocument(TdtpDocumentLink* doc) {
  if (doc != document_) {
    document_ = doc;
    // A shape gets a fresh id each time it enters a document, so an id does not survive a detach
    // and a new attach.
    if (doc) shapeId_ = doc->NextShapeId();
    Invalidate();
  }
  // Runs even when this shape's document is unchanged, so that the whole subtree ends up with the
  // same one.
  for (const auto& s : shapes_) s->SetDocument(doc);
}

TdtpShape* TdtpShape::GetShape(int i) const {
  return (i >= 0 && i < static_cast<int>(shapes_.size())) ? shapes_[static_cast<std::size_t>(i)].get() : nullptr;
}

void TdtpShape::AttachChild(int index, std::unique_ptr<TdtpShape> child) {
  // The index must lie between 0 and the number of children; both callers see to that. It is
  // recorded so that undo can find the child again.
  RecordChange(1, "", IntToText(index));
  TdtpShape* c = child.get();
  shapes_.insert(shapes_.begin() + index, std::move(child));
  c->SetDocument(document_);
  c->SetParent(this);
  c->Invalidate();
  Changed();
}

int TdtpShape::AddShape(std::unique_ptr<TdtpShape> child) {
  if (!child) return -1;
  const int index = static_cast<int>(shapes_.size());
  AttachChild(index, std::move(child));
  return index;
}

void TdtpShape::InsertShape(int index, std::unique_ptr<TdtpShape> child) {
  if (!child) return;
  AttachChild(std::clamp(index, 0, static_cast<int>(shapes_.size())), std::move(child));
}

std::unique_ptr<TdtpShape> TdtpShape::DetachChild(int index, bool tellDocument) {
  TdtpShape* c = shapes_[static_cast<std::size_t>(index)].get();
  // Recording, repainting and deselecting come first, because they need the child's document and
  // parent, which are cleared below. The index is not checked here.
  RecordShapeRemoval(2, c);
  c->Invalidate();
  c->SetSelected(false);
  if (tellDocument && document_) document_->ShapeDestroyed(*c);
  c->parent_ = nullptr;
  c->SetDocument(nullptr);
  // Moved out before the erase, which would otherwise destroy the child; the caller now owns it.
  std::unique_ptr<TdtpShape> owned = std::move(shapes_[static_cast<std::size_t>(index)]);
  shapes_.erase(shapes_.begin() + index);
  return owned;
}

void TdtpShape::DeleteShape(int index) {
  if (index < 0 || index >= static_cast<int>(shapes_.size())) return;
  DetachChild(index, true).reset();
  Changed();
}

std::unique_ptr<TdtpShape> TdtpShape::ExtractShape(TdtpShape* child) {
  const int index = IndexOfShape(child);
  if (index < 0) return nullptr;
  auto owned = DetachChild(index, false);
  Changed();
  return owned;
}

int TdtpShape::RemoveShape(TdtpShape* child) {
  const int index = IndexOfShape(child);
  if (index >= 0) DeleteShape(index);
  return index;
}

int TdtpShape::IndexOfShape(const TdtpShape* child) const {
  for (std::size_t i = 0; i < shapes_.size(); ++i)
    if (shapes_[i].get() == child) return static_cast<int>(i);
  return -1;
}

void TdtpShape::ExchangeShapes(int i, int j) {
  if (i == j || !GetShape(i) || !GetShape(j)) return;
  // Kind 3: an exchange is its own inverse.
  RecordChange(3, "", IntToText(i) + " " + IntToText(j));
  std::swap(shapes_[static_cast<std::size_t>(i)], shapes_[static_cast<std::size_t>(j)]);
  shapes_[static_cast<std::size_t>(i)]->InvalidateWithParent();
  shapes_[static_cast<std::size_t>(j)]->InvalidateWithParent();
  Changed();
}

void TdtpShape::ClearShapes() {
  while (!shapes_.empty()) DeleteShape(0);
}

void TdtpShape::Clear() {
  // Deletes from the end and stops at the first internal child, which also protects those before
  // it: of A, an internal one and B, only B goes. The update bracket merges the change events.
  BeginUpdate();
  while (!shapes_.empty() && !shapes_.back()->Internal) DeleteShape(static_cast<int>(shapes_.size()) - 1);
  EndUpdate();
}

// ---- change tracking ------------------------------------------------------------------------

void TdtpShape::SetModified(bool b) {
  modified_ = b;
  // True travels up to the parents and the document, false down to the children.
  if (!b) {
    for (const auto& s : shapes_) s->SetModified(false);
  } else {
    if (parent_) parent_->SetModified(true);
    if (document_) document_->SetModified(true);
  }
}

void TdtpShape::Changed() {
  if (document_ && document_->IsLoading()) return;
  SetModified(true);
  // During an update the modified flag is already set, but the events wait for EndUpdate, which
  // sends them once however many changes there were.
  if (updateCount_ > 0) {
    changePending_ = true;
    return;
  }
  if (OnChange) OnChange(*this);
  if (document_) document_->ShapeChanged(*this);
  changePending_ = false;
}

void TdtpShape::EndUpdate() {
  --updateCount_;
  if (updateCount_ < 0) {
    // Reset before throwing, so that the shape's later updates still balance.
    updateCount_ = 0;
    throw EDtpError(sEndUpdateTooOften);
  }
  if (updateCount_ == 0 && changePending_) Changed();
}

void TdtpShape::Invalidate() {
  // A page being read is repainted as a whole once it is in place.
  if (document_ && !document_->IsLoading()) document_->InvalidateRect(GetUpdateRect());
}

void TdtpShape::ClearParentCache() {
  if (parent_) parent_->ClearCache();
}

void TdtpShape::InvalidateWithParent() {
  Invalidate();
  ClearParentCache();
}

void TdtpShape::Refresh() {
  std::function<void(TdtpShape&)> dirty = [&](TdtpShape& s) {
    s.SetDirty(true);
    for (const auto& c : s.shapes_) dirty(*c);
  };
  dirty(*this);
  UpdateEffectiveCurbs();
  Invalidate();
  ClearParentCache();
}

void TdtpShape::ClearCache() {
  // Keeps the bitmap and fills it with the shape's colour with the top byte cleared. FreeCache
  // drops it instead, as a size change requires.
  if (cache_) cache_->Clear(color_ & 0x00FFFFFFu);
  SetDirty(true);
}

void TdtpShape::FreeCache() {
  cache_.reset();
  SetDirty(true);
}

void TdtpShape::FreeCaches() {
  FreeCache();
  for (const auto& s : shapes_) s->FreeCaches();
}

// ---- undo ------------------------------------------------------------------------------------

void TdtpShape::RecordChange(int kind, const std::string& name, const std::string& value) {
  if (document_) document_->RecordChange(*this, kind, name, value);
}

void TdtpShape::RecordShapeRemoval(int kind, TdtpShape* child) {
  if (document_ && child) document_->RecordShapeRemoval(*this, kind, *child);
}

bool TdtpShape::SetPropertyByName(const std::string& name, const std::string& value) {
  // The names are those that the setters record, compared without regard to case. Values go back
  // through the same setters, so a restored one repaints and is itself recorded.
  const auto is = [&](const char* n) { return strcasecmp(name.c_str(), n) == 0; };
  if (is("DocLeft"))
    SetDocLeft(TextToFloat(value));
  else if (is("DocTop"))
    SetDocTop(TextToFloat(value));
  else if (is("DocWidth"))
    SetDocWidth(TextToFloat(value));
  else if (is("DocHeight"))
    SetDocHeight(TextToFloat(value));
  else if (is("DocAngle"))
    SetDocAngle(TextToFloat(value));
  else if (is("MasterAlpha"))
    SetMasterAlpha(TextToInt(value));
  else
    return false;
  return true;
}

void TdtpShape::BeginUndo() {
  if (document_) document_->BeginUndo();
}
void TdtpShape::EndUndo() {
  if (document_) document_->EndUndo();
}
void TdtpShape::SuspendUndo() {
  if (document_) document_->SuspendUndo();
}
void TdtpShape::ResumeUndo() {
  if (document_) document_->ResumeUndo();
}

// ---- events ------------------------------------------------------------------------------------

void TdtpShape::AssignEvents(const TdtpShape& source) {
  OnChange = source.OnChange;
  OnEditRequest = source.OnEditRequest;
  OnBoundsChanged = source.OnBoundsChanged;
  // Children are paired by position; a pair of different classes is skipped together with
  // everything below it.
  const std::size_t n = std::min(shapes_.size(), source.shapes_.size());
  for (std::size_t i = 0; i < n; ++i)
    if (shapes_[i]->ClassName() == source.shapes_[i]->ClassName()) shapes_[i]->AssignEvents(*source.shapes_[i]);
}

void TdtpShape::BeginEdit() {
  DoEditRequest();
  if (document_) document_->EndEdit(true);
}

void TdtpShape::ApplyDrag() {
  SetBoundsConstrained(DragLeft, DragTop, DragWidth, DragHeight);
  // Comes after the bounds, because it turns about the centre that they define.
  SetDocAngleCentered(DragAngle);
}

void TdtpShape::ReportError(const std::string& message) {
  if (document_) document_->ReportLoadError(*this, message);
}

// ---- handles --------------------------------------------------------------------------------

void TdtpShape::UpdateHandles() {
  // The painter is made once and kept, with a plain one if the document supplies none, but the
  // handles are rebuilt on each call to follow the current bounds.
  if (!handlePainter_) {
    if (document_) handlePainter_ = document_->CreateHandlePainter(*this);
    if (!handlePainter_) handlePainter_ = std::make_unique<TdtpHandlePainter>();
  }
  handlePainter_->Shape = this;
  handlePainter_->BuildHandles();
}

TRect TdtpShape::GetUpdateRect() const {
  TRect r = GetDeviceBounds();
  // Depends on whether the shape can be selected, not on whether it is, so the repaint after
  // deselecting still covers the handles that have to vanish.
  if (!allowSelect_) return r;
  const_cast<TdtpShape*>(this)->UpdateHandles();
  for (int i = 0; i < handlePainter_->HandleCount(); ++i) r = UnionRect(r, handlePainter_->HandleRect(i));
  return r;
}

int TdtpShape::HitTestHandles(TPoint p) {
  dragHandle_ = -1;
  if (!selected_ || !GetUpdateRect().Contains(p)) return 0;
  UpdateHandles();
  TdtpHandlePainter& hp = *handlePainter_;
  auto allowed = [&](int kind) {
    // Kinds 2 to 9 and 11 need AllowResize and 10 needs AllowRotate; a forbidden one reports 0, as
    // if nothing had been hit.
    if (((kind >= 2 && kind <= 9) || kind == 11) && !AllowResize) return 0;
    if (kind == 10 && !AllowRotate) return 0;
    return kind;
  };
  // Handles win over drag lines, and the first match counts. A line hit leaves dragHandle_ at -1.
  for (int i = 0; i < hp.HandleCount(); ++i)
    if (hp.HandleRect(i).Contains(p)) {
      dragHandle_ = i;
      return allowed(hp.Handles(i)->Kind);
    }
  for (int i = 0; i < hp.DragLineCount(); ++i) {
    const TdtpDragLine& l = *hp.DragLines(i);
    const TdtpHandle* a = hp.Handles(l.StartHandle);
    const TdtpHandle* b = hp.Handles(l.EndHandle);
    if (!a || !b) continue;
    const TFloatPoint pa = LocalToClient({a->X, a->Y}), pb = LocalToClient({b->X, b->Y});
    const TPoint ia{RoundHalfEven(static_cast<double>(pa.X)), RoundHalfEven(static_cast<double>(pa.Y))};
    const TPoint ib{RoundHalfEven(static_cast<double>(pb.X)), RoundHalfEven(static_cast<double>(pb.Y))};
    // The distance is squared, so a point 3 pixels away (9) hits and one 4 pixels away (16)
    // misses.
    if (SegmentDistanceSq(p, ia, ib) < 10) return allowed(l.Kind);
  }
  return 0;
}

void TdtpShape::DrawDragOutline(QPainter& canvas) {
  UpdateHandles();
  handlePainter_->DrawDragOutline(canvas);
}

void TdtpShape::PaintHandles(QPainter& canvas) {
  UpdateHandles();
  handlePainter_->Paint(canvas);
}

void TdtpShape::DrawInsertRect(QPainter& canvas, const TRect& rect, TColor32 colour) {
  canvas.save();
  // With XOR, drawing the same rectangle a second time restores the pixels beneath it.
  canvas.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  canvas.setPen(QPen(QColor(RedComponent(colour), GreenComponent(colour), BlueComponent(colour)), 1, Qt::DotLine));
  canvas.setBrush(Qt::NoBrush);
  // Qt draws a one-pixel outline one pixel beyond the given width and height, hence the
  // subtraction.
  canvas.drawRect(rect.Left, rect.Top, rect.Width() - 1, rect.Height() - 1);
  canvas.restore();
}

void TdtpShape::CollectResources(std::vector<std::string>& names) const {
  // Adds nothing for this shape itself and only passes the list down to the children.
  for (const auto& s : shapes_) s->CollectResources(names);
}
