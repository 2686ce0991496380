/*
 * Implements the steps of a mask effect that work on an alpha map, and the registry that creates
 * them by class name. Setters report real changes through Changed, which passes them to the owning
 * effect. The base class can invert the map; the position mask adds a rectangle given in parts of
 * the frame. A mask holding a kept element writes that element's children back instead of its own
 * fields.
 */
#include "dtp/effects/dtpMask.h"

#include <cmath>

#include "dtp/effects/dtpEffectMath_p.h"
#include "dtp/effects/dtpMaskEffect.h"
#include "dtp/storage/sdXmlDocuments.h"

// Defined here because stored_ holds a type that the header only declares; destroying it needs the
// full definition.
TdtpMask::TdtpMask() = default;
TdtpMask::~TdtpMask() = default;

void TdtpMask::SetEnabled(bool v) {
  if (v == enabled_) return;
  enabled_ = v;
  Changed();
}

void TdtpMask::SetFlipAlphaChannel(bool v) {
  if (v == flip_) return;
  flip_ = v;
  Changed();
}

void TdtpMask::Apply(TAlphaMap& map, const TRect& /*frame*/) {
  if (!flip_ || map.Empty()) return;
  // Turns 0 into 255 and 200 into 55. Enabled is not consulted here.
  for (std::uint8_t& v : map.Bytes) v = static_cast<std::uint8_t>(255 - v);
}

void TdtpMask::Changed() {
  if (owner_) owner_->Changed();
}

void TdtpMask::KeepStoredElement(const TXmlNode& element) {
  stored_ = std::make_unique<TsdXmlDocument>(element.Name());
  stored_->Root()->Assign(element);
}

void TdtpMask::SaveToXml(TXmlNode* node) const {
  if (!node) return;
  if (stored_) {
    // Everything but the attributes the effect sets (the index may have moved).
    const TXmlNode* from = stored_->Root();
    for (int i = 0; i < from->ChildCount(); ++i) node->AddChild("x")->Assign(*from->Child(i));
    return;
  }
  node->WriteText("ClassName", ClassName(), "");
  node->WriteBool("Enabled", enabled_, false);
  node->WriteBool("FlipAlphaChannel", flip_, false);
}

void TdtpMask::LoadFromXml(TXmlNode* node) {
  if (!node) return;
  // A missing element reads as off, although a new mask starts enabled.
  enabled_ = node->ReadBool("Enabled", false);
  flip_ = node->ReadBool("FlipAlphaChannel", false);
}

// ---- position mask --------------------------------------------------------------------------

namespace {
template <class T>
void Store(TdtpMask& m, T& field, T v) {
  // A NaN never equals itself, so storing one reports a change each time.
  if (v == field) return;
  field = v;
  m.Changed();
}
}  // namespace

void TdtpPositionMask::SetHeight(float v) { Store(*this, height_, v); }
void TdtpPositionMask::SetLeft(float v) { Store(*this, left_, v); }
void TdtpPositionMask::SetTop(float v) { Store(*this, top_, v); }
void TdtpPositionMask::SetWidth(float v) { Store(*this, width_, v); }
// Narrowed to a byte before the comparison: 257 is stored as 1, and -1 as 255, which counts as no
// rotation.
void TdtpPositionMask::SetRotation(int v) { Store(*this, rotation_, static_cast<std::uint8_t>(v)); }

TRect TdtpPositionMask::Destination(const TRect& frame) const {
  const double fw = frame.Right - frame.Left, fh = frame.Bottom - frame.Top;
  // Fractions far outside the frame (or not numbers) are held where pixel
  // arithmetic stays exact; the rectangle then lies outside the map.
  const auto part = [](float v) {
    // Infinities and NaN become 0, not the nearest limit.
    const double d = static_cast<double>(v);
    return std::isfinite(d) ? std::clamp(d, -1e6, 1e6) : 0.0;
  };
  // Width and Height are far edges, not extents: for a frame from 100 to 300, Left 0.25 and Width
  // 0.75 give 150 to 250. The edges are not sorted, so a Width below Left yields a right edge left
  // of the left one.
  return {dtpfx::RoundClamped(fw * part(left_) + frame.Left), dtpfx::RoundClamped(fh * part(top_) + frame.Top),
          dtpfx::RoundClamped(fw * part(width_) + frame.Left), dtpfx::RoundClamped(fh * part(height_) + frame.Top)};
}

void TdtpPositionMask::SaveToXml(TXmlNode* node) const {
  if (!node) return;
  TdtpMask::SaveToXml(node);
  node->WriteFloat("Height", static_cast<double>(height_), 1);
  node->WriteFloat("Left", static_cast<double>(left_), 0);
  node->WriteFloat("Top", static_cast<double>(top_), 0);
  node->WriteFloat("Width", static_cast<double>(width_), 1);
  node->WriteInt("Rotation", rotation_, 0);
}

void TdtpPositionMask::LoadFromXml(TXmlNode* node) {
  if (!node) return;
  TdtpMask::LoadFromXml(node);
  height_ = dtpfx::ToSingle(node->ReadFloat("Height", 1));
  left_ = dtpfx::ToSingle(node->ReadFloat("Left", 0));
  top_ = dtpfx::ToSingle(node->ReadFloat("Top", 0));
  width_ = dtpfx::ToSingle(node->ReadFloat("Width", 1));
  rotation_ = static_cast<std::uint8_t>(node->ReadInt("Rotation", 0));
}

// ---- registry -------------------------------------------------------------------------------

namespace {
std::vector<TMaskClassHolder>& Holders() {
  // A local static is built on first use, so classes can register during static initialisation of
  // other files, whatever the order.
  static std::vector<TMaskClassHolder> holders;
  return holders;
}
}  // namespace

void RegisterMaskClass(const std::string& className, TMaskFactory factory, bool listed) {
  // The first registration of a name wins; a later factory or listed flag is dropped.
  if (IsMaskClassRegistered(className)) return;
  Holders().push_back({std::move(factory), className, listed});
}

bool IsMaskClassRegistered(const std::string& className) {
  for (const TMaskClassHolder& h : Holders())
    if (h.ClassName == className) return true;
  return false;
}

TMaskFactory FindMaskClass(const std::string& className) {
  for (const TMaskClassHolder& h : Holders())
    if (h.ClassName == className) return h.Factory;
  // An unknown name still gets a usable factory, so callers that must tell the cases apart ask
  // IsMaskClassRegistered.
  return [] { return std::make_unique<TdtpMask>(); };
}

const std::vector<TMaskClassHolder>& MaskClasses() { return Holders(); }
