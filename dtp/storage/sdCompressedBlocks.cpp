/*
 * Stores a stream's bytes in an XML child element as a compressed block and restores them. Writing
 * goes from the stream through a scratch copy and the codec to binary text; reading goes back the
 * same way, checking sizes before it decompresses. Failures surface as exceptions.
 */
#include "dtp/storage/sdCompressedBlocks.h"

#include <vector>

#include "dtp/storage/sdBlockCodec.h"
#include "dtp/storage/sdMemoryStreams64.h"
#include "dtp/storage/sdStorageErrors.h"
#include "dtp/storage/sdXmlDocuments.h"

void WriteCompressedBlock(TXmlNode& node, const std::string& name, TMemoryStream64& stream) {
  const std::int64_t size = stream.Size();
  if (size <= 0) return;
  // The codec delta-codes its source in place: work on a copy.
  std::vector<std::uint8_t> work(stream.Memory(), stream.Memory() + size);
  std::vector<std::uint8_t> block;
  // Compressing before AddChild keeps a failure from leaving a half-written child. Success also
  // means that size fits the int cast below.
  if (CompressBlock(work.data(), size, block) < 0) throw EStorageError(sdmsg::kUnableToCompress);
  TXmlNode* child = node.AddChild(name);
  child->WriteInt("SourceSize", static_cast<int>(size), 0);
  child->WriteInt("CompressedSize", static_cast<int>(block.size()), 0);
  child->AddChild("Buffer")->WriteBinary(block.data(), block.size());
}

void ReadCompressedBlock(const TXmlNode& node, const std::string& name, TMemoryStream64& stream) {
  const TXmlNode* child = node.FindChild(name);
  if (!child) return;
  const int sourceSize = child->ReadInt("SourceSize", 0);
  const int compressedSize = child->ReadInt("CompressedSize", 0);
  if (sourceSize <= 0 || compressedSize <= 0) return;
  // Emptied only once both sizes are positive: the returns above keep the old contents, while a
  // missing or damaged buffer leaves the stream empty.
  stream.SetSize(0);
  const TXmlNode* buffer = child->FindChild("Buffer");
  if (!buffer) return;
  // Every encoding needs at least one character per byte: a size beyond the
  // text is refused before anything is allocated for it.
  if (static_cast<std::size_t>(compressedSize) > buffer->Value().size()) throw EXmlError(sdmsg::kMissingBinaryData);
  std::vector<std::uint8_t> block(static_cast<std::size_t>(compressedSize));
  buffer->ReadBinary(block.data(), block.size());
  std::vector<std::uint8_t> out;
  if (DecompressBlock(block.data(), block.size(), out, sourceSize) != sourceSize)
    throw EStorageError(sdmsg::kUnableToDecompress);
  stream.SetSize(0);
  // SetSize does not move the position, and writing from a leftover position would put zeros
  // before the data.
  stream.SetPosition(0);
  stream.WriteBuffer(out.data(), static_cast<std::int64_t>(out.size()));
  stream.SetPosition(0);
}
