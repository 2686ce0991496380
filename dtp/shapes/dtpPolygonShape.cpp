/*
 * Keeps outlines in millimetres and turns them into pixel polygons only when something is painted.
 * A change to size, matrix or geometry sets geometryDirty_, and the next PaintContent or
 * PaintContentOnto calls RebuildPolygons, which regenerates the points unless they are stored and
 * builds the fill and stroke polygons. Property setters record the old value for undo where the
 * property is undoable, assign the new one, then call Rerender and Changed. Hit testing and
 * margins work from the millimetre points rather than the pixel polygons. The subclasses supply
 * BuildPoints, which replaces all points from the current document size.
 */
#include "dtp/shapes/dtpPolygonShape.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <strings.h>

#include "dtp/storage/sdXmlDocuments.h"

namespace {

double D(float v) { return static_cast<double>(v); }
float F(double v) { return static_cast<float>(v); }

// An outline of 10 cm is twice the width of a page; a damaged value larger
// than that, or one that is not a number, must not reach the margins (and
// through them the size of the cache bitmap).
constexpr float kMaxOutlineWidth = 100;
// The finite test comes first because a comparison with NaN is false and std::min could hand the
// NaN on.
float SaneWidth(float w) { return std::isfinite(w) ? std::min(w, kMaxOutlineWidth) : 0.0f; }

// Even-odd over all lines: a point inside an outer contour and also inside a hole flips twice and
// counts as outside. Lines of fewer than three points enclose nothing and are passed over.
bool InPolygons(const std::vector<std::vector<TFloatPoint>>& lines, float x, float y) {
  bool inside = false;
  for (const auto& line : lines)
    if (line.size() >= 3 && PointInPolygon(line.data(), static_cast<int>(line.size()), x, y)) inside = !inside;
  return inside;
}

}  // namespace

// points_ starts with one empty line because AddPoint writes to points_.back(), which must exist.
TdtpPolygonShape::TdtpPolygonShape() : points_(1) {
  SmartHitTest = false;
  SetDocWidth(40);
  SetDocHeight(30);
  SetCurbsAll(std::max(outlineWidth_ / 2, 0.1f));
}

TdtpPolygonShape::~TdtpPolygonShape() = default;

// ---- points ------------------------------------------------------------------------------------

TFloatRect TdtpPolygonShape::PointBounds() const {
  // The first point seeds the rectangle; starting from zeros would stretch the bounds of points at
  // 10 to 20 back to 0.
  bool any = false;
  TFloatRect r;
  for (const auto& line : points_)
    for (const TFloatPoint& p : line) {
      if (!any) {
        r = {p.X, p.Y, p.X, p.Y};
        any = true;
        continue;
      }
      r.Left = std::min(r.Left, p.X);
      r.Top = std::min(r.Top, p.Y);
      r.Right = std::max(r.Right, p.X);
      r.Bottom = std::max(r.Bottom, p.Y);
    }
  return r;
}

// ScalePoints scales about the origin, so the points are moved there first and to the target last.
// Points from 10 to 30 fitted to 5 to 45 become 0 to 20, then 0 to 40, then 5 to 45. If either
// rectangle is flat in one direction the scaling is left out, which also avoids dividing by zero.
void TdtpPolygonShape::FitPointsToRect(const TFloatRect& rect) {
  const TFloatRect b = PointBounds();
  TranslatePoints(-b.Left, -b.Top);
  if (b.Width() > 0 && b.Height() > 0 && rect.Width() > 0 && rect.Height() > 0)
    ScalePoints(rect.Width() / b.Width(), rect.Height() / b.Height());
  TranslatePoints(rect.Left, rect.Top);
}

void TdtpPolygonShape::TranslatePoints(float dx, float dy) {
  if (dx == 0 && dy == 0) return;
  for (auto& line : points_)
    for (TFloatPoint& p : line) {
      p.X += dx;
      p.Y += dy;
    }
}

void TdtpPolygonShape::ScalePoints(float sx, float sy) {
  for (auto& line : points_)
    for (TFloatPoint& p : line) {
      p.X *= sx;
      p.Y *= sy;
    }
}

float TdtpPolygonShape::RenderPixelScale() const {
  // A zero would otherwise reach the stipple period and the arc's point count.
  const float s = RenderMatrix().m[0][0];
  return s == 0 ? 1.0f : s;
}

void TdtpPolygonShape::RebuildPolygons() {
  if (!storePoints_) BuildPoints();
  // Dropped before the new ones are built: should building throw, the null fill pointer makes the
  // next paint try again.
  fillPolygon_.reset();
  strokePolygon_.reset();
  TShapePolygons p = BuildShapePolygons(points_, RenderMatrix(), outlineWidth_, isClosed_, useOutline_);
  fillPolygon_ = std::move(p.Fill);
  strokePolygon_ = std::move(p.Stroke);
  geometryDirty_ = false;
}

// ---- properties ------------------------------------------------------------------------------

void TdtpPolygonShape::Rerender() {
  // Margins are updated before Invalidate, so the invalidation runs with the new ones.
  ClearCache();
  UpdateEffectiveCurbs();
  Invalidate();
  ClearParentCache();
}

void TdtpPolygonShape::SetFillAlpha(int v) {
  if (v == fillAlpha_) return;
  // Recorded before the assignment, since undo needs the old value; the early return above keeps
  // unchanged values out of the undo history.
  RecordFloatChange(0, "FillAlpha", static_cast<float>(fillAlpha_));
  fillAlpha_ = v;
  Rerender();
  Changed();
}

void TdtpPolygonShape::SetFillColor(TColor c) {
  if (c == fillColor_) return;
  RecordIntChange(0, "FillColor", fillColor_);
  fillColor_ = c;
  Rerender();
  Changed();
}

void TdtpPolygonShape::SetOutlineColor(TColor c) {
  if (c == outlineColor_) return;
  RecordIntChange(0, "OutlineColor", outlineColor_);
  outlineColor_ = c;
  Rerender();
  Changed();
}

void TdtpPolygonShape::SetIsClosed(bool b) {
  if (b == isClosed_) return;
  RecordBoolChange(0, "IsClosed", isClosed_);
  isClosed_ = b;
  // The existing polygon is kept in step at once, for readers of FillPolygon before the next
  // rebuild.
  if (fillPolygon_) fillPolygon_->Closed = b;
  geometryDirty_ = true;
  Rerender();
  Changed();
}

void TdtpPolygonShape::SetUseFill(bool b) {
  if (b == useFill_) return;
  RecordBoolChange(0, "UseFill", useFill_);
  // The fill polygon is built whether or not it is used, so switching the fill leaves the geometry
  // valid.
  useFill_ = b;
  Rerender();
  Changed();
}

void TdtpPolygonShape::SetUseOutline(bool b) {
  if (b == useOutline_) return;
  RecordBoolChange(0, "UseOutline", useOutline_);
  // Invalidated once with the old margins here and again with the new ones in Rerender, as the
  // margins depend on the outline.
  Invalidate();
  useOutline_ = b;
  // BuildShapePolygons takes useOutline_ as an input, so the polygons must be built anew.
  geometryDirty_ = true;
  Rerender();
  Changed();
}

void TdtpPolygonShape::SetUseStipple(bool b) {
  if (b == useStipple_) return;
  useStipple_ = b;
  Rerender();
  Changed();
}

void TdtpPolygonShape::SetOutlineWidth(float w) {
  w = SaneWidth(w);
  // Set even when the width turns out unchanged. A width of 0.5 gives margins of 0.25, a width of
  // 0 gives the minimum of 0.1, and 250 is first cut to 100 and gives 50.
  SetCurbsAll(std::max(w / 2, 0.1f));
  if (w == outlineWidth_) return;
  RecordFloatChange(0, "OutlineWidth", outlineWidth_);
  Invalidate();
  outlineWidth_ = w;
  SetCurbsAll(std::max(w / 2, 0.1f));
  geometryDirty_ = true;
  Rerender();
  Changed();
}

bool TdtpPolygonShape::SetPropertyByName(const std::string& name, const std::string& value) {
  // The base class gets the name first; names handled here are compared without regard to case.
  if (TdtpEffectShape::SetPropertyByName(name, value)) return true;
  const auto is = [&](const char* n) { return strcasecmp(name.c_str(), n) == 0; };
  if (is("IsClosed"))
    SetIsClosed(TextToBool(value));
  else if (is("OutlineWidth"))
    SetOutlineWidth(TextToFloat(value));
  else if (is("FillAlpha"))
    SetFillAlpha(static_cast<int>(TextToFloat(value)));
  else if (is("FillColor"))
    SetFillColor(TextToInt(value));
  else if (is("OutlineColor"))
    SetOutlineColor(TextToInt(value));
  else if (is("UseFill"))
    SetUseFill(TextToBool(value));
  else if (is("UseOutline"))
    SetUseOutline(TextToBool(value));
  else if (is("UseStipple"))
    SetUseStipple(TextToBool(value));
  else
    return false;
  return true;
}

// ---- TdtpShape --------------------------------------------------------------------------------

void TdtpPolygonShape::Clear() {
  ClearPoints();
  TdtpEffectShape::Clear();
}

void TdtpPolygonShape::SetSize(float w, float h) {
  // Read before the base class replaces them, since the scale is the ratio of new to old.
  const float oldW = DocWidth(), oldH = DocHeight();
  TdtpEffectShape::SetSize(w, h);
  // Written as a negation so that NaN sizes leave here too. The base class has already taken the
  // size; the points stay as they were.
  if (!(w > 0 && h > 0 && oldW > 0 && oldH > 0)) return;
  if (storePoints_) {
    // Going from 40 to 80 mm doubles every X. During editing the stored points keep their place
    // while the frame changes around them.
    if (!IsEditing() && (w != oldW || h != oldH)) ScalePoints(w / oldW, h / oldH);
  } else {
    BuildPoints();
  }
  geometryDirty_ = true;
  UpdateEffectiveCurbs();  // the margins follow the points
}

void TdtpPolygonShape::SetRenderMatrix(const TMatrix3& m) {
  TdtpEffectShape::SetRenderMatrix(m);
  // The polygons are in pixels of the old matrix, and the point count of round outlines depends on
  // its scale.
  geometryDirty_ = true;
}

void TdtpPolygonShape::FreeCache() {
  TdtpEffectShape::FreeCache();
  fillPolygon_.reset();
  strokePolygon_.reset();
  geometryDirty_ = true;
}

void TdtpPolygonShape::PaintContent(TBitmap32& target) {
  if (geometryDirty_ || !fillPolygon_) RebuildPolygons();
  // A rectangle's fill writes the cleared bitmap's every pixel in one pass.
  const TColor32 fill = SetAlpha(Color32(fillColor_), fillAlpha_);
  // Without a fill, or when the polygon is not filled in one pass, the bitmap is cleared first,
  // because the cache holds whatever was drawn before.
  if (!useFill_ || !fillPolygon_->ClearAndFillRectangle(target, fill)) {
    target.Clear(0);
    if (useFill_) fillPolygon_->DrawFill(target, fill);
  }
  if (useOutline_) {
    const TColor32 pen = Color32(outlineColor_);
    // A stroke with a width is a filled polygon of its own; width 0 is a hairline along the fill
    // polygon's edges, which gives way to the stipple when both are on.
    if (outlineWidth_ != 0) {
      if (strokePolygon_) strokePolygon_->DrawFill(target, pen);
    } else if (!useStipple_) {
      fillPolygon_->DrawEdges(target, pen);
    }
  }
  if (useStipple_) DrawStipple(target);
}

namespace {

// Every vertex inside pixels [0, w) x [0, h), so that no pixel outside them
// takes any coverage, anti-aliased or not.
bool WithinFrame(const TPolygon32& p, int w, int h) {
  // Computed in 64 bits, as a width above 32768 pixels would overflow 32-bit fixed point. For a
  // width of 100 the limit is 99 * 65536.
  const auto xMax = static_cast<long long>(w - 1) * 65536, yMax = static_cast<long long>(h - 1) * 65536;
  for (const auto& line : p.Lines())
    for (const TFixedPoint& q : line)
      if (q.X < 0 || q.Y < 0 || q.X > xMax || q.Y > yMax) return false;
  return true;
}

}  // namespace

// Draws straight into target at frame, without a bitmap between, where the result is the same.
// Every return of false comes before the first write to target, so the caller can still paint the
// shape another way.
bool TdtpPolygonShape::PaintContentOnto(TBitmap32& target, const TRect& frame) {
  // One layer: an outline over the fill composes with it on the cleared
  // bitmap first, which rounds otherwise than blending both onto target.
  if (useStipple_ || (useFill_ && useOutline_) || (useOutline_ && outlineWidth_ == 0)) return false;
  // Whole pixels moved in fixed point stay exact within this range.
  if (std::abs(frame.Left) >= 16384 || std::abs(frame.Top) >= 16384 || frame.Right >= 16384 || frame.Bottom >= 16384)
    return false;
  const TColor32 colour = useFill_ ? SetAlpha(Color32(fillColor_), fillAlpha_) : Color32(outlineColor_);
  // A translucent colour blends its faintest edge pixels (alpha 0 after the
  // colour's alpha) into the target, where the bitmap's merge leaves them out.
  if ((useFill_ || useOutline_) && AlphaComponent(colour) != 255) return false;
  if (geometryDirty_ || !fillPolygon_) RebuildPolygons();
  TPolygon32* p = useFill_ ? fillPolygon_.get() : useOutline_ ? strokePolygon_.get() : nullptr;
  // Neither fill nor outline, or no stroke polygon: there is nothing to draw, which counts as
  // done.
  if (!p) return true;
  if (!WithinFrame(*p, frame.Width(), frame.Height())) return false;
  // With offsets below 16384 the product stays under 2^30, and Right and Bottom below 16384 keep
  // the moved vertices in range as well.
  const TFixed dx = frame.Left * 65536, dy = frame.Top * 65536;
  // Moves the polygon back on leaving the scope, even by an exception. The polygon is kept for
  // later paints, which expect it at the shape's own origin.
  struct Moved {
    TPolygon32& p;
    TFixed dx, dy;
    ~Moved() { p.Translate(-dx, -dy); }
  } moved{*p, dx, dy};
  p->Translate(dx, dy);
  p->DrawFill(target, colour);
  return true;
}

void TdtpPolygonShape::DrawStipple(TBitmap32& target) {
  // Eight entries, four white and four black, make one dash period.
  target.SetStipple({0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF000000u, 0xFF000000u, 0xFF000000u,
                     0xFF000000u});
  // At 10 pixels per mm and a size of 2 mm the period is 20 pixels and the step 8 / 20 = 0.4
  // entries per pixel.
  const float period = RenderPixelScale() * stippleSize_;
  // A pattern of less than a pixel, or a damaged size, falls back to 8 pixels.
  target.StippleStep = (std::isfinite(period) && period >= 1) ? 8 / period : 1;
  // Set once before the loop rather than for each line.
  target.StippleCounter = static_cast<float>(stipplePhase_);
  for (const auto& line : fillPolygon_->Lines()) {
    if (line.empty()) continue;
    if (line.size() == 1) {
      // A closed line of one point has no segment to draw and is shown as a single pixel.
      if (isClosed_) target.SetPixelXS(line[0].X, line[0].Y, target.GetStippleColor());
      continue;
    }
    target.MoveToX(line[0].X, line[0].Y);
    for (std::size_t i = 1; i < line.size(); ++i) target.LineToXSP(line[i].X, line[i].Y);
    // The closing side is drawn here because the lines need not repeat their first point.
    if (isClosed_) target.LineToXSP(line[0].X, line[0].Y);
  }
}

std::vector<std::vector<TFloatPoint>> TdtpPolygonShape::ClientLines() const {
  // Generated points are rebuilt even from this const method, so a call replaces points_ and
  // invalidates references into it.
  if (!storePoints_) const_cast<TdtpPolygonShape*>(this)->BuildPoints();
  std::vector<std::vector<TFloatPoint>> lines;
  for (const auto& line : points_) {
    if (line.empty()) continue;
    std::vector<TFloatPoint>& out = lines.emplace_back();
    out.reserve(line.size());
    for (const TFloatPoint& p : line) out.push_back(LocalToClient(p));
  }
  return lines;
}

std::vector<TFloatPoint> TdtpPolygonShape::GetOutlineRegion() const {
  auto lines = ClientLines();
  return lines.empty() ? std::vector<TFloatPoint>{} : lines.front();
}

bool TdtpPolygonShape::HitTest(TPoint p) const {
  // The shape's region is tried first and rejects most misses without converting the points. The
  // added 0.5 tests the centre of the pixel.
  const auto device = GetDeviceRegion();
  if (device.empty() || !PointInPolygon(device.data(), static_cast<int>(device.size()), static_cast<float>(p.X) + 0.5f,
                                        static_cast<float>(p.Y) + 0.5f))
    return false;
  // The pixel test takes the place of the outline test and needs no document.
  if (SmartHitTest) return HitTestPixels(p);
  if (!Document()) return false;
  // Converted once and used for every offset; the first offset that lands inside decides. A hole
  // is not a hit unless some offset reaches filled area.
  const auto lines = ClientLines();
  if (lines.empty()) return false;
  for (const TPoint& o : Document()->HitOffsets())
    if (InPolygons(lines, static_cast<float>(p.X + o.X) + 0.5f, static_cast<float>(p.Y + o.Y) + 0.5f)) return true;
  return false;
}

// Widens the margins until they cover points outside the frame. With a width of 40, a point at X =
// 45 and an outline of 2, the right bound is 47 and the margin 7. Margins passed in are a lower
// limit, as std::max never shrinks them.
void TdtpPolygonShape::AdjustCurbs(float& l, float& t, float& r, float& b) const {
  if (!storePoints_) const_cast<TdtpPolygonShape*>(this)->BuildPoints();
  TFloatRect bounds = PointBounds();
  if (useOutline_) {
    // The full outline width is added on each side, not half, and at least 0.5 mm, so a hairline
    // gets room as well.
    const float d = std::max(outlineWidth_, 0.5f);
    bounds = {bounds.Left - d, bounds.Top - d, bounds.Right + d, bounds.Bottom + d};
  }
  l = std::max(-bounds.Left, l);
  t = std::max(-bounds.Top, t);
  r = std::max(bounds.Right - DocWidth(), r);
  b = std::max(bounds.Bottom - DocHeight(), b);
  TdtpEffectShape::AdjustCurbs(l, t, r, b);
}

// ---- persistence ---------------------------------------------------------------------------

void TdtpPolygonShape::SaveToXml(TXmlNode* node) const {
  if (!node) return;
  TdtpEffectShape::SaveToXml(node);
  // The last argument is the default and matches the one in LoadFromXml; the two must change
  // together. They are not the members' initial values: FillAlpha starts at 255 but defaults to 0
  // here.
  node->WriteFloat("OutlineWidth", D(outlineWidth_), 0);
  node->WriteInt("FillAlpha", fillAlpha_, 0);
  node->WriteColor("FillColor", fillColor_, 0);
  node->WriteColor("OutlineColor", outlineColor_, 0);
  node->WriteBool("UseFill", useFill_, false);
  node->WriteBool("UseOutline", useOutline_, false);
  node->WriteBool("UseStipple", useStipple_, false);
  node->WriteFloat("StippleSize", D(stippleSize_), 2);
  node->WriteBool("IsClosed", isClosed_, true);
  node->WriteBool("StorePoints", storePoints_, false);
  // Generated outlines save no points, since BuildPoints makes them again from the size.
  if (!storePoints_) return;
  TXmlNode* polygon = node->AddChild("Polygon");
  for (const auto& line : points_) {
    // An empty line is written too, so the number of lines survives a reload.
    TXmlNode* l = polygon->AddChild("Line");
    for (const TFloatPoint& p : line) {
      TXmlNode* point = l->AddChild("Point");
      point->WriteFloat("X", D(p.X), 0);
      point->WriteFloat("Y", D(p.Y), 0);
    }
  }
}

void TdtpPolygonShape::LoadFromXml(TXmlNode* node) {
  TdtpEffectShape::LoadFromXml(node);
  // Goes through the setter for its limits and margins; the fields below are assigned directly,
  // without undo records.
  SetOutlineWidth(F(node->ReadFloat("OutlineWidth", 0)));
  fillAlpha_ = node->ReadInt("FillAlpha", 0);
  fillColor_ = node->ReadColor("FillColor", 0);
  outlineColor_ = node->ReadColor("OutlineColor", 0);
  useFill_ = node->ReadBool("UseFill", false);
  useOutline_ = node->ReadBool("UseOutline", false);
  useStipple_ = node->ReadBool("UseStipple", false);
  stippleSize_ = F(node->ReadFloat("StippleSize", 2));
  isClosed_ = node->ReadBool("IsClosed", true);
  storePoints_ = node->ReadBool("StorePoints", false);
  if (storePoints_) {
    ClearPoints();
    if (const TXmlNode* polygon = node->FindChild("Polygon")) {
      std::vector<TXmlNode*> lines;
      polygon->FindChildren("Line", lines);
      for (std::size_t i = 0; i < lines.size(); ++i) {
        // ClearPoints leaves one empty line, which receives the first Line; only the later ones
        // start a new one.
        if (i > 0) StartPointLine();
        std::vector<TXmlNode*> pts;
        lines[i]->FindChildren("Point", pts);
        for (const TXmlNode* p : pts) AddPointXY(F(p->ReadFloat("X", 0)), F(p->ReadFloat("Y", 0)));
      }
    }
  } else {
    BuildPoints();
  }
  // The new points need new polygons and margins, and the cached bitmap shows the old state.
  geometryDirty_ = true;
  UpdateEffectiveCurbs();
  FreeCache();
}

// ---- the generated outlines ----------------------------------------------------------------

void TdtpEllipseShape::BuildPoints() {
  ClearPoints();
  const float w = DocWidth(), h = DocHeight();
  // The argument is an upper estimate of the circumference in pixels: 10 pixels per mm and a
  // longer side of 40 mm give about 2513.
  const TQuarterArc q = QuarterArc(D(RenderPixelScale()) * D(std::max(w, h)) * 2 * std::numbers::pi);
  const int n = q.N;
  const float rx = w / 2, ry = h / 2;
  std::vector<TFloatPoint> e(q.T.size());
  for (std::size_t i = 0; i < e.size(); ++i) e[i] = {rx * q.T[i].X, ry * q.T[i].Y};
  const auto E = [&](int i) { return e[static_cast<std::size_t>(i)]; };
  TFloatPointLine& line = points_.back();
  line.reserve(4 * static_cast<std::size_t>(n));
  // Four quarters of n points each. The second and fourth walk the arc backwards from index n to
  // 1, so each quarter stops just before the point where the next begins and none is doubled. For
  // n = 2 the indices run 0, 1, then 2, 1, then 0, 1, then 2, 1.
  for (int i = 0; i < n; ++i) line.push_back({rx + E(i).X, ry + E(i).Y});
  for (int j = 0; j < n; ++j) line.push_back({rx - E(n - j).X, ry + E(n - j).Y});
  for (int j = 0; j < n; ++j) line.push_back({rx - E(j).X, ry - E(j).Y});
  for (int k = 0; k < n; ++k) line.push_back({rx + E(n - k).X, ry - E(n - k).Y});
}

void TdtpRectangleShape::BuildPoints() {
  ClearPoints();
  const float w = DocWidth(), h = DocHeight();
  // Four corners without repeating the first; the last side comes from IsClosed.
  AddPoint({0, 0});
  AddPoint({0, h});
  AddPoint({w, h});
  AddPoint({w, 0});
}

void TdtpRoundRectShape::BuildPoints() {
  ClearPoints();
  const float w = DocWidth(), h = DocHeight();
  // The clamped radius replaces the field: a corner of 3 mm in a shape 4 mm wide becomes 2 and
  // stays 2 when the shape grows again.
  cornerWidth_ = std::min(w / 2, cornerWidth_);
  cornerHeight_ = std::min(h / 2, cornerHeight_);
  AddRoundRectPoints(points_.back(), RenderPixelScale(), cornerWidth_, cornerHeight_, w, h, 0, 0);
}

void TdtpRoundRectShape::SetCornerWidth(float v) {
  if (v == cornerWidth_) return;
  RecordFloatChange(0, "CornerWidth", cornerWidth_);
  cornerWidth_ = v;
  Rerender();
  Changed();
}

void TdtpRoundRectShape::SetCornerHeight(float v) {
  if (v == cornerHeight_) return;
  RecordFloatChange(0, "CornerHeight", cornerHeight_);
  cornerHeight_ = v;
  Rerender();
  Changed();
}

bool TdtpRoundRectShape::SetPropertyByName(const std::string& name, const std::string& value) {
  // The inherited properties are tried first, so only names they do not know reach the corner
  // sizes.
  if (TdtpPolygonShape::SetPropertyByName(name, value)) return true;
  if (strcasecmp(name.c_str(), "CornerWidth") == 0)
    SetCornerWidth(TextToFloat(value));
  else if (strcasecmp(name.c_str(), "CornerHeight") == 0)
    SetCornerHeight(TextToFloat(value));
  else
    return false;
  return true;
}

void TdtpRoundRectShape::SaveToXml(TXmlNode* node) const {
  if (!node) return;
  TdtpPolygonShape::SaveToXml(node);
  node->WriteFloat("CornerWidth", D(cornerWidth_), 0);
  node->WriteFloat("CornerHeight", D(cornerHeight_), 0);
}

void TdtpRoundRectShape::LoadFromXml(TXmlNode* node) {
  TdtpPolygonShape::LoadFromXml(node);
  // A missing value reads as 0, a square corner, and not as the initial 3. Reading after the base
  // class also replaces any radius clamped while it built the points.
  cornerWidth_ = F(node->ReadFloat("CornerWidth", 0));
  cornerHeight_ = F(node->ReadFloat("CornerHeight", 0));
  // The points were built before the radii were read.
  BuildPoints();
}
