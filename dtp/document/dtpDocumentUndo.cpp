// Undo and redo: recording commands, undo groups, the history bound, and
// executing commands by ShapeId.
#include <cstring>

#include "dtp/document/dtpDocument.h"

namespace {

void PutLe32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::uint32_t GetLe32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)])) << (8 * i);
  return v;
}

void CollectIds(const TdtpShape& shape, std::vector<std::int32_t>& ids) {
  for (int i = 0; i < shape.ShapeCount(); ++i) {
    ids.push_back(shape.GetShape(i)->ShapeId());
    CollectIds(*shape.GetShape(i), ids);
  }
}

}  // namespace

std::string EncodeRemovedChild(int index, std::int32_t shapeId, const std::string& xml) {
  std::string s;
  s.reserve(8 + xml.size());
  PutLe32(s, static_cast<std::uint32_t>(index));
  PutLe32(s, static_cast<std::uint32_t>(shapeId));
  s += xml;
  return s;
}

bool DecodeRemovedChild(const std::string& stream, int& index, std::int32_t& shapeId, std::string& xml) {
  if (stream.size() < 8) return false;
  index = static_cast<int>(GetLe32(stream, 0));
  shapeId = static_cast<std::int32_t>(GetLe32(stream, 4));
  xml.assign(stream, 8);
  return true;
}

// ---- recording --------------------------------------------------------------------------

bool TdtpDocument::OnAPage(const TdtpShape& shape) const {
  const TdtpShape* root = &shape;
  while (root->Parent()) root = root->Parent();
  const auto* page = dynamic_cast<const TdtpPage*>(root);
  return page && IndexOfPage(page) >= 0;
}

void TdtpDocument::RecordChange(TdtpShape& shape, int kind, const std::string& name, const std::string& value) {
  const bool enabled = UndoEnabled();
  if (!enabled && !undoing_) return;
  // A shape still being made (not yet on a page) cannot be found by its
  // command later; its adding is the step that undoes all of it.
  if (!OnAPage(shape)) return;
  auto c = std::make_unique<TdtpCommand>();
  c->Kind = static_cast<std::uint8_t>(kind);
  c->ShapeId = shape.ShapeId();
  c->PropName = name;
  c->Value = value;
  if (enabled)
    AddUndoCommand(std::move(c));
  else
    AddRedoCommand(std::move(c));
}

void TdtpDocument::RecordShapeRemoval(TdtpShape& parent, int kind, TdtpShape& child) {
  const bool enabled = UndoEnabled();
  if (!enabled && !undoing_) return;
  if (!OnAPage(parent)) return;
  auto c = std::make_unique<TdtpCommand>();
  c->Kind = static_cast<std::uint8_t>(kind);
  c->ShapeId = parent.ShapeId();
  c->PropName = "ClassName";
  c->Value = child.ClassName();
  c->Stream = EncodeRemovedChild(parent.IndexOfShape(&child), child.ShapeId(), child.SaveToText());
  CollectIds(child, c->SubtreeIds);
  if (enabled)
    AddUndoCommand(std::move(c));
  else
    AddRedoCommand(std::move(c));
}

void TdtpDocument::ApplyGroupRule(TdtpCommand& command) {
  if (undoGroup_ <= 0) return;
  if (firstCommandRecorded_) command.GroupContinues = 1;
  firstCommandRecorded_ = true;
}

bool TdtpDocument::LastGroupRestores(const TdtpCommand& command) const {
  for (auto it = undoList_.rbegin(); it != undoList_.rend(); ++it) {
    const TdtpCommand& c = **it;
    if (c.Kind == ckProperty && c.ShapeId == command.ShapeId && c.PropName == command.PropName) return true;
    if (c.GroupContinues != 1) break;
  }
  return false;
}

void TdtpDocument::AddUndoCommand(std::unique_ptr<TdtpCommand> command) {
  if (!command || !UndoEnabled()) return;
  ApplyGroupRule(*command);
  const TdtpCommand* previous = nullptr;
  // A new change ends what could be redone; the changes a redo makes do not.
  if (!redoList_.empty() && !redoing_)
    redoList_.clear();
  else if (!undoList_.empty())
    previous = undoList_.back().get();
  if (previous && previous->Kind == ckProperty && command->Kind == ckProperty &&
      previous->ShapeId == command->ShapeId && previous->PropName == command->PropName &&
      (previous->Value == command->Value || undoMerge_))
    return;
  // A panel edit of several shapes records one group per step, a command per
  // shape: with the merge allowed inside such a group, a property of a shape
  // the last group already restores is not recorded again, so the drag stays
  // one step.
  if (previous && undoMerge_ && undoGroup_ > 0 && command->Kind == ckProperty && LastGroupRestores(*command)) return;
  undoMerge_ = false;
  undoSize_ += command->Size();
  undoList_.push_back(std::move(command));
  TrimUndo();
}

void TdtpDocument::TrimUndo() {
  while (undoSize_ > kUndoSizeLimit && !undoList_.empty()) {
    undoSize_ -= undoList_.front()->Size();
    undoList_.pop_front();
  }
}

void TdtpDocument::AddRedoCommand(std::unique_ptr<TdtpCommand> command) {
  if (!command || !undoing_) return;
  ApplyGroupRule(*command);
  redoList_.push_back(std::move(command));
}

void TdtpDocument::ClearUndo() {
  undoList_.clear();
  redoList_.clear();
  undoSize_ = 0;
}

void TdtpDocument::SetUndoEnabled(bool b) {
  undoWanted_ = b;
  if (!b) ClearUndo();
}

void TdtpDocument::HistoryAfterSave() {
  if (!UndoPastSave) ClearUndo();
}

// ---- undo and redo ------------------------------------------------------------------------

void TdtpDocument::Undo() {
  CheckBusy();
  if (!UndoEnabled()) return;
  undoMerge_ = false;
  SuspendUndo();
  undoing_ = true;
  BeginUndo();
  auto finish = [this] {
    undoing_ = false;
    ResumeUndo();
  };
  try {
    while (!undoList_.empty()) {
      std::unique_ptr<TdtpCommand> c = std::move(undoList_.back());
      undoList_.pop_back();
      undoSize_ -= c->Size();
      ExecuteCommand(*c);
      if (c->GroupContinues != 1) break;
    }
  } catch (...) {
    finish();
    EndUndo();
    throw;
  }
  finish();
  EndUndo();
}

void TdtpDocument::Redo() {
  CheckBusy();
  if (!UndoEnabled()) return;
  undoMerge_ = false;
  // One undo group, so a redone step is undone as one step again; and the
  // rest of the redo list survives the commands it records.
  redoing_ = true;
  BeginUndo();
  try {
    while (!redoList_.empty()) {
      std::unique_ptr<TdtpCommand> c = std::move(redoList_.back());
      redoList_.pop_back();
      ExecuteCommand(*c);
      if (c->GroupContinues != 1) break;
    }
  } catch (...) {
    redoing_ = false;
    EndUndo();
    throw;
  }
  redoing_ = false;
  EndUndo();
}

bool TdtpDocument::ExecuteCommand(const TdtpCommand& command) {
  if (command.ShapeId == 0) return false;
  if (TdtpPage* page = CurrentPage())
    for (int i = 0; i < page->ShapeCount(); ++i)
      if (page->GetShape(i)->ExecuteCommand(command)) return true;
  for (int i = 0; i < PageCount(); ++i)
    if (Pages(i)->ExecuteCommand(command)) return true;
  ShowMessage(sUnableToExecuteUndo);
  return false;
}
