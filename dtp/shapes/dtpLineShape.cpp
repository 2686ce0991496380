/*
 * Keeps a line's end points as fractions of its frame and builds the filled outline from them.
 * Moving an end stores a fraction that may lie outside 0 to 1; FitRaw then fits the frame around
 * the ends and rescales the fractions, and BuildPoints turns them into local points for the two
 * arrows. The methods that move ends record the old fractions with RecordEnds first, in one undo
 * step with the frame change. Handle i stands for end point i, which ApplyDrag relies on.
 */
#include "dtp/shapes/dtpLineShape.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <strings.h>

#include "dtp/storage/sdXmlDocuments.h"

namespace {

double D(float v) { return static_cast<double>(v); }
float F(double v) { return static_cast<float>(v); }
constexpr float kMaxLineWidth = 100;

}  // namespace

TdtpLineShape::TdtpLineShape()
    : arrow0_(std::make_unique<TdtpArrow>(this, 0)), arrow1_(std::make_unique<TdtpArrow>(this, 1)),
      ends_{{0, 0}, {1, 1}} {
  SetFillColor(0);
  SetIsClosed(true);
  SetStorePoints(false);
  SetUseOutline(false);
  SetUseFill(true);
  Cursor = -33;
  Generated();
}

TdtpLineShape::~TdtpLineShape() = default;

TdtpArrow* TdtpLineShape::Arrow(int i) {
  if (i == 0) return arrow0_.get();
  if (i == 1) return arrow1_.get();
  return nullptr;
}

TFloatPoint TdtpLineShape::EndFraction(int i) const {
  if (i < 0 || i >= EndPointCount()) return {};
  return ends_[static_cast<std::size_t>(i)];
}

TFloatPoint TdtpLineShape::EndPoint(int i) const {
  if (i < 0 || i >= EndPointCount()) return {};
  const TFloatPoint f = ends_[static_cast<std::size_t>(i)];
  return {f.X * DocWidth() + DocLeft(), f.Y * DocHeight() + DocTop()};
}

TFloatPoint TdtpLineShape::FractionOf(TFloatPoint p) const {
  return {DocWidth() > 0 ? (p.X - DocLeft()) / DocWidth() : 0, DocHeight() > 0 ? (p.Y - DocTop()) / DocHeight() : 0};
}

void TdtpLineShape::FitRaw() {
  if (ends_.empty()) return;
  std::vector<TFloatPoint> pts;
  // The points are read in parent millimetres against the old frame, before SetBounds replaces it.
  for (int i = 0; i < EndPointCount(); ++i) pts.push_back(EndPoint(i));
  TFloatRect box{pts[0].X, pts[0].Y, pts[0].X, pts[0].Y};
  for (const TFloatPoint& p : pts) {
    box.Left = std::min(box.Left, p.X);
    box.Top = std::min(box.Top, p.Y);
    box.Right = std::max(box.Right, p.X);
    box.Bottom = std::max(box.Bottom, p.Y);
  }
  // Ends (10, 10) and (10, 30) have no width: the frame becomes 1 by 20 and the fractions (0, 0)
  // and (0, 1).
  if (!(box.Width() > 0)) box.Right = box.Left + 1;
  if (!(box.Height() > 0)) box.Bottom = box.Top + 1;
  for (std::size_t i = 0; i < pts.size(); ++i)
    ends_[i] = {(pts[i].X - box.Left) / box.Width(), (pts[i].Y - box.Top) / box.Height()};
  SetBounds(box.Left, box.Top, box.Width(), box.Height());
}

void TdtpLineShape::FitFrameToPoints() {
  BeginUndo();
  RecordEnds();
  FitRaw();
  EndUndo();
}

void TdtpLineShape::SetEndPoint(int i, TFloatPoint p) {
  if (i < 0 || i > 1 || i >= EndPointCount()) return;
  BeginUndo();
  RecordEnds();
  // In a 10 by 10 frame at (0, 0), moving end 1 to (20, 5) stores (2, 0.5); with end 0 at the
  // corner, FitRaw makes the frame 20 by 5 and the fraction (1, 1).
  ends_[static_cast<std::size_t>(i)] = FractionOf(p);
  FitRaw();
  EndUndo();
  Refresh();
  Changed();
}

void TdtpLineShape::AddEndPoint(TFloatPoint p) {
  ends_.push_back(FractionOf(p));
  const int i = EndPointCount() - 1;
  // Only the first two ends fit the frame and notify; further points are just stored as fractions.
  if (i <= 1) {
    ends_.back() = {};
    SetEndPoint(i, p);
  }
}

void TdtpLineShape::SetLineWidth(float w) {
  // Clamped before the comparison, so setting 200 on a line already 100 wide records nothing.
  w = std::isfinite(w) ? std::clamp(w, 0.0f, kMaxLineWidth) : 0.0f;
  if (w == lineWidth_) return;
  RecordFloatChange(0, "LineWidth", lineWidth_);
  lineWidth_ = w;
  HeadChanged();
}

void TdtpLineShape::HeadChanged() {
  BuildPoints();
  Rerender();
  Refresh();
  Changed();
}

// Undo of an end point change must restore which corner each end sits at,
// not only the frame: the fractions are recorded as one value.
std::string TdtpLineShape::EndsText() const {
  std::string s;
  for (const TFloatPoint& p : ends_) s += FloatToText(p.X) + " " + FloatToText(p.Y) + " ";
  return s;
}

// Puts back the fractions only and leaves the frame alone. A last number without its partner is
// dropped.
void TdtpLineShape::SetEndsText(const std::string& text) {
  std::istringstream in(text);
  std::vector<TFloatPoint> ends;
  std::string x, y;
  while (in >> x >> y) ends.push_back({TextToFloat(x), TextToFloat(y)});
  if (EndsText() == text) return;
  RecordEnds();
  ends_ = ends;
  HeadChanged();
}

void TdtpLineShape::RecordEnds() { RecordChange(0, "EndPoints", EndsText()); }

void TdtpLineShape::BuildPoints() {
  if (EndPointCount() < 2) {
    ClearPoints();
    return;
  }
  const float w = DocWidth(), h = DocHeight();
  const TFloatPoint a{ends_[0].X * w, ends_[0].Y * h}, b{ends_[1].X * w, ends_[1].Y * h};
  // While both ends coincide, an outline built earlier is kept instead of being emptied.
  if (a == b && !points_.empty() && !points_.front().empty()) return;
  ClearPoints();
  if (a == b) return;
  const float scale = RenderPixelScale();
  // Both calls append to the same line of points, the second with the ends swapped, so the result
  // is one polygon.
  arrow0_->AddOutline(points_.back(), a, b, lineWidth_, scale);
  arrow1_->AddOutline(points_.back(), b, a, lineWidth_, scale);
}

void TdtpLineShape::UpdateHandles() {
  TdtpShape::UpdateHandles();
  TdtpHandlePainter& hp = *HandlePainter();
  const int n = EndPointCount();
  // Sets one handle per end point, index for index, in place of the base's count.
  hp.SetHandleCount(n);
  for (int i = 0; i < n; ++i) {
    TdtpHandle& h = *hp.Handles(i);
    h.Kind = 11;
    h.X = h.DragX = ends_[static_cast<std::size_t>(i)].X * DocWidth();
    h.Y = h.DragY = ends_[static_cast<std::size_t>(i)].Y * DocHeight();
  }
  hp.SetDragLineCount(n >= 2 ? 1 : 0);
  if (n >= 2) {
    TdtpDragLine& l = *hp.DragLines(0);
    l = {};
    l.StartHandle = 0;
    l.EndHandle = 1;
    l.Kind = 1;
  }
}

// Drawn with exclusive or, so drawing the same line again takes it off the canvas.
void TdtpLineShape::DrawInsertRect(QPainter& canvas, const TRect& rect, TColor32 colour) {
  canvas.save();
  canvas.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  canvas.setPen(QPen(QColor(RedComponent(colour), GreenComponent(colour), BlueComponent(colour)), 1, Qt::DotLine));
  canvas.drawLine(rect.Left, rect.Top, rect.Right, rect.Bottom);
  canvas.restore();
}

// The angle is a turn to apply, not one to store: the ends rotate about the frame's top left
// corner. At 90 degrees a local end (20, 0) goes to (0, -20), a fraction outside the frame until
// FitRaw.
void TdtpLineShape::SetDocAngle(float a) {
  if (a == 0 || !std::isfinite(a)) return;
  const double rad = D(a) * 3.14159265358979323846 / 180.0, c = std::cos(rad), s = std::sin(rad);
  const float w = DocWidth(), h = DocHeight();
  BeginUndo();
  RecordEnds();
  for (TFloatPoint& f : ends_) {
    const double x = D(f.X * w), y = D(f.Y * h);
    f = {w > 0 ? F((x * c + y * s) / D(w)) : 0, h > 0 ? F((-x * s + y * c) / D(h)) : 0};
  }
  FitRaw();
  EndUndo();
  HeadChanged();
}

void TdtpLineShape::ApplyDrag() {
  TdtpHandlePainter* hp = HandlePainter();
  const int i = DragHandle();
  if (hp && i >= 0 && i < hp->HandleCount() && i < EndPointCount()) {
    const TdtpHandle& h = *hp->Handles(i);
    // The handle is local to the frame, while SetEndPoint takes parent millimetres.
    SetEndPoint(i, {h.DragX + DocLeft(), h.DragY + DocTop()});
    return;
  }
  TdtpPolygonShape::ApplyDrag();
}

void TdtpLineShape::SetBoundsRect(const TFloatRect& r) {
  if (EndPointCount() >= 2) {
    BeginUndo();
    RecordEnds();
    // A rectangle from Left 50 to Right 10 puts end 0 at the right edge and end 1 at the left, so
    // the line keeps the direction of the rectangle.
    if (r.Right < r.Left) ends_[0].X = 1, ends_[1].X = 0;
    if (r.Bottom < r.Top) ends_[0].Y = 1, ends_[1].Y = 0;
    TdtpPolygonShape::SetBoundsRect(r);
    EndUndo();
    HeadChanged();
    return;
  }
  TdtpPolygonShape::SetBoundsRect(r);
}

bool TdtpLineShape::SetPropertyByName(const std::string& name, const std::string& value) {
  if (TdtpPolygonShape::SetPropertyByName(name, value)) return true;
  const auto is = [&](const std::string& n) { return strcasecmp(name.c_str(), n.c_str()) == 0; };
  if (is("LineWidth")) {
    SetLineWidth(TextToFloat(value));
    return true;
  }
  if (is("EndPoints")) {
    SetEndsText(value);
    return true;
  }
  for (TdtpArrow* a : {arrow0_.get(), arrow1_.get()}) {
    if (is(a->PropertyName("Style"))) {
      // Clamped before the cast, which would otherwise wrap 256 to 0.
      a->SetStyle(static_cast<std::uint8_t>(std::clamp(static_cast<int>(TextToFloat(value)), 0, 255)));
      return true;
    }
    if (is(a->PropertyName("Width"))) {
      a->SetWidth(TextToFloat(value));
      return true;
    }
    if (is(a->PropertyName("Length"))) {
      a->SetLength(TextToFloat(value));
      return true;
    }
  }
  return false;
}

void TdtpLineShape::SaveToXml(TXmlNode* node) const {
  if (!node) return;
  arrow0_->SaveToXml(node->AddChild("Arrow0"));
  arrow1_->SaveToXml(node->AddChild("Arrow1"));
  TXmlNode* points = node->AddChild("Points");
  // The ends are written in parent millimetres, not as fractions.
  for (int i = 0; i < EndPointCount(); ++i) {
    TXmlNode* p = points->AddChild("Point");
    const TFloatPoint e = EndPoint(i);
    p->WriteFloat("X", D(e.X), 0);
    p->WriteFloat("Y", D(e.Y), 0);
  }
  node->WriteFloat("LineWidth", D(lineWidth_), 0);
  TdtpPolygonShape::SaveToXml(node);
}

void TdtpLineShape::LoadFromXml(TXmlNode* node) {
  // Comes first, since FractionOf below measures against the frame.
  TdtpPolygonShape::LoadFromXml(node);
  arrow0_->LoadFromXml(node->FindChild("Arrow0"));
  arrow1_->LoadFromXml(node->FindChild("Arrow1"));
  lineWidth_ = F(node->ReadFloat("LineWidth", 0));
  if (!std::isfinite(lineWidth_)) lineWidth_ = 0;
  lineWidth_ = std::clamp(lineWidth_, 0.0f, kMaxLineWidth);
  ends_.clear();
  if (const TXmlNode* points = node->FindChild("Points")) {
    std::vector<TXmlNode*> list;
    points->FindChildren("Point", list);
    std::vector<TFloatPoint> pts;
    for (const TXmlNode* p : list) {
      TFloatPoint e{F(p->ReadFloat("X", 0)), F(p->ReadFloat("Y", 0))};
      if (!std::isfinite(e.X)) e.X = 0;
      if (!std::isfinite(e.Y)) e.Y = 0;
      pts.push_back(e);
    }
    // Stored directly (no undo record, no notification), fitted as SetEndPoint does.
    SuspendUndo();
    // For (10, 10) and (30, 20) the first point makes a 1 by 1 frame; the second gets the fraction
    // (20, 10), and the fit turns that into a 20 by 10 frame with ends (0, 0) and (1, 1).
    for (const TFloatPoint& e : pts) {
      ends_.push_back(FractionOf(e));
      if (EndPointCount() <= 2) {
        ends_.back() = FractionOf(e);
        FitRaw();
      }
    }
    ResumeUndo();
  }
  BuildPoints();
  UpdateEffectiveCurbs();
  FreeCache();
}
