/*
 * Draws a plain or rounded rectangle behind a shape's rendering and reserves margin for it. Apply
 * builds the outline from the owner's document size, turns it into polygons with the owner's
 * render matrix, paints them on a separate bitmap and merges that with the rendering. AdjustCurbs
 * derives the margin from the same width and spacing that Apply draws with, so the two have to
 * change together.
 */
#include "dtp/effects/dtpFrameEffect.h"

#include <algorithm>
#include <new>

#include "dtp/base/dtpBitmapUtils.h"
#include "dtp/base/dtpPolygonGeometry.h"
#include "dtp/effects/dtpEffectMath_p.h"
#include "dtp/effects/dtpEffectShape.h"
#include "dtp/storage/sdXmlDocuments.h"

namespace {
double D(float v) { return static_cast<double>(v); }
float F(double v) { return static_cast<float>(v); }
}  // namespace

void TdtpFrameEffect::SetFillAlpha(int v) { StoreChanged(fillAlpha_, v); }
void TdtpFrameEffect::SetFillColor(TColor v) { StoreChanged(fillColor_, v); }
void TdtpFrameEffect::SetFrameRadius(float v) { StoreChanged(frameRadius_, v); }
void TdtpFrameEffect::SetFrameColor(TColor v) { StoreChanged(frameColor_, v); }

// InvalidateOwner comes before the assignment, while AdjustCurbs still yields the old margins;
// called later, it could no longer cover the area of a wider old frame.
void TdtpFrameEffect::SetFrameWidth(float v) {
  if (v == frameWidth_) return;
  InvalidateOwner();  // the margins change with it
  frameWidth_ = v;
  Changed();
}

void TdtpFrameEffect::SetFrameSpacing(float v) {
  if (v == frameSpacing_) return;
  InvalidateOwner();
  frameSpacing_ = v;
  Changed();
}

void TdtpFrameEffect::Apply(TBitmap32& bitmap) {
  if (!Shape() || bitmap.Empty()) return;
  const float w = Shape()->DocWidth(), h = Shape()->DocHeight();
  const TMatrix3& m = Shape()->RenderMatrix();
  const float width = F(dtpfx::Length(frameWidth_));
  // The radius is limited by the shape's own size, not by the spaced frame's.
  const float r = std::min(F(dtpfx::Length(frameRadius_)), std::min(w, h) / 2);
  const float e = F(dtpfx::Length(frameSpacing_));
  try {
    TBitmap32 frame(bitmap.Width(), bitmap.Height(), 0);
    TFloatPointLines points(1);
    // With spacing 2, a 40 by 20 shape gets a frame that starts at -2, -2 and measures 44 by 24,
    // which leaves the same gap on each side.
    if (r != 0)
      AddRoundRectPoints(points[0], m.m[0][0], r, r, w + 2 * e, h + 2 * e, -e, -e);
    else
      AddRectanglePoints(points[0], -e, -e, w + 2 * e, h + 2 * e);
    const TShapePolygons p = BuildShapePolygons(points, m, width, true, width > 0);
    if (fillAlpha_ != 0) p.Fill->DrawFill(frame, SetAlpha(Color32(fillColor_), fillAlpha_));
    const TColor32 pen = Color32(frameColor_);
    if (width != 0) {
      if (p.Stroke) p.Stroke->DrawFill(frame, pen);  // a negative width has no outline
    } else {
      // Width 0 asks for no stroke polygons, so the hairline follows the edges of the fill.
      p.Fill->DrawEdges(frame, pen);
    }
    MergeBitmaps(bitmap, frame, 255);
  } catch (const std::bad_alloc&) {
    // No room for the frame's bitmap: the shape is drawn without it.
  }
}

void TdtpFrameEffect::AdjustCurbs(float& l, float& t, float& r, float& b) const {
  // A new effect gives 1 + 2 + 0.5 = 3.5. A strongly negative spacing gives 0, so margins already
  // present are raised or kept, not lowered.
  const float x = F(std::max(0.0, dtpfx::Length(frameWidth_) + dtpfx::Length(frameSpacing_) + 0.5));
  l = std::max(l, x);
  t = std::max(t, x);
  r = std::max(r, x);
  b = std::max(b, x);
}

void TdtpFrameEffect::SaveToXml(TXmlNode* node) const {
  if (!node) return;
  TdtpEffect::SaveToXml(node);
  node->WriteInt("FillAlpha", fillAlpha_, 0);
  node->WriteColor("FillColor", fillColor_, 0);
  node->WriteFloat("FrameWidth", D(frameWidth_), 0);
  node->WriteFloat("FrameSpacing", D(frameSpacing_), 0);
  node->WriteFloat("FrameRadius", D(frameRadius_), 0);
  node->WriteColor("FrameColor", frameColor_, 0);
}

void TdtpFrameEffect::LoadFromXml(TXmlNode* node) {
  if (!node) return;
  TdtpEffect::LoadFromXml(node);
  // The fields are set directly, without InvalidateOwner or Changed. A missing element reads as 0,
  // not as a new effect's 255, 1 or 2.
  fillAlpha_ = node->ReadInt("FillAlpha", 0);
  fillColor_ = node->ReadColor("FillColor", 0);
  frameWidth_ = dtpfx::ToSingle(node->ReadFloat("FrameWidth", 0));
  frameSpacing_ = dtpfx::ToSingle(node->ReadFloat("FrameSpacing", 0));
  frameRadius_ = dtpfx::ToSingle(node->ReadFloat("FrameRadius", 0));
  frameColor_ = node->ReadColor("FrameColor", 0);
}
