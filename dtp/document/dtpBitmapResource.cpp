/*
 * Keeps a picture as encoded bytes, a full decoded bitmap and sometimes a smaller decode for
 * drawing. DecodeData turns the bytes into the bitmap, and EncodeObject writes a changed bitmap
 * back in the format FileName's extension names. Every change of picture drops the smaller copy,
 * which would otherwise show the old one. Leading bytes outrank the extension when a format is
 * chosen for reading.
 */
#include "dtp/document/dtpBitmapResource.h"

#include <fstream>
#include <istream>
#include <ostream>

#include "dtp/document/dtpResourceThread.h"
#include "dtp/document/dtpStorageLock.h"
#include "dtp/document/dtpStreamBuf_p.h"
#include "dtp/raster/TdtpImageFiler.h"
#include "dtp/raster/dtpBitmapNodes.h"
#include "dtp/storage/sdXmlDocuments.h"
#include "dtp/raster/dtpRaster.h"

namespace {

// The format the leading bytes name, for data stored under a name whose
// extension does not tell (or tells wrongly); empty when none does.
std::string SniffFormat(std::istream& in) {
  // A read past the end of a short stream sets the fail bits, and seeking would then fail, so they
  // are cleared before each rewind. The byte count guards each test against matching bytes that
  // were never read.
  in.clear();
  in.seekg(0);
  unsigned char m[8] = {};
  in.read(reinterpret_cast<char*>(m), 8);
  const std::streamsize got = in.gcount();
  in.clear();
  in.seekg(0);
  if (got >= 2 && m[0] == 'B' && m[1] == 'M') return ".bmp";
  if (got >= 3 && m[0] == 0xFF && m[1] == 0xD8 && m[2] == 0xFF) return ".jpg";
  if (got >= 4 && m[0] == 0x89 && m[1] == 'P' && m[2] == 'N' && m[3] == 'G') return ".png";
  if (got >= 4 && m[0] == 'G' && m[1] == 'I' && m[2] == 'F' && m[3] == '8') return ".gif";
  // HCK is recognised by asking its raster class, which may move the stream, so callers rewind
  // before loading.
  if (const TdtpRasterClass* hck = RasterClassForFile(".hck")) {
    auto raster = hck->Create();
    if (raster->CanRead(&in)) return ".hck";
  }
  return {};
}

}  // namespace

TBitmap32* TdtpBitmapResource::Bitmap() {
  TResourceLock lock(*this);
  auto* object = static_cast<TBitmapObject*>(GetObject());
  return object ? &object->Value : nullptr;
}

void TdtpBitmapResource::SetBitmap(const TBitmap32* bitmap) {
  TResourceLock lock(*this);
  reduced_.reset();
  if (!ObjectPtr()) {
    if (!bitmap) {
      Clear();
      FireChange();
      return;
    }
    SetObject(std::make_unique<TBitmapObject>());
    // EncodeObject picks its format from the extension, so a bare "photo" becomes "photo.hck".
    if (LowerExt(FileName()).empty()) SetFileName(FileName() + ".hck");
  }
  if (bitmap) {
    static_cast<TBitmapObject*>(ObjectPtr())->Value = *bitmap;
    // Marked changed so that the new picture, not the old data, is stored
    // and comes back after the decoded copy was dropped.
    SetObjectChangedFlag(true);
  } else {
    Clear();
  }
  FireChange();
}

void TdtpBitmapResource::ObjectChanged() {
  TResourceLock lock(*this);
  reduced_.reset();
  SetObjectChangedFlag(true);
  FireChange();
}

std::int64_t TdtpBitmapResource::ObjectSize() const {
  const auto* object = static_cast<const TBitmapObject*>(ObjectPtr());
  // Widening comes before the multiplication: 40000 x 40000 x 4 is 6.4 billion bytes, too many for
  // a 32-bit int.
  std::int64_t size = object ? static_cast<std::int64_t>(object->Value.Width()) * object->Value.Height() * 4 : 0;
  if (reduced_) size += static_cast<std::int64_t>(reduced_->Width()) * reduced_->Height() * 4;
  return size;
}

void TdtpBitmapResource::Clear() {
  TResourceLock lock(*this);
  reduced_.reset();
  TdtpResource::Clear();
}

void TdtpBitmapResource::Reduce() {
  TStorageLock lock;
  // Dropping either copy now would leave a user of the resource with a dangling pointer.
  if (AccessCount() > 0) return;  // in use
  reduced_.reset();
  TdtpResource::Reduce();
}

const TBitmap32* TdtpBitmapResource::BitmapForSize(int width, int height) {
  TResourceLock lock(*this);
  const std::string ext = LowerExt(FileName());
  const bool reducible = ext == ".jpg" || ext == ".jpeg" || ext == ".jpe" || ext == ".hck";
  // A changed object means the encoded bytes are out of date, so only the full bitmap is right
  // then.
  if (ObjectPtr() || ObjectChangedFlag() || !reducible || width <= 0 || height <= 0) return Bitmap();
  // A cached 800 x 600 copy serves a 400 x 300 request, but 801 x 600 needs a new decode.
  if (reduced_ && reduced_->Width() >= width && reduced_->Height() >= height) {
    Touch();
    return reduced_.get();
  }
  Touch();
  MakeState(stData);
  if (Data().Size() == 0) return nullptr;
  auto bitmap = std::make_unique<TBitmap32>();
  Data().SetPosition(0);
  {
    TStream64Buf buf(Data());
    std::istream in(&buf);
    const std::string sniffed = SniffFormat(in);
    in.clear();
    in.seekg(0);
    LoadBitmapFromStream(&in, sniffed.empty() ? ext : sniffed, bitmap.get(), 0, width, height);
  }
  Data().SetPosition(0);
  reduced_ = std::move(bitmap);
  ResourceThread().TrimIfOverBudget();
  return reduced_.get();
}

void TdtpBitmapResource::EncodeObject() {
  const TdtpRasterClass* cls = RasterClassForFile(LowerExt(FileName()));
  // A name without a writable format keeps the picture as HCK rather than
  // storing nothing.
  if (!cls || !(RasterFlags(*cls) & rfCanWriteStream)) SetFileName(ChangeFileExt(FileName(), ".hck"));
  const auto* object = static_cast<const TBitmapObject*>(ObjectPtr());
  // Without a decoded object there is nothing to encode, and leaving before the Clear keeps the
  // existing bytes.
  if (!object) return;
  Data().Clear();
  TStream64Buf buf(Data());
  std::ostream out(&buf);
  TdtpImageFiler filer;
  // The extension is read again because it may just have become ".hck".
  filer.SetFormat(LowerExt(FileName()));
  filer.SetOutputStream(&out);
  filer.SaveBitmap(&object->Value);
  out.flush();
  Data().SetPosition(0);
}

void TdtpBitmapResource::DecodeData() {
  auto object = std::make_unique<TBitmapObject>();
  Data().SetPosition(0);
  TStream64Buf buf(Data());
  std::istream in(&buf);
  std::string format = LowerExt(FileName());
  const TdtpRasterClass* cls = RasterClassForFile(format);
  const std::string sniffed = SniffFormat(in);
  // The sniffed format wins only when it leads to another raster class: PNG bytes named ".jpg"
  // load as ".png", while two extensions of one class keep the given name.
  if (!sniffed.empty() && sniffed != format && !(cls && cls == RasterClassForFile(sniffed))) format = sniffed;
  in.clear();
  in.seekg(0);
  LoadBitmapFromStream(&in, format, &object->Value, 0, 4000, 4000);
  // Reached only after a successful load; if the loader throws, the partly filled object is freed
  // and never adopted.
  AdoptObject(std::move(object));
}

void TdtpBitmapResource::LoadFileData() {
  const TdtpRasterClass* cls = RasterClassForFile(FileName());
  if (cls && (RasterFlags(*cls) & rfCanReadStream)) {
    TdtpResource::LoadFileData();
    return;
  }
  // A picture no format can keep in its own bytes becomes HCK.
  TBitmap32 bitmap;
  {
    std::ifstream file(FileName(), std::ios::binary);
    const std::string sniffed = SniffFormat(file);
    if (!sniffed.empty()) {
      LoadBitmapFromStream(&file, sniffed, &bitmap, 0, 4000, 4000);
    } else {
      TdtpImageFiler reader;
      reader.SetFileName(FileName());
      reader.LoadBitmap(&bitmap);
    }
  }
  // The old data goes only once the new picture has been decoded, so a failed read leaves it
  // intact.
  Data().Clear();
  {
    TStream64Buf buf(Data());
    std::ostream out(&buf);
    TdtpImageFiler writer;
    writer.SetFormat(".hck");
    writer.SetOutputStream(&out);
    writer.SaveBitmap(&bitmap);
    out.flush();
  }
  Data().SetPosition(0);
  // The rename comes last because the source file is opened under the old name.
  SetFileName(ChangeFileExt(FileName(), ".hck"));
}

void WriteBackgroundElement(TXmlNode& node, const std::string& name, TdtpBitmapResource& resource) {
  if (!resource.IsAssigned()) return;
  resource.SaveToXml(node.AddChild(name));
}

void ReadBackgroundElement(const TXmlNode& node, const std::string& name, TdtpBitmapResource& resource) {
  TXmlNode* element = node.FindChild(name);
  if (!element) {
    resource.Clear();
    return;
  }
  if (element->FindChild("SourceSize")) {
    std::unique_ptr<TBitmap32> bitmap;
    // The inline reader takes the parent node and the child's name, not the element itself.
    ReadBitmapNode(node, name, bitmap);
    resource.Clear();
    // A missing bitmap leaves the resource cleared.
    if (bitmap) resource.SetBitmap(bitmap.get());
    return;
  }
  resource.LoadFromXml(element);
}
