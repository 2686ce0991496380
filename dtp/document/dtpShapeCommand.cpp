// A shape carrying out an undo or redo command addressed to it or to one of
// its descendants.
#include <cstdio>

#include "dtp/document/dtpCommand.h"
#include "dtp/document/dtpShape.h"
#include "dtp/document/dtpShapeRegistry.h"
#include "dtp/storage/sdXmlDocuments.h"

namespace {

// Carries out a recorded change on the shape whose id the command names, asking the tree depth
// first until one shape takes it. That shape sets a property, deletes a child by index, rebuilds a
// removed child from its stored XML or swaps two children. A rebuilt child gets back its old id
// and those of its descendants, each shape before its own children, so that other commands naming
// them still find them.
void AssignIds(TdtpShape& shape, const std::vector<std::int32_t>& ids, std::size_t& next) {
  for (int i = 0; i < shape.ShapeCount() && next < ids.size(); ++i) {
    shape.GetShape(i)->SetShapeId(ids[next++]);
    AssignIds(*shape.GetShape(i), ids, next);
  }
}

}  // namespace

bool TdtpShape::ExecuteCommand(const TdtpCommand& command) {
  if (command.ShapeId != shapeId_) {
    for (std::size_t i = 0; i < shapes_.size(); ++i)
      if (shapes_[i]->ExecuteCommand(command)) return true;
    return false;
  }
  switch (command.Kind) {
    case ckProperty:
      SetPropertyByName(command.PropName, command.Value);
      break;
    case ckChildAdded:
      DeleteShape(TextToInt(command.Value));
      break;
    case ckChildRemoved: {
      int index = 0;
      std::int32_t id = 0;
      std::string text;
      // A record that cannot be decoded changes nothing, yet the command counts as handled and the
      // search ends.
      if (!DecodeRemovedChild(command.Stream, index, id, text)) break;
      std::unique_ptr<TdtpShape> child = FindShapeClass(command.Value)();
      TsdXmlDocument xml;
      xml.LoadFromText(text);
      child->LoadFromXml(xml.Root());
      child->Refresh();
      TdtpShape* c = child.get();
      InsertShape(index, std::move(child));
      // Older commands name the shape and its descendants by their old ids.
      c->SetShapeId(id);
      std::size_t next = 0;
      // SubtreeSize leaves out the child itself: with two descendants exactly two ids must be
      // there, otherwise the descendants keep the ids they have.
      if (command.SubtreeIds.size() == c->SubtreeSize()) AssignIds(*c, command.SubtreeIds, next);
      break;
    }
    case ckChildrenExchanged: {
      int i = -1, j = -1;
      if (std::sscanf(command.Value.c_str(), "%d %d", &i, &j) == 2) ExchangeShapes(i, j);
      break;
    }
    default:
      break;
  }
  return true;
}

std::size_t TdtpShape::SubtreeSize() const {
  std::size_t n = shapes_.size();
  for (const auto& s : shapes_) n += s->SubtreeSize();
  return n;
}
