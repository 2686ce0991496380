/*
 * Holds the text, height and auto-size state of text shapes and carries each change through to the
 * display. A setter cleans its input, returns if nothing changed, records the old value for undo,
 * stores the new one and calls TextChanged, which re-measures through the subclass's
 * ApplyAutoSize. Two flags alter this path: loading_ silences TextChanged while XML is read, and
 * autoSizing_ makes SetSize set the frame instead of scaling the font.
 */
#include "dtp/shapes/dtpTextBaseShape.h"

#include <algorithm>
#include <cmath>
#include <strings.h>

#include "dtp/storage/sdXmlCodecStreams.h"
#include "dtp/storage/sdXmlDocuments.h"

namespace {

// UTF-8 that the strict reader refuses (stray bytes, encoded surrogates from
// character references such as &#xD800;): every well-formed sequence is
// taken, a surrogate as its own unit, every other byte as U+FFFD.
std::u16string LenientUtf8ToUtf16(const std::string& s) {
  std::u16string out;
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < s.size()) {
    const unsigned char b = byte(i);
    // The leading bits give the length: 0xE2 >> 4 is 14, so three bytes. A stray continuation byte
    // matches none and gets 0.
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    // Also keeps the loop below from reading past the end when the last sequence is cut short.
    bool ok = len > 0 && i + static_cast<std::size_t>(len) <= s.size();
    for (int k = 1; ok && k < len; ++k) {
      const unsigned char t = byte(i + static_cast<std::size_t>(k));
      ok = (t & 0xC0) == 0x80;
      c = (c << 6) | (t & 0x3F);
    }
    // Smallest code point allowed for each length, which refuses overlong forms: C0 80 decodes to
    // 0, below 0x80.
    static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (ok && (c < kMin[len] || c > 0x10FFFF)) ok = false;
    if (!ok) {
      out += u'\xFFFD';
      // Skips one byte, not the claimed length, so the next can start a sequence of its own: C3 41
      // gives U+FFFD and then "A".
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600, which splits into D83D and DE00.
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += static_cast<std::size_t>(len);
  }
  return out;
}

}  // namespace

TdtpTextBaseShape::TdtpTextBaseShape() {
  SetColor(0xFF000000u);
  Cursor = -37;
}

float TdtpTextBaseShape::SaneFontHeight(float mm, float fallback) {
  // Tested first because std::clamp would return a NaN unchanged; infinity becomes kMaxFontHeight.
  if (std::isnan(mm)) return fallback;
  return std::clamp(mm, 0.0f, kMaxFontHeight);
}

// An inch is 25.4 mm or 72 points, so 12 mm is about 34 pt.
float TdtpTextBaseShape::FontSizePt() const { return fontHeight_ * 72 / 25.4f; }
void TdtpTextBaseShape::SetFontSizePt(float pt) { SetFontHeight(pt * 25.4f / 72); }

void TdtpTextBaseShape::SetAutoSize(bool b) {
  if (b == autoSize_) return;
  RecordBoolChange(0, "AutoSize", autoSize_);
  // Comes before the change, while the old frame is still in place. Switching off keeps the
  // current size.
  InvalidateWithParent();
  autoSize_ = b;
  if (b) ApplyAutoSize();
}

// The order matters: the old area is invalidated before ApplyAutoSize may change the frame, and
// Changed comes last, when the shape is up to date.
void TdtpTextBaseShape::TextChanged() {
  if (loading_ > 0) return;
  InvalidateWithParent();
  ApplyAutoSize();
  Refresh();
  Changed();
}

void TdtpTextBaseShape::SetFontHeight(float mm) {
  const float v = SaneFontHeight(mm, fontHeight_);
  // Compared after clamping, so asking for 500 at a height of 200 records nothing.
  if (v == fontHeight_) return;
  RecordFloatChange(0, "FontHeight", fontHeight_);
  fontHeight_ = v;
  TextChanged();
}

// U+0000 cannot be written into a stored element and read back: the rest
// of the page would be lost. It is dropped wherever text comes in.
static std::u16string WithoutNul(std::u16string t) {
  std::erase(t, u'\0');
  return t;
}

void TdtpTextBaseShape::SetText(const std::u16string& input) {
  const std::u16string text = WithoutNul(input);
  // Compared after NULs are dropped, so input differing only in them leaves no undo record.
  if (text == text_) return;
  RecordChange(0, "Text", Utf16ToUtf8(text_));
  text_ = text;
  TextChanged();
}

void TdtpTextBaseShape::SetSize(float w, float h) {
  // Only the height counts: a 12 mm font in a 15 mm frame resized to 30 becomes 24 mm, and the new
  // frame comes from ApplyAutoSize, whose own SetSize passes this test by autoSizing_. Zero sizes
  // take the plain path, which also avoids dividing by zero.
  if (autoSize_ && ScaleFontOnResize && !autoSizing_ && w != 0 && h != 0 && DocHeight() != 0) {
    SetFontHeight(fontHeight_ * h / DocHeight());
    return;
  }
  TdtpEffectShape::SetSize(w, h);
}

bool TdtpTextBaseShape::SetPropertyByName(const std::string& name, const std::string& value) {
  // An undone frame is the frame as recorded, not a font scaling.
  for (const char* raw : {"DocWidth", "DocHeight"})
    if (strcasecmp(name.c_str(), raw) == 0) {
      // Restored to its earlier value rather than false, so that a call made during auto-sizing
      // leaves that guard up.
      const bool was = autoSizing_;
      autoSizing_ = true;
      const bool done = TdtpEffectShape::SetPropertyByName(name, value);
      autoSizing_ = was;
      return done;
    }
  if (TdtpEffectShape::SetPropertyByName(name, value)) return true;
  const auto is = [&](const char* n) { return strcasecmp(name.c_str(), n) == 0; };
  // Goes through the virtual setters, so subclasses store their own font and the change can be
  // undone.
  if (is("AutoSize"))
    SetAutoSize(TextToBool(value));
  else if (is("Text"))
    SetText(Utf8ToUtf16(value));
  else if (is("FontName"))
    SetFontName(value);
  else if (is("FontStyle"))
    SetFontStyle(TextToFontStyle(value));
  else if (is("FontHeight"))
    SetFontHeight(TextToFloat(value));
  else if (is("FontColor"))
    SetFontColor(TextToInt(value));
  else
    return false;
  return true;
}

void TdtpTextBaseShape::SaveToXml(TXmlNode* node) const {
  if (!node) return;
  TdtpEffectShape::SaveToXml(node);
  // A text read leniently and not changed since goes back as it was stored.
  if (!storedRaw_.empty() && text_ == storedText_)
    node->WriteText("Text", storedRaw_, "");
  else
    node->WriteWideText("Text", text_, u"");
  node->WriteFloat("FontHeight", static_cast<double>(fontHeight_), 0);
  node->WriteBool("AutoSize", autoSize_, false);
  TXmlNode* font = node->AddChild("Font");
  // Font values come from the virtual getters, since this class stores none of them but the
  // height.
  const TFontStyles style = GetFontStyle();
  font->WriteText("Name", GetFontName(), "");
  font->WriteColor("Color", GetFontColor(), 0);
  font->WriteBool("Bold", style & fsBold, false);
  font->WriteBool("Italic", style & fsItalic, false);
  font->WriteBool("Underline", style & fsUnderline, false);
  font->WriteBool("Strikeout", style & fsStrikeOut, false);
}

void TdtpTextBaseShape::LoadFromXml(TXmlNode* node) {
  TdtpEffectShape::LoadFromXml(node);
  // Stored directly, so a subclass must mark its own layout as stale after calling this.
  text_ = WithoutNul(node->ReadWideText("Text", u""));
  storedRaw_.clear();
  storedText_.clear();
  std::string raw = node->ReadText("Text", "");
  std::erase(raw, '\0');
  // An empty wide text beside non-empty bytes means the strict reading refused them.
  if (text_.empty() && !raw.empty()) {
    // Malformed UTF-8: shown as well as it can be, and kept for saving.
    text_ = LenientUtf8ToUtf16(raw);
    storedRaw_ = raw;
    storedText_ = text_;
  }
  fontHeight_ = SaneFontHeight(static_cast<float>(node->ReadFloat("FontHeight", 0)), 0);
  autoSize_ = node->ReadBool("AutoSize", false);
  // Read through the setters, which must neither record nor re-measure here.
  SuspendUndo();
  // A counter, so subclasses can raise it again around their own reading; each raise needs its
  // matching decrement.
  ++loading_;
  if (const TXmlNode* font = node->FindChild("Font")) {
    SetFontName(font->ReadText("Name", ""));
    SetFontColor(font->ReadColor("Color", 0));
    TFontStyles style = 0;
    if (font->ReadBool("Bold", false)) style |= fsBold;
    if (font->ReadBool("Italic", false)) style |= fsItalic;
    if (font->ReadBool("Underline", false)) style |= fsUnderline;
    if (font->ReadBool("Strikeout", false)) style |= fsStrikeOut;
    SetFontStyle(style);
  } else {
    // Sets the defaults explicitly, so that an object loaded again does not keep its earlier font.
    SetFontName("Arial");
    SetFontColor(0);
    SetFontStyle(0);
  }
  --loading_;
  ResumeUndo();
}
