#pragma once
// TsdWidestringList: a small list of wide strings with change notification,
// the lines of a memo.

#include <functional>
#include <string>
#include <vector>

#include "dtp/base/dtpErrors.h"

inline constexpr const char* sListIndexOutOfBounds = "List index out of bounds";

class EListError : public EDtpError {
 public:
  using EDtpError::EDtpError;
};

class TsdWidestringList {
 public:
  using TNotify = std::function<void(TsdWidestringList&)>;
  // OnChanging fires when the update count goes from 0 to 1, OnChange when it returns to 0.
  TNotify OnChanging, OnChange;

  // Appends; each add notifies on its own.
  int Add(const std::u16string& s);
  void AddStrings(const TsdWidestringList& list);
  void Clear();
  int Count() const { return static_cast<int>(items_.size()); }
  // Throws EListError "List index out of bounds" outside 0 ... Count - 1.
  const std::u16string& Get(int index) const;
  const std::u16string& operator[](int index) const { return Get(index); }
  // Clears first; one update bracket.
  void Assign(const TsdWidestringList& source);
  // The lines joined with CR LF, no break after the last.
  std::u16string GetText() const;
  // Pieces between line breaks (CR, LF or CR LF); a final break adds no
  // empty line; empty text gives no lines.
  void SetText(const std::u16string& text);

  void BeginUpdate();
  void EndUpdate();

 private:
  std::vector<std::u16string> items_;
  int updateCount_ = 0;
};
