#pragma once
// TdtpMemoShape: several lines of text, wrapped to the shape's width at
// spaces and hyphens, aligned vertically in the frame.

#include "dtp/shapes/dtpTextShape.h"
#include "dtp/shapes/sdWidestringList.h"

class TdtpMemoShape : public TdtpTextShape {
 public:
  TdtpMemoShape();
  std::string ClassName() const override { return "TdtpMemoShape"; }

  // The text split into lines; a change through the list sets the text.
  TsdWidestringList& SourceLines() { return sourceLines_; }
  // The lines as drawn, rebuilt at every measuring and drawing.
  const TsdWidestringList& WrappedLines() const { return wrappedLines_; }
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool b);
  // 0 top, 1 centre, 2 bottom.
  std::uint8_t VertAlign() const { return vertAlign_; }
  void SetVertAlign(std::uint8_t v);

  // Rebuilds WrappedLines for the width in pixels at a render scale.
  void Wrap(const QFont& font, double width);

  float LinePitch() const override { return LineHeight(); }
  void SetText(const std::u16string& text) override;
  void ApplyAutoSize() override;
  void PaintText(QPainter& painter, const QFont& font) override;
  void TextExtent(float& w, float& h) override;
  void SetSize(float w, float h) override;
  void BeginEdit() override;
  void EditKeyDown(int& key, TShiftState shift) override;
  bool SetPropertyByName(const std::string& name, const std::string& value) override;
  void SaveToXml(TXmlNode* node) const override;
  void LoadFromXml(TXmlNode* node) override;

 protected:
  bool FitsFontToFrame() const override { return false; }
  std::vector<std::u16string> DrawnLines() override;

 private:
  TsdWidestringList sourceLines_;
  bool wordWrap_ = true;
  TsdWidestringList wrappedLines_;
  std::uint8_t vertAlign_ = 0;
  bool quietLines_ = false;

  int MoveCaretInLines(int position, int key) const;
};
