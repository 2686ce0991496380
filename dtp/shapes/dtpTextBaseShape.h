#pragma once
// TdtpTextBaseShape: what every text shape shares: the text (UTF-16), the
// font height in millimetres and the auto-size switch. The font operations
// are virtual so that polygon text can keep its font its own way.

#include <string>

#include "dtp/effects/dtpEffectShape.h"

// Font heights beyond this are kept at it: the page is 162 mm high, and a
// damaged value must not ask for glyphs (and cache bitmaps) metres high.
inline constexpr float kMaxFontHeight = 200;

class TdtpTextBaseShape : public TdtpEffectShape {
 public:
  bool EditOnInsert() const override { return true; }
  TdtpTextBaseShape();
  std::string ClassName() const override { return "TdtpTextBaseShape"; }

  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool b);
  // While AutoSize is on, resizing scales the font instead.
  bool ScaleFontOnResize = true;
  const std::u16string& Text() const { return text_; }
  float FontHeight() const { return fontHeight_; }
  float FontSizePt() const;
  void SetFontSizePt(float pt);

  // ---- text operations ----
  virtual void ApplyAutoSize() {}
  virtual void TextChanged();
  virtual std::string GetFontName() const { return {}; }
  virtual void SetFontName(const std::string&) {}
  virtual float GetFontHeight() const { return fontHeight_; }
  // Millimetres; not a number is refused (nothing changes), negative counts
  // as 0 and values above kMaxFontHeight as kMaxFontHeight.
  virtual void SetFontHeight(float mm);
  virtual TFontStyles GetFontStyle() const { return 0; }
  virtual void SetFontStyle(TFontStyles) {}
  virtual TColor GetFontColor() const { return 0; }
  virtual void SetFontColor(TColor) {}
  virtual void SetText(const std::u16string& text);

  // ---- TdtpShape ----
  void SetSize(float w, float h) override;
  bool SetPropertyByName(const std::string& name, const std::string& value) override;
  void SaveToXml(TXmlNode* node) const override;
  void LoadFromXml(TXmlNode* node) override;

 protected:
  bool autoSizing_ = false;
  // Above 0 while LoadFromXml reads through the setters: no re-measuring.
  int loading_ = 0;
  // Raw stores for loading (no undo record, no notification).
  void StoreText(const std::u16string& t) { text_ = t; }
  void StoreFontHeight(float mm) { fontHeight_ = SaneFontHeight(mm, fontHeight_); }
  void StoreAutoSize(bool b) { autoSize_ = b; }
  static float SaneFontHeight(float mm, float fallback);

 private:
  bool autoSize_ = true;
  float fontHeight_ = 12;
  std::u16string text_;
  // The stored bytes of a text that was not well-formed UTF-8, and what
  // they were read as.
  std::string storedRaw_;
  std::u16string storedText_;
};
