#pragma once
// TdtpExposedMetafile: a vector picture (an enhanced or Windows metafile held
// by a plain TdtpResource) played through the canvas layer into the shape's
// frame. The pen and the brush of the shape can replace the picture's own
// for every record it plays.

#include <memory>
#include <string>

#include "dtp/document/dtpResource.h"
#include "dtp/effects/dtpEffectShape.h"
#include "dtp/platform/dtpMetafile.h"
#include "dtp/storage/sdXmlDocuments.h"

// The metafile's pixels per millimetre when it gives a shape its size (150 dpi).
inline constexpr float kMetafileAdoptDpm = 5.905512f;

using TMetafileObject = TResourceObjectOf<TMetafile>;

class TdtpExposedMetafile : public TdtpEffectShape {
 public:
  TdtpExposedMetafile();
  ~TdtpExposedMetafile() override;
  std::string ClassName() const override { return "TdtpExposedMetafile"; }

  bool OverrideBrush() const { return overrideBrush_; }
  bool OverridePen() const { return overridePen_; }
  // Nothing when unchanged; else store, Refresh, Changed (no undo record).
  void SetOverrideBrush(bool b);
  void SetOverridePen(bool b);
  // The pen width is in render pixels; any change re-renders.
  const TXmlPen& Pen() const { return pen_; }
  void SetPen(const TXmlPen& pen);
  const TXmlBrush& Brush() const { return brush_; }
  // The pattern bitmap is optional (none for a plain brush); copied.
  void SetBrush(const TXmlBrush& brush, const TBitmap32* pattern = nullptr);
  const TBitmap32* BrushBitmap() const { return brushBitmap_.get(); }

  // The picture (owned); its object is a TMetafileObject.
  TdtpResource& Resource() const { return *resource_; }
  // The metafile's size at 150 dpi, only while the shape has no size yet.
  void AdoptMetafileSize();
  // The message of the last picture that could not be read; empty when none.
  const std::string& PictureError() const { return pictureError_; }

  void CollectResources(std::vector<std::string>& names) const override;
  void PaintGdi(TCanvas32& canvas) override;
  void SetDocument(TdtpDocumentLink* doc) override;
  TResourceStorage GetResourceStorage() const override { return resource_->Storage(); }
  void SetResourceStorage(TResourceStorage mode) override { resource_->SetStorage(mode); }
  bool LoadImageFile(const std::string& path) override;
  void SaveToXml(TXmlNode* node) const override;
  void LoadFromXml(TXmlNode* node) override;

 private:
  bool overrideBrush_ = false, overridePen_ = false;
  TXmlPen pen_;
  TXmlBrush brush_;
  std::unique_ptr<TBitmap32> brushBitmap_;
  std::unique_ptr<TdtpResource> resource_;
  std::string pictureError_;
  void Rerender();
  TMetafileOverrides Overrides() const;
};
