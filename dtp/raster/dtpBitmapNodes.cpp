#include "dtp/raster/dtpBitmapNodes.h"

#include <sstream>
#include <vector>

#include "dtp/raster/TdtpBmpFormat.h"
#include "dtp/raster/dtpRasterErrors.h"
#include "dtp/storage/sdBlockCodec.h"
#include "dtp/storage/sdStorageErrors.h"
#include "dtp/storage/sdXmlDocuments.h"

namespace {

// The XML framing of a compressed block: "SourceSize", "CompressedSize" and
// the block as binary text in "Buffer".
void WriteBlockElement(TXmlNode& node, const std::string& name, std::vector<std::uint8_t> bytes) {
  if (bytes.empty()) return;
  std::vector<std::uint8_t> block;
  const std::int32_t length = CompressBlock(bytes.data(), static_cast<std::int64_t>(bytes.size()), block);
  if (length < 0) throw ERasterError(rastermsg::kUnableToCompress);
  TXmlNode* child = node.AddChild(name);
  child->WriteInt("SourceSize", static_cast<int>(bytes.size()), 0);
  child->WriteInt("CompressedSize", length, 0);
  child->AddChild("Buffer")->WriteBinary(block.data(), static_cast<std::size_t>(length));
}

// The block's source bytes; empty when the element is absent or says 0.
std::vector<std::uint8_t> ReadBlockElement(const TXmlNode& node, const std::string& name) {
  const TXmlNode* child = node.FindChild(name);
  if (!child) return {};
  const int sourceSize = child->ReadInt("SourceSize", 0);
  const int compressedSize = child->ReadInt("CompressedSize", 0);
  const TXmlNode* buffer = child->FindChild("Buffer");
  if (sourceSize == 0 || compressedSize == 0 || !buffer) return {};
  if (sourceSize < 0 || compressedSize < 0) throw ERasterError(rastermsg::kUnableToDecompress);
  // Sizes come from the file: nothing is allocated beyond what the buffer holds.
  if (compressedSize > buffer->BinaryLength()) throw EXmlError(sdmsg::kMissingBinaryData);
  std::vector<std::uint8_t> block(static_cast<std::size_t>(compressedSize));
  buffer->ReadBinary(block.data(), block.size());
  std::vector<std::uint8_t> source;
  if (DecompressBlock(block.data(), block.size(), source, sourceSize) != sourceSize)
    throw ERasterError(rastermsg::kUnableToDecompress);
  return source;
}

void ReadPlanesNode(const TXmlNode& node, const std::string& name, std::unique_ptr<TBitmap32>& bitmap, int planes) {
  std::vector<std::uint8_t> bytes = ReadBlockElement(node, name);
  if (bytes.empty()) return;
  JoinPlanes(bytes.data(), bytes.size(), planes);
  std::istringstream in(std::string(bytes.begin(), bytes.end()), std::ios::binary);
  auto fresh = bitmap ? nullptr : std::make_unique<TBitmap32>();
  ReadBmpStream(in, bitmap ? *bitmap : *fresh);
  if (fresh) bitmap = std::move(fresh);
}

}  // namespace

void WriteBitmapNode(TXmlNode& node, const std::string& name, const TBitmap32& bitmap) {
  std::ostringstream out(std::ios::binary);
  WriteBmpStream(out, bitmap);
  const std::string file = std::move(out).str();
  std::vector<std::uint8_t> bytes(file.begin(), file.end());
  SplitPlanes(bytes.data(), bytes.size(), 3);
  WriteBlockElement(node, name, std::move(bytes));
}

void ReadBitmapNode(const TXmlNode& node, const std::string& name, std::unique_ptr<TBitmap32>& bitmap) {
  ReadPlanesNode(node, name, bitmap, 3);
}

void ReadBitmap32Node(const TXmlNode& node, const std::string& name, std::unique_ptr<TBitmap32>& bitmap) {
  ReadPlanesNode(node, name, bitmap, 4);
}
