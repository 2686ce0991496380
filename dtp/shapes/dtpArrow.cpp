/*
 * Turns a head's style, width and length into polygon points, and carries those values through
 * undo and XML. The setters funnel through Change, which passes the old value to the line before
 * storing the new one. AddOutline builds on d, the direction towards the tip, and n across it, and
 * runs from the -n side of the line to the +n side. Loading writes the fields directly, without
 * undo records or HeadChanged.
 */
#include "dtp/shapes/dtpArrow.h"

#include <algorithm>
#include <cmath>

#include "dtp/base/dtpPolygonGeometry.h"
#include "dtp/shapes/dtpLineShape.h"
#include "dtp/storage/sdXmlDocuments.h"

namespace {

struct V {
  double x, y;
};
V operator+(V a, V b) { return {a.x + b.x, a.y + b.y}; }
V operator-(V a, V b) { return {a.x - b.x, a.y - b.y}; }
V operator*(V a, double k) { return {a.x * k, a.y * k}; }
double Cross(V a, V b) { return a.x * b.y - a.y * b.x; }
TFloatPoint P(V v) { return {static_cast<float>(v.x), static_cast<float>(v.y)}; }
double D(float v) { return static_cast<double>(v); }

}  // namespace

template <class T>
void TdtpArrow::Change(T& field, T value, const char* member) {
  if (field == value) return;
  if (line_) {
    // Recording and invalidating come before the assignment, so both still see the old head;
    // HeadChanged follows once the new value is stored.
    line_->RecordFloatChange(0, PropertyName(member), static_cast<float>(field));
    line_->InvalidateWithParentCache();
  }
  field = value;
  if (line_) line_->HeadChanged();
}

std::string TdtpArrow::PropertyName(const char* member) const {
  return "Arrow" + std::to_string(index_) + member;
}

void TdtpArrow::SetStyle(std::uint8_t v) {
  if (v > asOval) return;
  Change(style_, v, "Style");
}

void TdtpArrow::SetWidth(float v) { Change(width_, v, "Width"); }
void TdtpArrow::SetLength(float v) { Change(length_, v, "Length"); }

void TdtpArrow::AddOutline(std::vector<TFloatPoint>& out, TFloatPoint a, TFloatPoint o, float lineWidth,
                           float scale) const {
  const V A{D(a.X), D(a.Y)}, O{D(o.X), D(o.Y)};
  const double len = std::hypot(A.x - O.x, A.y - O.y);
  // Written as a negation so that a NaN length stops here too, before the division by len.
  if (!(len > 0)) return;
  const V d = (A - O) * (1 / len);
  const V n{-d.y, d.x};
  const double w = D(lineWidth), width = D(width_), hw = width / 2;
  // A head no wider than the line falls back to the plain end, so the styled cases divide by a
  // width greater than lineWidth.
  const int style = width <= w ? 0 : style_;
  // The head takes at most 70 % of the line: length 7 on a 5 mm line gives L = 3.5.
  const double L = std::min(0.7 * len, D(length_));
  const V E = style == 0 ? A : A - d * L;
  const V Q = E - n * (w / 2), Pp = E + n * (w / 2);
  const auto add = [&](V v) { out.push_back(P(v)); };
  switch (style) {
    case asArrow:
      add(Q), add(E - n * hw), add(A), add(E + n * hw), add(Pp);
      return;
    case asOpenArrow:
    case asPointed: {
      const double c = 2 * L / width;
      // Depth of the notch that leaves arms as thick as the line. With L = 7, width 5 and w = 0.5,
      // c is 2.8 and t about 4.81. At 0 there is no room for a notch and the head stays a solid
      // triangle.
      const double t = std::max(0.0, L - (std::sqrt(c * c + 1) + c / 2) * w);
      add(Q);
      if (style == asOpenArrow) {
        if (t > 0) add(Q + d * t), add(Q - n * (t / c));
        add(E - n * hw), add(A), add(E + n * hw);
        if (t > 0) add(Pp + n * (t / c)), add(Pp + d * t);
      } else {
        // Scales the curved notch edge: T = (1, 0) gives Q + d * t, and T = (0, 1) a point hw -
        // 0.75 * w outside Q. Used only when t > 0, so c = 0 does no harm.
        const double k = hw - 0.75 * w - t / c;
        const TQuarterArc q = t > 0 ? QuarterArc(D(scale) * t) : TQuarterArc{};
        const auto T = [&](int i) { return V{D(q.T[static_cast<std::size_t>(i)].X), D(q.T[static_cast<std::size_t>(i)].Y)}; };
        if (t > 0)
          for (int i = 0; i <= q.N; ++i) add(Q + d * (t * T(i).x) - n * (k * T(i).y + t * (1 - T(i).x) / c));
        add(E - n * hw), add(A), add(E + n * hw);
        if (t > 0)
          for (int i = q.N; i >= 0; --i) add(Pp + d * (t * T(i).x) + n * (k * T(i).y + t * (1 - T(i).x) / c));
      }
      add(Pp);
      return;
    }
    case asDiamond: {
      const double t = L / 2;
      add(Q), add(E + d * t - n * hw), add(A), add(E + d * t + n * hw), add(Pp);
      return;
    }
    case asOval: {
      const double t = L / 2, r = hw;
      const TQuarterArc q = QuarterArc(D(scale) * std::max(r, t));
      const int m = q.N;
      const auto T = [&](int i) { return V{D(q.T[static_cast<std::size_t>(i)].X), D(q.T[static_cast<std::size_t>(i)].Y)}; };
      add(Q);
      for (int i = 1; i <= m - 1; ++i) {
        const V v = E + d * (t * (1 - T(i).x)) - n * (r * T(i).y);
        // Keeps only arc points outside the line's own edge; with width 5 and w = 1, those where
        // 2.5 * T(i).y exceeds 0.5.
        if (Cross(v - Q, d) > 0) add(v);
      }
      for (int j = 0; j <= m - 1; ++j) {
        const int i = m - j;
        add(E + d * (t * (1 + T(i).x)) - n * (r * T(i).y));
      }
      for (int i = 0; i <= m; ++i) add(E + d * (t * (1 + T(i).x)) + n * (r * T(i).y));
      for (int j = 0; j <= m - 1; ++j) {
        const int i = m - j;
        const V v = E + d * (t * (1 - T(i).x)) + n * (r * T(i).y);
        if (Cross(v - Pp, d) < 0) add(v);
      }
      add(Pp);
      return;
    }
    default:
      add(Q), add(Pp);
      return;
  }
}

void TdtpArrow::SaveToXml(TXmlNode* node) const {
  if (!node) return;
  node->WriteText("Style", kArrowStyleNames[std::min<int>(style_, asOval)], "");
  node->WriteFloat("Width", D(width_), 0);
  node->WriteFloat("Length", D(length_), 0);
}

void TdtpArrow::LoadFromXml(TXmlNode* node) {
  if (!node) return;
  const std::string name = node->ReadText("Style", "");
  for (int i = 0; i <= asOval; ++i)
    if (name == kArrowStyleNames[i]) style_ = static_cast<std::uint8_t>(i);
  // The fallback 0 is the default SaveToXml passes, not the initial 5 and 7 of a new arrow.
  width_ = static_cast<float>(node->ReadFloat("Width", 0));
  length_ = static_cast<float>(node->ReadFloat("Length", 0));
}
