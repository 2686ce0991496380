// Bitmaps as compressed BMP files inside XML elements.
#include <vector>

#include "dtp/raster/TdtpBmpFormat.h"
#include "dtp/raster/dtpBitmapNodes.h"
#include "dtp/storage/sdBlockCodec.h"
#include "dtp/storage/sdStorageErrors.h"
#include "dtp/storage/sdXmlDocuments.h"
#include "raster/raster_test_util.h"

namespace {

// The element as another writer would make it: a BMP file split into k
// planes, compressed, and the three children.
void AddElement(TXmlNode& node, const std::string& name, const TBitmap32& b, int planes, int bpp) {
  // The order matters: the BMP bytes are split into planes first and compressed afterwards, so a
  // reader has to decompress and then join the same number of planes.
  std::ostringstream out;
  WriteBmpStream(out, b, bpp);
  const std::string file = out.str();
  std::vector<std::uint8_t> bytes(file.begin(), file.end());
  SplitPlanes(bytes.data(), bytes.size(), planes);
  // SourceSize is the length before compression and CompressedSize the length CompressBlock
  // returned. The buffer is written with that returned length, not with the size of the vector.
  const std::size_t n = bytes.size();
  std::vector<std::uint8_t> block;
  const std::int32_t length = CompressBlock(bytes.data(), static_cast<std::int64_t>(n), block);
  TXmlNode* child = node.AddChild(name);
  child->WriteInt("SourceSize", static_cast<int>(n), 0);
  child->WriteInt("CompressedSize", length, 0);
  child->AddChild("Buffer")->WriteBinary(block.data(), static_cast<std::size_t>(length));
}

TEST(BitmapNodes, WrittenAndReadBackThroughXmlText) {
  for (const bool alpha : {false, true}) {
    SCOPED_TRACE(alpha ? "alpha" : "opaque");
    const TBitmap32 picture = TestPicture(11, 13, alpha);
    TsdXmlDocument doc("Page");
    WriteBitmapNode(*doc.Root(), "Thumbnail", picture);
    const TXmlNode* child = doc.Root()->FindChild("Thumbnail");
    ASSERT_NE(child, nullptr);
    // The bound is three bytes for each pixel, 11 * 13 * 3 = 429. A 24-bit file is larger because
    // of its headers and row padding: 54 + 13 * 36 = 522 bytes.
    EXPECT_GT(child->ReadInt("SourceSize", 0), 11 * 13 * 3);
    EXPECT_GT(child->ReadInt("CompressedSize", 0), 0);
    // Through the document's text and back.
    TsdXmlDocument copy;
    copy.CopyFrom(doc);
    std::unique_ptr<TBitmap32> b;
    ReadBitmapNode(*copy.Root(), "Thumbnail", b);
    ASSERT_TRUE(b);
    EXPECT_TRUE(SamePixels(*b, picture));
    // An existing bitmap is filled in place.
    auto given = std::make_unique<TBitmap32>(2, 2);
    // The address is kept to show that reading resizes the caller's 2 x 2 bitmap to 11 x 13 rather
    // than putting a new object in the pointer.
    TBitmap32* before = given.get();
    ReadBitmapNode(*copy.Root(), "Thumbnail", given);
    EXPECT_EQ(given.get(), before);
    EXPECT_TRUE(SamePixels(*given, picture));
  }
}

TEST(BitmapNodes, WritingAlwaysAddsANewChild) {
  TsdXmlDocument doc("Page");
  WriteBitmapNode(*doc.Root(), "Bitmap", TestPicture(2, 2, false));
  WriteBitmapNode(*doc.Root(), "Bitmap", TestPicture(3, 3, false));
  EXPECT_EQ(doc.Root()->ChildCount(), 2);
  std::unique_ptr<TBitmap32> b;
  // With two children of the same name the lookup stops at the older one, so the width is 2 and
  // not 3. Writing again therefore does not replace what a reader sees.
  ReadBitmapNode(*doc.Root(), "Bitmap", b);  // the first one
  EXPECT_EQ(b->Width(), 2);
}

TEST(BitmapNodes, ThirtyTwoBitFormInFourPlanes) {
  const TBitmap32 picture = TestPicture(7, 5, true);
  TsdXmlDocument doc("Page");
  // Four planes have to match what ReadBitmap32Node joins. DamagedElements shows the same reader
  // failing on an element written by WriteBitmapNode.
  AddElement(*doc.Root(), "Background", picture, 4, 32);
  std::unique_ptr<TBitmap32> b;
  ReadBitmap32Node(*doc.Root(), "Background", b);
  ASSERT_TRUE(b);
  EXPECT_TRUE(SamePixels(*b, picture));
}

TEST(BitmapNodes, AbsentOrEmptyElementsReadNothing) {
  TsdXmlDocument doc("Page");
  // This element has a buffer with five bytes in it, so the source size of 0 alone must make the
  // reader treat it as empty.
  TXmlNode* zero = doc.Root()->AddChild("Zero");
  zero->WriteInt("SourceSize", 0, -1);
  zero->WriteInt("CompressedSize", 5, -1);
  zero->AddChild("Buffer")->WriteBinary("abcde", 5);
  TXmlNode* noBuffer = doc.Root()->AddChild("NoBuffer");
  noBuffer->WriteInt("SourceSize", 10, 0);
  noBuffer->WriteInt("CompressedSize", 5, 0);
  for (const char* name : {"Missing", "Zero", "NoBuffer"}) {
    SCOPED_TRACE(name);
    // Each name is tried in two ways: a null pointer must stay null, and a bitmap the caller
    // already owns must keep its pixel. Both readers are covered, one in each way.
    std::unique_ptr<TBitmap32> none;
    ReadBitmapNode(*doc.Root(), name, none);
    EXPECT_FALSE(none);
    auto kept = std::make_unique<TBitmap32>(1, 1);
    kept->SetPixel(0, 0, 0xFF123456u);
    ReadBitmap32Node(*doc.Root(), name, kept);
    EXPECT_EQ(kept->Pixel(0, 0), 0xFF123456u);
  }
}

TEST(BitmapNodes, DamagedElements) {
  TsdXmlDocument doc("Page");
  WriteBitmapNode(*doc.Root(), "Good", TestPicture(5, 5, false));
  // This pointer is used again in each call of variant, after more children have been added to the
  // root, so it relies on AddChild leaving existing nodes where they are.
  const TXmlNode* good = doc.Root()->FindChild("Good");
  const int source = good->ReadInt("SourceSize", 0), compressed = good->ReadInt("CompressedSize", 0);
  // Copies the text of the good buffer unchanged and varies just the two sizes, so a failure comes
  // from the sizes and not from the data.
  auto variant = [&](const char* name, int src, int comp) {
    TXmlNode* n = doc.Root()->AddChild(name);
    n->WriteInt("SourceSize", src, 0);
    n->WriteInt("CompressedSize", comp, 0);
    n->AddChild("Buffer")->SetValue(good->FindChild("Buffer")->Value());
  };
  variant("WrongSource", source + 1, compressed);
  variant("LongerThanBuffer", source, compressed + 1000000);
  variant("NegativeSize", -5, compressed);  // read as "no block"
  // 2000000000 still fits a 32-bit int, so the size arrives positive, unlike -5. The read then
  // ends on the missing buffer bytes, with the same message as LongerThanBuffer.
  variant("Huge", 2000000000, 2000000000);
  const struct {
    const char* name;
    std::string message;
  } cases[] = {{"WrongSource", "Unable to decompress"},
               {"LongerThanBuffer", "Missing data in binary stream"},
               {"NegativeSize", "no error"},
               {"Huge", "Missing data in binary stream"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TBitmap32> b;
    // A read that returns normally leaves this text in place, which lets NegativeSize sit in the
    // same table as the cases that throw.
    std::string message = "no error";
    try {
      ReadBitmapNode(*doc.Root(), c.name, b);
    } catch (const EDtpError& e) {
      message = e.what();
    }
    EXPECT_EQ(message, c.message);
  }
  // Three planes joined as four do not make a bitmap file.
  std::unique_ptr<TBitmap32> b;
  EXPECT_EQ(RasterErrorOf([&] { ReadBitmap32Node(*doc.Root(), "Good", b); }), "Not a valid Windows bitmap");
}

}  // namespace
