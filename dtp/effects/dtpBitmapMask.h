#pragma once
// TdtpBitmapMask: multiplies the shape's alpha by the brightness of a
// picture placed in the mask rectangle (optionally turned by quarter turns):
// white keeps the alpha, black removes it, grey scales it. Outside the
// rectangle the shape is kept (OutsideIsTransparent) or hidden.

#include <memory>

#include "dtp/document/dtpBitmapResource.h"
#include "dtp/effects/dtpMask.h"

class TdtpBitmapMask : public TdtpPositionMask {
 public:
  TdtpBitmapMask();
  ~TdtpBitmapMask() override;
  std::string ClassName() const override { return "TdtpBitmapMask"; }

  // The picture (owned); a change of it re-renders the shape.
  TdtpBitmapResource& Resource() const { return *resource_; }
  bool OutsideIsTransparent() const { return outsideIsTransparent_; }
  void SetOutsideIsTransparent(bool v);

  // Without a readable picture only the base's inversion runs.
  void Apply(TAlphaMap& map, const TRect& frame) override;
  void CollectResources(std::vector<std::string>& names) const override;
  void SaveToXml(TXmlNode* node) const override;
  void LoadFromXml(TXmlNode* node) override;

 private:
  std::unique_ptr<TdtpBitmapResource> resource_;
  bool outsideIsTransparent_ = false;
  // The resource reads and writes archived pictures through the owner's document.
  void FollowDocument() const;
};
