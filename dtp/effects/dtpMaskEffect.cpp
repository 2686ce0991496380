/*
 * Reshapes the alpha of a shape's rendering by running it through an owned list of masks. Apply
 * copies the alpha into a byte map, lets the enabled masks edit that map in turn and puts it back
 * under the unchanged colours. Loading rebuilds the list through AddMask, so stored and newly
 * added masks get their owner link at the same place.
 */
#include "dtp/effects/dtpMaskEffect.h"

#include <new>

#include "dtp/effects/dtpEffectMath_p.h"
#include "dtp/effects/dtpEffectShape.h"
#include "dtp/storage/sdXmlDocuments.h"

TdtpMaskEffect::TdtpMaskEffect() = default;
TdtpMaskEffect::~TdtpMaskEffect() = default;

TdtpMask* TdtpMaskEffect::GetMask(int index) const {
  return (index >= 0 && index < MaskCount()) ? masks_[static_cast<std::size_t>(index)].get() : nullptr;
}

int TdtpMaskEffect::AddMask(std::unique_ptr<TdtpMask> mask) {
  if (!mask) return -1;
  // The owner is told before the list changes and again afterwards, once the new mask knows its
  // effect.
  InvalidateOwner();
  masks_.push_back(std::move(mask));
  masks_.back()->SetOwnerEffect(this);
  RerenderOwner();
  Changed();
  return MaskCount() - 1;
}

void TdtpMaskEffect::Apply(TBitmap32& bitmap) {
  if (!Shape() || bitmap.Empty()) return;
  const TdtpEffectShape& s = *Shape();
  const TFloatPoint a = s.LocalToRender({0, 0}), b = s.LocalToRender({s.DocWidth(), s.DocHeight()});
  const auto px = [](float v) { return dtpfx::RoundClamped(static_cast<double>(v)); };
  const TRect frame{px(a.X), px(a.Y), px(b.X), px(b.Y)};
  try {
    TAlphaMap map;
    map.Width = bitmap.Width();
    map.Height = bitmap.Height();
    map.Bytes.resize(bitmap.PixelCount());
    const TColor32* p = bitmap.Bits();
    for (std::size_t i = 0; i < map.Bytes.size(); ++i) map.Bytes[i] = static_cast<std::uint8_t>(p[i] >> 24);
    for (const auto& m : masks_)
      if (m->Enabled()) m->Apply(map, frame);
    TColor32* q = bitmap.Bits();
    // Writing back comes last, so an allocation that fails earlier leaves the bitmap untouched. A
    // map value of 0x40 turns pixel 0x80112233 into 0x40112233.
    for (std::size_t i = 0; i < map.Bytes.size(); ++i) q[i] = (q[i] & 0x00FFFFFFu) | (TColor32{map.Bytes[i]} << 24);
  } catch (const std::bad_alloc&) {
    // No room for the map: the shape keeps its alpha.
  }
}

void TdtpMaskEffect::CollectResources(std::vector<std::string>& names) const {
  // Disabled masks are asked too, because SaveToXml stores them as well.
  for (const auto& m : masks_) m->CollectResources(names);
}

void TdtpMaskEffect::SaveToXml(TXmlNode* node) const {
  if (!node) return;
  TdtpEffect::SaveToXml(node);
  for (std::size_t i = 0; i < masks_.size(); ++i) {
    TXmlNode* element = node->AddChild("Mask");
    element->WriteAttributeInt("Index", static_cast<int>(i) + 1);
    masks_[i]->SaveToXml(element);
  }
}

void TdtpMaskEffect::LoadFromXml(TXmlNode* node) {
  if (!node) return;
  TdtpEffect::LoadFromXml(node);
  masks_.clear();
  std::vector<TXmlNode*> elements;
  node->FindChildren("Mask", elements);
  for (TXmlNode* element : elements) {
    const std::string name = element->ReadText("ClassName", "");
    std::unique_ptr<TdtpMask> mask = FindMaskClass(name)();
    // The raw pointer outlives the move because the list then owns the mask. Adding comes before
    // reading, so the mask already has its owner effect when it loads its element.
    TdtpMask* m = mask.get();
    AddMask(std::move(mask));
    m->LoadFromXml(element);
    if (!IsMaskClassRegistered(name)) m->KeepStoredElement(*element);
  }
}
