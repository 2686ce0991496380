/*
 * Edits a UTF-16 text with one caret and one selection in answer to key codes and typed
 * characters. KeyDown handles movement and deletion, KeyPress the clipboard and typing. Both
 * finish a change with Normalize and then Changed, so the listener sees positions that lie inside
 * the text and not in the middle of a surrogate pair.
 */
#include "dtp/shapes/dtpLineEdit.h"

#include <QString>
#include <algorithm>

#include "dtp/document/dtpClipboard.h"
#include "dtp/shapes/dtpTextFont_p.h"
#include "dtp/storage/sdXmlCodecStreams.h"

namespace {

bool IsHigh(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c < 0xE000; }
// With a pair at indexes 0 and 1, only position 1 is inside. Positions beyond the text count as
// not inside, so they can be passed in.
bool InsidePair(const std::u16string& t, int p) {
  return p > 0 && p < static_cast<int>(t.size()) && IsHigh(t[static_cast<std::size_t>(p - 1)]) &&
         IsLow(t[static_cast<std::size_t>(p)]);
}
bool IsWordChar(char16_t c) { return !(c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'); }

}  // namespace

int SnapToCharacter(const std::u16string& text, int position, bool forward) {
  if (InsidePair(text, position)) return forward ? position + 1 : position - 1;
  return position;
}

void TdtpLineEdit::SetText(const std::u16string& text) {
  if (text != text_) {
    text_ = text;
    CaretPos = static_cast<int>(text_.size());
    SelStart = CaretPos;
    SelLength = 0;
  }
  Changed();
}

void TdtpLineEdit::Normalize() {
  // The cut comes first, as the clamps below need the final length.
  if (MaxLength > 0 && MaxLength < static_cast<int>(text_.size())) {
    int n = MaxLength;
    if (InsidePair(text_, n)) --n;  // no half character at the end
    text_.resize(static_cast<std::size_t>(n));
  }
  const int len = static_cast<int>(text_.size());
  CaretPos = SnapToCharacter(text_, std::clamp(CaretPos, 0, len), true);
  // The start snaps back and the end forward, so a half-selected pair becomes wholly selected.
  SelStart = SnapToCharacter(text_, std::clamp(SelStart, 0, len), false);
  SelLength = std::clamp(SelLength, 0, len - SelStart);
  SelLength = SnapToCharacter(text_, SelStart + SelLength, true) - SelStart;
}

std::u16string TdtpLineEdit::SelText() const {
  if (SelLength <= 0) return {};
  return text_.substr(static_cast<std::size_t>(SelStart), static_cast<std::size_t>(SelLength));
}

void TdtpLineEdit::InsertText(const std::u16string& input) {
  QString q = dtptext::ToQ(input);
  if (CharCase == 1) q = q.toUpper();
  if (CharCase == 2) q = q.toLower();
  // Changing case can change the length ("ß" becomes "SS" in upper case), so the caret advances by
  // the size of t, not of the input.
  const std::u16string t = dtptext::FromQ(q);
  if (SelLength <= 0) {
    const int at = std::clamp(CaretPos, 0, static_cast<int>(text_.size()));
    text_.insert(static_cast<std::size_t>(at), t);
    CaretPos = at + static_cast<int>(t.size());
  } else {
    text_.replace(static_cast<std::size_t>(SelStart), static_cast<std::size_t>(SelLength), t);
    CaretPos = SelStart + static_cast<int>(t.size());
    SelLength = 0;
  }
  SelStart = CaretPos;
}

void TdtpLineEdit::DeleteSelection() {
  text_.erase(static_cast<std::size_t>(SelStart), static_cast<std::size_t>(SelLength));
  CaretPos = SelStart;
  SelLength = 0;
}

// The hook decides alone when set. By default Up and Down act like Left and Right; results such as
// -1 are allowed, since KeyDown clamps them.
int TdtpLineEdit::MoveCaret(int position, int key) {
  if (OnMoveCaret) return OnMoveCaret(*this, position, key);
  switch (key) {
    case 35: return static_cast<int>(text_.size());
    case 36: return 0;
    case 37:
    case 38: return SnapToCharacter(text_, position - 1, false);
    case 39:
    case 40: return SnapToCharacter(text_, position + 1, true);
    default: return position;
  }
}

void TdtpLineEdit::KeyDown(int key, TShiftState shift) {
  // Caret and selection are public fields, so they are brought into range before serving as
  // indexes.
  Normalize();
  const int len = static_cast<int>(text_.size());
  switch (key) {
    case 8:
    case 46:
      if (SelLength > 0) {
        DeleteSelection();
      } else if (key == 8 && CaretPos > 0) {
        // Behind a pair at 0 and 1 the caret is at 2: position 1 snaps back to 0, so both halves
        // go.
        const int from = SnapToCharacter(text_, CaretPos - 1, false);
        text_.erase(static_cast<std::size_t>(from), static_cast<std::size_t>(CaretPos - from));
        CaretPos = from;
      } else if (key == 46 && CaretPos < len) {
        const int to = SnapToCharacter(text_, CaretPos + 1, true);
        text_.erase(static_cast<std::size_t>(CaretPos), static_cast<std::size_t>(to - CaretPos));
      }
      SelStart = CaretPos;
      break;
    case 13:
      InsertText(u"\r");
      break;
    case 35:
    case 36:
    case 37:
    case 38:
    case 39:
    case 40: {
      int to;
      if ((shift & ssCtrl) && (key == 37 || key == 39)) {
        // By words: to the start of the previous or next word.
        to = CaretPos;
        // In "one two", Ctrl+Left from 7 goes to 4, then to 0; Ctrl+Right from 0 skips the word
        // and the space, to 4.
        if (key == 37) {
          while (to > 0 && !IsWordChar(text_[static_cast<std::size_t>(to - 1)])) --to;
          while (to > 0 && IsWordChar(text_[static_cast<std::size_t>(to - 1)])) --to;
        } else {
          while (to < len && IsWordChar(text_[static_cast<std::size_t>(to)])) ++to;
          while (to < len && !IsWordChar(text_[static_cast<std::size_t>(to)])) ++to;
        }
      } else {
        to = MoveCaret(CaretPos, key);
      }
      to = std::clamp(to, 0, len);
      if (shift & ssShift) {
        // With 2 to 5 selected and the caret at 5, Shift+Left gives anchor 2 and target 4, so 2 to
        // 4 stays selected.
        if (SelLength == 0) SelStart = CaretPos;
        // The caret's end of the selection moves; the other end stays.
        int anchor = (CaretPos == SelStart) ? SelStart + SelLength : SelStart;
        CaretPos = to;
        SelStart = std::min(anchor, to);
        SelLength = std::abs(anchor - to);
      } else {
        SelLength = 0;
        CaretPos = to;
        SelStart = to;
      }
      break;
    }
    default:
      return;
  }
  Normalize();
  Changed();
}

void TdtpLineEdit::KeyPress(char16_t key) {
  TClipboardAccess& clip = DocumentClipboard();
  if (key == 3) {
    if (SelLength > 0 && clip.SetText) clip.SetText(Utf16ToUtf8(SelText()));
  } else if (key == 22) {
    if (clip.GetText) InsertText(Utf8ToUtf16(clip.GetText()));
  } else if (key == 24) {
    if (SelLength > 0) {
      if (clip.SetText) clip.SetText(Utf16ToUtf8(SelText()));
      DeleteSelection();
    }
  } else if (IsHigh(key)) {
    // Held back so that no half pair enters the text: U+1F600 comes as D83D, then DE00, and goes
    // in whole. A low half with none waiting is dropped.
    pendingHigh_ = key;
    return;
  } else if (IsLow(key)) {
    if (pendingHigh_) InsertText(std::u16string{pendingHigh_, key});
    pendingHigh_ = 0;
  } else if (key >= 32) {
    pendingHigh_ = 0;
    InsertText(std::u16string(1, key));
  } else {
    return;
  }
  Normalize();
  Changed();
}

void TdtpLineEdit::SelectAll() {
  // The caret sits at the end, so Shift with an arrow key moves the right end of the selection.
  CaretPos = static_cast<int>(text_.size());
  SelStart = 0;
  SelLength = CaretPos;
  Changed();
}
