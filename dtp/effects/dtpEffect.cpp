/*
 * Holds what the effects have in common: reporting changes to the owning shape, copying and
 * storing properties as XML, and a registry that turns stored class names into factories. A
 * setter's change flows through Changed to the derived data, the owner's rendering and the owner's
 * own notification. Loading bypasses that path, so its caller must run Update and redraw.
 */
#include "dtp/effects/dtpEffect.h"

#include "dtp/effects/dtpEffectShape.h"
#include "dtp/storage/sdXmlDocuments.h"

std::string TdtpEffect::DisplayName() const {
  const std::string name = ClassName();
  // Cuts 4 characters in front and 6 behind by count alone: "TdtpAlphaToColorEffect" gives
  // "AlphaToColor", and "TdtpEffect" itself gives an empty name.
  if (name.size() <= 10) return {};
  return name.substr(4, name.size() - 10);
}

// Properties that a class does not write to XML are not copied. The owner is not redrawn here.
void TdtpEffect::Assign(const TdtpEffect& source) {
  TsdXmlDocument xml("Effect");
  source.SaveToXml(xml.Root());
  LoadFromXml(xml.Root());
  Update();
}

void TdtpEffect::InvalidateOwner() {
  if (shape_) shape_->InvalidateWithParentCache();
}

void TdtpEffect::RerenderOwner() {
  if (shape_) shape_->Rerender();
}

void TdtpEffect::SetEnabled(bool b) {
  if (b == enabled_) return;
  enabled_ = b;
  RerenderOwner();
}

void TdtpEffect::SetSource(int s) {
  if (s == source_) return;
  source_ = s;
  Changed();
}

void TdtpEffect::Changed() {
  // Derived data comes first, so that a redraw finds it up to date.
  Update();
  RerenderOwner();
  if (shape_) shape_->Changed();
}

void TdtpEffect::AllowUndoMergeOnOwner() {
  if (shape_ && shape_->Document()) shape_->Document()->AllowUndoMerge();
}

void TdtpEffect::SaveToXml(TXmlNode* node) const {
  if (!node) return;
  node->WriteText("ClassName", ClassName(), "");
  node->WriteBool("Enabled", enabled_, false);
  node->WriteInt("Source", source_, kSourceWorking);
}

void TdtpEffect::LoadFromXml(TXmlNode* node) {
  if (!node) return;
  // An effect without this key loads as disabled, although a new one starts enabled.
  enabled_ = node->ReadBool("Enabled", false);
  source_ = node->ReadInt("Source", kSourceWorking);
}

// ---- registry ----------------------------------------------------------------------------

namespace {

std::vector<TEffectClassHolder>& Holders() {
  // Built on first use, so classes can register from static initialisers in whatever order those
  // run.
  static std::vector<TEffectClassHolder> holders;
  return holders;
}

}  // namespace

void RegisterEffectClass(const std::string& className, TEffectFactory factory, bool listed) {
  if (IsEffectClassRegistered(className)) return;
  Holders().push_back({std::move(factory), className, listed});
}

bool IsEffectClassRegistered(const std::string& className) {
  for (const TEffectClassHolder& h : Holders())
    if (h.ClassName == className) return true;
  return false;
}

TEffectFactory FindEffectClass(const std::string& className) {
  for (const TEffectClassHolder& h : Holders())
    if (h.ClassName == className) return h.Factory;
  return [] { return std::make_unique<TdtpEffect>(); };
}

std::vector<TEffectListItem> ListEffectClasses() {
  std::vector<TEffectListItem> list;
  for (const TEffectClassHolder& h : Holders())
    if (h.Listed) list.push_back({h.Factory()->DisplayName(), h.ClassName});
  return list;
}
