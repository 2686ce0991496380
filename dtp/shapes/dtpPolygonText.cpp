/*
 * Turns text into vector contours and fills them in one colour. The setters for font name, style
 * and transform method raise rebuildNeeded_ and call TextChanged, which leads through
 * ApplyAutoSize to RebuildOutline. That method fills lines_ and glyphs_ from font_, lets
 * DeformOutline bend them and clears the cache. Refresh and PaintContent rebuild only while
 * rebuildNeeded_ is up, so code that changes what the outline depends on must raise it.
 */
#include "dtp/shapes/dtpPolygonText.h"

#include <algorithm>
#include <cmath>
#include <strings.h>

#include "dtp/base/dtpColor.h"
#include "dtp/storage/sdXmlDocuments.h"

namespace {

// Pixel coordinates are kept where 16.16 cannot wrap (the rasterizer's limit).
constexpr float kMaxPixel = 30000;
// Infinities and not-a-number become 0; clamping alone would let a NaN through. 40000 becomes
// 30000, below the 32768 at which 16.16 ends.
float ClampPixel(float v) { return std::isfinite(v) ? std::clamp(v, -kMaxPixel, kMaxPixel) : 0.0f; }

}  // namespace

TdtpPolygonText::TdtpPolygonText() {
  // 12 is already the initial height, so this returns at once and ApplyAutoSize does the first
  // build. Virtual calls stay in this class here: a subclass that deforms must rebuild in its own
  // constructor.
  SetFontHeight(12);
  ApplyAutoSize();
}

void TdtpPolygonText::SetTransformMethod(std::uint8_t m) {
  if (m == transformMethod_) return;
  RecordIntChange(0, "TransformMethod", transformMethod_);
  transformMethod_ = m;
  SubdivideLines = m == 0;
  rebuildNeeded_ = true;
  TextChanged();
}

void TdtpPolygonText::SetFontName(const std::string& name) {
  if (name == fontName_) return;
  RecordChange(0, "FontName", fontName_);
  fontName_ = name;
  rebuildNeeded_ = true;
  TextChanged();
}

void TdtpPolygonText::SetFontStyle(TFontStyles s) {
  if (s == fontStyle_) return;
  RecordFontStyleChange(0, "FontStyle", font_.FontStyle);
  fontStyle_ = s;
  rebuildNeeded_ = true;
  TextChanged();
}

// Colour does not affect the contours, so nothing is rebuilt or re-measured; dropping the cache is
// enough.
void TdtpPolygonText::SetFontColor(TColor c) {
  if (c == fontColor_) return;
  RecordIntChange(0, "FontColor", fontColor_);
  fontColor_ = c;
  if (loading_ > 0) return;
  ClearCache();
  Refresh();
  Changed();
}

// An outline without points gives 0 by 0. The extent is taken in 64 bits and capped, as it can
// exceed 32. Points from X -65536 to 131072 give w = 196608 (3 mm) and move right by 65536.
void TdtpPolygonText::Normalize(TFixed& w, TFixed& h) {
  bool any = false;
  TFixed l = 0, t = 0, r = 0, b = 0;
  for (const auto& line : lines_)
    for (const TFixedPoint& p : line) {
      if (!any) {
        l = r = p.X;
        t = b = p.Y;
        any = true;
      }
      l = std::min(l, p.X), r = std::max(r, p.X), t = std::min(t, p.Y), b = std::max(b, p.Y);
    }
  w = static_cast<TFixed>(std::min<std::int64_t>(std::int64_t{r} - l, INT32_MAX));
  h = static_cast<TFixed>(std::min<std::int64_t>(std::int64_t{b} - t, INT32_MAX));
  if (l != 0 || t != 0)
    for (auto& line : lines_)
      for (TFixedPoint& p : line) p = {p.X - l, p.Y - t};
}

void TdtpPolygonText::RebuildOutline() {
  lines_.clear();
  font_.FontName = fontName_;
  font_.FontHeight = GetFontHeight();
  font_.FontStyle = fontStyle_;
  font_.SubdivideLines = SubdivideLines;
  font_.TextToPolygon(Text(), lines_, SubdivideLines, &glyphs_);
  TFixed w = 0, h = 0;
  Normalize(w, h);
  // Normalize has moved the points, so glyph boxes are measured again before DeformOutline; a
  // glyph without points keeps the box it had.
  if (transformMethod_ != 0)
    for (TGlyphProps& g : glyphs_) {
      bool any = false;
      for (int i = g.FirstLine; i < g.FirstLine + g.LineCount && i < static_cast<int>(lines_.size()); ++i)
        for (const TFixedPoint& p : lines_[static_cast<std::size_t>(i)]) {
          if (!any) {
            g.Left = g.Right = p.X;
            g.Top = g.Bottom = p.Y;
            any = true;
          }
          g.Left = std::min(g.Left, p.X), g.Right = std::max(g.Right, p.X);
          g.Top = std::min(g.Top, p.Y), g.Bottom = std::max(g.Bottom, p.Y);
        }
    }
  DeformOutline(w, h);
  if (AutoFit) Normalize(w, h);
  rebuildNeeded_ = false;
  ClearCache();
}

void TdtpPolygonText::ApplyAutoSize() {
  RebuildOutline();
  if (autoSizing_) return;
  // Without this flag SetSize could scale the font, whose TextChanged would call back here. A
  // nested call still rebuilds but does not resize.
  autoSizing_ = true;
  BeginUpdate();
  if (AutoFit && AutoSize()) {
    TFixed w = 0, h = 0;
    Normalize(w, h);
    SetSize(static_cast<float>(FixedToFloat(w)), static_cast<float>(FixedToFloat(h)));
  }
  EndUpdate();
  autoSizing_ = false;
}

void TdtpPolygonText::Refresh() {
  if (rebuildNeeded_) RebuildOutline();
  TdtpTextBaseShape::Refresh();
}

void TdtpPolygonText::PaintContent(TBitmap32& target) {
  target.Clear(0);
  if (rebuildNeeded_) RebuildOutline();
  TPolygon32 polygon;
  polygon.Antialiased = true;
  polygon.AAMode = aa8;
  // Contours of a glyph may overlap, and so may bent glyphs: non-zero winding.
  polygon.FillRule = frNonZero;
  // Stays true when no contour has three points; then nothing is drawn and the target remains
  // cleared.
  bool first = true;
  for (const auto& line : lines_) {
    if (line.size() < 3) continue;
    if (!first) polygon.StartLine();
    first = false;
    for (const TFixedPoint& p : line) {
      const TFloatPoint q = LocalToRender({static_cast<float>(FixedToFloat(p.X)), static_cast<float>(FixedToFloat(p.Y))});
      polygon.AddPoint({Fixed(static_cast<double>(ClampPixel(q.X))), Fixed(static_cast<double>(ClampPixel(q.Y)))});
    }
  }
  if (!first) polygon.DrawFill(target, Color32(fontColor_) | 0xFF000000u);
}

bool TdtpPolygonText::SetPropertyByName(const std::string& name, const std::string& value) {
  if (TdtpTextBaseShape::SetPropertyByName(name, value)) return true;
  if (strcasecmp(name.c_str(), "TransformMethod") == 0) {
    // Clamped before the cast, which would turn 256 into 0.
    SetTransformMethod(static_cast<std::uint8_t>(std::clamp(TextToInt(value), 0, 255)));
    return true;
  }
  return false;
}

void TdtpPolygonText::SaveToXml(TXmlNode* node) const {
  if (!node) return;
  TdtpTextBaseShape::SaveToXml(node);
  node->WriteInt("TransformMethod", transformMethod_, 0);
}

void TdtpPolygonText::LoadFromXml(TXmlNode* node) {
  TdtpTextBaseShape::LoadFromXml(node);
  SuspendUndo();
  ++loading_;
  SetTransformMethod(static_cast<std::uint8_t>(std::clamp(node->ReadInt("TransformMethod", 0), 0, 255)));
  --loading_;
  ResumeUndo();
  // Needed even if the setter saw no change: the base class stores text and font height directly,
  // without raising this flag.
  rebuildNeeded_ = true;
}

void TdtpPolygonText::AfterLoad() {
  TdtpTextBaseShape::AfterLoad();
  RebuildOutline();
}
