#pragma once
// TdtpTextureEffect: replaces the silhouette's colours with a picture, tiled
// from a point of the shape at the picture's own resolution, or stretched
// once over the shape's frame. The picture lives in a document resource.

#include <memory>

#include "dtp/document/dtpBitmapResource.h"
#include "dtp/effects/dtpReplacementEffect.h"

class TdtpTextureEffect : public TdtpReplacementEffect {
 public:
  TdtpTextureEffect();
  ~TdtpTextureEffect() override;
  std::string ClassName() const override { return "TdtpTextureEffect"; }

  // The tiles' anchor in the shape's local millimetres; 0 new.
  float OffsetX() const { return offsetX_; }
  void SetOffsetX(float v);
  float OffsetY() const { return offsetY_; }
  void SetOffsetY(float v);
  // Pixels per millimetre of the picture when tiled; 150 dpi new.
  float RenderDpm() const { return renderDpm_; }
  void SetRenderDpm(float v);
  bool Tiled() const { return tiled_; }
  void SetTiled(bool v);
  // The picture (owned); loading a file into it re-renders the shape.
  TdtpBitmapResource& Texture() const { return *texture_; }

  void SetShape(TdtpEffectShape* shape) override;
  // Nothing without owner, source or picture, when the picture cannot be
  // read, or when the tile is under a pixel or over 64 M pixels.
  void Apply(TBitmap32& bitmap) override;
  void CollectResources(std::vector<std::string>& names) const override;
  void SaveToXml(TXmlNode* node) const override;
  void LoadFromXml(TXmlNode* node) override;

 private:
  float offsetX_ = 0;
  float offsetY_ = 0;
  float renderDpm_ = 5.905512f;
  std::unique_ptr<TdtpBitmapResource> texture_;
  bool tiled_ = true;
  // The resource reads and writes archived pictures through the owner's document.
  void FollowDocument() const;
};
