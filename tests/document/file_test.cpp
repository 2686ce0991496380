// KX graphic files: stream layout, lazy pages, working copy, saving,
// clipboard text and damaged files.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "dtp/base/dtpErrors.h"
#include "dtp/document/dtpClipboard.h"
#include "dtp/document/dtpShapeRegistry.h"
#include "dtp/document/dtpStorageLock.h"
#include "dtp/storage/sdStorageErrors.h"
#include "dtp/storage/sdStreams64.h"
#include "file_fixture.h"
#include "test_shapes.h"

using namespace kxtest;

namespace {

// The UTF-8 byte order mark, three bytes long, which is the 3 in the offsets below. Streams in the
// file start with it; clipboard text does not.
const std::string kBom = "\xEF\xBB\xBF";
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// A call that does not throw gives a text of its own, so a test can also demand that some error
// occurs without fixing its wording.
std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

// Pins the file format byte by byte where other readers depend on it: stream names, line ends,
// bitmap format and packing. A change that breaks this test changes what is written to disk.
TEST(KxFile, StreamsHaveTheirLayout) {
  TempDir dir;
  auto doc = MakeDocument(3, 2);
  doc->SaveToFile(dir / "a.kx");
  const StreamMap streams = Streams(dir / "a.kx");
  std::string names;
  for (const auto& [name, bytes] : streams) names += name + " ";
  EXPECT_EQ(names, "Index.xml Page0001.xml Page0002.xml Page0003.xml Thumb0001.bmp Thumb0002.bmp Thumb0003.bmp ");

  const std::string& page = streams.at("Page0001.xml");
  // The 17 is the newline plus the 16 characters of the Page tag. The Index attribute counts from
  // 1, while Pages() counts from 0.
  EXPECT_EQ(page.substr(0, 3 + kDecl.size() + 17), kBom + kDecl + "\n<Page Index=\"1\">");
  EXPECT_EQ(page.find('\n', 3 + kDecl.size() + 1), std::string::npos) << "one line after the declaration";

  const std::string& index = streams.at("Index.xml");
  // The index uses CRLF and indentation, unlike the page streams, which have a single LF after the
  // declaration.
  const std::string head = kBom + kDecl + "\r\n<Document>\r\n  <";
  EXPECT_EQ(index.substr(0, head.size()), head);

  // 24-bit bitmaps of the thumbnail size.
  const std::string& thumb = streams.at("Thumb0002.bmp");
  // A bitmap starts with a 14-byte file header and a 40-byte info header, 54 bytes together. Byte
  // 28 is the low byte of the bits per pixel.
  ASSERT_GE(thumb.size(), 54u);
  EXPECT_EQ(thumb.substr(0, 2), "BM");
  EXPECT_EQ(static_cast<unsigned char>(thumb[28]), 24);
  // Bitmap rows are padded to multiples of four bytes. 80 pixels of 3 bytes make 240, so no
  // padding is added.
  EXPECT_EQ(thumb.size(), 54u + 80 * 60 * 3);

  // Packed: the extents follow one another without gaps up to the end of the file.
  TSingleStorage storage;
  storage.OpenFileReadOnly(dir / "a.kx");
  std::vector<std::pair<std::int64_t, std::int64_t>> extents;
  for (int i = 0; i < storage.StreamCount(); ++i)
    extents.emplace_back(storage.StreamByIndex(i)->Offset(), storage.StreamByIndex(i)->Size());
  // The directory need not list the streams in the order of their data, so they are sorted by
  // offset before neighbours are compared.
  std::sort(extents.begin(), extents.end());
  for (std::size_t i = 1; i < extents.size(); ++i)
    EXPECT_EQ(extents[i].first, extents[i - 1].first + extents[i - 1].second);
}

TEST(KxFile, ReopensWithPagesReadOnDemand) {
  TempDir dir;
  auto doc = MakeDocument(3, 5);
  // Differs from the default width of 46, so the 40 read later can only come from the page stream.
  doc->Pages(1)->SetDocWidth(40);
  doc->SaveToFile(dir / "a.kx");

  TdtpDocument opened;
  opened.LoadFromFile(dir / "a.kx");
  ASSERT_EQ(opened.PageCount(), 3);
  EXPECT_EQ(opened.CurrentPageIndex(), 0);
  EXPECT_FALSE(opened.Modified());
  // Opening reads the first page alone. The others stay unloaded until they become current or
  // EnsureLoaded is called, which code walking over all pages has to take into account.
  EXPECT_TRUE(opened.Pages(0)->Loaded);
  EXPECT_FALSE(opened.Pages(1)->Loaded);
  EXPECT_FALSE(opened.Pages(2)->Loaded);
  EXPECT_FALSE(opened.Pages(1)->GetThumbnail().isNull()) << "stored thumbnail";
  EXPECT_FALSE(opened.Pages(1)->Loaded) << "a stored thumbnail does not need the page";
  opened.SetCurrentPageIndex(1);
  EXPECT_TRUE(opened.Pages(1)->Loaded);
  EXPECT_EQ(opened.Pages(1)->DocWidth(), 40);
  EXPECT_FALSE(opened.Modified()) << "reading a page is not a change";
  for (int p = 0; p < 3; ++p) EXPECT_EQ(ShapeNames(opened, p), ShapeNames(*doc, p));
}

TEST(KxFile, ProgressReportsLoadingAndSaving) {
  TempDir dir;
  auto doc = MakeDocument(2, 1);
  std::vector<std::string> events;
  auto record = [&](TdtpDocument&, int type, int count, int total, double percent) {
    char buf[64];
    // Two decimals hide rounding noise in the floating-point value, which runs from 0 to 1 and not
    // to 100.
    std::snprintf(buf, sizeof buf, "%d %d/%d %.2f", type, count, total, percent);
    events.push_back(buf);
  };
  doc->OnProgress = record;
  doc->SaveToFile(dir / "a.kx");
  // Type 1 is saving. Each page reports three times within its share of the whole; with two pages
  // the share is 0.50, so the second page repeats 0.10, 0.30 and 0.35 as 0.60, 0.80 and 0.85. A
  // final 1.00 closes the series.
  EXPECT_EQ(events, (std::vector<std::string>{"1 1/2 0.10", "1 1/2 0.30", "1 1/2 0.35", "1 2/2 0.60",
                                              "1 2/2 0.80", "1 2/2 0.85", "1 2/2 1.00"}));
  events.clear();
  TdtpDocument opened;
  opened.OnProgress = record;
  opened.LoadFromFile(dir / "a.kx");
  // Type 0 is loading. A page is reported before it is handled, so the second of two starts at
  // 0.50.
  EXPECT_EQ(events, (std::vector<std::string>{"0 1/2 0.00", "0 2/2 0.50", "0 2/2 1.00"}));
}

TEST(KxFile, SavingUnchangedRewritesOnlyTheIndex) {
  TempDir dir;
  MakeDocument(2, 3)->SaveToFile(dir / "a.kx");
  // A page stream our writer would never produce: rewriting it would show.
  StreamMap streams = Streams(dir / "a.kx");
  streams["Page0002.xml"] = kBom + kDecl + "\n<Page Index=\"2\">\n  <DocWidth>30</DocWidth>\n</Page>";
  // The trailing space makes a rewritten index differ from the stored one, which the inequality
  // below relies on.
  streams["Index.xml"] += " ";
  MakeContainer(dir / "a.kx", streams);

  TdtpDocument opened;
  opened.LoadFromFile(dir / "a.kx");
  opened.SaveToFile(dir / "a.kx");
  const StreamMap after = Streams(dir / "a.kx");
  EXPECT_EQ(after.at("Page0001.xml"), streams.at("Page0001.xml"));
  EXPECT_EQ(after.at("Page0002.xml"), streams.at("Page0002.xml"));
  EXPECT_EQ(after.at("Thumb0002.bmp"), streams.at("Thumb0002.bmp"));
  EXPECT_NE(after.at("Index.xml"), streams.at("Index.xml"));
  EXPECT_FALSE(opened.Modified());
  // The save goes through a temporary file, yet afterwards the storage must carry the real name.
  EXPECT_EQ(opened.Storage()->FileName(), dir / "a.kx");
}

// Page streams are named by position, so removing the second page renames the third page's stream
// to Page0002.xml. The unloaded page object has to follow that rename, or it would later read the
// wrong stream or none.
TEST(KxFile, DeletingAPageRenumbersTheStreams) {
  TempDir dir;
  MakeDocument(3, 2)->SaveToFile(dir / "a.kx");
  TdtpDocument opened;
  opened.LoadFromFile(dir / "a.kx");
  opened.DeletePage(1);
  EXPECT_TRUE(opened.OnWorkingCopy());
  EXPECT_FALSE(opened.Pages(1)->Loaded) << "the former third page is read from its renamed stream";
  EXPECT_EQ(ShapeNames(opened, 1), "3-0;3-1;");
  opened.SaveToFile(dir / "a.kx");
  const StreamMap streams = Streams(dir / "a.kx");
  EXPECT_EQ(streams.count("Page0003.xml"), 0u);
  EXPECT_EQ(streams.count("Thumb0003.bmp"), 0u);
  EXPECT_NE(streams.at("Page0002.xml").find("3-1"), std::string::npos);
}

// Here the streams move up: the old pages 2 and 3 become 3 and 4. Renaming has to begin at the
// highest number, since moving 2 to 3 first would collide with the existing 3.
TEST(KxFile, InsertingAPageRenumbersTheStreams) {
  TempDir dir;
  MakeDocument(3, 1)->SaveToFile(dir / "a.kx");
  TdtpDocument opened;
  opened.LoadFromFile(dir / "a.kx");
  opened.InsertPage(1);
  ASSERT_EQ(opened.PageCount(), 4);
  EXPECT_EQ(ShapeNames(opened, 0), "1-0;");
  EXPECT_EQ(ShapeNames(opened, 1), "");
  EXPECT_EQ(ShapeNames(opened, 2), "2-0;");
  EXPECT_EQ(ShapeNames(opened, 3), "3-0;");
  EXPECT_EQ(Message([&] { opened.InsertPage(9); }), sCannotInsertPage);
  opened.SaveToFile(dir / "b.kx");
  TdtpDocument again;
  again.LoadFromFile(dir / "b.kx");
  ASSERT_EQ(again.PageCount(), 4);
  EXPECT_EQ(ShapeNames(again, 3), "3-0;");
}

// The page count comes from the highest page number and not from the number of streams, so
// Page0002.xml alone still makes two pages and the second keeps its position.
TEST(KxFile, AGapInThePageNumbersCountsAsEmptyPages) {
  TempDir dir;
  MakeDocument(2, 1)->SaveToFile(dir / "a.kx");
  StreamMap streams = Streams(dir / "a.kx");
  streams.erase("Page0001.xml");
  streams.erase("Thumb0001.bmp");
  MakeContainer(dir / "b.kx", streams);
  TdtpDocument opened;
  opened.LoadFromFile(dir / "b.kx");
  ASSERT_EQ(opened.PageCount(), 2);
  EXPECT_EQ(ShapeNames(opened, 0), "");
  EXPECT_EQ(ShapeNames(opened, 1), "2-0;");
}

TEST(KxFile, TheOpenedFileIsUntouchedUntilSaved) {
  TempDir dir;
  MakeDocument(3, 4)->SaveToFile(dir / "a.kx");
  const std::string before = ReadAll(dir / "a.kx");
  {
    // The inner scope destroys the document before the last comparison, which shows that closing
    // without saving does not write to the file either.
    TdtpDocument opened;
    opened.LoadFromFile(dir / "a.kx");
    AddNamedShapes(opened, 1, 3);
    opened.InsertPage(0);
    // The insertion made four pages, so index 3 is the last one.
    opened.DeletePage(3);
    opened.DeleteShape(0);
    EXPECT_TRUE(opened.OnWorkingCopy());
    // Copied as text because ClearDocument drops the storage that holds the name.
    const std::string copy = opened.Storage()->FileName();
    EXPECT_NE(copy.find("/~TMP"), std::string::npos);
    EXPECT_EQ(ReadAll(dir / "a.kx"), before);
    opened.ClearDocument();
    EXPECT_FALSE(fs::exists(copy)) << "the working copy goes with the storage";
  }
  EXPECT_EQ(ReadAll(dir / "a.kx"), before);
}

// With thumbnails off, a save neither redraws nor removes: the changed second page keeps its old
// picture byte for byte, and the added third page gets none.
TEST(KxFile, StoreThumbnailsOffKeepsStoredThumbnails) {
  TempDir dir;
  MakeDocument(2, 1)->SaveToFile(dir / "a.kx");
  const std::string thumb = Streams(dir / "a.kx").at("Thumb0002.bmp");
  TdtpDocument opened;
  opened.LoadFromFile(dir / "a.kx");
  opened.StoreThumbnails = false;
  AddNamedShapes(opened, 1, 2);
  opened.SaveToFile(dir / "a.kx");
  EXPECT_EQ(Streams(dir / "a.kx").at("Thumb0002.bmp"), thumb);
  opened.AddPage();
  opened.SaveToFile(dir / "a.kx");
  EXPECT_EQ(Streams(dir / "a.kx").count("Thumb0003.bmp"), 0u);
}

TEST(KxFile, UnusedStreamsAreRemovedOnSave) {
  TempDir dir;
  MakeDocument(1, 1)->SaveToFile(dir / "a.kx");
  StreamMap streams = Streams(dir / "a.kx");
  streams["TMP123456789012345.hck"] = "stale";
  // Begins like a page name, but must neither count as a page nor survive the save. The three
  // streams left are the index, the page and its thumbnail.
  streams["Page0001.XML.bak"] = "stale";
  MakeContainer(dir / "a.kx", streams);
  TdtpDocument opened;
  opened.LoadFromFile(dir / "a.kx");
  opened.SaveToFile(dir / "a.kx");
  EXPECT_EQ(Streams(dir / "a.kx").size(), 3u);
}

TEST(KxFile, StreamsRoundTripInMemory) {
  auto doc = MakeDocument(2, 3);
  TMemoryStream64 memory;
  doc->SaveToStream(memory);
  // Saving to a stream only writes a copy; the document does not attach itself to the caller's
  // stream.
  EXPECT_EQ(doc->Storage(), nullptr) << "a document without storage keeps none";
  EXPECT_FALSE(doc->Modified());
  TdtpDocument opened;
  opened.LoadFromStream(memory);
  ASSERT_EQ(opened.PageCount(), 2);
  EXPECT_EQ(ShapeNames(opened, 1), "2-0;2-1;2-2;");
  // An opened stream is copied: the first change moves to a working copy.
  opened.DeletePage(0);
  EXPECT_TRUE(opened.OnWorkingCopy());
  TMemoryStream64 second;
  opened.SaveToStream(second);
  TdtpDocument again;
  again.LoadFromStream(second);
  ASSERT_EQ(again.PageCount(), 1);
  EXPECT_EQ(ShapeNames(again, 0), "2-0;2-1;2-2;");
}

TEST(KxFile, ArchiveDirectChangesTheOpenedFile) {
  TempDir dir;
  MakeDocument(2, 1)->SaveToFile(dir / "a.kx");
  TdtpDocument opened;
  // Set before loading. From then on structural changes go straight into the opened file.
  opened.ArchiveDirect = true;
  opened.LoadFromFile(dir / "a.kx");
  opened.DeletePage(0);
  EXPECT_FALSE(opened.OnWorkingCopy());
  // Checked before any save: the deletion has already reached the file on disk.
  EXPECT_EQ(Streams(dir / "a.kx").count("Page0002.xml"), 0u);
  opened.SaveToFile(dir / "a.kx");
  EXPECT_EQ(opened.Storage()->OverwriteMode, omSilent);
}

// ---- failures ----------------------------------------------------------------------------------

// A file stream that refuses to write beyond a budget of bytes.
class TFailingStream : public TStream64 {
 public:
  // Simulates a disk that fills up. The budget counts bytes over the whole life of the stream, not
  // for each call.
  TFailingStream(const std::string& path, std::int64_t budget) : file_(path, fmCreate), budget_(budget) {}
  void SetSize(std::int64_t size) override { file_.SetSize(size); }
  std::int32_t Read(void* b, std::int32_t n) override { return file_.Read(b, n); }
  // Writes as much as the budget allows and returns that count, as a full disk would: with 100
  // bytes left, a write of 60 succeeds and the next write of 60 returns 40. The caller has to
  // notice the short count.
  std::int32_t Write(const void* b, std::int32_t n) override {
    const auto allowed = static_cast<std::int32_t>(std::min<std::int64_t>(n, budget_));
    budget_ -= allowed;
    return file_.Write(b, allowed);
  }
  std::int64_t Seek(std::int64_t o, int origin) override { return file_.Seek(o, origin); }
  void Flush() override {
    // Covers a budget spent exactly to the last byte, where no write came up short. The failure
    // then appears only at the flush.
    if (budget_ <= 0) throw EStreamError(sdmsg::kWriteError);
  }

 private:
  TFileStream64 file_;
  std::int64_t budget_;
};

// Replaces the storage that a save writes to, so the real save path runs against the failing
// stream at the same temporary path.
class TFailingSaveDocument : public TdtpDocument {
 public:
  std::int64_t budget = 0;

 protected:
  std::unique_ptr<TSingleStorage> CreateSaveStorage(const std::string& temp) override {
    auto storage = std::make_unique<TSingleStorage>();
    // The stream is handed over as a raw pointer, so the storage has to own it for the file to be
    // closed and the object freed.
    storage->OwnsStream = true;
    storage->AttachStream(new TFailingStream(temp, budget));
    return storage;
  }
};

TEST(KxFile, AFailedSaveLeavesTheOldFileAndTheDocument) {
  TempDir dir;
  MakeDocument(3, 20)->SaveToFile(dir / "a.kx");
  const std::string before = ReadAll(dir / "a.kx");
  // The budgets stop the save at different stages: before anything is written, inside the 14-byte
  // header at 13, and further into the data. The last equals the size of the old file, which is
  // too small once 30 shapes are added.
  for (const std::int64_t budget : {0, 13, 100, 1500, 20000, 60000, static_cast<int>(before.size())}) {
    SCOPED_TRACE(budget);
    TFailingSaveDocument doc;
    doc.LoadFromFile(dir / "a.kx");
    AddNamedShapes(doc, 2, 30);
    doc.budget = budget;
    EXPECT_EQ(Message([&] { doc.SaveToFile(dir / "a.kx"); }), sdmsg::kWriteError);
    EXPECT_EQ(ReadAll(dir / "a.kx"), before);
    EXPECT_EQ(dir.CountOtherFiles("a.kx"), 0) << "no temporary file is left";
    EXPECT_TRUE(doc.Modified());
    // The busy state has to be released while the exception passes through, or every later
    // operation would be refused.
    EXPECT_FALSE(doc.IsBusy());
    // The document still works on its storage and saves once writing works.
    doc.budget = INT64_MAX;
    doc.SaveToFile(dir / "b.kx");
    TdtpDocument check;
    check.LoadFromFile(dir / "b.kx");
    EXPECT_EQ(ShapeNames(check, 2), ShapeNames(doc, 2));
    // The 20 stored shapes plus the 30 added before the failed save.
    EXPECT_EQ(check.Pages(2)->ShapeCount(), 50);
    EXPECT_EQ(ShapeNames(check, 1), ShapeNames(doc, 1));
    doc.ClearDocument();
    // The next round expects a.kx to be alone in the folder.
    fs::remove(dir / "b.kx");
  }
}

namespace {

// Every sync while a save runs: the file synced, and the file the save's
// target path named at that moment (0 when none).
struct SyncRecord {
  // Files are told apart by inode, because a rename changes the name of a file but keeps its
  // inode.
  ino_t synced, target;
};
// Globals, because the sync hook receives just a handle and has no other way to reach the test's
// data.
std::vector<SyncRecord> gSyncs;
std::string gSyncTarget;

int RecordingSync(int handle) {
  struct stat file {
  }, target{};
  ::fstat(handle, &file);
  // Looks up the target path at the moment of the sync, before the real sync runs. Doing this
  // after the save would always find the new file there.
  gSyncs.push_back({file.st_ino, ::stat(gSyncTarget.c_str(), &target) == 0 ? target.st_ino : 0});
  return ::fsync(handle);
}

// Installs the recording hook for one scope and restores the real fsync even when the save throws.
// It cannot be copied, since the first copy destroyed would switch recording off early.
struct SyncWatch {
  explicit SyncWatch(const std::string& target) {
    gSyncs.clear();
    gSyncTarget = target;
    THandleStream64::SyncHandle = RecordingSync;
  }
  ~SyncWatch() { THandleStream64::SyncHandle = ::fsync; }
  SyncWatch(const SyncWatch&) = delete;
  SyncWatch& operator=(const SyncWatch&) = delete;
};

ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

TEST(KxFile, ASavedFileReachesTheDiskBeforeItTakesTheName) {
  // Should power fail between the two, the name still holds the old file
  // (or nothing): the new one is synced while the name is not yet its own.
  TempDir dir;
  MakeDocument(1, 1)->SaveToFile(dir / "a.kx");
  for (const char* name : {"a.kx", "b.kx"}) {
    SCOPED_TRACE(name);
    const ino_t before = InodeOf(dir / name);  // 0 for the new name
    TdtpDocument doc;
    doc.LoadFromFile(dir / "a.kx");
    AddNamedShapes(doc, 0, 3);
    {
      // The scope ends with the save, so files opened by later checks are not recorded.
      SyncWatch watch(dir / name);
      doc.SaveToFile(dir / name);
    }
    const ino_t saved = InodeOf(dir / name);
    // A new inode proves that the file was replaced and not overwritten in place. It also ensures
    // that the search below cannot match the old file.
    ASSERT_NE(saved, before);
    const auto sync =
        std::find_if(gSyncs.begin(), gSyncs.end(), [&](const SyncRecord& r) { return r.synced == saved; });
    ASSERT_NE(sync, gSyncs.end()) << "the saved file was never synced";
    // While the new file was synced, the name still led to the old inode, or to 0 for b.kx, so the
    // rename came afterwards.
    EXPECT_EQ(sync->target, before) << "synced only after it replaced the old file";
    TdtpDocument check;
    check.LoadFromFile(dir / name);
    EXPECT_EQ(check.Pages(0)->ShapeCount(), doc.Pages(0)->ShapeCount());
  }
}

TEST(KxFile, ASaveClearsTheTemporaryFilesOfKilledSaves) {
  TempDir dir;
  MakeDocument(1, 1)->SaveToFile(dir / "a.kx");
  // Only the first name fits the pattern of a temporary file for a.kx: a dot, the file name, a dot
  // and six characters. The others have a suffix of the wrong length, another file's name or no
  // leading dot, and deleting them would destroy files that belong to someone else.
  for (const char* name : {".a.kx.Ab3xYz", ".a.kx.bak", ".a.kx.Ab3xY", ".b.kx.Ab3xYz", "a.kx.Ab3xYz"})
    WriteAll(dir / name, "left over");
  TdtpDocument doc;
  doc.LoadFromFile(dir / "a.kx");
  doc.SaveToFile(dir / "a.kx");
  EXPECT_FALSE(fs::exists(dir / ".a.kx.Ab3xYz"));
  for (const char* kept : {".a.kx.bak", ".a.kx.Ab3xY", ".b.kx.Ab3xYz", "a.kx.Ab3xYz"}) EXPECT_TRUE(fs::exists(dir / kept)) << kept;
}

TEST(KxFile, SavingOverAFileAnotherProgramHoldsFails) {
  TempDir dir;
  MakeDocument(1, 1)->SaveToFile(dir / "a.kx");
  const std::string before = ReadAll(dir / "a.kx");
  // Another writer holds the file: it opens read-only and saving over it fails.
  TFileStream64 other(dir / "a.kx", fmOpenReadWrite | fmShareDenyWrite);
  TdtpDocument doc;
  doc.LoadFromFile(dir / "a.kx");
  // Loading succeeds in spite of the other writer, by falling back to read-only access; the
  // conflict surfaces only when saving.
  EXPECT_TRUE(doc.Storage()->OpenedReadOnly());
  AddNamedShapes(doc, 0, 1);
  EXPECT_EQ(Message([&] { doc.SaveToFile(dir / "a.kx"); }), sdmsg::kWriteError);
  EXPECT_EQ(ReadAll(dir / "a.kx"), before);
  EXPECT_TRUE(doc.Modified());
}

TEST(KxFile, SavingThroughALinkReplacesTheFileItNames) {
  TempDir dir;
  MakeDocument(1, 1)->SaveToFile(dir / "a.kx");
  fs::create_symlink(dir / "a.kx", dir / "link.kx");
  // An unusual mode, so the check below shows that the replacement file takes over the permissions
  // of the file it replaces.
  fs::permissions(dir / "a.kx", fs::perms(0640));
  TdtpDocument doc;
  doc.LoadFromFile(dir / "link.kx");
  AddNamedShapes(doc, 0, 2);
  doc.SaveToFile(dir / "link.kx");
  // Renaming a new file onto the link itself would turn it into a regular file and leave a.kx with
  // its old content.
  EXPECT_TRUE(fs::is_symlink(dir / "link.kx"));
  EXPECT_EQ(fs::status(dir / "a.kx").permissions() & fs::perms::all, fs::perms(0640));
  TdtpDocument check;
  check.LoadFromFile(dir / "a.kx");
  EXPECT_EQ(check.Pages(0)->ShapeCount(), 3);
}

TEST(KxFile, OperationsRefuseToRunInsideEachOther) {
  TempDir dir;
  auto doc = MakeDocument(1, 1);
  doc->BeginBusy();
  EXPECT_EQ(Message([&] { doc->SaveToFile(dir / "a.kx"); }), sThreadingError);
  EXPECT_EQ(Message([&] { doc->PasteSelection(); }), sThreadingError);
  doc->EndBusy();
  EXPECT_FALSE(fs::exists(dir / "a.kx"));
}

TEST(KxFile, SavingWaitsForTheStorageLock) {
  TempDir dir;
  auto doc = MakeDocument(1, 1);
  // The first promise tells the main thread that the lock is held, the second tells the holder to
  // let go. Without the first, the save could start before the lock is taken.
  std::promise<void> locked, release;
  std::thread holder([&] {
    TStorageLock lock;
    locked.set_value();
    release.get_future().wait();
  });
  locked.get_future().wait();
  // The async policy forces a thread of its own. A deferred call would report that state instead
  // of a timeout below.
  auto save = std::async(std::launch::async, [&] { doc->SaveToFile(dir / "a.kx"); });
  EXPECT_EQ(save.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  EXPECT_FALSE(fs::exists(dir / "a.kx"));
  release.set_value();
  // Passes on any exception from the save, which would otherwise go unnoticed.
  save.get();
  holder.join();
  EXPECT_TRUE(fs::exists(dir / "a.kx"));
}

// ---- damaged files ----------------------------------------------------------------------------

TEST(KxFile, MissingFileLeavesTheDocument) {
  auto doc = MakeDocument(2, 1);
  EXPECT_EQ(Message([&] { doc->LoadFromFile("/nonexistent/x.kx"); }), "Cannot find file \"/nonexistent/x.kx\"");
  // A missing file is noticed before the old content is dropped, unlike damaged content, which
  // leaves a cleared document.
  EXPECT_EQ(doc->PageCount(), 2);
}

TEST(KxFile, DamagedFilesGiveAMessageAndAClearedDocument) {
  TempDir dir;
  MakeDocument(2, 3)->SaveToFile(dir / "good.kx");
  const std::string good = ReadAll(dir / "good.kx");
  const StreamMap streams = Streams(dir / "good.kx");
  // Works on a copy of the streams, so each case differs from the good file in one stream only.
  auto with = [&](const std::string& name, const std::string& bytes) {
    StreamMap s = streams;
    s[name] = bytes;
    return s;
  };
  auto without = [&](const std::string& name) {
    StreamMap s = streams;
    s.erase(name);
    return s;
  };
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    std::string message;  // empty: any message
  };
  const std::vector<Case> cases = {
      {"not a container", [](const std::string& p) { WriteAll(p, "hello, world, this is text"); },
       sdmsg::kNotAValidStorage},
      {"empty file", [](const std::string& p) { WriteAll(p, ""); }, sNoIndexFound},
      {"no index", [&](const std::string& p) { MakeContainer(p, without("Index.xml")); }, sNoIndexFound},
      {"empty index", [&](const std::string& p) { MakeContainer(p, with("Index.xml", "")); }, sNoIndexFound},
      {"index not XML", [&](const std::string& p) { MakeContainer(p, with("Index.xml", "<Document><a></b>")); }, ""},
      {"first page garbage",
       [&](const std::string& p) { MakeContainer(p, with("Page0001.xml", std::string("\x01\x02<<>>\xff", 8))); }, ""},
      {"corrupt directory",
       [&](const std::string& p) {
         std::string b = good;
         // Overwrites 26 bytes directly behind the 14-byte header and leaves the header itself
         // intact, so the file still passes as a container at first.
         for (std::size_t i = 14; i < 40; ++i) b[i] = '\x7f';
         WriteAll(p, b);
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make(dir / "bad.kx");
    TdtpDocument doc;
    const std::string message = Message([&] { doc.LoadFromFile(dir / "bad.kx"); });
    EXPECT_NE(message, "no error");
    if (!c.message.empty()) {
      EXPECT_EQ(message, c.message);
    }
    // A newly built document has one page, so zero shows that the failed load cleared it instead
    // of leaving it half filled.
    EXPECT_EQ(doc.PageCount(), 0);
    EXPECT_FALSE(doc.IsBusy());
  }
  // Cut anywhere: a clear message or a document that opens, never a crash.
  for (std::size_t n = 0; n < good.size(); n += 97) {
    WriteAll(dir / "cut.kx", good.substr(0, n));
    TdtpDocument doc;
    try {
      doc.LoadFromFile(dir / "cut.kx");
      // Opening reads just the first page, so damage in a later one comes out only when that page
      // is loaded.
      for (int p = 0; p < doc.PageCount(); ++p) doc.Pages(p)->EnsureLoaded();
    } catch (const std::exception& e) {
      EXPECT_STRNE(e.what(), "");
    }
  }
}

TEST(KxFile, APageWithGarbageFailsWhenReadAndStaysInTheFile) {
  TempDir dir;
  MakeDocument(3, 1)->SaveToFile(dir / "a.kx");
  StreamMap streams = Streams(dir / "a.kx");
  streams["Page0002.xml"] = "garbage, not XML <<<";
  streams["Thumb0003.bmp"] = "not a bitmap";
  MakeContainer(dir / "a.kx", streams);
  TdtpDocument doc;
  // Opening succeeds because the broken second page is not parsed yet.
  doc.LoadFromFile(dir / "a.kx");
  EXPECT_TRUE(doc.Pages(2)->ThumbnailDirty()) << "an unreadable thumbnail is drawn again";
  EXPECT_NE(Message([&] { doc.SetCurrentPageIndex(1); }), "no error");
  // The page stays in the document but empty. Saving must not take that for its real content.
  EXPECT_EQ(doc.Pages(1)->ShapeCount(), 0);
  doc.SaveToFile(dir / "a.kx");
  // The unread stream is carried over byte for byte; writing the empty page instead would destroy
  // whatever could still be recovered from it.
  EXPECT_EQ(Streams(dir / "a.kx").at("Page0002.xml"), "garbage, not XML <<<") << "nothing is thrown away";
}

TEST(KxFile, TenThousandPageStreamsOpen) {
  TempDir dir;
  MakeDocument(1, 0)->SaveToFile(dir / "a.kx");
  StreamMap streams = Streams(dir / "a.kx");
  // Adding 10000 and cutting the first digit pads with zeros: 1 becomes 10001 and then "0001",
  // while 10000 becomes 20000 and then "0000".
  for (int i = 1; i <= 10000; ++i) streams["Page" + std::to_string(10000 + i).substr(1) + ".xml"] = "";
  MakeContainer(dir / "b.kx", streams);
  TdtpDocument doc;
  doc.LoadFromFile(dir / "b.kx");
  // Loading does not apply the limit of 25 that SetPageCount enforces.
  EXPECT_EQ(doc.PageCount(), 9999);  // four digits: Page0000 counts as number 0
}

// ---- clipboard --------------------------------------------------------------------------------

TEST(KxClipboard, TextHasItsLayout) {
  auto doc = MakeDocument(1, 2);
  // Selected in reverse, to show that the text follows the list order and not the order of
  // selection.
  doc->Shapes(1)->SetSelected(true);
  doc->Shapes(0)->SetSelected(true);
  const std::string text = doc->CopyToText();
  EXPECT_EQ(text.substr(0, kDecl.size() + 15), kDecl + "\r\n<Selection>\r\n");
  EXPECT_LT(text.find("<Name>1-0</Name>"), text.find("<Name>1-1</Name>"));
  EXPECT_NE(text.find("<ClassName>TdtpShape</ClassName>"), std::string::npos);
}

TEST(KxClipboard, PasteReadsOnlySelections) {
  // Paste creates shapes by class name, so the class has to be registered before its text is read.
  RegisterShapeClass<TUndoShape>();
  auto doc = MakeDocument(1, 0);
  const std::string shape = "<Shape><ClassName>%s</ClassName><DocWidth>7</DocWidth><Name>x</Name><Visible>True</Visible></Shape>";
  auto selection = [&](const std::string& root, const std::string& cls) {
    std::string s = shape;
    s.replace(s.find("%s"), 2, cls);
    return kDecl + "<" + root + ">" + s + "</" + root + ">";
  };
  // The root name is case-sensitive. Foreign or malformed text gives 0 pasted shapes and no
  // exception, since a clipboard can hold anything.
  EXPECT_EQ(doc->PasteFromText(selection("selection", "TUndoShape")), 0);
  EXPECT_EQ(doc->PasteFromText("<Selection><a></Selection>"), 0);
  EXPECT_EQ(doc->PasteFromText(""), 0);
  EXPECT_EQ(doc->ShapeCount(), 0);
  // An unknown class falls back to a plain TdtpShape, so the shape is kept instead of lost.
  EXPECT_EQ(doc->PasteFromText(selection("Selection", "TNoSuchShape")), 1);
  EXPECT_EQ(doc->Shapes(0)->ClassName(), "TdtpShape");
  EXPECT_EQ(doc->PasteFromText(selection("Selection", "TUndoShape")), 1);
  EXPECT_EQ(doc->Shapes(1)->ClassName(), "TUndoShape");
  EXPECT_EQ(doc->Shapes(1)->DocWidth(), 7);
  EXPECT_TRUE(doc->Shapes(1)->Selected());
  // A paste replaces the selection: the shape pasted before is no longer selected.
  EXPECT_FALSE(doc->Shapes(0)->Selected());
  EXPECT_NE(doc->Shapes(0)->ShapeId(), doc->Shapes(1)->ShapeId());
}

TEST(KxClipboard, RepeatedPastesStepAwayAndUndo) {
  auto doc = MakeDocument(2, 1);
  // Keeps the copy inside the document, so the test does not depend on the system clipboard.
  doc->SetUseClipboard(false);
  doc->Shapes(0)->SetSelected(true);
  const TFloatRect box = doc->Shapes(0)->BoundingBox();
  EXPECT_FALSE(doc->CanPaste());
  doc->CopySelection();
  EXPECT_TRUE(doc->CanPaste());
  doc->PasteSelection();
  doc->PasteSelection();
  ASSERT_EQ(doc->ShapeCount(), 3);
  EXPECT_FLOAT_EQ(doc->Shapes(2)->BoundingBox().Left, box.Left + 20);
  EXPECT_FLOAT_EQ(doc->Shapes(2)->BoundingBox().Top, box.Top + 20);
  // On another page the copy keeps its place.
  doc->SetCurrentPageIndex(1);
  doc->PasteSelection();
  // The offset reached by the second paste stays at 20 here and does not grow again, because the
  // new page has no earlier copy in that place.
  EXPECT_FLOAT_EQ(doc->Shapes(1)->BoundingBox().Left, box.Left + 20);
  doc->SetCurrentPageIndex(0);
  doc->Undo();
  doc->Undo();
  // The first undo took back the paste on the second page, the next one a paste on the first. The
  // page is set again so that the count does not depend on which page an undo leaves current.
  doc->SetCurrentPageIndex(0);
  EXPECT_EQ(doc->ShapeCount(), 2);
  doc->Undo();
  EXPECT_EQ(doc->ShapeCount(), 1);
}

TEST(KxClipboard, CutAndTheSystemClipboard) {
  // The clipboard access is shared by the whole program. It is put back at the end, because the
  // lambdas below refer to a local string that dies with this test.
  TClipboardAccess saved = DocumentClipboard();
  std::string board = "not xml";
  DocumentClipboard() = {[&] { return board; }, [&](const std::string& t) { board = t; }};
  auto doc = MakeDocument(1, 2);
  EXPECT_FALSE(doc->CanPaste());
  doc->Shapes(0)->SetSelected(true);
  doc->CutSelection();
  EXPECT_EQ(doc->ShapeCount(), 1);
  EXPECT_EQ(board.substr(0, 5), "<?xml");
  EXPECT_TRUE(doc->CanPaste());
  doc->PasteSelection();
  EXPECT_EQ(doc->ShapeCount(), 2);
  // After the cut only 1-1 is left, at index 0, so the pasted 1-0 lands on top at index 1 and not
  // in its old place.
  EXPECT_EQ(doc->Shapes(1)->GetName(), "1-0");
  doc->Undo();
  doc->Undo();
  // The first undo removes the pasted shape, leaving one; the second brings back the one that was
  // cut.
  EXPECT_EQ(doc->ShapeCount(), 2);
  DocumentClipboard() = saved;
}

}  // namespace
