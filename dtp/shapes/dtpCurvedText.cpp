/*
 * Bends the laid-out text of the base class onto a circle by rewriting the points in lines_, in
 * 16.16 fixed values. A new angle sets rebuildNeeded_, since the deformation overwrites the
 * straight outline and must start from a fresh one. The transform method selects between moving
 * glyphs rigidly and bending every point.
 */
#include "dtp/shapes/dtpCurvedText.h"

#include <cmath>
#include <numbers>
#include <strings.h>

#include "dtp/shapes/dtpFixedTransform.h"
#include "dtp/storage/sdXmlDocuments.h"

TdtpCurvedText::TdtpCurvedText() {
  SetTransformMethod(1);
  ApplyAutoSize();
}

void TdtpCurvedText::SetCurveAngle(float a) {
  if (std::isnan(a) || a == curveAngle_) return;
  RecordFloatChange(0, "CurveAngle", curveAngle_);
  curveAngle_ = a;
  rebuildNeeded_ = true;
  TextChanged();
}

void TdtpCurvedText::DeformOutline(TFixed w, TFixed h) {
  // Leaves the text straight where the radius would be infinite or the box is empty; the 64-bit
  // product cannot overflow.
  if (curveAngle_ == 0 || !std::isfinite(curveAngle_) || std::int64_t{w} * h == 0) return;
  const double angle = static_cast<double>(curveAngle_);
  // Chosen so that the text width equals the arc length: width 100 at angle 90 gives R = 31.83,
  // half a circle. R is negative for a negative angle.
  const double R = (w / 65536.0) * 180.0 / (angle * 2 * std::numbers::pi);
  if (TransformMethod() != 0) {
    TFixedTransform t;
    for (const TGlyphProps& g : glyphs_) {
      if (g.LineCount == 0) continue;
      const TFixed f = static_cast<TFixed>((std::int64_t{g.Left} + g.Right) / 2);
      const TFixed l = f - w / 2;
      const double phi = -(l / 65536.0) / R;
      const TFixed u = angle > 0 ? h : 0;
      t.Reset();
      t.Rotate(f, u, phi);
      // Puts the glyph's middle on the circle, whose centre becomes the origin. With width 100 and
      // angle 90, a glyph centred at 75 has phi = -45 degrees and lands at about (22.5, -22.5).
      t.Translate(-Fixed(std::sin(phi) * R) - f, -Fixed(std::cos(phi) * R) - u);
      for (int i = g.FirstLine; i < g.FirstLine + g.LineCount && i < static_cast<int>(lines_.size()); ++i)
        for (TFixedPoint& p : lines_[static_cast<std::size_t>(i)]) p = t.Transform(p.X, p.Y);
    }
    return;
  }
  const TFixed dx = w / 2, dy = angle > 0 ? h : 0;
  for (auto& line : lines_)
    for (TFixedPoint& p : line) {
      const double x = FixedToFloat(p.X - dx), y = FixedToFloat(p.Y - dy);
      if (angle > 0) {
        // Points above the bottom edge have negative y and get a larger radius, so only the bottom
        // edge keeps its length.
        const double rho = R - y, phi = -x / R;
        p = FixedPoint(-std::sin(phi) * rho, -std::cos(phi) * rho);
      } else {
        const double r2 = -R, rho = r2 + y, phi = -x / r2;
        p = FixedPoint(-std::sin(phi) * rho, std::cos(phi) * rho);
      }
    }
}

bool TdtpCurvedText::SetPropertyByName(const std::string& name, const std::string& value) {
  if (TdtpPolygonText::SetPropertyByName(name, value)) return true;
  if (strcasecmp(name.c_str(), "CurveAngle") == 0) {
    SetCurveAngle(TextToFloat(value));
    return true;
  }
  return false;
}

void TdtpCurvedText::SaveToXml(TXmlNode* node) const {
  if (!node) return;
  TdtpPolygonText::SaveToXml(node);
  node->WriteFloat("CurveAngle", static_cast<double>(curveAngle_), 0);
}

void TdtpCurvedText::LoadFromXml(TXmlNode* node) {
  TdtpPolygonText::LoadFromXml(node);
  const float a = static_cast<float>(node->ReadFloat("CurveAngle", static_cast<double>(curveAngle_)));
  // Sets the field without SetCurveAngle, so loading records no undo step.
  if (!std::isnan(a)) curveAngle_ = a;
  rebuildNeeded_ = true;
}
