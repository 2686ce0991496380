/*
 * Stores bitmaps in XML nodes as compressed BMP files and reads them back. Writing encodes the
 * BMP, splits its bytes into planes and compresses them; reading undoes these steps in reverse
 * order. The plane count is not passed to the block writer, so each reader must use the count its
 * data was written with.
 */
#include "dtp/raster/dtpBitmapNodes.h"

#include <sstream>
#include <vector>

#include "dtp/raster/TdtpBmpFormat.h"
#include "dtp/storage/sdBlockCodec.h"
#include "dtp/storage/sdCompressedBlocks.h"
#include "dtp/storage/sdMemoryStreams64.h"

namespace {

void ReadPlanesNode(const TXmlNode& node, const std::string& name, std::unique_ptr<TBitmap32>& bitmap, int planes) {
  TMemoryStream64 stream;
  ReadCompressedBlock(node, name, stream);
  const std::int64_t size = stream.Size();
  if (size <= 0) return;
  std::uint8_t* bytes = stream.Memory();
  JoinPlanes(bytes, static_cast<std::size_t>(size), planes);
  std::istringstream in(std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size)),
                        std::ios::binary);
  // A new bitmap reaches the caller only after the BMP was read, so an error leaves the pointer
  // null. An existing bitmap is read into directly.
  auto fresh = bitmap ? nullptr : std::make_unique<TBitmap32>();
  ReadBmpStream(in, bitmap ? *bitmap : *fresh);
  if (fresh) bitmap = std::move(fresh);
}

}  // namespace

void WriteBitmapNode(TXmlNode& node, const std::string& name, const TBitmap32& bitmap) {
  std::ostringstream out(std::ios::binary);
  WriteBmpStream(out, bitmap);
  std::string file = std::move(out).str();
  SplitPlanes(reinterpret_cast<std::uint8_t*>(file.data()), file.size(), 3);
  TMemoryStream64 stream;
  stream.WriteBuffer(file.data(), static_cast<std::int64_t>(file.size()));
  WriteCompressedBlock(node, name, stream);
}

void ReadBitmapNode(const TXmlNode& node, const std::string& name, std::unique_ptr<TBitmap32>& bitmap) {
  ReadPlanesNode(node, name, bitmap, 3);
}

void ReadBitmap32Node(const TXmlNode& node, const std::string& name, std::unique_ptr<TBitmap32>& bitmap) {
  ReadPlanesNode(node, name, bitmap, 4);
}
