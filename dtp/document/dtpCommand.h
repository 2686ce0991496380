#pragma once
// TdtpCommand: one recorded change that can be put back. Commands name their
// shape by ShapeId, never by pointer, so they outlive the deletion and
// re-creation of the shapes they address.

#include <cstdint>
#include <string>
#include <vector>

enum TdtpCommandKind : std::uint8_t {
  ckProperty = 0,      // Value is the old value of property PropName
  ckChildAdded = 1,    // Value is the index of the added child (decimal)
  ckChildRemoved = 2,  // Stream holds the removed child; Value its class name
  // Two children changed places; Value is "i j". Undoing an exchange is the
  // same exchange, so z-order changes undo like any other change.
  ckChildrenExchanged = 3,
};

class TdtpCommand {
 public:
  std::uint8_t Kind = ckProperty;
  // Kind 0: the shape whose property it is; kinds 1 to 3: the parent.
  std::int32_t ShapeId = 0;
  // 1 when the command belongs to the group of the command recorded before it.
  std::uint8_t GroupContinues = 0;
  std::string PropName;
  // Kind 2: 4 bytes index, 4 bytes ShapeId (both little-endian), then the
  // child's XML (root "Shape"). Empty for the other kinds.
  std::string Stream;
  std::string Value;
  // Kind 2: ShapeIds of the removed child's descendants in depth-first order,
  // so that a restored subtree answers to the ids older commands use.
  std::vector<std::int32_t> SubtreeIds;

  // What the command counts against the history bound.
  std::size_t Size() const {
    return PropName.size() + Value.size() + 4 + Stream.size() + SubtreeIds.size() * sizeof(std::int32_t);
  }
};

// Kind 2 streams.
std::string EncodeRemovedChild(int index, std::int32_t shapeId, const std::string& xml);
// False when the stream is shorter than its header.
bool DecodeRemovedChild(const std::string& stream, int& index, std::int32_t& shapeId, std::string& xml);
