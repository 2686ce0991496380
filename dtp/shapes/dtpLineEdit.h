#pragma once
// TdtpLineEdit: the text editing state behind in-place editing of text
// shapes: text, caret and selection, moved and changed by key codes. No
// control of its own; the shape draws caret and selection. Positions are
// UTF-16 indexes and never fall inside a surrogate pair.

#include <cstdint>
#include <functional>
#include <string>

#include "dtp/document/dtpShape.h"

class TdtpLineEdit {
 public:
  using TMoveCaret = std::function<int(TdtpLineEdit&, int position, int key)>;
  using TChange = std::function<void(TdtpLineEdit&)>;

  int CaretPos = 0;
  std::uint8_t CharCase = 0;  // 0 as typed, 1 upper case, 2 lower case
  int MaxLength = 0;          // 0: unlimited
  int SelLength = 0;
  int SelStart = 0;
  TMoveCaret OnMoveCaret;
  TChange OnChange;

  const std::u16string& Text() const { return text_; }
  // When different: stored, caret at the end, no selection; OnChange always.
  void SetText(const std::u16string& text);

  // Cuts to MaxLength, clamps caret and selection into the text and out of
  // surrogate pairs.
  void Normalize();
  // Replaces the selection, or inserts at the caret.
  void InsertText(const std::u16string& text);
  // Backspace 8, Delete 46, Enter 13 (inserts CR), End 35, Home 36, Left 37,
  // Up 38, Right 39, Down 40 (with Shift extending the selection, with Ctrl
  // Left and Right move by words).
  void KeyDown(int key, TShiftState shift);
  // Ctrl+C 3, Ctrl+V 22, Ctrl+X 24 through the document clipboard; characters
  // from 32 up are inserted (a high surrogate waits for its low half).
  void KeyPress(char16_t key);
  int MoveCaret(int position, int key);
  void SelectAll();
  std::u16string SelText() const;

 private:
  std::u16string text_;
  char16_t pendingHigh_ = 0;

  void DeleteSelection();
  void Changed() {
    if (OnChange) OnChange(*this);
  }
};

// Moves a position off the middle of a surrogate pair (towards `forward`).
int SnapToCharacter(const std::u16string& text, int position, bool forward);
