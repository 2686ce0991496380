// The KX graphic file: one single-file storage with the settings ("Index.xml"),
// one XML stream and one thumbnail per page, and the archived resources.
// Pages are read when first needed; an opened file is not written until the
// user saves (the document moves to a temporary working copy before the first
// change of the storage); saving writes a complete new container beside the
// target and renames it into place. Every storage access holds the storage lock.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "dtp/base/dtpErrors.h"
#include "dtp/document/dtpClipboard.h"
#include "dtp/document/dtpDocument.h"
#include "dtp/document/dtpResourceThread.h"
#include "dtp/document/dtpShapeRegistry.h"
#include "dtp/document/dtpStorageLock.h"
#include "dtp/document/dtpUndoStep_p.h"
#include "dtp/platform/dtpQtBridge.h"
#include "dtp/raster/TdtpBmpFormat.h"
#include "dtp/storage/sdMemoryStreams64.h"
#include "dtp/storage/sdStorageErrors.h"
#include "dtp/storage/sdXmlDocuments.h"

std::recursive_mutex& StorageMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

namespace {

std::string Numbered(const char* format, int number) {
  char buf[32];
  std::snprintf(buf, sizeof buf, format, number);
  return buf;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool SameText(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

// Characters 5 to 8 of a page stream's name as a number; 0 when they are not one.
int PageNumberOf(const std::string& name) {
  if (name.size() < 8) return 0;
  const std::string digits = name.substr(4, 4);
  std::size_t i = 0;
  bool negative = false;
  if (digits[0] == '+' || digits[0] == '-') {
    negative = digits[0] == '-';
    i = 1;
  }
  if (i == digits.size()) return 0;
  int n = 0;
  for (; i < digits.size(); ++i) {
    if (digits[i] < '0' || digits[i] > '9') return 0;
    n = n * 10 + (digits[i] - '0');
  }
  return negative ? -n : n;
}

std::string TempFolder() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

// A new empty file from a mkstemp template; empty on failure.
std::string MakeTempFile(std::string pattern) {
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return {};
  ::close(fd);
  return pattern;
}

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// ".<name>.XXXXXX": the temporary file a save of <name> writes first.
std::string SaveFilePattern(const std::filesystem::path& target) {
  return target.parent_path().string() + "/." + target.filename().string() + ".XXXXXX";
}

void RemoveStaleSaveFiles(const std::filesystem::path& target) {
  namespace fs = std::filesystem;
  const std::string prefix = "." + target.filename().string() + ".";
  std::error_code ec;
  for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    if (!std::all_of(name.end() - 6, name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
      continue;
    std::error_code ignored;
    if (it->is_regular_file(ignored) && !it->is_symlink(ignored)) fs::remove(it->path(), ignored);
  }
}

// A page thumbnail as the bytes of a 24-bit Windows bitmap.
std::string ThumbnailBytes(const QImage& thumbnail) {
  std::ostringstream out(std::ios::binary);
  WriteBmpStream(out, BitmapFromImage(thumbnail), 24);
  return std::move(out).str();
}

void WriteBytes(TSingleStorage& storage, const std::string& bytes, const std::string& name) {
  TCustomMemoryStream64 source(const_cast<char*>(bytes.data()), static_cast<std::int64_t>(bytes.size()));
  storage.WriteStream(source, name);
}

// The entry is in hand: no second look-up of its name.
void ReadBytes(const TStoreStream& entry, TMemoryStream64& dest) {
  dest.SetSize(0);
  dest.SetPosition(0);
  entry.SaveToStream64(dest);
  dest.SetPosition(0);
}

}  // namespace

std::string PageStreamName(int number) { return Numbered("Page%.4d.xml", number); }
std::string ThumbStreamName(int number) { return Numbered("Thumb%.4d.bmp", number); }

// ---- opening ------------------------------------------------------------------------------------

void TdtpDocument::LoadFromFile(const std::string& path) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::exists(path, ec)) throw EDtpError(sdmsg::Fmt(sCannotFindFile, path));
  TBusyScope busy(*this);
  ClearDocument();
  TStorageLock lock;
  auto storage = std::make_unique<TSingleStorage>();
  storage->OverwriteMode = ArchiveDirect ? omSilent : omRefuse;
  storage->OpenFile(path);
  ReadFromStorage(std::move(storage));
}

void TdtpDocument::LoadFromStream(TStream64& stream) {
  TBusyScope busy(*this);
  ClearDocument();
  TStorageLock lock;
  auto storage = std::make_unique<TSingleStorage>();
  if (ArchiveDirect) {
    storage->AttachForeignStream(&stream);
  } else {
    auto copy = std::make_unique<TMapStream64>();
    stream.SetPosition(0);
    copy->CopyFrom(stream, 0);
    storage->OwnsStream = true;
    storage->AttachStream(copy.release());
  }
  ReadFromStorage(std::move(storage));
}

void TdtpDocument::ReadFromStorage(std::unique_ptr<TSingleStorage> storage) {
  storage_ = std::move(storage);
  workingCopy_ = false;
  try {
    ReadArchive();
  } catch (...) {
    DiscardPages();  // cleared, with the storage still open
    throw;
  }
}

void TdtpDocument::ReadArchive() {
  TStorageLock lock;
  if (!storage_) throw EDtpError(sArchiveDoesNotExist);
  TSingleStorage& storage = *storage_;
  TQuickMemStream buffer;
  TStoreStream* index = storage.FindStream(kIndexStreamName);
  if (index) ReadBytes(*index, buffer);
  if (!index || buffer.Size() == 0) throw EDtpError(sNoIndexFound);
  {
    TsdXmlDocument xml;
    xml.LoadFromStream(buffer);
    ReadSettings(xml.Root());
  }

  // Gaps in the numbering still count as pages; the thumbnails are found
  // through one table, so a container with thousands of streams opens quickly.
  int count = 0;
  std::map<std::string, TStoreStream*> thumbs;
  for (int i = 0; i < storage.StreamCount(); ++i) {
    TStoreStream* s = storage.StreamByIndex(i);
    if (s->Name().compare(0, 4, "Page") == 0) count = std::max(count, PageNumberOf(s->Name()));
    if (s->Name().compare(0, 5, "Thumb") == 0) thumbs.emplace(s->Name(), s);
  }
  for (int i = 1; i <= count; ++i) {
    Progress(0, i, count, static_cast<double>(i - 1) / count);
    auto page = std::make_unique<TdtpPage>();
    page->Loaded = false;
    const auto thumb = thumbs.find(ThumbStreamName(i));
    if (thumb != thumbs.end()) {
      ReadBytes(*thumb->second, buffer);
      if (buffer.Size() > 0) {
        // A thumbnail is only a picture of the page: one that cannot be read
        // is drawn again instead of refusing the whole document.
        try {
          std::istringstream in(std::string(reinterpret_cast<const char*>(buffer.Memory()),
                                            static_cast<std::size_t>(buffer.Size())),
                                std::ios::binary);
          TBitmap32 bitmap;
          ReadBmpStream(in, bitmap);
          const QImage image = ConstImageView(bitmap).convertToFormat(QImage::Format_RGB888);
          page->SetThumbnail(&image);
        } catch (const std::exception&) {
          page->SetThumbnailDirty();
        }
      }
    }
    AddPage(std::move(page));
  }
  SetCurrentPageIndex(count > 0 ? 0 : -1);
  SetModified(false);
  Progress(0, count, count, 1);
}

void TdtpDocument::LoadPageContent(int index) {
  if (TdtpPage* page = Pages(index)) LoadPageContent(*page);
}

void TdtpDocument::LoadPageContent(TdtpPage& page) {
  if (page.Loaded) return;
  const int index = IndexOfPage(&page);
  page.Loaded = true;
  if (index < 0) return;
  TStorageLock lock;
  if (!storage_) return;
  TStoreStream* entry = storage_->FindStream(PageStreamName(index + 1));
  if (!entry || entry->Size() == 0) return;
  ShowBusyCursor();
  const bool wasModified = modified_;
  const bool thumbDirty = page.ThumbnailDirty();
  BeginLoading();
  try {
    TQuickMemStream buffer;
    ReadBytes(*entry, buffer);
    TsdXmlDocument xml;
    xml.UnicodeAsUtf8 = false;  // the 8-bit codec keeps the stored UTF-8 bytes as they are
    xml.LoadFromStream(buffer);
    xml.UnicodeAsUtf8 = true;
    page.LoadFromXml(xml.Root());
    page.AfterLoad();
  } catch (...) {
    EndLoading();
    throw;
  }
  EndLoading();
  // Reading is not a change: the page keeps its stored stream and thumbnail.
  page.SetModified(false);
  page.SetThumbnailDirty(thumbDirty);
  modified_ = wasModified;
}

// ---- working copy -------------------------------------------------------------------------------

void TdtpDocument::EnsureWorkingCopy() {
  TStorageLock lock;
  if (storage_ && (workingCopy_ || (storage_->OverwriteMode == omSilent && !storage_->OpenedReadOnly()))) return;
  const std::string temp = MakeTempFile(TempFolder() + "/~TMPXXXXXX");
  if (temp.empty()) throw EDtpError(sUnableToCreateTempFile);
  try {
    auto copy = std::make_unique<TSingleStorage>();
    copy->CreateNew = true;
    copy->OpenFile(temp);
    copy->OverwriteMode = omSilent;
    if (storage_) copy->CopyFrom(*storage_);
    storage_ = std::move(copy);  // closes the opened file
    workingCopy_ = true;
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
}

TSingleStorage* TdtpDocument::WritableResourceStorage() {
  TStorageLock lock;
  EnsureWorkingCopy();
  return storage_.get();
}

void TdtpDocument::FlushResources() {
  TStorageLock lock;
  ResourceThread().ForEach([this](TdtpResource& r) {
    if (r.Document() == this && r.Storage() == rsArchive && (r.DataChanged() || r.ObjectChangedFlag())) r.Flush();
  });
}

void TdtpDocument::ReleaseStorage() {
  TStorageLock lock;
  const std::string temp = workingCopy_ && storage_ ? storage_->FileName() : std::string();
  storage_.reset();
  workingCopy_ = false;
  if (!temp.empty()) ::unlink(temp.c_str());
}

void TdtpDocument::RenumberPageStreams(int index, bool inserted) {
  TStorageLock lock;
  if (!storage_) return;  // nothing stored yet, nothing to renumber
  EnsureWorkingCopy();
  const int count = PageCount();
  if (inserted) {
    for (int j = count; j >= index + 1; --j) {
      storage_->RenameStream(PageStreamName(j), PageStreamName(j + 1));
      storage_->RenameStream(ThumbStreamName(j), ThumbStreamName(j + 1));
    }
  } else {
    storage_->DeleteStream(PageStreamName(index + 1));
    storage_->DeleteStream(ThumbStreamName(index + 1));
    for (int j = index + 2; j <= count; ++j) {
      storage_->RenameStream(PageStreamName(j), PageStreamName(j - 1));
      storage_->RenameStream(ThumbStreamName(j), ThumbStreamName(j - 1));
    }
  }
}

// ---- saving ----------------------------------------------------------------------------------

std::unique_ptr<TSingleStorage> TdtpDocument::CreateSaveStorage(const std::string& tempPath) {
  auto storage = std::make_unique<TSingleStorage>();
  storage->CreateNew = true;
  storage->OpenFile(tempPath);
  return storage;
}

void TdtpDocument::SaveToFile(const std::string& path) {
  namespace fs = std::filesystem;
  TBusyScope busy(*this);
  TStorageLock lock;
  if (path.empty()) throw EFCreateError(sdmsg::Fmt(sdmsg::kFCreateError, path));
  std::error_code ec;
  const bool exists = fs::exists(path, ec);
  // Through a link the file it names is replaced, not the link.
  const fs::path target = exists ? fs::canonical(path, ec) : fs::absolute(path, ec);
  if (ec) throw EFCreateError(sdmsg::Fmt(sdmsg::kFCreateError, path));
  const bool onTarget = storage_ && !workingCopy_ && !storage_->FileName().empty() &&
                        fs::equivalent(storage_->FileName(), target, ec);
  // The file could only be read when it was opened: it must not be replaced.
  if (onTarget && storage_->OpenedReadOnly()) throw EStreamError(sdmsg::kWriteError);
  if (exists && ::access(target.c_str(), W_OK) != 0) throw EStreamError(sdmsg::kWriteError);
  // Another program holding the file for writing keeps it: take its lock for
  // the length of the save (our own storage holds it already when on the file).
  std::unique_ptr<TFileStream64> guard;
  if (exists && !onTarget) guard = std::make_unique<TFileStream64>(target.string(), fmOpenReadWrite | fmShareDenyWrite);

  // Holding the file's lock, no other save of it is under way: temporary
  // files of ours beside it were left by a save that was killed.
  if (exists) RemoveStaleSaveFiles(target);

  struct stat st {};
  const mode_t mode = exists && ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~CurrentUmask());
  const std::string temp = MakeTempFile(SaveFilePattern(target));
  if (temp.empty()) throw EFCreateError(sdmsg::Fmt(sdmsg::kFCreateError, path));
  try {
    ::chmod(temp.c_str(), mode);
    // Archived pictures not yet written reach the storage before it is copied.
    FlushResources();
    std::unique_ptr<TSingleStorage> fresh = CreateSaveStorage(temp);
    fresh->OverwriteMode = omSilent;
    if (storage_) fresh->CopyFrom(*storage_);  // every stream, pages not yet read included
    WriteArchiveStreams(*fresh);
    fresh->Stream()->Flush();
    fresh.reset();
    if (::rename(temp.c_str(), target.c_str()) != 0) throw EStreamError(sdmsg::kWriteError);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  // The folder is not synchronised: should power fail before the rename
  // reaches the disk, the old file is found there whole.
  guard.reset();
  ReleaseStorage();
  auto reopened = std::make_unique<TSingleStorage>();
  reopened->OpenFile(path);
  reopened->OverwriteMode = ArchiveDirect ? omSilent : omRefuse;
  storage_ = std::move(reopened);
  FinishSave();
}

void TdtpDocument::SaveToStream(TStream64& stream) {
  TBusyScope busy(*this);
  TStorageLock lock;
  TSingleStorage out;
  out.OverwriteMode = omSilent;
  FlushResources();  // may open a working copy for pictures not yet stored
  if (storage_) {
    EnsureWorkingCopy();
    WriteArchiveStreams(*storage_);
    out.AttachForeignStream(&stream);
    out.CopyFrom(*storage_);
  } else {
    out.AttachForeignStream(&stream);
    for (const auto& p : pages_) p->SetModified(true);
    WriteArchiveStreams(out);
  }
  FinishSave();
}

void TdtpDocument::WriteArchive() {
  TStorageLock lock;
  if (!storage_) throw EDtpError(sArchiveDoesNotExist);
  WriteArchiveStreams(*storage_);
  FinishSave();
}

void TdtpDocument::WriteArchiveStreams(TSingleStorage& storage) {
  TStorageLock lock;
  {
    TsdXmlDocument xml("Document");
    xml.OutputStyle = osIndented;
    WriteSettings(xml.Root());
    TQuickMemStream buffer;
    xml.SaveToStream(buffer);
    storage.WriteStream(buffer, kIndexStreamName);
  }
  const int count = PageCount();
  for (int i = 0; i < count; ++i) {
    TdtpPage* page = Pages(i);
    const std::string name = PageStreamName(i + 1);
    if (!page->Modified() && storage.FindStream(name)) continue;
    page->EnsureLoaded();
    TsdXmlDocument xml("Page");
    xml.OutputStyle = osCompact;
    xml.Root()->WriteAttributeInt("Index", i + 1);
    page->SaveToXml(xml.Root());
    Progress(1, i + 1, count, (i + 0.2) / count);
    TQuickMemStream buffer;
    xml.SaveToStream(buffer);
    Progress(1, i + 1, count, (i + 0.6) / count);
    storage.WriteStream(buffer, name);
    Progress(1, i + 1, count, (i + 0.7) / count);
    if (StoreThumbnails) {
      const QImage& thumbnail = page->GetThumbnail();
      if (!thumbnail.isNull())
        WriteBytes(storage, ThumbnailBytes(thumbnail), ThumbStreamName(i + 1));
      else
        storage.DeleteStream(ThumbStreamName(i + 1));
    }
    ResourceThread().Trim();
  }
  Progress(1, count, count, 1);

  // Streams nothing refers to any more go; thumbnails stay even when they are
  // not written, so switching StoreThumbnails off loses nothing.
  std::set<std::string> keep{Lower(kIndexStreamName)};
  std::vector<std::string> resources;
  defaultBackground_->CollectArchiveNames(resources);
  for (int i = 0; i < count; ++i) {
    TdtpPage* page = Pages(i);
    page->EnsureLoaded();
    keep.insert(Lower(PageStreamName(i + 1)));
    keep.insert(Lower(ThumbStreamName(i + 1)));
    page->CollectResources(resources);
  }
  for (const std::string& r : resources) keep.insert(Lower(r));
  for (int i = storage.StreamCount() - 1; i >= 0; --i)
    if (!keep.count(Lower(storage.StreamByIndex(i)->Name()))) storage.DeleteStreamAt(i);
  storage.Pack();
}

void TdtpDocument::FinishSave() {
  SetModified(false);
  HistoryAfterSave();
}

// ---- clipboard --------------------------------------------------------------------------------

std::string TdtpDocument::CopyToText() {
  TsdXmlDocument xml("Selection");
  xml.OutputStyle = osIndented;
  for (int n = 0; n < SelectedCount(); ++n) SelectedShape(n)->SaveToXml(xml.Root()->AddChild("Shape"));
  return xml.SaveToText();
}

int TdtpDocument::PasteFromText(const std::string& text) {
  TsdXmlDocument xml;
  try {
    xml.LoadFromText(text);
  } catch (const std::exception&) {
    return 0;
  }
  TXmlNode* root = xml.Root();
  if (!root || root->Name() != "Selection" || root->ChildCount() == 0 || !CurrentPage()) return 0;
  DeselectAll();
  int pasted = 0;
  for (int i = 0; i < root->ChildCount(); ++i) {
    TXmlNode* node = root->Child(i);
    if (node->ElementType() != etElement || !SameText(node->Name(), "Shape")) continue;
    std::unique_ptr<TdtpShape> created = FindShapeClass(node->ReadText("ClassName", ""))();
    TdtpShape* shape = created.get();
    AddShape(std::move(created));
    try {
      shape->LoadFromXml(node);
      shape->AfterLoad();
    } catch (const std::exception& e) {
      ReportLoadError(*shape, e.what());
      RemoveShape(shape);
      continue;
    }
    shape->Refresh();
    shape->SetSelected(true);
    ++pasted;
  }
  return pasted;
}

bool TdtpDocument::CanPaste() const {
  if (useClipboard_) return DocumentClipboard().GetText().compare(0, 5, "<?xml") == 0;
  return !privateClipboard_.empty();
}

void TdtpDocument::CopySelection() {
  CheckBusy();
  if (!HasSelection()) return;
  TUndoStep step(*this);
  const std::string text = CopyToText();
  if (useClipboard_)
    DocumentClipboard().SetText(text);
  else
    privateClipboard_ = text;
  copySource_ = CurrentPage();
}

void TdtpDocument::CutSelection() {
  CheckBusy();
  TUndoStep step(*this);
  CopySelection();
  DeleteSelection();
}

void TdtpDocument::PasteSelection() {
  CheckBusy();
  TUndoStep step(*this);
  const std::string text = useClipboard_ ? DocumentClipboard().GetText() : privateClipboard_;
  if (PasteFromText(text) == 0) return;  // the clipboard keeps what it holds
  if (CurrentPage() == copySource_) {
    for (int n = 0; n < SelectedCount(); ++n) {
      TdtpShape* shape = SelectedShape(n);
      const auto [dx, dy] = shape->GetPasteOffset();
      const TFloatRect box = shape->BoundingBox();
      shape->SetBoxLeft(box.Left + dx);
      shape->SetBoxTop(box.Top + dy);
    }
  }
  copySource_ = CurrentPage();
  CopySelection();
}
