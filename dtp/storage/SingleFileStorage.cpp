/*
 * Keeps named byte streams in one container made of a 14-byte header, stream contents and a
 * directory whose offset stands in the header. Opening or attaching a container runs
 * ReadDirectory, which rebuilds the in-memory list; adding, renaming or deleting a stream goes
 * back through WriteDirectory. Contents and directory both get their place from FindSpace, which
 * works out the occupied extents from that list, so the list, dirOffset_ and dirReserve_ must be
 * right before a search. FindSpace also leaves the container positioned, and its callers write
 * right there. Pack closes the gaps that deleting and replacing leave behind.
 */
#include "dtp/storage/SingleFileStorage.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <istream>
#include <limits>
#include <ostream>

#include "dtp/storage/sdMemoryStreams64.h"
#include "dtp/storage/sdStorageErrors.h"
#include "dtp/storage/sdXmlCodecStreams.h"

namespace {

// Four magic bytes, major and minor version, then the directory offset in eight bytes: 4 + 2 + 8.
constexpr std::int64_t kHeaderSize = 14;
constexpr std::int64_t kEntryFixed = 20;  // offset, size, name length
const char kMagic[4] = {'S', 'T', 'O', 'R'};

void PutLe(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Starts at the highest byte so that the first one ends up lowest: the bytes 34 12 (hex) give
// 0x1234. Must stay the inverse of PutLe.
std::uint64_t GetLe(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

[[noreturn]] void Corrupted() { throw EStorageError(sdmsg::kArchiveCorrupted); }

}  // namespace

// Returns a reference to one shared function object, so an assignment through it sets the question
// for every storage in the process.
TStorageQuestion& StorageOverwriteQuestion() {
  static TStorageQuestion question;
  return question;
}

// A length of 5000 steps through 1024 and 4096 to 16384; a length of exactly 1024 stays at 1024.
// The reserve is not stored in the file: ReadDirectory works it out again with this function, so a
// change here alters how existing containers are read.
std::int64_t DirectoryReserveFor(std::int64_t length) {
  std::int64_t r = 1024;
  while (r < length) r *= 4;
  return r;
}

// ---- TStoreStream ----------------------------------------------------------------

void TStoreStream::SetName(const std::string& name) {
  if (name == name_) return;
  name_ = name;
  if (storage_) storage_->WriteDirectory();
}

void TStoreStream::Clear() {
  name_.clear();
  offset_ = size_ = 0;
  // The entry stays in the list with an empty name; the bytes it held count as free from now on.
  if (storage_) storage_->WriteDirectory();
}

// Offset and size are zeroed first so that the entry's own old extent counts as free in the
// search. The directory follows the content, once offset and size are final.
void TStoreStream::LoadFromStream64(TStream64& source) {
  TSingleStorage& s = *storage_;
  offset_ = size_ = 0;
  const std::int64_t size = source.Size();
  const std::int64_t at = s.FindSpace(size);
  offset_ = at;
  size_ = size;
  // Copies to the position FindSpace has just set; nothing may move the container between the two
  // calls.
  if (size > 0) s.stream_->CopyFrom(source, 0);
  s.WriteDirectory();
}

void TStoreStream::LoadFromStream(std::istream& source) {
  TMemoryStream64 buffer;
  buffer.CopyFromStream(source, 0);
  LoadFromStream64(buffer);
}

// Goes through memory because both entries may live in the same container, whose single position
// cannot serve reading and writing at once. The name is set before loading, so the one directory
// write there records it too.
void TStoreStream::CopyFromEntry(const TStoreStream& other) {
  TMemoryStream64 buffer;
  other.SaveToStream64(buffer);
  name_ = other.name_;
  LoadFromStream64(buffer);
}

void TStoreStream::SaveToFile(const std::string& path) {
  if (storage_) {
    storage_->statusCode_ = kStatusExporting;
    storage_->statusName_ = path;
  }
  // The file is created before the content is looked at, so an empty entry still leaves an empty
  // file.
  TFileStream64 file(path, fmCreate);
  SaveToStream64(file);
}

void TStoreStream::SaveToStream64(TStream64& dest) const {
  // An empty entry must stop here: LoadFromStream64 passes a count of 0 to take a whole source, so
  // a size of 0 would not mean "nothing" to CopyFrom.
  if (size_ <= 0 || !storage_ || !storage_->stream_) return;
  storage_->stream_->SetPosition(offset_);
  dest.CopyFrom(*storage_->stream_, size_);
}

void TStoreStream::SaveToStream(std::ostream& dest) const {
  if (size_ <= 0 || !storage_ || !storage_->stream_) return;
  storage_->stream_->SetPosition(offset_);
  storage_->stream_->CopyToStream(dest, size_);
}

void TStoreStream::ReadEntry(TStream64& container) {
  std::uint8_t fixed[kEntryFixed];
  container.ReadBuffer(fixed, kEntryFixed);
  offset_ = static_cast<std::int64_t>(GetLe(fixed, 8));
  size_ = static_cast<std::int64_t>(GetLe(fixed + 8, 8));
  // As a signed value, a stored length of 2^31 or more turns negative and is refused by the check
  // below.
  const auto length = static_cast<std::int32_t>(GetLe(fixed + 16, 4));
  // Check the name against the bytes there before allocating it.
  if (length < 0 || length > container.Size() - container.Position()) Corrupted();
  name_.assign(static_cast<std::size_t>(length), '\0');
  container.ReadBuffer(name_.data(), length);
}

// SerializeDirectory writes this same layout by itself, and ReadEntry reads it: the three must
// change together.
void TStoreStream::WriteEntry(TStream64& container) const {
  std::string entry;
  PutLe(entry, static_cast<std::uint64_t>(offset_), 8);
  PutLe(entry, static_cast<std::uint64_t>(size_), 8);
  PutLe(entry, name_.size(), 4);
  entry += name_;
  container.WriteBuffer(entry.data(), static_cast<std::int64_t>(entry.size()));
}

// ---- TSingleStorage: opening ---------------------------------------------------------

TSingleStorage::TSingleStorage() : random_(std::random_device{}()) {}

TSingleStorage::~TSingleStorage() { Close(); }

// Frees the container only if it was taken over at attach time. fileName_ is left alone; the
// opening methods set or clear it themselves.
void TSingleStorage::Close() {
  streams_.clear();
  if (ownsCurrent_) delete stream_;
  ownsCurrent_ = false;
  stream_ = nullptr;
  dirOffset_ = dirReserve_ = 0;
  readOnly_ = false;
}

void TSingleStorage::OpenFile(const std::string& path) {
  if (!path.empty() && path == fileName_ && stream_) return;
  if (path.empty()) {
    AttachStream(nullptr);
    fileName_.clear();
    return;
  }
  std::error_code ec;
  const bool exists = std::filesystem::exists(path, ec);
  // The new file is opened before Close runs, so a failure to open it leaves the current storage
  // as it was.
  std::unique_ptr<TFileStream64> file;
  bool readOnly = false;
  if (exists && !CreateNew) {
    try {
      file = std::make_unique<TFileStream64>(path, fmOpenReadWrite | fmShareDenyWrite);
    } catch (const EStreamError&) {
      file = std::make_unique<TFileStream64>(path, fmOpenRead | fmShareDenyNone);
      readOnly = true;
    }
  } else {
    file = std::make_unique<TFileStream64>(path, fmCreate | fmShareDenyWrite);
  }
  Close();
  OwnsStream = ownsCurrent_ = true;
  fileName_ = path;
  // Must be set before ReadDirectory, which writes a header into an empty container unless this
  // flag forbids it.
  readOnly_ = readOnly;
  stream_ = file.release();
  dirOffset_ = dirReserve_ = 0;
  ReadDirectory();
}

void TSingleStorage::OpenFileReadOnly(const std::string& path) {
  auto file = std::make_unique<TFileStream64>(path, fmOpenRead | fmShareDenyNone);
  Close();
  OwnsStream = ownsCurrent_ = true;
  fileName_ = path;
  readOnly_ = true;
  stream_ = file.release();
  ReadDirectory();
}

void TSingleStorage::AttachStream(TStream64* stream) {
  streams_.clear();
  // Attaching the same stream again must not delete it, hence the comparison.
  if (stream_ && stream_ != stream && ownsCurrent_) delete stream_;
  stream_ = stream;
  // Ownership is fixed at this moment; changing OwnsStream later affects the next attach, not this
  // stream.
  ownsCurrent_ = stream && OwnsStream;
  fileName_.clear();
  readOnly_ = false;
  dirOffset_ = dirReserve_ = 0;
  if (stream_) ReadDirectory();
}

void TSingleStorage::AttachForeignStream(TStream64* stream) {
  Close();
  // With the flag off, AttachStream leaves ownsCurrent_ false and the caller keeps the stream to
  // free.
  OwnsStream = false;
  AttachStream(stream);
}

void TSingleStorage::ReadDirectory() {
  streams_.clear();
  dirOffset_ = dirReserve_ = 0;
  major_ = 1;
  minor_ = 0;
  const std::int64_t size = stream_->Size();
  // A new container gets just the six bytes of magic and version. The offset field follows with
  // the first directory, so a container of 6 to 13 bytes is valid and has no streams.
  if (size == 0) {
    if (!readOnly_) WriteHeader();
    Changed();
    return;
  }
  std::uint8_t head[kHeaderSize] = {};
  stream_->SetPosition(0);
  // In a container shorter than the full header, the bytes that are not there stay zero in head.
  const std::int32_t got = stream_->Read(head, static_cast<std::int32_t>(std::min(size, kHeaderSize)));
  if (got < 6 || std::memcmp(head, kMagic, 4) != 0 || head[4] == 0) throw EStorageError(sdmsg::kNotAValidStorage);
  major_ = head[4];
  minor_ = head[5];
  if (size >= kHeaderSize) {
    try {
      const auto offset = static_cast<std::int64_t>(GetLe(head + 6, 8));
      // A directory that lies outside the file, or whose counts and names
      // do not fit the bytes there, is refused before anything is allocated.
      if (offset < kHeaderSize || offset > size - 4) Corrupted();
      // Entries are a few dozen bytes each: read through one buffer rather
      // than with a few system calls apiece.
      TsdBufferedReadStream directory(stream_, false);
      directory.SetPosition(offset);
      std::uint8_t countBytes[4];
      directory.ReadBuffer(countBytes, 4);
      const auto count = static_cast<std::int32_t>(GetLe(countBytes, 4));
      // An entry takes at least 20 bytes, which caps the count: with a size of 1038 and an offset
      // of 14, 1020 bytes are left and at most 51 entries are accepted.
      if (count < 0 || count > (size - offset - 4) / kEntryFixed) Corrupted();
      streams_.reserve(static_cast<std::size_t>(count));
      for (std::int32_t i = 0; i < count; ++i) {
        auto entry = std::make_unique<TStoreStream>(this, std::string());
        try {
          entry->ReadEntry(directory);
        } catch (const EStreamError&) {
          Corrupted();
        }
        // The end is tested by subtraction, after offset <= size is known, so huge stored values
        // cannot overflow a sum.
        if (entry->size_ < 0 || (entry->size_ > 0 && (entry->offset_ < kHeaderSize || entry->offset_ > size ||
                                                      entry->size_ > size - entry->offset_)))
          Corrupted();
        // Empty entries get the same offset 0 that FindSpace gives them, whatever the file says.
        if (entry->size_ == 0) entry->offset_ = 0;
        // IndexOf stops at the first match, so a second entry of the same name could not be
        // reached. The new entry is not in the list yet and cannot find itself.
        if (FindStream(entry->name_)) Corrupted();
        streams_.push_back(std::move(entry));
      }
      // Set after the last entry has been read, as the directory's length is known only then; the
      // overlap check below needs both values.
      dirOffset_ = offset;
      dirReserve_ = DirectoryReserveFor(directory.Position() - offset);
      SortedExtents(true);
    } catch (...) {
      // Leaves no half-read list behind that a later write could take for the real contents.
      streams_.clear();
      dirOffset_ = dirReserve_ = 0;
      throw;
    }
  }
  Changed();
}

// ---- space --------------------------------------------------------------------------------

std::vector<TSingleStorage::Extent> TSingleStorage::SortedExtents(bool checkOverlap) const {
  std::vector<Extent> extents;
  extents.reserve(streams_.size() + 1);
  for (const auto& s : streams_)
    if (s->size_ > 0) extents.push_back({s->offset_, s->size_, s.get()});
  // A reserve of 0 means the directory has no place yet; WriteDirectory also sets it to 0 to take
  // the old area out of the search.
  if (dirReserve_ > 0) extents.push_back({dirOffset_, dirReserve_, nullptr});
  std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) { return a.offset < b.offset; });
  if (checkOverlap) {
    // Extents may touch but not overlap: after one that ends at 1038, the next may start at 1038
    // but not at 1037.
    for (std::size_t i = 1; i < extents.size(); ++i)
      if (extents[i].offset < extents[i - 1].offset + extents[i - 1].size) Corrupted();
  }
  return extents;
}

// Takes the first gap between two neighbours that is large enough, or else the end of the last
// extent. With extents 14-1038 and 1538-2000, 400 bytes go to 1038 (gap 500) and 600 bytes go to
// 2000.
std::int64_t TSingleStorage::FindSpace(std::int64_t size) {
  // An empty stream takes no space: it gets offset 0 and no search.
  if (size <= 0) return 0;
  const std::vector<Extent> extents = SortedExtents(false);
  std::int64_t at = -1;
  for (std::size_t i = 0; i + 1 < extents.size(); ++i) {
    const std::int64_t end = extents[i].offset + extents[i].size;
    const std::int64_t gap = extents[i + 1].offset - end;
    if (gap < 0) Corrupted();
    if (gap >= size) {
      at = end;
      break;
    }
  }
  if (at < 0) {
    at = extents.empty() ? kHeaderSize : extents.back().offset + extents.back().size;
    if (at < kHeaderSize) at = kHeaderSize;
  }
  // Comes before SetPosition because writing the header moves the position. It applies to a
  // container that is new or was cut to nothing by CopyFrom.
  if (stream_->Size() < kHeaderSize) WriteHeader();
  stream_->SetPosition(at);
  return at;
}

// ---- directory ------------------------------------------------------------------------------

void TSingleStorage::WriteHeader() {
  const std::uint8_t header[6] = {'S', 'T', 'O', 'R', major_, minor_};
  stream_->SetPosition(0);
  stream_->WriteBuffer(header, 6);
}

void TSingleStorage::WriteDirectoryOffset() {
  std::string bytes;
  PutLe(bytes, static_cast<std::uint64_t>(dirOffset_), 8);
  stream_->SetPosition(6);
  stream_->WriteBuffer(bytes.data(), 8);
}

std::string TSingleStorage::SerializeDirectory() const {
  std::string dir;
  // Four bytes for the count, then 20 plus the name for each stream: names of 5 and 7 bytes make 4
  // + 25 + 27 = 56.
  std::size_t length = 4;
  for (const auto& s : streams_) length += kEntryFixed + s->name_.size();
  dir.reserve(length);
  PutLe(dir, streams_.size(), 4);
  for (const auto& s : streams_) {
    PutLe(dir, static_cast<std::uint64_t>(s->offset_), 8);
    PutLe(dir, static_cast<std::uint64_t>(s->size_), 8);
    PutLe(dir, s->name_.size(), 4);
    dir += s->name_;
  }
  return dir;
}

// Does nothing during a bulk copy, which writes the directory once at its end. Otherwise the
// directory stays where it is unless it outgrows its reserve. Going from 900 to 1100 bytes raises
// the reserve from 1024 to 4096 and moves it.
void TSingleStorage::WriteDirectory() {
  if (bulk_ || !stream_) return;
  const std::string dir = SerializeDirectory();
  const std::int64_t length = static_cast<std::int64_t>(dir.size());
  const std::int64_t reserve = DirectoryReserveFor(length);
  if (reserve <= dirReserve_) {
    // Fits the current area; a smaller reserve frees the rest of it.
    dirReserve_ = reserve;
    stream_->SetPosition(dirOffset_);
    stream_->WriteBuffer(dir.data(), length);
  } else {
    // Takes the old area out of the extents, so the search may use that space again.
    dirReserve_ = 0;
    dirOffset_ = FindSpace(reserve);
    dirReserve_ = reserve;
    stream_->WriteBuffer(dir.data(), length);
    const std::int64_t end = dirOffset_ + reserve;
    const std::int64_t have = stream_->Size();
    // Fills the reserved area with zeros so that the container covers it. A first directory of 56
    // bytes at 14 ends at 70, and zeros follow up to 1038. The buffer is at most 1 MiB, so a large
    // area takes several rounds.
    if (have < end) {
      const std::vector<char> zeros(static_cast<std::size_t>(std::min<std::int64_t>(end - have, 1 << 20)));
      stream_->SetPosition(std::max(have, dirOffset_ + length));
      for (std::int64_t left = end - stream_->Position(); left > 0;) {
        const std::int64_t n = std::min<std::int64_t>(left, static_cast<std::int64_t>(zeros.size()));
        stream_->WriteBuffer(zeros.data(), n);
        left -= n;
      }
    }
    // The header is pointed at the new place after the directory has been written there.
    WriteDirectoryOffset();
  }
  Changed();
}

void TSingleStorage::Changed() {
  if (!bulk_ && OnChange) OnChange(*this);
}

void TSingleStorage::RouteProgress(int status, const std::string& name, std::int64_t base, std::int64_t total) {
  statusCode_ = status;
  statusName_ = name;
  if (!stream_) return;
  // The callback holds a plain pointer to this storage, and an attached stream may outlive it, so
  // callers reset OnCopyProgress when done. With base 1000, total 3000 and 500 bytes copied it
  // reports 50.
  stream_->OnCopyProgress = [this, base, total](std::int64_t, std::int64_t done) {
    if (OnProgress && total > 0)
      OnProgress(*this, statusCode_, statusName_, static_cast<float>(static_cast<double>(base + done) * 100.0 /
                                                                      static_cast<double>(total)));
  };
}

// ---- streams ---------------------------------------------------------------------------------

TStoreStream* TSingleStorage::StreamByIndex(int index) const {
  // The null result for -1 is what lets FindStream pass on IndexOf's answer unchecked.
  return index >= 0 && index < StreamCount() ? streams_[static_cast<std::size_t>(index)].get() : nullptr;
}

int TSingleStorage::IndexOf(const std::string& name) const {
  for (std::size_t i = 0; i < streams_.size(); ++i)
    if (streams_[i]->name_ == name) return static_cast<int>(i);
  return -1;
}

TStoreStream* TSingleStorage::FindStream(const std::string& name) const { return StreamByIndex(IndexOf(name)); }

// Replacing a stream removes the old entry and appends a new one, so its index changes and those
// after it move down by one. The old space is free before the new content looks for room.
int TSingleStorage::WriteStream(TStream64& source, const std::string& name) {
  if (name.empty()) throw EStorageError(sdmsg::kStreamNameEmpty);
  if (!stream_) throw EStreamError(sdmsg::kWriteError);
  const int existing = IndexOf(name);
  if (existing >= 0) {
    bool allow = true;
    switch (OverwriteMode) {
      case omAsk: {
        const TStorageQuestion& ask = StorageOverwriteQuestion();
        if (!ask) throw EStorageError(sdmsg::Fmt(sdmsg::kNoOverwriteQuestion, name));
        allow = ask(sdmsg::Fmt(sdmsg::kOverwriteQuestion, name));
        break;
      }
      case omEvent:
        // Without a handler the answer stays "no".
        allow = false;
        if (OnOverwrite) OnOverwrite(*this, name, allow);
        break;
      case omRefuse:
        throw EStorageError(sdmsg::Fmt(sdmsg::kCannotOverwrite, name));
      case omSilent:
        break;
    }
    if (!allow) return -1;
    streams_.erase(streams_.begin() + existing);
    WriteDirectory();
  }
  streams_.push_back(std::make_unique<TStoreStream>(this, name));
  TStoreStream* entry = streams_.back().get();
  WriteDirectory();
  RouteProgress(kStatusWriting, name, 0, source.Size());
  try {
    entry->LoadFromStream64(source);
  } catch (...) {
    // The callback must go on failure too, or later copies would report under this stream's name.
    stream_->OnCopyProgress = nullptr;
    throw;
  }
  stream_->OnCopyProgress = nullptr;
  return StreamCount() - 1;
}

void TSingleStorage::ReadStream(const std::string& name, TStream64& dest) {
  const TStoreStream* s = FindStream(name);
  if (!s) return;
  const std::int64_t pos = dest.Position();
  s->SaveToStream64(dest);
  dest.SetPosition(pos);
}

// An absent name gives index -1, which DeleteStreamAt ignores.
void TSingleStorage::DeleteStream(const std::string& name) { DeleteStreamAt(IndexOf(name)); }

void TSingleStorage::DeleteStreamAt(int index) {
  if (index < 0 || index >= StreamCount()) return;
  // Only the entry goes; the bytes stay in the container until they are reused or packed away.
  streams_.erase(streams_.begin() + index);
  WriteDirectory();
}

void TSingleStorage::RenameStream(const std::string& oldName, const std::string& newName) {
  TStoreStream* s = FindStream(oldName);
  if (!s || oldName == newName) return;
  if (newName.empty()) throw EStorageError(sdmsg::kStreamNameEmpty);
  // Two streams of one name would make one of them unreachable.
  if (FindStream(newName)) throw EStorageError(sdmsg::Fmt(sdmsg::kCannotOverwrite, newName));
  s->SetName(newName);
}

// Checks the current list and reserves nothing: the name is taken only once a stream is written
// under it.
std::string TSingleStorage::UniqueTempName(const std::string& suffix) {
  for (;;) {
    std::string name = "TMP";
    for (int i = 0; i < 15; ++i) name += static_cast<char>('0' + random_() % 10);
    name += suffix;
    if (!FindStream(name)) return name;
  }
}

// ---- copy and pack ----------------------------------------------------------------------------

void TSingleStorage::CopyFrom(TSingleStorage& other) {
  // Copying a storage onto itself would cut off its own source two lines below.
  if (&other == this || !stream_) return;
  streams_.clear();
  stream_->SetSize(0);
  // Holds back the directory write and the change event of every copied entry.
  bulk_ = true;
  try {
    for (const auto& src : other.streams_) {
      streams_.push_back(std::make_unique<TStoreStream>(this, std::string()));
      streams_.back()->CopyFromEntry(*src);
    }
  } catch (...) {
    // Left on, the flag would silently suppress later directory writes.
    bulk_ = false;
    throw;
  }
  bulk_ = false;
  // Without a non-empty stream no first fit ran, so nothing has written the
  // header since the truncation: write it now, or the result has no magic.
  if (stream_->Size() < 6) WriteHeader();
  WriteDirectory();
  // The directory may have gone back into its old area, which leaves the
  // truncated offset field unwritten.
  WriteDirectoryOffset();
}

// Attaching reads the target's directory, so the target must be empty or already hold a valid
// storage, whose contents are then replaced. The temporary storage does not own the stream and
// leaves it open.
void TSingleStorage::SaveToStream64(TStream64& stream) {
  TSingleStorage copy;
  copy.AttachForeignStream(&stream);
  copy.OverwriteMode = omSilent;
  copy.CopyFrom(*this);
}

// Extents are taken in rising offset order, so data moves down into space already vacated and
// cannot hit an extent still waiting. With extents 14-1038, 1538-2000 and 2100-2200, the second
// moves to 1038, the third to 1500, and the container is cut at 1600.
void TSingleStorage::Pack() {
  if (!stream_) return;
  const std::vector<Extent> extents = SortedExtents(true);
  statusCode_ = kStatusPacking;
  packTotal_ = kHeaderSize + dirReserve_;
  for (const auto& s : streams_) packTotal_ += s->size_;
  packBase_ = kHeaderSize;  // the header counts as done, so the last report is 100
  // Cleared at the start, so Abort has an effect only while the loop runs, for instance from
  // OnProgress.
  abort_ = false;
  std::int64_t target = kHeaderSize;
  const std::string index = sdmsg::kPackStatusIndex;
  for (const Extent& e : extents) {
    // Stops between two extents, when the directory matches what has been moved; the container is
    // not cut.
    if (abort_) {
      stream_->OnCopyProgress = nullptr;
      return;
    }
    RouteProgress(kStatusPacking, e.stream ? e.stream->name_ : index, packBase_, packTotal_);
    if (target < e.offset) {
      if (e.stream) {
        stream_->MoveData(e.offset, e.size, target);
        e.stream->offset_ = target;
        // Written after each move so that the stored offsets follow the data. Only offsets change,
        // so the directory keeps its length and fits where it stands.
        const std::string dir = SerializeDirectory();
        stream_->SetPosition(dirOffset_);
        stream_->WriteBuffer(dir.data(), static_cast<std::int64_t>(dir.size()));
      } else {
        // The directory is not moved but written anew from the list, and then the header is
        // pointed at it.
        dirOffset_ = target;
        const std::string dir = SerializeDirectory();
        stream_->SetPosition(dirOffset_);
        stream_->WriteBuffer(dir.data(), static_cast<std::int64_t>(dir.size()));
        WriteDirectoryOffset();
      }
    }
    // For the directory this is the whole reserve, so its room to grow survives packing.
    target += e.size;
    packBase_ += e.size;
    if (OnProgress && packTotal_ > 0)
      OnProgress(*this, statusCode_, statusName_,
                 static_cast<float>(static_cast<double>(packBase_) * 100.0 / static_cast<double>(packTotal_)));
  }
  stream_->OnCopyProgress = nullptr;
  stream_->SetSize(target);
  statusCode_ = 0;
  Changed();
}
