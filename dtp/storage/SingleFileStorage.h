#pragma once
// The single-file storage: named byte streams in one container file, with
// a directory that moves rarely (its area grows by factors of four), first-fit
// reuse of freed space and a final pack. Errors are EStorageError (and the
// stream errors of the 64-bit streams) with the texts of sdStorageErrors.h.
// The storage has no lock of its own; callers serialise access.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dtp/storage/sdStreams64.h"

class TSingleStorage;

enum TStorageOverwriteMode : std::uint8_t { omSilent = 0, omAsk = 1, omEvent = 2, omRefuse = 3 };

// The yes/no question omAsk puts to the user; true for Yes. The editor sets
// it once (a message box); without one, omAsk refuses with an error.
using TStorageQuestion = std::function<bool(const std::string& question)>;
TStorageQuestion& StorageOverwriteQuestion();

// Status codes of the progress event.
inline constexpr int kStatusWriting = 1;
inline constexpr int kStatusExporting = 5;
inline constexpr int kStatusPacking = 7;

// One named stream inside a storage.
class TStoreStream {
 public:
  TStoreStream(TSingleStorage* storage, const std::string& name) : storage_(storage), name_(name) {}
  virtual ~TStoreStream() = default;

  TSingleStorage* Storage() const { return storage_; }
  const std::string& Name() const { return name_; }
  // A different name rewrites the directory.
  void SetName(const std::string& name);
  std::int64_t Offset() const { return offset_; }
  std::int64_t Size() const { return size_; }

  // Name emptied, offset and size zero, directory rewritten.
  virtual void Clear();
  // Takes the whole source, from its start, as content (space by first fit).
  virtual void LoadFromStream64(TStream64& source);
  virtual void LoadFromStream(std::istream& source);
  // Takes the other entry's name and content.
  virtual void CopyFromEntry(const TStoreStream& other);
  virtual void SaveToFile(const std::string& path);
  // Appends the content at the destination's position.
  virtual void SaveToStream64(TStream64& dest) const;
  virtual void SaveToStream(std::ostream& dest) const;
  // Offset, size and name in the directory layout.
  virtual void ReadEntry(TStream64& container);
  virtual void WriteEntry(TStream64& container) const;

 private:
  friend class TSingleStorage;
  TSingleStorage* storage_;
  std::string name_;
  std::int64_t offset_ = 0;
  std::int64_t size_ = 0;
};

class TSingleStorage {
 public:
  TSingleStorage();
  TSingleStorage(const TSingleStorage&) = delete;
  TSingleStorage& operator=(const TSingleStorage&) = delete;
  virtual ~TSingleStorage();

  // ---- opening and closing ----
  // The same path again does nothing; an empty path closes. An existing file
  // opens for reading and writing (others may read), falling back to read-only;
  // a missing file, or any file with CreateNew on, is created.
  void OpenFile(const std::string& path);
  // Opens an existing file for reading only; the file is never written.
  void OpenFileReadOnly(const std::string& path);
  // Replaces the container stream (owned when OwnsStream is set) and opens it.
  // Raises "Not a valid storage file" or "The archive is corrupted" and then
  // stays attached with an empty list.
  void AttachStream(TStream64* stream);
  virtual void AttachForeignStream(TStream64* stream);

  // ---- streams ----
  int StreamCount() const { return static_cast<int>(streams_.size()); }
  TStoreStream* StreamByIndex(int index) const;
  TStoreStream* FindStream(const std::string& name) const;
  int IndexOf(const std::string& name) const;
  // The whole source becomes stream `name`; returns its index, or -1 when
  // overwriting was refused (nothing changes then).
  int WriteStream(TStream64& source, const std::string& name);
  // Copies the content to the destination's position and sets the position
  // back; nothing when the name is absent.
  void ReadStream(const std::string& name, TStream64& dest);
  void DeleteStream(const std::string& name);
  void DeleteStreamAt(int index);
  // Nothing when the old name is absent; raises "Cannot overwrite stream" when
  // the new name is taken by another stream.
  void RenameStream(const std::string& oldName, const std::string& newName);
  std::string UniqueTempName(const std::string& suffix);

  virtual void CopyFrom(TSingleStorage& other);
  virtual void SaveToStream64(TStream64& stream);
  // Moves every extent down to close the gaps and cuts the file.
  virtual void Pack();
  virtual void Abort() { abort_ = true; }
  // Empties the in-memory list only.
  virtual void Clear() { streams_.clear(); }

  // ---- state ----
  const std::string& FileName() const { return fileName_; }
  bool CreateNew = false;
  bool OwnsStream = false;
  TStorageOverwriteMode OverwriteMode = omAsk;
  bool OpenedReadOnly() const { return readOnly_; }
  TStream64* Stream() const { return stream_; }
  std::int64_t DirectoryOffset() const { return dirOffset_; }
  std::int64_t DirectoryReserve() const { return dirReserve_; }
  std::uint8_t MajorVersion() const { return major_; }
  std::uint8_t MinorVersion() const { return minor_; }
  int StatusCode() const { return statusCode_; }
  const std::string& StatusName() const { return statusName_; }

  std::function<void(TSingleStorage&)> OnChange;
  std::function<void(TSingleStorage&, const std::string& name, bool& allow)> OnOverwrite;
  std::function<void(TSingleStorage&, int status, const std::string& name, float percent)> OnProgress;

 private:
  friend class TStoreStream;
  struct Extent {
    std::int64_t offset, size;
    TStoreStream* stream;  // none for the directory
  };

  void Close();
  void ReadDirectory();
  std::vector<Extent> SortedExtents(bool checkOverlap) const;
  // First fit for `size` bytes; positions the container there.
  std::int64_t FindSpace(std::int64_t size);
  void WriteHeader();
  void WriteDirectoryOffset();
  std::string SerializeDirectory() const;
  void WriteDirectory();
  void Changed();
  void RouteProgress(int status, const std::string& name, std::int64_t base, std::int64_t total);

  bool abort_ = false;
  std::string fileName_;
  std::int64_t dirOffset_ = 0;
  std::int64_t dirReserve_ = 0;
  int statusCode_ = 0;
  std::string statusName_;
  std::int64_t packTotal_ = 0;
  std::int64_t packBase_ = 0;
  bool readOnly_ = false;
  TStream64* stream_ = nullptr;
  bool ownsCurrent_ = false;  // the attached stream is ours to free
  std::vector<std::unique_ptr<TStoreStream>> streams_;
  bool bulk_ = false;
  std::uint8_t major_ = 1;
  std::uint8_t minor_ = 0;
  std::mt19937_64 random_;
};

// The smallest 1024 * 4^k at least `length`.
std::int64_t DirectoryReserveFor(std::int64_t length);
