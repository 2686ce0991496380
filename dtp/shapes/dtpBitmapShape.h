#pragma once
// Raster pictures on a page. TdtpBitmapShape draws the picture of its own
// TdtpBitmapResource stretched into its frame; TdtpSnapBitmap starts as a
// placeholder box with the words "Place image here" and fits an arriving
// picture into the placeholder's area, keeping its centre.

#include <memory>
#include <string>

#include "dtp/document/dtpBitmapResource.h"
#include "dtp/effects/dtpEffectShape.h"

// One pixel per 1/300 inch when a picture gives a shape its size.
inline constexpr float kBitmapAdoptDpm = 11.811024f;

class TdtpBitmapShape : public TdtpEffectShape {
 public:
  TdtpBitmapShape();
  ~TdtpBitmapShape() override;
  std::string ClassName() const override { return "TdtpBitmapShape"; }

  // The picture (owned by the shape).
  TdtpBitmapResource& Resource() const { return *resource_; }
  // The picture's size at 300 dpi, aspect locked (nothing without a picture).
  virtual void AdoptBitmapSize();
  // Renders again after the picture changed.
  virtual void BitmapChanged();
  // The message of the last picture that could not be decoded; empty when none.
  const std::string& PictureError() const { return pictureError_; }

  void CollectResources(std::vector<std::string>& names) const override;
  // The picture stretched into the frame (pixels copied, alpha included) with
  // the document's filter; a picture that is missing or cannot be read shows
  // a grey crossed box, so the shape stays visible and selectable.
  void PaintContent(TBitmap32& target) override;
  void SetDocument(TdtpDocumentLink* doc) override;
  TResourceStorage GetResourceStorage() const override { return resource_->Storage(); }
  void SetResourceStorage(TResourceStorage mode) override { resource_->SetStorage(mode); }
  bool LoadImageFile(const std::string& path) override;
  // "Image" (always written): the resource's keys.
  void SaveToXml(TXmlNode* node) const override;
  void LoadFromXml(TXmlNode* node) override;

 protected:
  void PaintMissing(TBitmap32& target);

 private:
  std::unique_ptr<TdtpBitmapResource> resource_;
  std::string pictureError_;
};

inline constexpr const char* kPlaceImageHere = "Place image here";

class TdtpSnapBitmap : public TdtpBitmapShape {
 public:
  // 120 x 80 mm with the white placeholder frame as an internal child.
  TdtpSnapBitmap();
  std::string ClassName() const override { return "TdtpSnapBitmap"; }

  // Children show without a picture and hide with one; a picture takes the
  // placeholder's area and centre with its own aspect ratio.
  void AdoptBitmapSize() override;
  // Any hit inside selects the snap bitmap itself.
  bool FindShapeAt(TPoint p, TdtpShape*& shape) override;
  // The placeholder text over the frame while there is no picture.
  void PaintOverlay(TBitmap32& target) override;
  void AfterLoad() override;

 private:
  bool HasPicture() const;
};
