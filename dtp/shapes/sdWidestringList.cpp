/*
 * Holds lines of text and reports changes through a nesting counter: the modifying methods bracket
 * their work with BeginUpdate and EndUpdate, and only the outermost bracket notifies.
 */
#include "dtp/shapes/sdWidestringList.h"

void TsdWidestringList::BeginUpdate() {
  if (updateCount_++ == 0 && OnChanging) OnChanging(*this);
}

void TsdWidestringList::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate is ignored, so the count never goes below 0.
  if (updateCount_ > 0 && --updateCount_ == 0 && OnChange) OnChange(*this);
}

int TsdWidestringList::Add(const std::u16string& s) {
  BeginUpdate();
  items_.push_back(s);
  EndUpdate();
  return Count() - 1;
}

void TsdWidestringList::AddStrings(const TsdWidestringList& list) {
  BeginUpdate();
  const std::vector<std::u16string> copy = list.items_;  // the list may be this one
  // Each Add runs inside the outer bracket, so the batch notifies once.
  for (const auto& s : copy) Add(s);
  EndUpdate();
}

void TsdWidestringList::Clear() {
  BeginUpdate();
  items_.clear();
  EndUpdate();
}

const std::u16string& TsdWidestringList::Get(int index) const {
  if (index < 0 || index >= Count()) throw EListError(sListIndexOutOfBounds);
  return items_[static_cast<std::size_t>(index)];
}

void TsdWidestringList::Assign(const TsdWidestringList& source) {
  if (&source == this) return;
  BeginUpdate();
  items_ = source.items_;
  EndUpdate();
}

std::u16string TsdWidestringList::GetText() const {
  std::u16string out;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (i) out += u"\r\n";
    out += items_[i];
  }
  return out;
}

void TsdWidestringList::SetText(const std::u16string& text) {
  BeginUpdate();
  items_.clear();
  std::size_t start = 0, i = 0;
  while (i < text.size()) {
    const char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      items_.push_back(text.substr(start, i - start));
      i += (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  // "a\r\n\r\nb" gives "a", "" and "b". After "a\r\n" start equals the size, so only "a" is kept
  // and GetText does not return the final break.
  if (start < text.size()) items_.push_back(text.substr(start));
  EndUpdate();
}
