/*
 * Keeps a resource in up to three forms: a decoded object, its encoded bytes in data_, and a home
 * in an external file, the document's archive or the XML itself. MakeState moves between the
 * forms: LoadData and Decode lead up to the object, EncodeIfChanged and WriteBack lead back down.
 * objectChanged_ marks an object newer than the bytes, dataChanged_ marks bytes newer than their
 * home, and neither form may be dropped while its flag is set. Work on these fields runs under the
 * one storage mutex, which all resources share.
 */
#include "dtp/document/dtpResource.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "dtp/base/dtpErrors.h"
#include "dtp/document/dtpResourceThread.h"
#include "dtp/document/dtpStorageLock.h"
#include "dtp/storage/SingleFileStorage.h"
#include "dtp/storage/sdStorageErrors.h"
#include "dtp/storage/sdXmlDocuments.h"

namespace fs = std::filesystem;

namespace {

// Indexed by the numeric value of TResourceStorage, so the order must match the enum. SaveToXml
// writes these words and LoadFromXml looks them up, so changing one makes existing documents
// unreadable in that point.
constexpr const char* kStorageTexts[4] = {"None", "External", "Archive", "Embedded"};

// The error_code overload turns a failing lookup into false instead of an exception. Folders and
// empty paths also count as no file.
bool FileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

// Whether the file holds exactly the bytes of the stream.
bool FileHolds(const std::string& path, TStream64& data) {
  std::error_code ec;
  // Comparing sizes first settles most differences without reading, and also catches a file that
  // is longer than the stream, which the loop below would not notice.
  const auto size = fs::file_size(path, ec);
  if (ec || static_cast<std::int64_t>(size) != data.Size()) return false;
  std::ifstream in(path, std::ios::binary);
  std::vector<char> a(65536), b(65536);
  // The caller's read position is put back at the end, whatever the result.
  const std::int64_t keep = data.Position();
  data.SetPosition(0);
  bool same = true;
  for (;;) {
    const std::int32_t n = data.Read(a.data(), static_cast<std::int32_t>(a.size()));
    if (n <= 0) break;
    in.read(b.data(), n);
    // A short read counts as a difference, so a file that cannot be opened or shrinks meanwhile is
    // reported as not holding the bytes.
    if (in.gcount() != n || std::memcmp(a.data(), b.data(), static_cast<std::size_t>(n)) != 0) {
      same = false;
      break;
    }
  }
  data.SetPosition(keep);
  return same;
}

}  // namespace

// The mask keeps the index inside the four-entry table for any value.
const char* ResourceStorageText(TResourceStorage mode) { return kStorageTexts[mode & 3]; }

// The match is case-sensitive. Unknown text leaves mode untouched, so LoadFromXml then keeps the
// storage the resource already had.
bool ResourceStorageFromText(const std::string& text, TResourceStorage& mode) {
  for (int i = 0; i < 4; ++i)
    if (text == kStorageTexts[i]) {
      mode = static_cast<TResourceStorage>(i);
      return true;
    }
  return false;
}

// The extension comes back with its dot: "Pic.JPG" gives ".jpg". A dot before the last slash
// belongs to a folder, so "dir.x/pic" gives an empty string. Only A to Z are lowered, which leaves
// the bytes of UTF-8 names intact.
std::string LowerExt(const std::string& fileName) {
  const std::size_t dot = fileName.find_last_of('.');
  const std::size_t slash = fileName.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = fileName.substr(dot);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

// ext must bring its own dot. With ".png", "a/pic.jpg" becomes "a/pic.png", while "dir.x/pic" has
// no extension to replace and becomes "dir.x/pic.png".
std::string ChangeFileExt(const std::string& fileName, const std::string& ext) {
  const std::size_t dot = fileName.find_last_of('.');
  const std::size_t slash = fileName.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return fileName + ext;
  return fileName.substr(0, dot) + ext;
}

// The base is constructed before the body can check anything, so it gets 1 in place of a zero and
// the exception follows.
TMapStream::TMapStream(std::int64_t granularity) : TMapStream64(granularity == 0 ? 1 : granularity) {
  if (granularity == 0) throw EDtpError(sMemoryMapPageSizeZero);
}

// ---- TdtpResource -----------------------------------------------------------------------------

TdtpResource::TdtpResource() {
  TdtpResourceThread& thread = ResourceThread();
  TStorageLock lock;
  mru_ = thread.Register(this);
}

TdtpResource::~TdtpResource() {
  TStorageLock lock;
  ResourceThread().Unregister(mru_);
}

// The count changes only while the mutex is held. Calls nest on one thread, as when LoadFromFile
// calls Clear, so the mutex must allow re-entry.
void TdtpResource::Lock() {
  StorageMutex().lock();
  ++accessCount_;
}

void TdtpResource::Unlock() {
  // An unmatched call throws before it reaches the mutex, which it would not own.
  if (accessCount_ <= 0) throw EDtpError(sAccessCountMismatch);
  --accessCount_;
  StorageMutex().unlock();
}

void TdtpResource::SetDocument(TdtpDocumentLink* doc) {
  TResourceLock lock(*this);
  document_ = doc;
}

// The flags count as well as the contents: an object set to none, or bytes changed to nothing, is
// still a change waiting to be passed on and must not look like stEmpty.
TResourceState TdtpResource::State() const {
  if (object_ || objectChanged_) return stObject;
  if (data_.Size() > 0 || dataChanged_) return stData;
  return stEmpty;
}

// Unlike State, this also counts content that is only named and not read yet. A file name alone is
// enough for external storage only.
bool TdtpResource::IsAssigned() const {
  TStorageLock lock;
  return State() != stEmpty || !archiveName_.empty() || (storage_ == rsExternal && !fileName_.empty());
}

void TdtpResource::Touch() { ResourceThread().Touch(mru_); }

// The result is none when there are no bytes to decode. The resource keeps ownership and Reduce
// may drop the object, so a caller that uses the pointer for longer has to hold a lock.
TResourceObject* TdtpResource::GetObject() {
  TResourceLock lock(*this);
  Touch();
  const bool decoding = !object_;
  MakeState(stObject);
  // Only a fresh decode adds memory, so only then is the budget checked. The lock held here keeps
  // Reduce from dropping the object just made.
  if (decoding && object_) ResourceThread().TrimIfOverBudget();
  return object_.get();
}

void TdtpResource::SetObject(std::unique_ptr<TResourceObject> object) {
  TResourceLock lock(*this);
  if (object && object.get() == object_.get()) return;
  object_ = std::move(object);
  // data_ still holds the old encoding until EncodeIfChanged replaces it.
  objectChanged_ = true;
  Touch();
  FireChange();
}

void TdtpResource::LoadFromFile(const std::string& path) {
  TResourceLock lock(*this);
  // Clearing comes before the check, so a missing file leaves the resource empty, not with its
  // former content.
  Clear();
  if (!FileExists(path)) throw EDtpError(sdmsg::Fmt(sFileDoesNotExist, path));
  std::error_code ec;
  fs::path full = fs::absolute(path, ec).lexically_normal();
  fileName_ = ec ? path : full.string();
  data_.Clear();
  LoadFileData();
  dataLoaded_ = true;
  if (storage_ == rsArchive) archiveName_ = fileName_;
  // An external file already holds these bytes. For the other modes they are new and have no home
  // yet.
  if (storage_ != rsExternal) dataChanged_ = true;
  if (data_.Size() > 0 && dataChanged_ && storage_ == rsArchive) WriteBack();
  if (OnFileLoaded) OnFileLoaded(*this);
  FireChange();
}

void TdtpResource::SetStorage(TResourceStorage mode) {
  TResourceLock lock(*this);
  if (mode == storage_) return;
  // This must run before the mode changes, because LoadData reads from the place storage_ names.
  LoadData();
  storage_ = mode;
  // Marking the bytes as changed makes WriteBack store them in the new place although their
  // content is the same.
  dataChanged_ = true;
  if (archiveName_.empty() && fileName_.size() > 7) archiveName_ = fileName_;
  EncodeIfChanged();
  WriteBack();
}

bool TdtpResource::IsMissing() {
  TResourceLock lock(*this);
  // Content in memory is never missing, even if its file or stream has gone.
  if (State() != stEmpty) return false;
  switch (storage_) {
    case rsExternal:
      return !FileExists(fileName_);
    case rsArchive: {
      TSingleStorage* storage = document_ ? document_->ResourceStorage() : nullptr;
      return archiveName_.empty() || !storage || !storage->FindStream(archiveName_);
    }
    // Without a file or an archive there is nowhere else to look for the bytes.
    default:
      return true;
  }
}

// Discards unsaved changes without writing them. The storage mode and the document stay.
void TdtpResource::Clear() {
  TResourceLock lock(*this);
  data_.Clear();
  archiveName_.clear();
  fileName_.clear();
  objectChanged_ = dataChanged_ = dataLoaded_ = false;
  if (object_) {
    object_.reset();
    FireChange();
  }
}

void TdtpResource::CollectArchiveNames(std::vector<std::string>& list) const {
  if (storage_ == rsArchive && !archiveName_.empty()) list.push_back(archiveName_);
}

// After decoding, the bytes stay beside the object, so both are counted.
std::int64_t TdtpResource::MemoryUse() const { return ObjectSize() + data_.Size(); }

std::int64_t TdtpResource::ObjectSize() const { return object_ ? object_->MemoryUse() : 0; }

void TdtpResource::Reduce() {
  TStorageLock lock;
  // The count is up only while the mutex is held, so a positive value here means that this same
  // thread is in the middle of using the resource.
  if (accessCount_ > 0) return;
  TResourceLock hold(*this);
  // External and archived bytes can be read again. In the other modes memory holds the only copy,
  // so just the object goes.
  MakeState(storage_ == rsExternal || storage_ == rsArchive ? stEmpty : stData);
}

void TdtpResource::Assign(TdtpResource& other) {
  TResourceLock lock(*this);
  TResourceLock lockOther(other);
  TsdXmlDocument xml("Resource");
  other.SaveToXml(xml.Root());
  LoadFromXml(xml.Root());
  // Embedded bytes travelled inside the XML, the others only by name. A name may mean nothing in
  // another document, so the bytes are copied too and marked for writing.
  if ((storage_ == rsExternal || storage_ == rsArchive) && other.document_ != document_) {
    other.LoadData();
    data_.Clear();
    other.data_.SetPosition(0);
    if (other.data_.Size() > 0) data_.CopyFrom(other.data_, other.data_.Size());
    data_.SetPosition(0);
    dataChanged_ = true;
  }
}

// ---- states ------------------------------------------------------------------------------------

void TdtpResource::MakeState(TResourceState target) {
  TResourceLock lock(*this);
  const TResourceState current = State();
  if (current == target) return;
  switch (target) {
    case stEmpty:
      if (current == stObject) {
        EncodeIfChanged();
        object_.reset();
      }
      WriteBack();
      // WriteBack may be unable to store the bytes, for instance in a read-only archive. They then
      // stay in memory and the resource remains in stData.
      if (!dataChanged_) {
        data_.Clear();
        dataLoaded_ = false;
      }
      break;
    case stData:
      if (current == stEmpty) LoadData();
      if (current == stObject) {
        // Encoding must come before the object is dropped, or its changes would be lost.
        EncodeIfChanged();
        object_.reset();
      }
      break;
    case stObject:
      if (current == stEmpty) LoadData();
      Decode();
      break;
  }
}

// The order matters: encoding sets the dataChanged_ flag that WriteBack tests.
void TdtpResource::Flush() {
  TResourceLock lock(*this);
  EncodeIfChanged();
  WriteBack();
}

// A handler takes precedence over the virtual method; either one has to fill data_. If it throws,
// objectChanged_ stays set and the next call tries again.
void TdtpResource::EncodeIfChanged() {
  if (!objectChanged_) return;
  data_.Clear();
  if (OnEncode)
    OnEncode(*this);
  else
    EncodeObject();
  data_.SetPosition(0);
  dataChanged_ = true;
  objectChanged_ = false;
}

void TdtpResource::Decode() {
  object_.reset();
  if (data_.Size() > 0) {
    data_.SetPosition(0);
    if (OnDecode)
      OnDecode(*this);
    else
      DecodeData();
  }
  // An object just made from the bytes matches them, even if the decoder delivered it through
  // SetObject, which sets the flag.
  objectChanged_ = false;
}

void TdtpResource::LoadData() {
  // Changed bytes must not be overwritten by the stored ones. dataLoaded_ saves a second read,
  // also when the source was empty; it stays false when no source was found, so a later call tries
  // again.
  if (dataChanged_ || dataLoaded_) return;
  if (storage_ == rsExternal) {
    data_.Clear();
    if (FileExists(fileName_)) {
      LoadFileData();
      dataLoaded_ = true;
    }
  } else if (storage_ == rsArchive) {
    data_.Clear();
    TSingleStorage* storage = document_ ? document_->ResourceStorage() : nullptr;
    if (!archiveName_.empty() && storage) {
      TStorageLock storageLock;
      storage->ReadStream(archiveName_, data_);
      data_.SetPosition(0);
      dataLoaded_ = true;
    }
  }
}

// Each early return that leaves dataChanged_ set keeps the bytes in memory for a later attempt.
// With embedded storage nothing happens here; SaveToXml writes those bytes.
void TdtpResource::WriteBack() {
  if (!dataChanged_) return;
  if (storage_ == rsArchive) {
    TSingleStorage* storage = document_ ? document_->WritableResourceStorage() : nullptr;
    if (!storage || storage->OpenedReadOnly() || storage->OverwriteMode != omSilent) return;
    // The made-up name keeps the extension of the source file, so "Cat.JPG" leads to a name
    // requested with ".jpg".
    if (archiveName_.empty()) archiveName_ = storage->UniqueTempName(LowerExt(fileName_));
    data_.SetPosition(0);
    if (data_.Size() > 0) {
      if (storage->WriteStream(data_, archiveName_) < 0) return;
    } else {
      storage->DeleteStream(archiveName_);
    }
    data_.SetPosition(0);
    dataChanged_ = false;
  } else if (storage_ == rsExternal) {
    if (fileName_.empty()) return;
    if (FileExists(fileName_)) {
      // The file already holding these bytes needs no writing (a picture
      // linked back to the file it came from).
      if (FileHolds(fileName_, data_)) {
        dataChanged_ = false;
        return;
      }
      if (!AllowOverwrite) throw EDtpError(sNoOnSaveToFile);
    }
    if (data_.Size() > 0) {
      TFileStream64 out(fileName_, fmCreate);
      data_.SetPosition(0);
      out.CopyFrom(data_, data_.Size());
      data_.SetPosition(0);
    }
    dataChanged_ = false;
  }
}

// A resource type must override these two or set OnEncode and OnDecode.
void TdtpResource::EncodeObject() { throw EDtpError(sNoObjectStoring); }
void TdtpResource::DecodeData() { throw EDtpError(sNoObjectLoading); }

void TdtpResource::LoadFileData() {
  TFileStream64 in(fileName_, fmOpenRead | fmShareDenyNone);
  data_.Clear();
  const std::int64_t size = in.Size();
  if (size > 0) data_.CopyFrom(in, size);
  data_.SetPosition(0);
}

// ---- XML ----------------------------------------------------------------------------------------

void TdtpResource::SaveToXml(TXmlNode* node) {
  if (!node) return;
  TResourceLock lock(*this);
  node->WriteText("ClassName", ClassName(), "");
  EncodeIfChanged();
  if (storage_ == rsExternal || storage_ == rsArchive) {
    // This has to precede the names below, since it may give the resource its archive name.
    WriteBack();
  } else if (storage_ == rsEmbedded && data_.Size() > 0) {
    TXmlNode* data = node->AddChild("Data");
    const std::int64_t size = data_.Size();
    data->WriteInt("Size", static_cast<int>(size), 0);
    // The encoding is a setting of the whole XML document, and Filter records it for LoadFromXml.
    if (node->Document()) node->Document()->BinaryEncoding = beBase64;
    data->WriteText("Filter", "Base64", "");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    data_.SetPosition(0);
    data_.ReadBuffer(bytes.data(), size);
    data_.SetPosition(0);
    TXmlNode* buffer = data->AddChild("Buffer");
    buffer->WriteBinary(bytes.data(), bytes.size());
    dataChanged_ = false;
  }
  node->WriteText("ArchiveName", archiveName_, "");
  node->WriteText("FileName", fileName_, "");
  node->WriteText("Storage", ResourceStorageText(storage_), "");
}

void TdtpResource::LoadFromXml(TXmlNode* node) {
  if (!node) return;
  TResourceLock lock(*this);
  Clear();
  archiveName_ = node->ReadText("ArchiveName", "");
  fileName_ = node->ReadText("FileName", "");
  ResourceStorageFromText(node->ReadText("Storage", ""), storage_);
  // External and archived data is read when first needed, not here: a page
  // of many pictures would otherwise hold all their bytes at once.
  switch (storage_) {
    case rsEmbedded: {
      TXmlNode* data = node->FindChild("Data");
      if (!data) break;
      const int size = data->ReadInt("Size", 0);
      if (size <= 0) break;
      TsdXmlDocument* doc = node->Document();
      const TXmlBinaryEncoding keep = doc ? doc->BinaryEncoding : beBase64;
      const std::string filter = data->ReadText("Filter", "");
      // Any other filter text, including none, is read as beAlt64.
      const TXmlBinaryEncoding encoding = filter == "BinHex" ? beHex : filter == "Base64" ? beBase64 : beAlt64;
      TXmlNode* buffer = data->FindChild("Buffer");
      if (doc) doc->BinaryEncoding = encoding;
      // Both hex and Base64 need more characters than bytes: 300 bytes take 600 or 400. Text
      // shorter than the declared size therefore cannot be complete.
      try {
        // The declared size is checked against what the text holds before
        // any memory is taken for it.
        if (!buffer || !doc || static_cast<std::int64_t>(buffer->Value().size()) < size)
          throw EXmlError(sdmsg::kMissingBinaryData);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        buffer->ReadBinary(bytes.data(), bytes.size());
        data_.Clear();
        data_.WriteBuffer(bytes.data(), size);
        data_.SetPosition(0);
      } catch (...) {
        // The document's encoding is put back on failure too, so other nodes are not read with
        // this one's.
        if (doc) doc->BinaryEncoding = keep;
        throw;
      }
      if (doc) doc->BinaryEncoding = keep;
      break;
    }
    default:
      break;
  }
}
