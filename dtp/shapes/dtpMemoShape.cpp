/*
 * Lays out several lines of text in a box, wrapping them to its width and optionally fitting its
 * height. The text is held twice, by the base and in sourceLines_, and SetText keeps the two in
 * step. Wrap rebuilds wrappedLines_ from the source lines; measuring and painting both run it
 * first, with the width in pixels at the current render scale. The height counts one line more
 * than there are, in TextExtent and in the vertical alignment alike.
 */
#include "dtp/shapes/dtpMemoShape.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <strings.h>

#include "dtp/shapes/dtpTextFont_p.h"
#include "dtp/storage/sdXmlDocuments.h"

using namespace dtptext;

namespace {

double D(float v) { return static_cast<double>(v); }
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }
bool IsBreak(char16_t c) { return c == u' ' || c == u'-'; }
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

std::u16string TrimRight(std::u16string s) {
  while (!s.empty() && IsBlank(s.back())) s.pop_back();
  return s;
}

}  // namespace

TdtpMemoShape::TdtpMemoShape() {
  ScaleFontOnResize = false;
  SetDocWidth(40);
  // An edit made on the list itself goes through SetText. While quietLines_ is set the shape is
  // filling the list, and calling back would loop.
  sourceLines_.OnChange = [this](TsdWidestringList& l) {
    if (!quietLines_) SetText(l.GetText());
  };
  ApplyAutoSize();
}

void TdtpMemoShape::SetText(const std::u16string& input) {
  std::u16string text = input;
  std::erase(text, u'\0');  // as the base does: a stored element cannot carry it
  quietLines_ = true;
  sourceLines_.SetText(text);
  quietLines_ = false;
  TdtpTextShape::SetText(text);
}

// Breaks before the last space or hyphen that lets the line fit; a word
// wider than the box is cut a character at a time. Widths come from one
// layout of each source line, so a line of many words costs one measuring.
void TdtpMemoShape::Wrap(const QFont& font, double width) {
  wrappedLines_.BeginUpdate();
  wrappedLines_.Clear();
  for (int li = 0; li < sourceLines_.Count(); ++li) {
    const std::u16string& source = sourceLines_[li];
    if (!wordWrap_ || width == 0) {
      wrappedLines_.Add(source);
      continue;
    }
    // The loop below adds nothing for an empty line, so it is added here.
    if (source.empty()) {
      wrappedLines_.Add(u"");
      continue;
    }
    // Entry i is the x of the boundary before character i; there must be one more entry than
    // characters, as widthOf reads up to the end.
    const std::vector<double> bx = Boundaries(font, ToQ(source));
    std::size_t start = 0, end = source.size();  // s is source[start, end)
    // The width of s's first n characters.
    const auto widthOf = [&](std::size_t n) { return bx[start + n] - bx[start]; };
    while (start < end) {
      const std::size_t len = end - start;
      std::size_t c = len;
      std::u16string cur;
      // Strictly narrower: text exactly as wide as the box is broken.
      if (widthOf(c) < width) {
        cur = source.substr(start, len);
      } else {
        // K: the longest prefix narrower than the box. Breaks after the
        // first character at or beyond K cannot fit, so the backward search
        // starts there (with the result of the plain search).
        std::size_t lo = 0, hi = c;
        // Binary search: with characters 10 wide and a box of 45, K is 4. In "aa bb cc", c is then
        // 5, the break at 2 is found, and the line is "aa"; "bb" and "cc" follow.
        while (lo < hi) {
          const std::size_t mid = (lo + hi + 1) / 2;
          if (widthOf(mid) < width)
            lo = mid;
          else
            hi = mid - 1;
        }
        const std::size_t K = lo;
        std::size_t j = K;
        while (j < len && IsBlank(source[start + j])) ++j;
        c = std::min(c, j + 1);
        cur = source.substr(start, c);
        while (c > 1 && widthOf(c) >= width) {
          std::size_t d = 0;
          for (std::size_t p = c; p-- > 0;)
            if (IsBreak(source[start + p])) {
              d = p;
              break;
            }
          // A break at 0 would give an empty line, so it counts as none. At least one character is
          // taken even when the box is narrower than that, so the loop moves on.
          if (d == 0) {
            d = std::max<std::size_t>(1, std::min(c - 1, K));
            // A character outside the BMP is never cut in two.
            if (IsLowSurrogate(source[start + d]) && IsHighSurrogate(source[start + d - 1])) {
              if (d == 1) {  // the pair is all that is left: it makes the line
                cur = source.substr(start, 2);
                break;
              }
              --d;
            }
          }
          cur = TrimRight(source.substr(start, std::max<std::size_t>(d, 1)));
          c = cur.size();
        }
      }
      wrappedLines_.Add(cur);
      // The rest, trimmed at both ends.
      start += cur.size();
      while (start < end && IsBlank(source[start])) ++start;
      while (end > start && IsBlank(source[end - 1])) --end;
    }
  }
  wrappedLines_.EndUpdate();
}

std::vector<std::u16string> TdtpMemoShape::DrawnLines() {
  const float scale = RenderScale();
  Wrap(FontAt(scale), D(DocWidth()) * D(scale));
  std::vector<std::u16string> lines;
  for (int i = 0; i < wrappedLines_.Count(); ++i) lines.push_back(wrappedLines_[i]);
  if (lines.empty()) lines.emplace_back();
  return lines;
}

void TdtpMemoShape::TextExtent(float& w, float& h) {
  const float scale = RenderScale();
  const QFont font = FontAt(scale);
  Wrap(font, D(DocWidth()) * D(scale));
  double width = 0;
  for (int i = 0; i < wrappedLines_.Count(); ++i) width = std::max(width, LineWidth(font, ToQ(wrappedLines_[i])));
  w = static_cast<float>(width / D(scale));
  // Three wrapped lines of height 5 give 20.
  h = static_cast<float>(wrappedLines_.Count() + 1) * LineHeight();
}

void TdtpMemoShape::ApplyAutoSize() {
  if (autoSizing_) return;
  float w = 0, h = 0;
  // Runs without AutoSize too, since it also brings wrappedLines_ up to date.
  TextExtent(w, h);
  if (AutoSize()) {
    // SetBounds can lead back into SetSize, which would call this method again without the flag.
    autoSizing_ = true;
    BeginUpdate();
    SetBounds(DocLeft(), DocTop(), DocWidth(), h);
    EndUpdate();
    autoSizing_ = false;
  }
  Refresh();
}

void TdtpMemoShape::SetSize(float w, float h) {
  TdtpTextShape::SetSize(w, h);
  // LoadFromXml does the sizing itself at its end, once the settings are read.
  if (!autoSizing_ && loading_ == 0) ApplyAutoSize();
}

void TdtpMemoShape::PaintText(QPainter& painter, const QFont& font) {
  const float scale = RenderScale();
  const double fw = D(DocWidth()) * D(scale);
  double offset = 0;
  const std::vector<std::u16string> lines = DrawnLines();
  if (!AutoSize() && vertAlign_ != 0) {
    // Box height 50, line height 5 and 3 lines leave 50 - 20 = 30: alignment 2 shifts by 30, other
    // nonzero values by 15, times the scale.
    const double d = D(DocHeight()) - static_cast<double>(lines.size() + 1) * D(LineHeight());
    offset = vertAlign_ == 2 ? D(scale) * d : D(scale) * d / 2;
  }
  painter.setFont(font);
  const double ascent = Ascent(font);
  for (std::size_t a = 0; a < lines.size(); ++a) {
    const QString q = ToQ(lines[a]);
    // Each top is computed from the line's index and then rounded, so rounding does not add up
    // from line to line.
    const double top = std::round(offset + D(scale) * D(LineHeight()) * static_cast<double>(a));
    painter.drawText(QPointF(AlignOffset(fw, LineWidth(font, q)), top + ascent), q);
  }
}

void TdtpMemoShape::SetWordWrap(bool b) {
  if (b == wordWrap_) return;
  RecordBoolChange(0, "WordWrap", wordWrap_);
  wordWrap_ = b;
  ApplyAutoSize();
  Changed();
}

void TdtpMemoShape::SetVertAlign(std::uint8_t v) {
  if (v == vertAlign_) return;
  RecordIntChange(0, "VertAlign", vertAlign_);
  vertAlign_ = v;
  Refresh();
  Changed();
}

int TdtpMemoShape::MoveCaretInLines(int position, int key) const {
  // Both caret tables are indexed by caret position; with no entries the caret stays where it is.
  const int n = static_cast<int>(caretLine_.size());
  if (n == 0) return position;
  position = std::clamp(position, 0, n - 1);
  const int line = caretLine_[static_cast<std::size_t>(position)];
  const auto lineOf = [&](int i) { return caretLine_[static_cast<std::size_t>(i)]; };
  switch (key) {
    case 35:
      while (position + 1 < n && lineOf(position + 1) == line) ++position;
      return position;
    case 36:
      while (position > 0 && lineOf(position - 1) == line) --position;
      return position;
    case 37:
      return SnapToCharacter(Text(), position - 1, false);
    case 39:
      return SnapToCharacter(Text(), position + 1, true);
    case 38:
    case 40: {
      const int target = key == 38 ? line - 1 : line + 1;
      const float x = caretX_[static_cast<std::size_t>(position)];
      int best = -1;
      float bestD = 0;
      // Up looks only before the caret and Down only after it, for the position on the
      // neighbouring line with the nearest x; on a tie the earlier one wins. No match leaves the
      // caret in place.
      const int from = key == 38 ? 0 : position + 1, to = key == 38 ? position : n;
      for (int i = from; i < to; ++i) {
        if (lineOf(i) != target) continue;
        const float d = std::fabs(caretX_[static_cast<std::size_t>(i)] - x);
        if (best < 0 || d < bestD) best = i, bestD = d;
      }
      return best < 0 ? position : best;
    }
    default:
      return position;
  }
}

void TdtpMemoShape::BeginEdit() {
  TdtpTextShape::BeginEdit();
  // Has the editor ask for moves by wrapped line; without the hook, Up and Down would step like
  // Left and Right.
  if (editor_) editor_->OnMoveCaret = [this](TdtpLineEdit&, int p, int k) { return MoveCaretInLines(p, k); };
}

void TdtpMemoShape::EditKeyDown(int& key, TShiftState shift) {
  // Enter goes straight to the editor, which inserts a carriage return, and bypasses the base
  // handling.
  if (key == 13) {
    if (editor_) editor_->KeyDown(key, shift);
    return;
  }
  TdtpTextShape::EditKeyDown(key, shift);
}

bool TdtpMemoShape::SetPropertyByName(const std::string& name, const std::string& value) {
  if (TdtpTextShape::SetPropertyByName(name, value)) return true;
  if (strcasecmp(name.c_str(), "WordWrap") == 0)
    SetWordWrap(TextToBool(value));
  else if (strcasecmp(name.c_str(), "VertAlign") == 0)
    SetVertAlign(static_cast<std::uint8_t>(std::clamp(TextToInt(value), 0, 2)));
  else
    return false;
  return true;
}

void TdtpMemoShape::SaveToXml(TXmlNode* node) const {
  if (!node) return;
  TdtpTextShape::SaveToXml(node);
  node->WriteBool("WordWrap", wordWrap_, false);
  node->WriteInt("VertAlign", vertAlign_, 0);
}

void TdtpMemoShape::LoadFromXml(TXmlNode* node) {
  TdtpTextShape::LoadFromXml(node);
  wordWrap_ = node->ReadBool("WordWrap", false);
  vertAlign_ = static_cast<std::uint8_t>(std::clamp(node->ReadInt("VertAlign", 0), 0, 2));
  quietLines_ = true;
  sourceLines_.SetText(Text());
  quietLines_ = false;
  SuspendUndo();
  // Needs wordWrap_ and the lines set above; with undo suspended, the new height leaves no undo
  // record.
  ApplyAutoSize();
  ResumeUndo();
}
