// Document resources: storage modes and their XML, archive streams, HCK
// conversion, decoding on demand and the trim of the resource thread.
#include <gtest/gtest.h>

#include <thread>

#include "document/file_fixture.h"
#include "dtp/base/dtpErrors.h"
#include "dtp/document/dtpBitmapResource.h"
#include "dtp/document/dtpDocument.h"
#include "dtp/document/dtpResourceThread.h"
#include "dtp/raster/dtpRaster.h"
#include "dtp/storage/sdXmlDocuments.h"

using namespace kxtest;

namespace {

// Gives an opaque picture whose colour depends on the place and the seed, so a shifted or swapped
// picture is noticed. With seed 1, pixel (1, 0) is 7 + 101 = 108, that is 0xFF00006C.
TBitmap32 Picture(int w, int h, std::uint32_t seed = 1) {
  TBitmap32 b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, 0xFF000000u | ((x * 7 + y * 13 + seed * 101) & 0xFFFFFFu));
  return b;
}

// Copies the stored bytes out under a lock. The stream has one shared position, so it is set to 0
// before reading and put back to 0 for the next reader; empty data skips the read.
std::string DataBytes(TdtpResource& r) {
  TResourceLock lock(r);
  TMapStream& d = r.Data();
  std::string s(static_cast<std::size_t>(d.Size()), '\0');
  d.SetPosition(0);
  if (!s.empty()) d.ReadBuffer(s.data(), static_cast<std::int64_t>(s.size()));
  d.SetPosition(0);
  return s;
}

// The sizes are compared first, which keeps std::equal from running past the end of b. Alpha
// counts as well as colour.
bool SameBitmap(const TBitmap32& a, const TBitmap32& b) {
  return a.Width() == b.Width() && a.Height() == b.Height() &&
         std::equal(a.Bits(), a.Bits() + a.PixelCount(), b.Bits());
}

}  // namespace

TEST(Resource, StorageTextsAreExact) {
  for (TResourceStorage m : {rsNone, rsExternal, rsArchive, rsEmbedded}) {
    // Starts as rsNone, so for that mode only the returned true shows that the text was
    // recognised.
    TResourceStorage back = rsNone;
    ASSERT_TRUE(ResourceStorageFromText(ResourceStorageText(m), back));
    EXPECT_EQ(back, m);
  }
  // The match is case-sensitive, and a text that is not recognised leaves the output variable as
  // it was.
  TResourceStorage keep = rsArchive;
  EXPECT_FALSE(ResourceStorageFromText("archive", keep));
  EXPECT_EQ(keep, rsArchive);
  EXPECT_EQ(TdtpBitmapResource().Storage(), rsEmbedded);
}

TEST(Resource, Messages) {
  EXPECT_THROW(TMapStream(0), EDtpError);
  TdtpResource plain;
  EXPECT_THROW(plain.Unlock(), EDtpError);
  try {
    // The Unlock that failed above must not have changed the count, so a second one fails in the
    // same way.
    plain.Unlock();
  } catch (const EDtpError& e) {
    EXPECT_STREQ(e.what(), "Access count mismatch");
  }
  try {
    plain.LoadFromFile("/no/such/file.png");
    FAIL();
  } catch (const EDtpError& e) {
    EXPECT_STREQ(e.what(), "File does not exist: /no/such/file.png");
  }
  // A plain resource cannot turn its data into an object or back.
  TsdXmlDocument xml("R");
  // Size has to agree with the buffer: three bytes for "abc". The resource then holds data but no
  // object, which forces GetObject to try a conversion.
  xml.Root()->AddChild("Data")->WriteInt("Size", 3, 0);
  xml.Root()->FindChild("Data")->WriteText("Filter", "Base64", "");
  xml.Root()->FindChild("Data")->AddChild("Buffer")->WriteBinary("abc", 3);
  plain.LoadFromXml(xml.Root());
  try {
    plain.GetObject();
    FAIL();
  } catch (const EDtpError& e) {
    EXPECT_STREQ(e.what(), "No method for object loading defined");
  }
  // Now the other direction: an object without data, which MakeState(stData) would have to store.
  plain.SetObject(std::make_unique<TResourceObject>());
  try {
    plain.MakeState(stData);
    FAIL();
  } catch (const EDtpError& e) {
    EXPECT_STREQ(e.what(), "No method for object storing defined");
  }
  // The calls that threw must have released any lock they took on the way.
  EXPECT_EQ(plain.AccessCount(), 0);
}

TEST(Resource, EmbeddedDataRoundTripsThroughXml) {
  TempDir dir;
  const TBitmap32 picture = Picture(37, 11);
  SaveBitmapToFile(dir / "p.png", &picture);
  TdtpBitmapResource a;
  a.LoadFromFile(dir / "p.png");
  EXPECT_EQ(DataBytes(a), ReadAll(dir / "p.png"));  // the file's own bytes

  TsdXmlDocument xml("Image");
  a.SaveToXml(xml.Root());
  TXmlNode* data = xml.Root()->FindChild("Data");
  ASSERT_NE(data, nullptr);
  // Size counts the decoded bytes, not the characters of the Base64 text, which takes four
  // characters for three bytes.
  EXPECT_EQ(data->ReadInt("Size", 0), static_cast<int>(ReadAll(dir / "p.png").size()));
  EXPECT_EQ(data->ReadText("Filter", ""), "Base64");
  EXPECT_EQ(xml.Root()->ReadText("Storage", ""), "Embedded");
  EXPECT_EQ(xml.Root()->ReadText("ClassName", ""), "TdtpBitmapResource");

  TsdXmlDocument reread;
  // Going through text makes sure the buffer is really encoded and decoded again.
  reread.LoadFromText(xml.SaveToText());
  TdtpBitmapResource b;
  b.LoadFromXml(reread.Root());
  EXPECT_EQ(DataBytes(b), DataBytes(a));
  EXPECT_EQ(b.State(), stData);  // decoded only when asked
  // Held while the bitmap pointer is in use, since a trim may drop the decoded object of an
  // unlocked resource.
  TResourceLock lock(b);
  ASSERT_NE(b.Bitmap(), nullptr);
  EXPECT_TRUE(SameBitmap(*b.Bitmap(), picture));
}

TEST(Resource, DataWithoutFilterUsesTheAlternativeAlphabet) {
  // Ten bytes, with values below 32 and above 127. The space also ends the last hex escape, which
  // would otherwise take in any hex digits that follow.
  const std::string bytes = "\x01\x02\xFE\xFF hello";
  TsdXmlDocument writer("Image");
  writer.BinaryEncoding = beAlt64;
  TXmlNode* data = writer.Root()->AddChild("Data");
  data->WriteInt("Size", static_cast<int>(bytes.size()), 0);
  data->AddChild("Buffer")->WriteBinary(bytes.data(), bytes.size());
  writer.Root()->WriteText("Storage", "Embedded", "");
  TsdXmlDocument reader;
  reader.LoadFromText(writer.SaveToText());
  // The reader starts with a different encoding, so the bytes can match only if loading switches
  // to the alternative alphabet itself when Filter is absent.
  reader.BinaryEncoding = beHex;
  TdtpResource r;
  r.LoadFromXml(reader.Root());
  EXPECT_EQ(DataBytes(r), bytes);
  EXPECT_EQ(reader.BinaryEncoding, beHex);  // restored
}

TEST(Resource, HostileDataSizeIsRefusedBeforeAllocating) {
  TsdXmlDocument xml("Image");
  TXmlNode* data = xml.Root()->AddChild("Data");
  // Claims 2,000,000,000 bytes, which still fits an int, while the buffer holds three. The load
  // must throw and leave the resource empty rather than partly filled.
  data->WriteInt("Size", 2000000000, 0);
  data->WriteText("Filter", "Base64", "");
  data->AddChild("Buffer")->WriteBinary("abc", 3);
  TdtpResource r;
  EXPECT_THROW(r.LoadFromXml(xml.Root()), std::exception);
  EXPECT_EQ(r.State(), stEmpty);
}

TEST(Resource, UnregisteredExtensionIsStoredAsHck) {
  TempDir dir;
  const TBitmap32 picture = Picture(20, 10);
  SaveBitmapToFile(dir / "p.png", &picture);
  // The same PNG content under another extension: the picture can still be read, but its data are
  // encoded anew and the file name takes the new extension.
  fs::copy_file(dir / "p.png", dir / "p.picture");
  TdtpBitmapResource r;
  r.LoadFromFile(dir / "p.picture");
  EXPECT_EQ(LowerExt(r.FileName()), ".hck");
  EXPECT_NE(DataBytes(r), ReadAll(dir / "p.png"));
  TResourceLock lock(r);
  ASSERT_NE(r.Bitmap(), nullptr);
  // The bytes changed but each pixel is the same, so the conversion loses nothing.
  EXPECT_TRUE(SameBitmap(*r.Bitmap(), picture));
}

TEST(Resource, ChangedJpegIsStoredAsJpegAgain) {
  TempDir dir;
  const TBitmap32 picture = Picture(16, 16);
  SaveBitmapToFile(dir / "p.jpg", &picture);
  TdtpBitmapResource r;
  r.LoadFromFile(dir / "p.jpg");
  {
    TResourceLock lock(r);
    r.Bitmap()->SetPixel(0, 0, 0xFF000000u);
    // Must follow the pixel change: it tells the resource that its stored data no longer match the
    // object, so MakeState(stData) encodes again.
    r.ObjectChanged();
  }
  r.MakeState(stData);
  // FF D8 is the marker that opens a JPEG stream.
  EXPECT_EQ(DataBytes(r).substr(0, 2), std::string("\xFF\xD8"));
  EXPECT_NE(DataBytes(r), ReadAll(dir / "p.jpg"));
}

TEST(Resource, SetBitmapOfANewResourceIsHckAndKeptWhenDropped) {
  TdtpBitmapResource r;
  const TBitmap32 picture = Picture(9, 5);
  int changes = 0;
  r.OnChange = [&](TdtpResource&) { ++changes; };
  r.SetBitmap(&picture);
  // There was no source file, so the name is just an extension, which tells the format of the
  // data.
  EXPECT_EQ(r.FileName(), ".hck");
  EXPECT_GE(changes, 1);
  // A second picture replaces the first for good, also after the decoded
  // copy is dropped.
  const TBitmap32 second = Picture(4, 4, 7);
  r.SetBitmap(&second);
  // Reduce drops the decoded object, so the picture checked below has to come from the data. Data
  // left from the first picture would give 9 x 5 instead of 4 x 4.
  r.Reduce();
  EXPECT_EQ(r.ObjectSize(), 0);
  TResourceLock lock(r);
  ASSERT_NE(r.Bitmap(), nullptr);
  EXPECT_TRUE(SameBitmap(*r.Bitmap(), second));
}

TEST(Resource, ArchiveModeInADocumentSurvivesSaveAndReopen) {
  TempDir dir;
  const TBitmap32 picture = Picture(30, 20);
  SaveBitmapToFile(dir / "photo.jpg", &picture);
  const std::string jpeg = ReadAll(dir / "photo.jpg");
  {
    TdtpDocument doc;
    TdtpBitmapResource* bg = doc.DefaultBackground();
    // Set before loading, so that LoadFromFile takes the path as the archive name.
    bg->SetStorage(rsArchive);
    bg->LoadFromFile(dir / "photo.jpg");
    EXPECT_EQ(bg->ArchiveName(), dir / "photo.jpg");
    doc.SaveToFile(dir / "a.kx");
  }
  // The writing document has gone out of scope, so what is read from here on comes from the file
  // alone.
  StreamMap streams = Streams(dir / "a.kx");
  ASSERT_EQ(streams.count(dir / "photo.jpg"), 1u);
  EXPECT_EQ(streams[dir / "photo.jpg"], jpeg);  // the JPEG bytes as they are
  TdtpDocument doc;
  doc.LoadFromFile(dir / "a.kx");
  TdtpBitmapResource* bg = doc.DefaultBackground();
  EXPECT_EQ(bg->Storage(), rsArchive);
  EXPECT_FALSE(bg->IsMissing());
  TResourceLock lock(*bg);
  ASSERT_NE(bg->Bitmap(), nullptr);
  EXPECT_EQ(bg->Bitmap()->Width(), 30);
}

TEST(Resource, ArchiveNameTheStorageLacksIsMissing) {
  TempDir dir;
  TdtpDocument doc;
  // Saving gives the document a storage to look in; it has no stream of the name used below.
  doc.SaveToFile(dir / "a.kx");
  TdtpBitmapResource r;
  r.SetDocument(&doc);
  TsdXmlDocument xml("Image");
  xml.Root()->WriteText("Storage", "Archive", "");
  xml.Root()->WriteText("ArchiveName", "TMP000000000000001.hck", "");
  // A missing stream is no load error: the resource is marked as missing and its bitmap is null.
  r.LoadFromXml(xml.Root());
  EXPECT_TRUE(r.IsMissing());
  TResourceLock lock(r);
  EXPECT_EQ(r.Bitmap(), nullptr);
}

TEST(Resource, ExternalFileIsReadInPlaceAndMissingOneKeepsItsName) {
  TempDir dir;
  const TBitmap32 picture = Picture(8, 8);
  SaveBitmapToFile(dir / "p.png", &picture);
  TdtpBitmapResource r;
  r.SetStorage(rsExternal);
  r.LoadFromFile(dir / "p.png");
  // The data are the file's own, so there is nothing to write back.
  EXPECT_FALSE(r.DataChanged());
  TsdXmlDocument xml("Image");
  r.SaveToXml(xml.Root());
  // In external mode the XML carries the reference only.
  EXPECT_EQ(xml.Root()->FindChild("Data"), nullptr);
  EXPECT_EQ(xml.Root()->ReadText("FileName", ""), dir / "p.png");
  fs::remove(dir / "p.png");
  TdtpBitmapResource back;
  // Loading must get past the deleted file without throwing, and saving again must not lose the
  // path.
  back.LoadFromXml(xml.Root());
  EXPECT_TRUE(back.IsMissing());
  TsdXmlDocument again("Image");
  back.SaveToXml(again.Root());
  EXPECT_EQ(again.Root()->ReadText("FileName", ""), dir / "p.png");  // the reference stays
}

TEST(Resource, SwitchingBackToTheSourceFileNeedsNoOverwrite) {
  TempDir dir;
  const TBitmap32 picture = Picture(8, 8);
  SaveBitmapToFile(dir / "p.png", &picture);
  TdtpBitmapResource r;
  r.LoadFromFile(dir / "p.png");  // embedded
  // The data still equal the file they came from, so the switch has nothing to write.
  EXPECT_NO_THROW(r.SetStorage(rsExternal));
  EXPECT_FALSE(r.DataChanged());
  // Different bytes over an existing file still need permission.
  TdtpBitmapResource other;
  const TBitmap32 second = Picture(3, 3, 9);
  other.SetBitmap(&second);
  // Points the new picture at a file that exists with other content. Without an OnSaveToFile
  // handler to allow the overwrite, the switch to external storage throws.
  other.SetFileName(dir / "p.png");
  try {
    other.SetStorage(rsExternal);
    FAIL();
  } catch (const EDtpError& e) {
    EXPECT_STREQ(e.what(), "No OnSaveToFile event implemented.");
  }
}

TEST(ResourceThread, TrimReducesBeyondTheTenMostRecent) {
  std::vector<std::unique_ptr<TdtpBitmapResource>> rs;
  const TBitmap32 picture = Picture(4, 4);
  for (int i = 0; i < 12; ++i) {
    rs.push_back(std::make_unique<TdtpBitmapResource>());
    rs.back()->SetBitmap(&picture);
  }
  // Each GetObject moves its resource to the front, so the order ends as 11, 10, down to 0. The
  // ten most recent are 11 to 2, which leaves 1 and 0 to be reduced.
  for (auto& r : rs) r->GetObject();  // the first is now the least recent
  ResourceThread().Trim();
  EXPECT_EQ(rs[0]->ObjectSize(), 0);
  EXPECT_EQ(rs[1]->ObjectSize(), 0);
  for (int i = 2; i < 12; ++i) EXPECT_GT(rs[static_cast<std::size_t>(i)]->ObjectSize(), 0) << i;
  // Dropped objects come back from their data.
  TResourceLock lock(*rs[0]);
  EXPECT_TRUE(SameBitmap(*rs[0]->Bitmap(), picture));
}

TEST(ResourceThread, LockedResourceIsNotReduced) {
  std::vector<std::unique_ptr<TdtpBitmapResource>> rs;
  const TBitmap32 picture = Picture(4, 4);
  for (int i = 0; i < 12; ++i) {
    rs.push_back(std::make_unique<TdtpBitmapResource>());
    rs.back()->SetBitmap(&picture);
  }
  for (auto& r : rs) r->GetObject();
  rs[0]->Lock();
  std::thread other([] { ResourceThread().Trim(); });  // waits for the lock
  // Gives the other thread time to reach the lock. The check after it holds even if that thread
  // starts later.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GT(rs[0]->ObjectSize(), 0);
  rs[0]->Unlock();
  // Joining first makes sure the trim has finished before the size is checked.
  other.join();
  EXPECT_EQ(rs[0]->ObjectSize(), 0);  // reduced once no longer locked
  // Locked on the trimming thread itself (nested use), it is skipped.
  rs[1]->GetObject();
  rs[1]->Lock();
  // Ten resources, 2 to 11, are now more recent, so position 10, counted from 0, is the first one
  // beyond those kept. Without its lock rs[1] would be reduced here.
  for (std::size_t i = 2; i < rs.size(); ++i) rs[i]->GetObject();  // rs[1] falls to position 10
  ResourceThread().Trim();
  EXPECT_GT(rs[1]->ObjectSize(), 0);
  rs[1]->Unlock();
}

TEST(ResourceThread, MemoryBeyond100MiBIsReducedAtOnce) {
  // Three decoded pictures of 48 MB: the third is kept (the sum before it is
  // below the limit), the fourth is dropped as soon as a fifth is decoded.
  std::vector<std::unique_ptr<TdtpBitmapResource>> rs;
  // 4000 x 3000 x 4 bytes is 48,000,000. The limit is 104,857,600, so two pictures (96,000,000)
  // stay below it and three (144,000,000) pass it.
  const TBitmap32 big(4000, 3000, 0xFF808080u);
  for (int i = 0; i < 5; ++i) {
    rs.push_back(std::make_unique<TdtpBitmapResource>());
    rs.back()->SetBitmap(&big);
    rs.back()->MakeState(stData);  // encoded, object dropped
  }
  // Trim is not called here: decoding itself has to bring the memory down.
  for (auto& r : rs) r->GetObject();
  int decoded = 0;
  for (auto& r : rs) decoded += r->ObjectSize() > 0;
  EXPECT_LE(decoded, 3);
  // The picture decoded last must survive, as its caller is about to use it.
  EXPECT_GT(rs[4]->ObjectSize(), 0);
}

TEST(Resource, SmallDrawingOfAJpegDecodesReduced) {
  TempDir dir;
  const TBitmap32 picture = Picture(800, 600);
  SaveBitmapToFile(dir / "p.jpg", &picture);
  TdtpBitmapResource r;
  r.LoadFromFile(dir / "p.jpg");
  r.Reduce();  // as after a trim: data only
  TResourceLock lock(r);
  // An eighth of 800 x 600 is exactly 100 x 75, so the smallest decode already meets the request.
  const TBitmap32* small = r.BitmapForSize(100, 75);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->Width(), 100);  // 1/8
  EXPECT_EQ(small->Height(), 75);
  EXPECT_EQ(r.BitmapForSize(90, 70), small);  // kept while large enough
  // A quarter would be 200 x 150, too small on both sides, so the next step up, 400 x 300, is
  // decoded.
  const TBitmap32* larger = r.BitmapForSize(300, 200);
  EXPECT_EQ(larger->Width(), 400);  // 1/2: at least the size asked for
  // A changed picture is drawn as changed, at full size.
  const TBitmap32 second = Picture(10, 10, 3);
  r.SetBitmap(&second);
  // The reduced copies of the old JPEG must not be used any more, and a picture smaller than the
  // size asked for is not enlarged.
  EXPECT_EQ(r.BitmapForSize(100, 75)->Width(), 10);
}
