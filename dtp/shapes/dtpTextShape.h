#pragma once
// TdtpTextShape: a block of text drawn with a system font, aligned left,
// right or centred, edited in place through TdtpLineEdit. Text is drawn
// anti-aliased in white on black and the grey level becomes the coverage of
// the font colour.

#include <QFont>
#include <memory>
#include <vector>

#include "dtp/shapes/dtpLineEdit.h"
#include "dtp/shapes/dtpTextBaseShape.h"

class QTimer;
class QString;

class TdtpTextShape : public TdtpTextBaseShape {
 public:
  TdtpTextShape();
  ~TdtpTextShape() override;
  std::string ClassName() const override { return "TdtpTextShape"; }

  // 0 left, 1 right, 2 centre.
  std::uint8_t Alignment() const { return alignment_; }
  void SetAlignment(std::uint8_t a);
  // Line height: 1.2 x FontHeight mm.
  float LineHeight() const { return 1.2f * FontHeight(); }
  // The distance of drawn lines in mm: the character cell (the memo: LineHeight).
  virtual float LinePitch() const { return FontHeight() * 4 / 3; }

  // ---- editing state (only between BeginEdit and EndEdit) ----
  int CaretPos() const { return caretPos_; }
  int SelStart() const { return selStart_; }
  int SelLength() const { return selLength_; }
  TdtpLineEdit* LineEdit() const { return editor_.get(); }
  // Millimetres from the left edge and line numbers of every character boundary.
  const std::vector<float>& CaretX() const { return caretX_; }
  const std::vector<int>& CaretLine() const { return caretLine_; }
  bool BlinkPhase() const { return blink_; }

  // ---- text operations ----
  std::string GetFontName() const override { return fontName_; }
  void SetFontName(const std::string& name) override;
  TFontStyles GetFontStyle() const override { return fontStyle_; }
  void SetFontStyle(TFontStyles s) override;
  TColor GetFontColor() const override { return fontColor_; }
  void SetFontColor(TColor c) override;
  void ApplyAutoSize() override;
  // Draws the text in white into the frame (render pixels) with painter.
  virtual void PaintText(QPainter& painter, const QFont& font);
  virtual void LayoutCaret();
  // Width and height in mm (one space for empty text).
  virtual void TextExtent(float& w, float& h);

  // The font at the current render scale (cell 4/3 x FontHeight mm).
  QFont RenderFont() const;
  // The same at a given render scale.
  QFont FontAt(float scale) const;

  // ---- TdtpShape ----
  void BeginEdit() override;
  void EndEdit(bool commit) override;
  void EditKeyDown(int& key, TShiftState shift) override;
  void EditKeyPress(char16_t& key) override;
  void EditKeyUp(int& key, TShiftState shift) override;
  void EditDblClick() override;
  void EditMouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void PaintHandles(QPainter& canvas) override;
  void PaintContent(TBitmap32& target) override;
  bool ContentSetsEveryPixel() const override { return true; }  // it starts by clearing
  bool PaintContentOnto(TBitmap32& target, const TRect& frame) override;
  std::pair<float, float> GetPasteOffset() const override { return {0, LineHeight()}; }
  void SetParent(TdtpShape* p) override;
  bool SetPropertyByName(const std::string& name, const std::string& value) override;
  void SaveToXml(TXmlNode* node) const override;
  void LoadFromXml(TXmlNode* node) override;

 protected:
  // With AutoSize, drawing fits the font to the frame (the memo wraps instead).
  virtual bool FitsFontToFrame() const { return true; }
  // The lines drawn: the text split at line breaks (the memo: its wrapped lines).
  virtual std::vector<std::u16string> DrawnLines();
  // Horizontal offset in pixels of a line of width lw in a frame of width fw.
  double AlignOffset(double fw, double lw) const;
  // The text's grey level drawn for a bitmap of w x h pixels with the render
  // matrix set, in an alpha image of the thread (at least that big); none
  // when there is nothing to draw.
  const QImage* TextCoverage(int w, int h);
  // Caret boundaries of one line in mm, aligned in the frame.
  void EditorChanged(TdtpLineEdit& editor);
  std::unique_ptr<TdtpLineEdit> editor_;
  std::vector<float> caretX_;
  std::vector<int> caretLine_;
  int caretPos_ = 0, selStart_ = 0, selLength_ = 0;

 private:
  std::uint8_t alignment_ = 0;
  bool blink_ = false;
  std::unique_ptr<QTimer> timer_;
  std::u16string savedText_;
  bool undoOpen_ = false;
  std::string fontName_ = "Arial";
  TColor fontColor_ = 0;
  TFontStyles fontStyle_ = 0;
};
