#pragma once
// TdtpFreehandShape: strokes drawn with the mouse while the shape is edited
// in place, each stroke one line of points, drawn as the polygon outline.

#include "dtp/shapes/dtpPolygonShape.h"

class TdtpFreehandShape : public TdtpPolygonShape {
 public:
  bool EditOnInsert() const override { return true; }
  TdtpFreehandShape();
  std::string ClassName() const override { return "TdtpFreehandShape"; }

  // After a stroke the next press starts a new stroke in the same shape
  // instead of ending the drawing.
  bool AutoRestart = true;
  // A stroke is in progress. The freehand tool sets it before inserting, so
  // the moves after the inserting click already draw.
  bool Drawing = false;
  TFloatPoint LastPoint() const { return last_; }

  // ---- TdtpPolygonShape ----
  void BuildPoints() override {}
  // Reuses a last line of fewer than 2 points.
  void StartPointLine() override;

  // ---- in-place drawing ----
  void BeginEdit() override;
  // Commit keeps the drawn lines (dropping trailing ones of fewer than 2
  // points) and ends the undo step; a cancel, or nothing drawn, removes the shape.
  void EndEdit(bool commit) override;
  void EditKeyDown(int& key, TShiftState shift) override;
  void EditMouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void EditMouseMove(TShiftState shift, int x, int y) override;
  void EditMouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void PaintHandles(QPainter& canvas) override;
  void SetSize(float w, float h) override;

  // "Points": the lines as one undo value.
  bool SetPropertyByName(const std::string& name, const std::string& value) override;
  void SaveToXml(TXmlNode* node) const override;
  void LoadFromXml(TXmlNode* node) override;

 private:
  TFloatPoint last_;
  bool fitting_ = false;
  bool undoOpen_ = false;

  void AddDrawnPoint(TFloatPoint p);
  std::string PointsText() const;
  void SetPointsText(const std::string& text);
  bool HasPoints() const;
  void Finish(bool commit);
};
