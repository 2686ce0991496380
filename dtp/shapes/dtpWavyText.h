#pragma once
// TdtpWavyText: text displaced by a sine wave across (WaveX moves y along x)
// and one along (WaveY moves x along y).

#include "dtp/shapes/dtpPolygonText.h"

class TdtpWavyText;

class TWaveTransform {
 public:
  explicit TWaveTransform(TdtpWavyText* owner, const char* name) : owner_(owner), name_(name) {}
  float WaveLength() const { return length_; }
  float WaveShift() const { return shift_; }
  float Amplitude() const { return amplitude_; }
  // Millimetres; each change makes the owner rebuild. Not a number is refused.
  void SetWaveLength(float v) { Set(length_, v, "WaveLength"); }
  void SetWaveShift(float v) { Set(shift_, v, "WaveShift"); }
  void SetAmplitude(float v) { Set(amplitude_, v, "Amplitude"); }
  bool Active() const { return length_ > 0 && amplitude_ != 0 && std::isfinite(length_) && std::isfinite(amplitude_); }
  void SaveToXml(TXmlNode* node) const;
  void LoadFromXml(TXmlNode* node);
  // "WaveX.Amplitude" ... as undo names.
  std::string Name() const { return name_; }

 private:
  TdtpWavyText* owner_;
  std::string name_;
  float length_ = 0, shift_ = 0, amplitude_ = 0;
  void Set(float& field, float v, const char* member);
};

class TdtpWavyText : public TdtpPolygonText {
 public:
  TdtpWavyText();
  std::string ClassName() const override { return "TdtpWavyText"; }
  TWaveTransform& WaveY() { return waveY_; }
  TWaveTransform& WaveX() { return waveX_; }

  void WaveChanged() {
    rebuildNeeded_ = true;
    TextChanged();
  }
  void DeformOutline(TFixed w, TFixed h) override;
  bool SetPropertyByName(const std::string& name, const std::string& value) override;
  void SaveToXml(TXmlNode* node) const override;
  void LoadFromXml(TXmlNode* node) override;

 private:
  TWaveTransform waveY_{this, "WaveY"};
  TWaveTransform waveX_{this, "WaveX"};
};
