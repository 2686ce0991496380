// The single-file storage: exact container bytes after each operation,
// overwrite modes, copy and pack, and damaged containers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dtp/storage/SingleFileStorage.h"
#include "dtp/storage/sdMemoryStreams64.h"
#include "dtp/storage/sdStorageErrors.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads the whole stream from the start, whatever its position was, and leaves the position at the
// end. An empty stream skips the read, since data() of an empty vector may be null.
Bytes Contents(TStream64& s) {
  Bytes b(static_cast<std::size_t>(s.Size()));
  s.SetPosition(0);
  if (!b.empty()) s.ReadBuffer(b.data(), static_cast<std::int64_t>(b.size()));
  return b;
}

Bytes Filled(std::size_t n, std::uint8_t v) { return Bytes(n, v); }

// Stores data under name, replacing an old stream if the overwrite mode allows it. The source is
// left positioned at its end, so WriteStream has to rewind it by itself. A failed ASSERT returns
// from Put alone; the calling test goes on.
void Put(TSingleStorage& st, const std::string& name, const Bytes& data) {
  TMemoryStream64 src;
  if (!data.empty()) src.WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
  ASSERT_GE(st.WriteStream(src, name), 0);
}

// An absent name and an empty stream both give an empty result, so a test that must tell them
// apart has to ask FindStream.
Bytes Get(TSingleStorage& st, const std::string& name) {
  TMemoryStream64 dst;
  st.ReadStream(name, dst);
  return Contents(dst);
}

// Appends the low n bytes of v, lowest first: Le(b, 1038, 8) adds 0E 04 and six zeros. n must not
// exceed 8, because a shift by 64 or more is undefined.
void Le(Bytes& b, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Six bytes of signature and version, then the 8-byte directory offset, 14 bytes in all. A
// container that has not stored anything yet consists of the first six alone.
Bytes Header(std::int64_t dirOffset) {
  Bytes b = {'S', 'T', 'O', 'R', 1, 0};
  Le(b, static_cast<std::uint64_t>(dirOffset), 8);
  return b;
}

// One directory entry: offset, size, name length and the name without a terminator, which makes 20
// bytes plus the name.
void Entry(Bytes& b, std::int64_t offset, std::int64_t size, const std::string& name) {
  Le(b, static_cast<std::uint64_t>(offset), 8);
  Le(b, static_cast<std::uint64_t>(size), 8);
  Le(b, name.size(), 4);
  b.insert(b.end(), name.begin(), name.end());
}

// mem is declared before st and so is destroyed after it; st works on the address of mem until its
// own end.
class Storage : public ::testing::Test {
 protected:
  void SetUp() override {
    // Attaching to an empty stream already writes the six starting bytes.
    st.AttachForeignStream(&mem);
    st.OverwriteMode = omSilent;
  }
  TMemoryStream64 mem;
  TSingleStorage st;
};

TEST_F(Storage, FirstStreamGivesTheExactLayout) {
  EXPECT_EQ(Contents(mem), (Bytes{'S', 'T', 'O', 'R', 1, 0}));
  Put(st, "A", Filled(100, 0xAB));
  Bytes expected = Header(14);
  Le(expected, 1, 4);
  Entry(expected, 1038, 100, "A");  // 4 + 21 = 25 bytes of directory
  // The rest of the directory area is zero up to 14 + 1024 = 1038, where the first stream begins.
  expected.resize(1038, 0);
  const Bytes content = Filled(100, 0xAB);
  expected.insert(expected.end(), content.begin(), content.end());
  EXPECT_EQ(Contents(mem), expected);
  EXPECT_EQ(st.DirectoryReserve(), 1024);
}

// The inner blocks matter: the storage is closed by its destructor, and file_size is asked only
// after that. Opening a path that does not exist creates the file.
TEST_F(Storage, NewFileClosedUnchangedIsSixBytes) {
  const auto path = std::filesystem::temp_directory_path() / ("kx_st_" + std::to_string(getpid()) + ".stor");
  std::filesystem::remove(path);
  {
    TSingleStorage file;
    file.OpenFile(path.string());
    EXPECT_FALSE(file.OpenedReadOnly());
  }
  EXPECT_EQ(std::filesystem::file_size(path), 6u);
  {
    TSingleStorage file;
    file.OverwriteMode = omSilent;
    file.OpenFile(path.string());
    Put(file, "A", Filled(100, 1));
  }
  EXPECT_EQ(std::filesystem::file_size(path), 1138u);
  TSingleStorage again;
  again.OpenFile(path.string());
  ASSERT_EQ(again.StreamCount(), 1);
  EXPECT_EQ(Get(again, "A"), Filled(100, 1));
  // The storage named again still has the file open here; POSIX allows an open file to be
  // unlinked.
  std::filesystem::remove(path);
}

TEST_F(Storage, ReplacedStreamReusesTheFirstGapThatFits) {
  Put(st, "A", Filled(100, 'a'));
  Put(st, "B", Filled(200, 'b'));
  Put(st, "C", Filled(50, 'c'));
  EXPECT_EQ(st.FindStream("B")->Offset(), 1138);
  EXPECT_EQ(st.FindStream("C")->Offset(), 1338);
  // The old extent of B is freed before a place is sought, so 150 bytes fit into the 200 at 1138.
  // C still ends the file at 1338 + 50 = 1388.
  Put(st, "B", Filled(150, 'B'));
  EXPECT_EQ(st.FindStream("B")->Offset(), 1138);
  EXPECT_EQ(st.StreamByIndex(2)->Name(), "B");  // the new entry goes last
  EXPECT_EQ(mem.Size(), 1388);

  // Free at this point are the 100 bytes of the old A and the 50 left behind the smaller B, both
  // too small for 5000.
  Put(st, "A", Filled(5000, 'A'));  // no gap fits: after the last extent
  EXPECT_EQ(st.FindStream("A")->Offset(), 1388);
  st.Pack();
  EXPECT_EQ(st.StatusCode(), 0);
  // B, C and A follow the directory in offset order; the file ends after A.
  EXPECT_EQ(st.FindStream("B")->Offset(), 1038);
  // Packed from 1038 on: B takes 150 bytes, so C starts at 1188; C takes 50, so A starts at 1238.
  EXPECT_EQ(st.FindStream("C")->Offset(), 1188);
  EXPECT_EQ(st.FindStream("A")->Offset(), 1238);
  EXPECT_EQ(mem.Size(), 1238 + 5000);

  Bytes expected = Header(14);
  // The entries stand in directory order, not offset order. Replacing B turned A, B, C into A, C,
  // B, and replacing A turned that into C, B, A; packing changes the offsets but keeps this order.
  Le(expected, 3, 4);
  Entry(expected, 1188, 50, "C");
  Entry(expected, 1038, 150, "B");
  Entry(expected, 1238, 5000, "A");
  const Bytes all = Contents(mem);
  ASSERT_GE(all.size(), expected.size());
  // Compares the 81 meaningful bytes: 14 of header, 4 of count and three entries of 21. What
  // follows them in the reserved area is left out.
  EXPECT_EQ(Bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);

  // A second storage on the same memory has to parse the directory from the bytes, so this checks
  // what was written and not what st remembers.
  TSingleStorage again;
  again.AttachForeignStream(&mem);
  EXPECT_EQ(Get(again, "A"), Filled(5000, 'A'));
  EXPECT_EQ(Get(again, "B"), Filled(150, 'B'));
  EXPECT_EQ(Get(again, "C"), Filled(50, 'c'));
}

TEST(StorageFirstFit, AGapTakesABlockUpToItsExactSize) {
  // A (100), B (200), C (50) in a row; replacing B frees 200 bytes between A
  // and C. A block of up to 200 bytes goes there, one byte more goes to the end.
  const struct {
    std::size_t size;
    std::int64_t offset, fileSize;
  } cases[] = {{150, 1138, 1388}, {199, 1138, 1388}, {200, 1138, 1388}, {201, 1388, 1589}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    TMemoryStream64 mem;
    TSingleStorage st;
    st.AttachForeignStream(&mem);
    st.OverwriteMode = omSilent;
    Put(st, "A", Filled(100, 'a'));
    Put(st, "B", Filled(200, 'b'));
    Put(st, "C", Filled(50, 'c'));
    ASSERT_EQ(st.FindStream("C")->Offset(), 1338);
    // With 199 bytes one byte stays free before C, with 200 none. 201 bytes go behind C at 1388,
    // so the file grows to 1388 + 201 = 1589.
    Put(st, "B", Filled(c.size, 'B'));
    EXPECT_EQ(st.FindStream("B")->Offset(), c.offset);
    EXPECT_EQ(mem.Size(), c.fileSize);
    EXPECT_EQ(Get(st, "B"), Filled(c.size, 'B'));
    // C directly follows the gap, so a block that ran over its end would show up here.
    EXPECT_EQ(Get(st, "C"), Filled(50, 'c'));
  }
}

TEST_F(Storage, PackMovesTheDirectoryDownAndCuts) {
  Put(st, "A", Filled(10, 1));
  // The directory starts with 25 bytes for the count and A. Streams 0 to 9 add 35 bytes each, the
  // later ones 36. After stream 27 it holds 1023 bytes; stream 28 would bring it to 1059, beyond
  // the first area.
  for (int i = 0; i < 60; ++i) Put(st, "stream number " + std::to_string(i), Filled(3, 2));
  // Past 1024 bytes the directory moves to a 4096-byte area at the end.
  EXPECT_EQ(st.DirectoryReserve(), 4096);
  const std::int64_t moved = st.DirectoryOffset();
  EXPECT_GT(moved, 14);
  Bytes head = Contents(mem);
  // Reads just the low two bytes of the 8-byte offset field, which is enough while the directory
  // lies below 65536.
  EXPECT_EQ(head[6] | head[7] << 8, moved);
  st.DeleteStream("A");
  std::vector<float> percents;
  // The handler runs in the middle of the pack: status 7 is both passed in and reported by
  // StatusCode, while a finished pack leaves 0.
  st.OnProgress = [&](TSingleStorage& s, int status, const std::string&, float p) {
    EXPECT_EQ(status, 7);
    EXPECT_EQ(s.StatusCode(), 7);
    percents.push_back(p);
  };
  int changes = 0;
  st.OnChange = [&](TSingleStorage&) { ++changes; };
  st.Pack();
  // One change notice for the whole pack, however many streams were moved.
  EXPECT_EQ(changes, 1);
  ASSERT_FALSE(percents.empty());
  EXPECT_FLOAT_EQ(percents.back(), 100.0f);
  // The header, 60 streams of 3 bytes and the larger directory area add up to 4290. The first
  // 1024-byte area and the data of A are gone, but the directory area does not shrink back.
  EXPECT_EQ(mem.Size(), 14 + 60 * 3 + 4096);
  TSingleStorage again;
  again.AttachForeignStream(&mem);
  EXPECT_EQ(again.StreamCount(), 60);
  EXPECT_EQ(Get(again, "stream number 59"), Filled(3, 2));
}

TEST_F(Storage, AbortStopsThePackUncut) {
  Put(st, "A", Filled(100, 1));
  Put(st, "B", Filled(100, 2));
  st.DeleteStream("A");
  const std::int64_t before = mem.Size();
  // Asks to stop at the first progress report, while the pack is under way.
  st.OnProgress = [](TSingleStorage& s, int, const std::string&, float) { s.Abort(); };
  int changes = 0;
  st.OnChange = [&](TSingleStorage&) { ++changes; };
  st.Pack();
  EXPECT_EQ(mem.Size(), before);
  // An aborted pack keeps status 7, skips the cut and sends no change notice, so a caller can tell
  // it from a finished one.
  EXPECT_EQ(st.StatusCode(), 7);
  EXPECT_EQ(changes, 0);
  // The handler must go first, or it would abort the second pack as well.
  st.OnProgress = nullptr;
  st.Pack();  // a new pack starts with the flag cleared
  EXPECT_EQ(mem.Size(), 1038 + 100);
  EXPECT_EQ(Get(st, "B"), Filled(100, 2));
}

TEST_F(Storage, EmptyStreamsTakeNoSpace) {
  Put(st, "empty", {});
  Put(st, "A", Filled(10, 7));
  // An empty stream has an entry but no extent. Its offset is 0, and A still gets the first data
  // position.
  EXPECT_EQ(st.FindStream("empty")->Offset(), 0);
  EXPECT_EQ(st.FindStream("empty")->Size(), 0);
  EXPECT_EQ(st.FindStream("A")->Offset(), 1038);
  TMemoryStream64 dst;
  dst.WriteBuffer("xy", 2);
  // Reading an empty stream writes nothing and does not truncate the target: the two bytes are
  // still there.
  st.ReadStream("empty", dst);
  EXPECT_EQ(dst.Size(), 2);
}

TEST_F(Storage, NamesAreExactAndReadingAnAbsentNameDoesNothing) {
  Put(st, "Page", Filled(5, 1));
  Put(st, "page", Filled(6, 2));
  EXPECT_EQ(st.StreamCount(), 2);
  EXPECT_EQ(Get(st, "Page").size(), 5u);
  TMemoryStream64 dst;
  dst.WriteBuffer("keep", 4);
  dst.SetPosition(1);
  // Stream names differ by case, so "PAGE" matches neither stream. The call does not throw and
  // leaves size and position of the target as they were.
  st.ReadStream("PAGE", dst);
  EXPECT_EQ(dst.Size(), 4);
  EXPECT_EQ(dst.Position(), 1);
  st.ReadStream("Page", dst);  // written at the position, which is then restored
  // Five bytes written from position 1 end at 6, so the target grows from 4 to 6.
  EXPECT_EQ(dst.Size(), 6);
  EXPECT_EQ(dst.Position(), 1);

  st.RenameStream("Page", "Index.xml");
  EXPECT_NE(st.FindStream("Index.xml"), nullptr);
  // Renaming onto a name in use throws, since names in a container are unique; renaming an absent
  // stream is silently ignored.
  EXPECT_THROW(st.RenameStream("Index.xml", "page"), EStorageError);
  st.RenameStream("absent", "x");
  EXPECT_EQ(st.StreamCount(), 2);
  TSingleStorage again;
  again.AttachForeignStream(&mem);
  EXPECT_EQ(Get(again, "Index.xml").size(), 5u);

  const std::string tmp = st.UniqueTempName(".bmp");
  // "TMP", 15 digits and the given extension: 22 characters, with the first non-digit after the
  // prefix at 3 + 15 = 18.
  ASSERT_EQ(tmp.size(), 3u + 15u + 4u);
  EXPECT_EQ(tmp.substr(0, 3), "TMP");
  EXPECT_EQ(tmp.find_first_not_of("0123456789", 3), 18u);
}

// The modes end a forbidden overwrite in two ways. omRefuse throws, and so does omAsk without a
// question handler; a "no" from the event or the question gives -1 without an exception.
TEST_F(Storage, OverwriteModes) {
  Put(st, "S", Filled(4, 1));
  TMemoryStream64 src;
  src.WriteBuffer("new!", 4);
  const Bytes before = Contents(mem);

  st.OverwriteMode = omRefuse;
  try {
    st.WriteStream(src, "S");
    FAIL();
  } catch (const EStorageError& e) {
    EXPECT_STREQ(e.what(), "Cannot overwrite stream \"S\"");
  }
  st.OverwriteMode = omEvent;
  EXPECT_EQ(st.WriteStream(src, "S"), -1);  // no handler: the flag stays false
  st.OnOverwrite = [](TSingleStorage&, const std::string& name, bool& allow) { allow = name == "S"; };
  // On success the result is not negative. Here it is 0, with S as the only entry.
  EXPECT_EQ(st.WriteStream(src, "S"), 0);
  EXPECT_EQ(Get(st, "S"), (Bytes{'n', 'e', 'w', '!'}));

  st.OverwriteMode = omAsk;
  // The question handler belongs to no single storage but is shared by all, reached through a
  // reference that can be assigned.
  StorageOverwriteQuestion() = nullptr;
  try {
    st.WriteStream(src, "S");
    FAIL();
  } catch (const EStorageError& e) {
    EXPECT_STREQ(e.what(), "Cannot ask whether to overwrite stream \"S\": no question handler is set");
  }
  std::string asked;
  StorageOverwriteQuestion() = [&](const std::string& q) {
    asked = q;
    return false;
  };
  const Bytes kept = Contents(mem);
  // Declining leaves the container identical byte for byte, so the old stream is not released
  // before the answer is known.
  EXPECT_EQ(st.WriteStream(src, "S"), -1);
  EXPECT_EQ(asked, "Warning: stream \"S\" is about to be overwritten.\rProceed?");
  EXPECT_EQ(Contents(mem), kept);
  // The handler refers to the local variable asked, so it has to be removed before this test
  // returns.
  StorageOverwriteQuestion() = nullptr;

  try {
    st.WriteStream(src, "");
    FAIL();
  } catch (const EStorageError& e) {
    EXPECT_STREQ(e.what(), "Stream name is empty");
  }
  (void)before;
}

TEST_F(Storage, CopyFromAFreshAndAnUsedContainer) {
  Put(st, "one", Filled(30, 1));
  Put(st, "two", Filled(40, 2));
  // Into a fresh container: streams from 14 in order, the directory after them.
  TMemoryStream64 freshMem;
  st.SaveToStream64(freshMem);
  // The directory offset is 14 + 30 + 40 = 84. The second stream starts at 14 + 30 = 44, and the
  // directory area of 1024 bytes brings the file to 1108.
  Bytes expected = Header(14 + 30 + 40);
  const Bytes one = Filled(30, 1), two = Filled(40, 2);
  expected.insert(expected.end(), one.begin(), one.end());
  expected.insert(expected.end(), two.begin(), two.end());
  Le(expected, 2, 4);
  Entry(expected, 14, 30, "one");
  Entry(expected, 44, 40, "two");
  expected.resize(84 + 1024, 0);
  EXPECT_EQ(Contents(freshMem), expected);

  // Into a container that had a directory: its old area stays occupied.
  TMemoryStream64 usedMem;
  TSingleStorage used;
  used.AttachForeignStream(&usedMem);
  used.OverwriteMode = omSilent;
  Put(used, "old", Filled(500, 9));
  // The copy replaces the contents instead of adding to them: "old" is gone and just the two
  // copied streams remain.
  used.CopyFrom(st);
  EXPECT_EQ(used.DirectoryOffset(), 14);
  EXPECT_EQ(used.FindStream("one")->Offset(), 1038);
  TSingleStorage reopened;
  reopened.AttachForeignStream(&usedMem);
  ASSERT_EQ(reopened.StreamCount(), 2);
  EXPECT_EQ(Get(reopened, "two"), two);

  // From a source without any non-empty stream the header is still written.
  TMemoryStream64 emptySrcMem;
  TSingleStorage emptySrc;
  emptySrc.AttachForeignStream(&emptySrcMem);
  Put(emptySrc, "nothing", {});
  // With no data to copy, the header and directory must still be rewritten, or the reopened
  // container would show the two streams of the previous copy.
  used.CopyFrom(emptySrc);
  TSingleStorage reopened2;
  EXPECT_NO_THROW(reopened2.AttachForeignStream(&usedMem));
  ASSERT_EQ(reopened2.StreamCount(), 1);
  EXPECT_EQ(reopened2.StreamByIndex(0)->Name(), "nothing");
}

TEST_F(Storage, StoreStreamEntryOperations) {
  Put(st, "src", Filled(20, 3));
  TStoreStream* e = st.FindStream("src");
  std::stringstream platform;
  e->SaveToStream(platform);
  EXPECT_EQ(platform.str(), std::string(20, '\3'));
  st.DeleteStream("src");
  Put(st, "other", Filled(8, 4));
  TSingleStorage second;
  TMemoryStream64 secondMem;
  second.AttachForeignStream(&secondMem);
  second.OverwriteMode = omSilent;
  Put(second, "x", Filled(1, 1));
  // Copying an entry takes over its name as well as its bytes, so "x" is afterwards found as
  // "other".
  second.StreamByIndex(0)->CopyFromEntry(*st.FindStream("other"));
  EXPECT_EQ(second.StreamByIndex(0)->Name(), "other");
  EXPECT_EQ(Get(second, "other"), Filled(8, 4));
  std::istringstream in(std::string(12, 'z'));
  // Loading replaces the content and may change its size, here from 8 to 12 bytes, while the name
  // stays.
  second.StreamByIndex(0)->LoadFromStream(in);
  EXPECT_EQ(Get(second, "other"), Filled(12, 'z'));
}

// ---- damaged containers ------------------------------------------------------------------

struct BadCase {
  // One damaged container. name labels a failure in the test output, and message must match the
  // thrown text exactly.
  const char* name;
  Bytes bytes;
  const char* message;
};

// A sound container of 1148 bytes: A occupies 1038 to 1138 and B the 10 bytes after it. The
// offsets used in the cases below depend on this layout.
Bytes Valid() {
  TMemoryStream64 m;
  TSingleStorage s;
  s.AttachForeignStream(&m);
  Put(s, "A", Filled(100, 1));
  Put(s, "B", Filled(10, 2));
  return Contents(m);
}

// Overwrites n bytes at position at with v, lowest first. b is passed by value, so the caller's
// container stays intact for the next case. The range must lie inside b, as nothing grows here.
Bytes Patched(Bytes b, std::size_t at, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  return b;
}

TEST(StorageBadInput, DamagedContainersAreRefusedUntouched) {
  // B's entry continues with its size at 47, name length at 55 and name at 59. Setting its offset
  // to 1040 puts it inside A, setting it to 20 puts it inside the directory area, and an 'A' at 59
  // gives two streams one name.
  const Bytes ok = Valid();
  // Directory at 14: count at 14, entry A at 18 (offset 18, size 26, name length 34, name 38), entry B at 39.
  const BadCase cases[] = {
      {"wrong magic", Patched(ok, 0, 'X', 1), "Not a valid storage file"},
      {"major version 0", Patched(ok, 4, 0, 1), "Not a valid storage file"},
      {"truncated header", Bytes(ok.begin(), ok.begin() + 4), "Not a valid storage file"},
      {"directory beyond the end", Patched(ok, 6, 1u << 30, 8), "The archive is corrupted"},
      {"directory before the data area", Patched(ok, 6, 3, 8), "The archive is corrupted"},
      {"negative count", Patched(ok, 14, 0xFFFFFFFF, 4), "The archive is corrupted"},
      {"huge count", Patched(ok, 14, 0x7FFFFFFF, 4), "The archive is corrupted"},
      {"huge name length", Patched(ok, 34, 0x7FFFFFF0, 4), "The archive is corrupted"},
      {"negative name length", Patched(ok, 34, 0xFFFFFFFF, 4), "The archive is corrupted"},
      {"negative size", Patched(ok, 26, ~0ull, 8), "The archive is corrupted"},
      {"extent beyond the end", Patched(ok, 26, 1ull << 40, 8), "The archive is corrupted"},
      {"extent inside the header", Patched(ok, 18, 2, 8), "The archive is corrupted"},
      {"overlapping extents", Patched(ok, 39, 1040, 8), "The archive is corrupted"},
      {"extent over the directory", Patched(ok, 39, 20, 8), "The archive is corrupted"},
      {"duplicate names", Patched(ok, 59, 'A', 1), "The archive is corrupted"},
      {"truncated directory", Bytes(ok.begin(), ok.begin() + 30), "The archive is corrupted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The memory stream works directly on this buffer, so a write during the failed attach would
    // make copy differ from c.bytes.
    Bytes copy = c.bytes;
    TCustomMemoryStream64 m(copy.data(), static_cast<std::int64_t>(copy.size()));
    TSingleStorage s;
    try {
      s.AttachForeignStream(&m);
      // ADD_FAILURE records the failure and carries on, so one case that is wrongly accepted does
      // not hide the others.
      ADD_FAILURE() << "no error";
    } catch (const EStorageError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(s.StreamCount(), 0);
    EXPECT_EQ(s.Stream(), &m);  // still attached
    EXPECT_EQ(copy, c.bytes);
  }
}

// Zero bytes count as a new container and get the starting bytes, whereas the four-byte file in
// the test above is refused as invalid.
TEST(StorageBadInput, ZeroLengthFileBecomesAnEmptyContainer) {
  TMemoryStream64 m;
  TSingleStorage s;
  EXPECT_NO_THROW(s.AttachForeignStream(&m));
  EXPECT_EQ(Contents(m), (Bytes{'S', 'T', 'O', 'R', 1, 0}));
}

TEST(Streams64, MemoryMapAndFileStreams) {
  TMemoryStream64 mem;
  // The position may lie beyond the end; the write that follows then extends the stream from 0 to
  // 12 bytes.
  mem.SetPosition(10);
  mem.WriteBuffer("ab", 2);  // the gap reads as zeros
  EXPECT_EQ(mem.Size(), 12);
  EXPECT_EQ(mem.Capacity() % 8192, 0);
  EXPECT_EQ(Contents(mem)[5], 0);
  // The arguments are source, byte count and destination: the two bytes at 10 go to 0.
  mem.MoveData(10, 2, 0);
  EXPECT_EQ(Contents(mem)[0], 'a');
  try {
    // 2^31 is one more than a signed 32-bit size can hold, and it is refused with an exception.
    mem.SetSize(std::int64_t{1} << 31);
    FAIL();
  } catch (const EStreamError& e) {
    EXPECT_STREQ(e.what(), "Expandieren des Speicher-Stream wegen Speichermangel nicht möglich");
  }
  char buf[4];
  // Only one byte is left from position 11, and ReadBuffer throws when it cannot deliver the full
  // count.
  mem.SetPosition(11);
  try {
    mem.ReadBuffer(buf, 4);
    FAIL();
  } catch (const EStreamError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }

  TQuickMemStream quick;
  quick.SetSize(9000);
  // This stream reserves memory in larger steps than the 8192 seen above.
  EXPECT_EQ(quick.Capacity(), 32768);

  // With pages of 16 bytes the 100 bytes spread over seven pages, so the move below crosses page
  // borders.
  TMapStream64 map(16);
  Bytes data(100);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
  map.WriteBuffer(data.data(), 100);
  // The target overlaps the source 10 bytes higher. Copying from the front would overwrite bytes
  // 10 and up before they were read; byte 99 must receive the old byte 89.
  map.MoveData(0, 90, 10);  // overlapping, upwards
  Bytes moved = Contents(map);
  EXPECT_EQ(moved[10], 0);
  EXPECT_EQ(moved[99], 89);
  // Byte 30 held 20 before the cut. After shrinking to 20 and growing to 40 it must read as zero,
  // not as its old content.
  map.SetSize(20);
  map.SetSize(40);
  EXPECT_EQ(Contents(map)[30], 0);
  try {
    TMapStream64 bad(0);
    FAIL();
  } catch (const EStreamError& e) {
    EXPECT_STREQ(e.what(), "Page size is zero");
  }
  try {
    TFileStream64 missing("/nonexistent/dir/file", fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_STREQ(e.what(), "Datei /nonexistent/dir/file kann nicht geöffnet werden");
  }
  try {
    // The folder does not exist, so creating fails as well, but with an exception type and text of
    // its own.
    TFileStream64 missing("/nonexistent/dir/file", fmCreate);
    FAIL();
  } catch (const EFCreateError& e) {
    EXPECT_STREQ(e.what(), "Datei /nonexistent/dir/file kann nicht erstellt werden");
  }
}

}  // namespace
