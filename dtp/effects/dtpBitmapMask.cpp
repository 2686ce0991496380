/*
 * Scales an alpha map by the brightness of a picture held in an owned resource. Apply takes a
 * private copy of the decoded picture, turns it, stretches it onto a canvas of the map's size and
 * multiplies byte by byte, then hands the map to the base class. The resource needs the owner's
 * document to reach archived pictures, so drawing, saving and loading each attach it first.
 */
#include "dtp/effects/dtpBitmapMask.h"

#include <new>

#include "dtp/base/dtpBitmapUtils.h"
#include "dtp/effects/dtpEffectShape.h"
#include "dtp/effects/dtpMaskEffect.h"
#include "dtp/storage/sdXmlDocuments.h"

TdtpBitmapMask::TdtpBitmapMask() : resource_(std::make_unique<TdtpBitmapResource>()) {
  resource_->OnChange = [this](TdtpResource&) { Changed(); };
}

// The callback captures this mask, so it is cut before the members are destroyed.
TdtpBitmapMask::~TdtpBitmapMask() { resource_->OnChange = nullptr; }

void TdtpBitmapMask::SetOutsideIsTransparent(bool v) {
  if (v == outsideIsTransparent_) return;
  outsideIsTransparent_ = v;
  Changed();
}

// Attaches lazily, because a mask may get its owner or document after construction. Without a
// document the resource keeps the one it has.
void TdtpBitmapMask::FollowDocument() const {
  TdtpEffectShape* shape = OwnerEffect() ? OwnerEffect()->Shape() : nullptr;
  TdtpDocumentLink* doc = shape ? shape->Document() : nullptr;
  if (doc && resource_->Document() != doc) resource_->SetDocument(doc);
}

void TdtpBitmapMask::Apply(TAlphaMap& map, const TRect& frame) {
  FollowDocument();
  try {
    TBitmap32 picture;
    {
      // Locked while copied: the resource thread may drop the decoded picture.
      TResourceLock lock(*resource_);
      if (resource_->IsAssigned())
        if (const TBitmap32* b = resource_->Bitmap()) picture = *b;
    }
    if (!picture.Empty() && !map.Empty()) {
      switch (Rotation()) {
        case 1: RotateBitmapLeft(picture); break;
        case 2: RotateBitmap180(picture); break;
        case 3: RotateBitmapRight(picture); break;
        default: break;
      }
      // The canvas colour decides what happens outside the rectangle: white multiplies by 1, black
      // by 0. Everything that can throw comes before the byte loop, so a failure leaves the map
      // unscaled rather than half done.
      TBitmap32 placed(map.Width, map.Height, outsideIsTransparent_ ? 0xFFFFFFFFu : 0xFF000000u);
      StretchTransfer(placed, Destination(frame), placed.BoundsRect(), picture, picture.BoundsRect(), sfLinear,
                      dmOpaque);
      const TColor32* o = placed.Bits();
      for (std::size_t i = 0; i < map.Bytes.size(); ++i) {
        std::uint32_t a = map.Bytes[i];
        if (a == 0) continue;
        const std::uint32_t u = (((o[i] >> 16) & 0xFF) + ((o[i] >> 8) & 0xFF) + (o[i] & 0xFF)) / 3;
        // The shortcuts equal the general formula and save the division. Example: brightness 128
        // on alpha 200 gives 25600 / 255 = 100.
        if (a == 255)
          a = u;
        else if (u == 0)
          a = 0;
        else if (u < 255)
          a = u * a / 255;
        map.Bytes[i] = static_cast<std::uint8_t>(a);
      }
    }
  } catch (const std::exception&) {
    // A picture that cannot be read or held masks nothing.
  }
  TdtpMask::Apply(map, frame);
}

void TdtpBitmapMask::CollectResources(std::vector<std::string>& names) const { resource_->CollectArchiveNames(names); }

void TdtpBitmapMask::SaveToXml(TXmlNode* node) const {
  if (!node) return;
  TdtpPositionMask::SaveToXml(node);
  node->WriteBool("OutsideIsTransparent", outsideIsTransparent_, false);
  FollowDocument();
  resource_->SaveToXml(node->AddChild("Image"));
}

void TdtpBitmapMask::LoadFromXml(TXmlNode* node) {
  if (!node) return;
  TdtpPositionMask::LoadFromXml(node);
  outsideIsTransparent_ = node->ReadBool("OutsideIsTransparent", false);
  FollowDocument();
  if (TXmlNode* image = node->FindChild("Image")) {
    // Reading is no change of the picture.
    auto keep = std::move(resource_->OnChange);
    // A moved-from function has an unspecified state, so it is emptied explicitly. Both the normal
    // and the failing path put the callback back, or later picture changes would no longer
    // re-render the shape.
    resource_->OnChange = nullptr;
    try {
      resource_->LoadFromXml(image);
    } catch (...) {
      resource_->OnChange = std::move(keep);
      throw;
    }
    resource_->OnChange = std::move(keep);
  }
}
