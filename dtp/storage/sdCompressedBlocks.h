#pragma once
// Compressed blocks inside XML: a child element holding "SourceSize",
// "CompressedSize" and the block as binary text in "Buffer" (in the
// document's binary encoding, Base64 with the system's defaults).

#include <string>

class TXmlNode;
class TMemoryStream64;

// Nothing when the stream is empty; otherwise adds a new child `name` (always
// a new one) with the stream's bytes compressed. The stream is left as it is.
void WriteCompressedBlock(TXmlNode& node, const std::string& name, TMemoryStream64& stream);
// Reads the first child `name` into the stream (position 0 afterwards).
// Nothing when the child is absent or a size is 0 or missing; a child without
// "Buffer" gives an empty stream. Raises EXmlError "Missing data in binary
// stream" for a short buffer and EStorageError "Unable to decompress" for a
// damaged block.
void ReadCompressedBlock(const TXmlNode& node, const std::string& name, TMemoryStream64& stream);
