#pragma once
// TdtpProjectiveText: text mapped bilinearly onto a quadrilateral whose
// four corners (local mm: top-left, top-right, bottom-left, bottom-right)
// the user drags.

#include <array>

#include "dtp/shapes/dtpPolygonText.h"

class TdtpProjectiveText : public TdtpPolygonText {
 public:
  TdtpProjectiveText();
  std::string ClassName() const override { return "TdtpProjectiveText"; }

  const std::array<TFloatPoint, 4>& Corners() const { return corners_; }
  // Sets one corner (local mm) and fits the frame to the corners.
  void SetCorner(int i, TFloatPoint p);
  virtual void FitFrameToCorners();

  // The mean height of the left and right edges.
  float GetFontHeight() const override;
  // Scales the shape so that the mean edge height becomes mm.
  void SetFontHeight(float mm) override;
  void DeformOutline(TFixed w, TFixed h) override;

  void UpdateHandles() override;
  void SetSize(float w, float h) override;
  void ApplyDrag() override;
  bool SetPropertyByName(const std::string& name, const std::string& value) override;
  void SaveToXml(TXmlNode* node) const override;
  void LoadFromXml(TXmlNode* node) override;

 private:
  std::array<TFloatPoint, 4> corners_{};
  bool fitting_ = false;
  std::string CornersText() const;
  void RecordCorners();
};
