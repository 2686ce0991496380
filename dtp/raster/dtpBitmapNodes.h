#pragma once
// Bitmaps kept as whole BMP files inside XML elements: the file's bytes are
// reordered into planes (3 for a platform bitmap, 4 for the older 32-bit
// form), compressed with the block codec and stored as
//   <name><SourceSize>..</SourceSize><CompressedSize>..</CompressedSize><Buffer>base64</Buffer></name>
// Platform bitmaps are handed over as TBitmap32 (QImage callers convert).

#include <memory>
#include <string>

#include "dtp/base/TBitmap32.h"

class TXmlNode;

// Adds a new child `name` holding the bitmap as a BMP file in 3 planes (a
// 24-bit file for an opaque bitmap, else 32-bit with alpha).
void WriteBitmapNode(TXmlNode& node, const std::string& name, const TBitmap32& bitmap);
// Reads the first child `name` (3 planes); nothing when it is absent or
// empty. Creates the bitmap when none is given. Raises ReadCompressedBlock's
// errors ("Unable to decompress", "Missing data in binary stream") and the
// BMP reader's.
void ReadBitmapNode(const TXmlNode& node, const std::string& name, std::unique_ptr<TBitmap32>& bitmap);
// The same for the 32-bit form in 4 planes, which is only ever read.
void ReadBitmap32Node(const TXmlNode& node, const std::string& name, std::unique_ptr<TBitmap32>& bitmap);
