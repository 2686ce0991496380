#pragma once
// TdtpResource: one binary asset (in practice a picture) of a shape, a page or
// the document. It keeps up to two forms, the encoded file bytes ("data") and
// the decoded object, converts between them on demand, and keeps the data in
// one of four places (TResourceStorage): nowhere, an external file, a stream
// of the document's storage, or embedded in the owner's XML.
//
// Every operation holds the process-wide StorageMutex() (the resource thread
// trims under the same lock), so a caller that keeps a pointer to the object
// (GetObject, TdtpBitmapResource::Bitmap) must hold a TResourceLock for as
// long as it uses it: the resource thread may otherwise drop the object.

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "dtp/document/dtpDocumentLink.h"
#include "dtp/document/dtpHandles.h"
#include "dtp/storage/sdMemoryStreams64.h"

class TXmlNode;

inline constexpr const char* sFileDoesNotExist = "File does not exist: %s";
inline constexpr const char* sNoOnSaveToFile = "No OnSaveToFile event implemented.";
inline constexpr const char* sAccessCountMismatch = "Access count mismatch";
inline constexpr const char* sNoObjectStoring = "No method for object storing defined";
inline constexpr const char* sNoObjectLoading = "No method for object loading defined";
inline constexpr const char* sMemoryMapPageSizeZero = "Memory map page size is zero";

// "None", "External", "Archive", "Embedded".
const char* ResourceStorageText(TResourceStorage mode);
// Exact comparison; false (and mode untouched) for any other text.
bool ResourceStorageFromText(const std::string& text, TResourceStorage& mode);

enum TResourceState : std::uint8_t { stEmpty = 0, stData = 1, stObject = 2 };

// Encoded bytes in separately allocated blocks of 64 KiB, so large pictures
// need no contiguous memory. Raises "Memory map page size is zero" for a
// granularity of 0.
class TMapStream : public TMapStream64 {
 public:
  explicit TMapStream(std::int64_t granularity = 65536);
  void Clear() {
    SetSize(0);
    SetPosition(0);
  }
};

// The decoded form of a resource; owners know the concrete type.
class TResourceObject {
 public:
  virtual ~TResourceObject() = default;
  // Bytes of memory it holds (an estimate).
  virtual std::int64_t MemoryUse() const { return 0; }
};

// A decoded object of type T.
template <class T>
class TResourceObjectOf : public TResourceObject {
 public:
  TResourceObjectOf() = default;
  explicit TResourceObjectOf(T value) : Value(std::move(value)) {}
  T Value;
};

class TdtpResource {
 public:
  using TResourceEvent = std::function<void(TdtpResource&)>;

  // Mode rsEmbedded, empty; registers with the resource thread.
  TdtpResource();
  // Unregisters from the resource thread.
  virtual ~TdtpResource();
  TdtpResource(const TdtpResource&) = delete;
  TdtpResource& operator=(const TdtpResource&) = delete;

  virtual std::string ClassName() const { return "TdtpResource"; }

  // ---- locking: the access count and the process-wide lock ----
  void Lock();
  // Raises "Access count mismatch" when not locked.
  void Unlock();
  int AccessCount() const { return accessCount_; }

  // ---- fields ----
  bool AllowOverwrite = false;
  const std::string& ArchiveName() const { return archiveName_; }
  void SetArchiveName(const std::string& s) { archiveName_ = s; }
  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& s) { fileName_ = s; }
  TResourceStorage Storage() const { return storage_; }
  // The document whose storage archived data lives in (not owned).
  TdtpDocumentLink* Document() const { return document_; }
  void SetDocument(TdtpDocumentLink* doc);
  // The encoded bytes (callers hold a TResourceLock while using them).
  TMapStream& Data() { return data_; }
  bool DataChanged() const { return dataChanged_; }
  bool DataLoaded() const { return dataLoaded_; }
  bool ObjectChangedFlag() const { return objectChanged_; }
  TResourceState State() const;
  // Something to store: a state above stEmpty, or a place it can be read from.
  bool IsAssigned() const;

  TResourceEvent OnDecode, OnEncode, OnFileLoaded, OnChange;

  // ---- operations ----
  // Brings the resource to stObject (a touch) and returns the object; none
  // when there is no data. Decoding errors propagate and leave no object.
  TResourceObject* GetObject();
  // Takes ownership; a different object replaces the old one, is marked
  // changed and fires OnChange.
  void SetObject(std::unique_ptr<TResourceObject> object);
  // What an OnDecode handler hands over: it becomes the object without
  // OnChange (decoding changes nothing, and owners repaint on OnChange,
  // which must not happen in the middle of their own painting).
  void SetDecodedObject(std::unique_ptr<TResourceObject> object) { AdoptObject(std::move(object)); }
  // Raises "File does not exist: %s"; otherwise reads the file's bytes (see
  // the .cpp for the steps by mode) and fires OnFileLoaded and OnChange.
  void LoadFromFile(const std::string& path);
  void SetStorage(TResourceStorage mode);
  // False when the data or object is in memory; otherwise whether its place
  // lacks it (rsNone and rsEmbedded: true).
  bool IsMissing();
  // Empties data, names and flags and frees the object; the mode is kept.
  virtual void Clear();
  // Adds ArchiveName when archived under a name.
  virtual void CollectArchiveNames(std::vector<std::string>& list) const;
  std::int64_t MemoryUse() const;
  virtual std::int64_t ObjectSize() const;
  // Drops the object (rsNone, rsEmbedded) or object and data (rsExternal,
  // rsArchive, after writing changes back); nothing while locked.
  virtual void Reduce();
  // Through XML; data of another document's place is copied in and marked
  // changed, so it reaches this document's place.
  void Assign(TdtpResource& other);
  virtual void SaveToXml(TXmlNode* node);
  virtual void LoadFromXml(TXmlNode* node);
  void MakeState(TResourceState target);
  // Encodes a changed object and writes changed data to its place now.
  void Flush();

 protected:
  // Object into data (base: "No method for object storing defined").
  virtual void EncodeObject();
  // Data into object (base: "No method for object loading defined").
  virtual void DecodeData();
  // Reads FileName into the data.
  virtual void LoadFileData();
  void FireChange() {
    if (OnChange) OnChange(*this);
  }
  TResourceObject* ObjectPtr() const { return object_.get(); }
  // Frees the object without events.
  void FreeObject() { object_.reset(); }
  // Takes a decoded object without events (decoding is no change).
  void AdoptObject(std::unique_ptr<TResourceObject> object) { object_ = std::move(object); }
  void SetObjectChangedFlag(bool b) { objectChanged_ = b; }
  void Touch();

 private:
  friend class TdtpResourceThread;
  int accessCount_ = 0;
  std::string archiveName_, fileName_;
  bool objectChanged_ = false, dataChanged_ = false, dataLoaded_ = false;
  mutable TMapStream data_;  // Size() is not const
  TResourceStorage storage_ = rsEmbedded;
  TdtpDocumentLink* document_ = nullptr;
  std::unique_ptr<TResourceObject> object_;
  std::list<TdtpResource*>::iterator mru_;

  void LoadData();
  void WriteBack();
  void EncodeIfChanged();
  void Decode();
};

// Holds a resource's lock for a scope.
class TResourceLock {
 public:
  explicit TResourceLock(TdtpResource& r) : r_(r) { r_.Lock(); }
  ~TResourceLock() { r_.Unlock(); }
  TResourceLock(const TResourceLock&) = delete;
  TResourceLock& operator=(const TResourceLock&) = delete;

 private:
  TdtpResource& r_;
};

// The lower-cased extension with its dot (".jpg"); empty when none.
std::string LowerExt(const std::string& fileName);
// The name with its extension replaced (or added).
std::string ChangeFileExt(const std::string& fileName, const std::string& ext);
