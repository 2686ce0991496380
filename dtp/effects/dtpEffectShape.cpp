/*
 * Keeps an ordered list of owned effects on a shape and runs them one after another over its
 * rendered bitmap. The order matters twice: each effect works on what the previous ones left, and
 * an effect can name an earlier one by index as its source. Copies for such sources exist only
 * while PostProcess runs. Edits to the list go through Rerender, since effects can also widen the
 * shape's margins.
 */
#include "dtp/effects/dtpEffectShape.h"

#include "dtp/storage/sdXmlDocuments.h"

TdtpEffectShape::~TdtpEffectShape() = default;

TdtpEffect* TdtpEffectShape::GetEffect(int index) const {
  // PostProcess relies on the negative source constants giving null here.
  return (index >= 0 && index < EffectCount()) ? effects_[static_cast<std::size_t>(index)].get() : nullptr;
}

int TdtpEffectShape::IndexOfEffect(const TdtpEffect* effect) const {
  if (!effect) return -1;
  for (std::size_t i = 0; i < effects_.size(); ++i)
    if (effects_[i].get() == effect) return static_cast<int>(i);
  return -1;
}

void TdtpEffectShape::Rerender() {
  // The margins are recomputed before invalidating, so that the redraw request goes out with the
  // new ones.
  ClearCache();
  UpdateEffectiveCurbs();
  Invalidate();
}

int TdtpEffectShape::AddEffect(std::unique_ptr<TdtpEffect> effect) {
  if (!effect) return -1;
  // Runs before the list changes, while the old margins still hold; Rerender then follows with the
  // new ones.
  InvalidateWithParent();
  effects_.push_back(std::move(effect));
  effects_.back()->SetShape(this);
  Rerender();
  Changed();
  return EffectCount() - 1;
}

int TdtpEffectShape::AddEffectOfClass(const std::string& className, bool enabled) {
  std::unique_ptr<TdtpEffect> effect = FindEffectClass(className)();
  // Set while the effect has no owner, so this triggers no redraw of its own.
  effect->SetEnabled(enabled);
  return AddEffect(std::move(effect));
}

void TdtpEffectShape::DeleteEffect(int index) {
  if (!GetEffect(index)) return;
  InvalidateWithParent();
  effects_.erase(effects_.begin() + index);
  Rerender();
  Changed();
}

void TdtpEffectShape::ExchangeEffects(int i, int j) {
  if (i == j || !GetEffect(i) || !GetEffect(j)) return;
  InvalidateWithParent();
  std::swap(effects_[static_cast<std::size_t>(i)], effects_[static_cast<std::size_t>(j)]);
  Rerender();
  Changed();
}

void TdtpEffectShape::ClearEffects() {
  if (effects_.empty()) return;
  effects_.clear();
  FreeCache();
}

const TBitmap32* TdtpEffectShape::EffectSource(int source, const TBitmap32& working) const {
  if (source == kSourceWorking) return &working;
  if (source == kSourceOriginal) return sourceCopy_.get();
  const TdtpEffect* e = GetEffect(source);
  // Null when the index names no effect, or when that result has not been kept: an effect naming
  // itself or a later one finds nothing yet.
  return e ? e->KeptResult.get() : nullptr;
}

void TdtpEffectShape::CollectResources(std::vector<std::string>& names) const {
  TdtpShape::CollectResources(names);
  for (const auto& e : effects_) e->CollectResources(names);
}

bool TdtpEffectShape::NeedsPostProcessing() const {
  if (TdtpShape::NeedsPostProcessing()) return true;
  for (const auto& e : effects_)
    if (e->Enabled()) return true;
  return false;
}

void TdtpEffectShape::PostProcess(TBitmap32& target) {
  // Mark what later effects will read before anything runs.
  for (const auto& e : effects_) {
    const int source = e->Source();
    // One copy of the untouched bitmap serves all effects that ask for the original.
    if (source == kSourceOriginal && !sourceCopy_)
      sourceCopy_ = std::make_unique<TBitmap32>(target);
    else if (TdtpEffect* named = GetEffect(source))
      named->KeepResult = true;
  }
  try {
    for (const auto& e : effects_) {
      if (e->Enabled()) e->Apply(target);
      // A disabled effect that is named as a source keeps the bitmap as it stood at its turn. With
      // effect 2 reading effect 0, the copy is taken before effect 1 draws.
      if (e->KeepResult) e->KeptResult = std::make_unique<TBitmap32>(target);
    }
  } catch (...) {
    // Leftover marks or copies would leak this run's pictures into the next, so they are dropped
    // before the failure is passed on.
    for (const auto& e : effects_) {
      e->KeepResult = false;
      e->KeptResult.reset();
    }
    sourceCopy_.reset();
    throw;
  }
  for (const auto& e : effects_) {
    e->KeepResult = false;
    e->KeptResult.reset();
  }
  sourceCopy_.reset();
  TdtpShape::PostProcess(target);
}

void TdtpEffectShape::AdjustCurbs(float& l, float& t, float& r, float& b) const {
  for (const auto& e : effects_) e->AdjustCurbs(l, t, r, b);
  TdtpShape::AdjustCurbs(l, t, r, b);
}

void TdtpEffectShape::Clear() {
  ClearEffects();
  TdtpShape::Clear();
}

void TdtpEffectShape::SaveToXml(TXmlNode* node) const {
  if (!node) return;
  TdtpShape::SaveToXml(node);
  for (std::size_t i = 0; i < effects_.size(); ++i) {
    TXmlNode* element = node->AddChild("Effect");
    // Written from 1, while sources count from 0; loading goes by element order and does not read
    // this number.
    element->WriteAttributeInt("Index", static_cast<int>(i) + 1);
    effects_[i]->SaveToXml(element);
  }
}

void TdtpEffectShape::LoadFromXml(TXmlNode* node) {
  TdtpShape::LoadFromXml(node);  // through Clear, empties the effect list
  std::vector<TXmlNode*> elements;
  node->FindChildren("Effect", elements);
  for (TXmlNode* element : elements) {
    // An unknown class becomes an inert effect that still takes its place, so the source indexes
    // of the others stay right.
    std::unique_ptr<TdtpEffect> effect = FindEffectClass(element->ReadText("ClassName", ""))();
    TdtpEffect* e = effect.get();
    // Added before its values are read, so that the effect can already reach the document through
    // its owner. The raw pointer stays valid because the list owns the object.
    AddEffect(std::move(effect));
    e->LoadFromXml(element);
    e->Update();
  }
  // The redraws made by AddEffect preceded the loaded values; this one uses them for the margins.
  if (!elements.empty()) Rerender();
}
