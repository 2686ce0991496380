#pragma once
// TdtpMaskEffect: changes only the alpha channel of the shape's rendering,
// through an ordered list of masks (owned). The editor adds the effect
// without masks; masks come from stored shapes (files, pasting, undo).

#include <memory>
#include <vector>

#include "dtp/effects/dtpEffect.h"
#include "dtp/effects/dtpMask.h"

class TdtpMaskEffect : public TdtpEffect {
 public:
  TdtpMaskEffect();
  ~TdtpMaskEffect() override;
  std::string ClassName() const override { return "TdtpMaskEffect"; }

  int MaskCount() const { return static_cast<int>(masks_.size()); }
  // None for an index out of range.
  TdtpMask* GetMask(int index) const;
  // Takes ownership and appends; -1 for none.
  int AddMask(std::unique_ptr<TdtpMask> mask);

  // The enabled masks in list order on the alpha map; the colour channels
  // are not touched. Nothing without owner (the owner gives the frame).
  void Apply(TBitmap32& bitmap) override;
  void CollectResources(std::vector<std::string>& names) const override;
  // One child "Mask" per mask, with the attribute "Index" (from 1).
  void SaveToXml(TXmlNode* node) const override;
  // Empties the list, then creates each stored mask by its class name.
  void LoadFromXml(TXmlNode* node) override;

 private:
  std::vector<std::unique_ptr<TdtpMask>> masks_;
};
