#pragma once
// TdtpBitmapResource: a resource whose decoded object is a TBitmap32. It is
// the holder of every raster picture a shape, a page, a mask or the document
// uses.
//
// How to use it from a shape, a page or an effect:
//   - Own one per picture; give it your document (SetDocument) so archived
//     data is read from and written to that document's storage.
//   - Draw:   TResourceLock lock(r); if (const TBitmap32* b = r.Bitmap()) ...
//     The pointer stays valid only while the lock is held: between locks the
//     resource thread may drop the decoded bitmap (it is decoded again from
//     the data on the next Bitmap()).
//   - Replace the picture: SetBitmap(&picture) (copies), or LoadFromFile.
//   - Change pixels in place: under the lock, change *Bitmap() and call
//     ObjectChanged(), so the data is encoded again before it is stored.
//   - Persist: SaveToXml / LoadFromXml into an element of your own; archive
//     names for the document's unused-stream sweep: CollectArchiveNames.
//   - OnChange fires on every change of the picture; OnFileLoaded after
//     LoadFromFile read new data.
// Data is kept in the picture's own format when a raster format can write
// it (a JPEG stays a JPEG); otherwise it is converted to HCK and FileName's
// extension becomes ".hck".

#include "dtp/base/TBitmap32.h"
#include "dtp/document/dtpResource.h"

class TdtpBitmapResource : public TdtpResource {
 public:
  TdtpBitmapResource() = default;
  std::string ClassName() const override { return "TdtpBitmapResource"; }

  // The decoded bitmap (decoded now if needed); none without data. See the
  // header comment for the lock this needs. Decoding errors propagate.
  TBitmap32* Bitmap();
  // Copies the picture in (none clears the resource); fires OnChange. A new
  // object gets FileName's extension ".hck" when FileName has none.
  void SetBitmap(const TBitmap32* bitmap);
  // Marks the bitmap changed (encoded again before storing); fires OnChange.
  void ObjectChanged();
  // A bitmap to draw at width x height pixels: the decoded picture when
  // there is one; otherwise a reduced decode of at least that size where the
  // format decodes reduced (JPEG at 1/2 to 1/8, HCK), kept beside the data
  // until the picture changes or is trimmed. Same lock rule as Bitmap().
  const TBitmap32* BitmapForSize(int width, int height);
  void Clear() override;
  void Reduce() override;
  // Width x height x 4 of the decoded bitmap, 0 without one.
  std::int64_t ObjectSize() const override;

 protected:
  std::unique_ptr<TBitmap32> reduced_;  // a smaller decode for drawing
  void EncodeObject() override;
  void DecodeData() override;
  void LoadFileData() override;
};

using TBitmapObject = TResourceObjectOf<TBitmap32>;

// Background elements of pages and the document settings: the resource
// writes itself into a new child `name` when it holds anything; reading takes
// the older inline form (a "SourceSize" child: a compressed bitmap) or the
// resource's own keys, and clears the resource when the element is absent.
void WriteBackgroundElement(TXmlNode& node, const std::string& name, TdtpBitmapResource& resource);
void ReadBackgroundElement(const TXmlNode& node, const std::string& name, TdtpBitmapResource& resource);
