/*
 * Turns a string into closed outlines in fixed-point millimetres, one character at a time.
 * TextToPolygon takes a glyph's index, advance and path from the raw font, feeds the path to a
 * fresh TFlattener, then scales the resulting lines to millimetres and shifts them by the pen.
 * Flattening happens in 16.16 font pixels, so the number of steps does not depend on FontHeight.
 * The pen is kept in doubles and moves on only after a glyph's lines are stored.
 */
#include "dtp/shapes/dtpPolygonFont.h"

#include <QPainterPath>
#include <QRawFont>
#include <cmath>
#include <cstdlib>

#include "dtp/shapes/dtpTextFont_p.h"

namespace {

// Two font pixels: the longest flattened step.
constexpr TFixed kThreshold = 131072;

// Widened to 64 bits before subtracting, since the difference of two far apart fixed values can
// exceed 32 bits.
std::int64_t Manhattan(TFixedPoint a, TFixedPoint b) {
  return std::llabs(std::int64_t{a.X} - b.X) + std::llabs(std::int64_t{a.Y} - b.Y);
}
TFixedPoint Mid(TFixedPoint a, TFixedPoint b) {
  return {static_cast<TFixed>((std::int64_t{a.X} + b.X) / 2), static_cast<TFixed>((std::int64_t{a.Y} + b.Y) / 2)};
}

// Collects the contours of one glyph. last_ is the current point and start_ the first point of the
// open contour; Add drops a point equal to the one before it, so no line holds a zero-length step.
class TFlattener {
 public:
  TFixedLines Lines;
  bool Subdivide = false;

  void MoveTo(TFixedPoint p) {
    Close();
    Lines.emplace_back();
    Lines.back().push_back(p);
    start_ = last_ = p;
  }
  void LineTo(TFixedPoint p) {
    if (p == last_) return;
    if (Subdivide) {
      const double dx = double(p.X) - last_.X, dy = double(p.Y) - last_.Y;
      const double d = (dx == 0 || dy == 0) ? std::fabs(dx + dy) : std::round(std::hypot(dx, dy));
      if (d > kThreshold) {
        // Ten pixels give d = 655360 and k = 5: points at 2, 4, 6 and 8, then the end itself. At
        // 2.5 pixels k rounds to 1 and the line stays whole.
        const int k = static_cast<int>(std::min(4096.0, std::round(d / kThreshold)));
        // Copied because Add moves last_ during the loop, while every step is measured from the
        // same start.
        const TFixedPoint a = last_;
        for (int i = 1; i < k; ++i)
          Add({Fixed(FixedToFloat(a.X) + dx / 65536.0 * i / k), Fixed(FixedToFloat(a.Y) + dy / 65536.0 * i / k)});
      }
    }
    Add(p);
  }
  // A cubic segment (Qt gives quadratic outlines as cubics): halved until
  // its control polygon is at most two font pixels long.
  void CurveTo(TFixedPoint c1, TFixedPoint c2, TFixedPoint e, int depth = 0) {
    const TFixedPoint s = last_;
    // The depth limit bounds the recursion at 65536 pieces for a curve that never gets short
    // enough.
    if (depth >= 16 || Manhattan(s, c1) + Manhattan(c1, c2) + Manhattan(c2, e) <= 2 * kThreshold) {
      Add(e);
      return;
    }
    // De Casteljau's split at the middle: m lies on the curve, and the halves are s, a, ab, m and
    // m, bc, c, e.
    const TFixedPoint a = Mid(s, c1), b = Mid(c1, c2), c = Mid(c2, e);
    const TFixedPoint ab = Mid(a, b), bc = Mid(b, c), m = Mid(ab, bc);
    // The first half must run first: it leaves last_ at m, which the second half takes as its
    // start.
    CurveTo(a, ab, m, depth + 1);
    CurveTo(bc, c, e, depth + 1);
  }
  void Close() {
    // Repeats the start point unless the line already ends there, so a second call adds nothing
    // and a lone point stays a lone point.
    if (!Lines.empty() && !Lines.back().empty() && !(Lines.back().back() == start_)) Lines.back().push_back(start_);
  }

 private:
  TFixedPoint start_, last_;
  void Add(TFixedPoint p) {
    if (Lines.empty()) Lines.emplace_back();
    if (!Lines.back().empty() && Lines.back().back() == p) return;
    Lines.back().push_back(p);
    last_ = p;
  }
};

// The baseline lands at 100: a point 70 pixels above it has y = -70 in Qt and becomes 30.
TFixedPoint FromPath(double x, double y) {
  // Qt's y grows downward from the baseline; the native outline's grows
  // upward and is then turned into 100 - y: together, 100 + y.
  return {Fixed(x), Fixed(100.0 + y)};
}

}  // namespace

void TdtpPolygonFont::TextToPolygon(const std::u16string& text, TFixedLines& lines, bool subdivide,
                                    TGlyphList* glyphs) const {
  if (glyphs && glyphs->size() != text.size()) glyphs->assign(text.size(), TGlyphProps{});
  if (text.empty()) return;
  const std::size_t firstTarget = lines.size();
  // At FontHeight 12 this is 0.1596, so the 100 pixel font size becomes 15.96 mm.
  const double s = static_cast<double>(FontHeight) * 0.0133;  // font pixels to mm
  QRawFont raw;
  if (dtptext::Available()) raw = QRawFont::fromFont(dtptext::MakeFont(FontName, FontStyle, 100));
  if (!raw.isValid()) return;
  double penX = 0, penY = 0;
  const TFixed fs = Fixed(s);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    QString one{QChar(c)};
    // A high surrogate followed by a low one is a single character in two units; both go to the
    // font together.
    const bool pair = c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000;
    if (pair) one += QChar(text[i + 1]);
    const QList<quint32> index = raw.glyphIndexesForString(one);
    if (index.isEmpty() || index.front() == 0) {
      if (pair) ++i;
      continue;  // no glyph in this font: skipped without advance
    }
    const QList<QPointF> adv = raw.advancesForGlyphIndexes(index);
    const QPointF advance = adv.isEmpty() ? QPointF() : adv.front();
    // Tested with the advance included, so the glyph that would cross the limit is left out along
    // with the rest of the text.
    if (std::fabs((penX + advance.x()) * s) > kMaxOutlineExtent) break;
    const QPainterPath path = raw.pathForGlyph(index.front());
    TFlattener f;
    f.Subdivide = subdivide;
    for (int e = 0; e < path.elementCount(); ++e) {
      const QPainterPath::Element el = path.elementAt(e);
      if (el.isMoveTo()) {
        f.MoveTo(FromPath(el.x, el.y));
      } else if (el.isLineTo()) {
        f.LineTo(FromPath(el.x, el.y));
      } else if (el.isCurveTo() && e + 2 < path.elementCount()) {
        // Qt stores a cubic as three elements in a row, the two control points and the end, hence
        // the extra step of two.
        const QPainterPath::Element c2 = path.elementAt(e + 1), end = path.elementAt(e + 2);
        f.CurveTo(FromPath(el.x, el.y), FromPath(c2.x, c2.y), FromPath(end.x, end.y));
        e += 2;
      }
    }
    // MoveTo closes only the contour before it, so the last one is closed here.
    f.Close();
    const int first = static_cast<int>(lines.size() - firstTarget);
    int count = 0;
    // Scaled to millimetres glyph by glyph, the pen in mm: a long text's pen
    // in font pixels would not fit 16.16.
    const TFixed dx = Fixed(penX * s), dy = Fixed(penY * s);
    for (auto& line : f.Lines) {
      if (line.size() < 2) continue;
      // The product of two 16.16 values has 32 fraction bits and needs 64 bits until shifted back:
      // 100 pixels at a scale of 0.5 is 6553600 * 32768 >> 16 = 3276800, or 50 mm.
      for (TFixedPoint& p : line)
        p = {static_cast<TFixed>(((std::int64_t{p.X} * fs) >> 16) + dx),
             static_cast<TFixed>(((std::int64_t{p.Y} * fs) >> 16) + dy)};
      lines.push_back(std::move(line));
      ++count;
    }
    // Entries are indexed by UTF-16 unit; for a surrogate pair the first unit's entry gets the
    // lines.
    if (glyphs) {
      (*glyphs)[i].FirstLine = static_cast<int>(firstTarget) + first;
      (*glyphs)[i].LineCount = count;
    }
    penX += advance.x();
    penY += advance.y();
    if (pair) ++i;
  }
}
