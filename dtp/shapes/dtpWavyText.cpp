/*
 * Bends a text's outline by moving its points along up to two sine waves. The setters record the
 * old value for undo and then have the owner rebuild, while loading writes the fields directly and
 * marks one rebuild at the end. DeformOutline applies the waves that are active to the points in
 * lines_.
 */
#include "dtp/shapes/dtpWavyText.h"

#include <cmath>
#include <numbers>
#include <strings.h>

#include "dtp/storage/sdXmlDocuments.h"

void TWaveTransform::Set(float& field, float v, const char* member) {
  // NaN needs its own test because it never equals the stored value.
  if (std::isnan(v) || v == field) return;
  if (owner_) owner_->RecordFloatChange(0, name_ + "." + member, field);
  field = v;
  if (owner_) owner_->WaveChanged();
}

void TWaveTransform::SaveToXml(TXmlNode* node) const {
  node->WriteFloat("WaveLength", static_cast<double>(length_), 0);
  node->WriteFloat("WaveShift", static_cast<double>(shift_), 0);
  node->WriteFloat("Amplitude", static_cast<double>(amplitude_), 0);
}

void TWaveTransform::LoadFromXml(TXmlNode* node) {
  const auto read = [&](const char* key) {
    const float v = static_cast<float>(node->ReadFloat(key, 0));
    // A stored value that is not finite becomes 0, which for length or amplitude switches the wave
    // off.
    return std::isfinite(v) ? v : 0.0f;
  };
  length_ = read("WaveLength");
  shift_ = read("WaveShift");
  amplitude_ = read("Amplitude");
}

TdtpWavyText::TdtpWavyText() {
  // Only points are moved, so a long edge can bend only if it has points in between.
  SubdivideLines = true;
  ApplyAutoSize();
}

void TdtpWavyText::DeformOutline(TFixed, TFixed) {
  const bool wx = waveX_.Active(), wy = waveY_.Active();
  if (!wx && !wy) return;
  const double k = 2 * std::numbers::pi;
  for (auto& line : lines_)
    for (TFixedPoint& p : line) {
      const double x = FixedToFloat(p.X), y = FixedToFloat(p.Y);
      // Both waves read the original x and y, so neither affects the other. With amplitude 2,
      // length 40 and shift 0, a point at x = 10 is a quarter wave along, the sine is 1 and y
      // drops by 2.
      double nx = x, ny = y;
      if (wx)
        ny = y - double(waveX_.Amplitude()) * std::sin(k / double(waveX_.WaveLength()) * (x + double(waveX_.WaveShift())));
      if (wy)
        nx = x - double(waveY_.Amplitude()) * std::sin(k / double(waveY_.WaveLength()) * (y + double(waveY_.WaveShift())));
      p = FixedPoint(nx, ny);
    }
}

bool TdtpWavyText::SetPropertyByName(const std::string& name, const std::string& value) {
  if (TdtpPolygonText::SetPropertyByName(name, value)) return true;
  for (TWaveTransform* w : {&waveX_, &waveY_}) {
    const std::string base = w->Name() + ".";
    const auto is = [&](const char* m) { return strcasecmp(name.c_str(), (base + m).c_str()) == 0; };
    if (is("WaveLength")) return w->SetWaveLength(TextToFloat(value)), true;
    if (is("WaveShift")) return w->SetWaveShift(TextToFloat(value)), true;
    if (is("Amplitude")) return w->SetAmplitude(TextToFloat(value)), true;
  }
  return false;
}

void TdtpWavyText::SaveToXml(TXmlNode* node) const {
  if (!node) return;
  TdtpPolygonText::SaveToXml(node);
  waveX_.SaveToXml(node->AddChild("WaveX"));
  waveY_.SaveToXml(node->AddChild("WaveY"));
}

void TdtpWavyText::LoadFromXml(TXmlNode* node) {
  TdtpPolygonText::LoadFromXml(node);
  if (TXmlNode* x = node->FindChild("WaveX")) waveX_.LoadFromXml(x);
  if (TXmlNode* y = node->FindChild("WaveY")) waveY_.LoadFromXml(y);
  // The waves were loaded without WaveChanged, so the rebuild is requested here.
  rebuildNeeded_ = true;
}
