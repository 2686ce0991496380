#pragma once
// TdtpLineShape: a straight line between two end points with an optional
// head at each end, drawn as one filled polygon. The end points are kept as
// fractions of the frame, so the line follows the frame when it is resized;
// the line itself never turns (turning moves the end points instead).

#include <array>
#include <memory>
#include <vector>

#include "dtp/shapes/dtpArrow.h"
#include "dtp/shapes/dtpPolygonShape.h"

class TdtpLineShape : public TdtpPolygonShape {
 public:
  TdtpLineShape();
  ~TdtpLineShape() override;
  std::string ClassName() const override { return "TdtpLineShape"; }

  TdtpArrow& Arrow0() { return *arrow0_; }
  TdtpArrow& Arrow1() { return *arrow1_; }
  // Arrow0 or Arrow1; none for other indexes.
  TdtpArrow* Arrow(int i);

  virtual int EndPointCount() const { return static_cast<int>(ends_.size()); }
  // In parent millimetres; (0, 0) for an index out of range.
  TFloatPoint EndPoint(int i) const;
  // End points 0 and 1 only (other indexes are ignored); the frame is fitted
  // to the points. One undo step.
  void SetEndPoint(int i, TFloatPoint p);
  void AddEndPoint(TFloatPoint p);
  // The fractions of the frame, (x of the width, y of the height).
  TFloatPoint EndFraction(int i) const;

  float LineWidth() const { return lineWidth_; }
  // Not a number counts as 0; at most 100 mm.
  void SetLineWidth(float w);

  // Frame fitted to the end points: a zero extent becomes 1 mm.
  void FitFrameToPoints();
  // What a head setter asks of its line: curbs, re-render, Changed.
  void HeadChanged();

  // ---- TdtpShape / TdtpPolygonShape ----
  void BuildPoints() override;
  void UpdateHandles() override;
  void DrawInsertRect(QPainter& canvas, const TRect& rect, TColor32 colour) override;
  void SetDocAngle(float a) override;
  void ApplyDrag() override;
  void SetBoundsRect(const TFloatRect& r) override;
  bool SetPropertyByName(const std::string& name, const std::string& value) override;
  void SaveToXml(TXmlNode* node) const override;
  void LoadFromXml(TXmlNode* node) override;

 private:
  std::unique_ptr<TdtpArrow> arrow0_, arrow1_;
  std::vector<TFloatPoint> ends_;  // fractions of the frame
  float lineWidth_ = 1;

  // Fractions of a point in parent mm against the current frame.
  TFloatPoint FractionOf(TFloatPoint p) const;
  // The end fractions as undo text, and back.
  std::string EndsText() const;
  void SetEndsText(const std::string& text);
  void RecordEnds();
  void FitRaw();
};
