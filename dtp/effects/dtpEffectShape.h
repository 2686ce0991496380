#pragma once
// TdtpEffectShape: a shape carrying an ordered chain of effects that run over
// its rendering in the post stage. The base of every visible shape kind and
// of the group. Effects are not undoable: changing the chain records nothing.

#include <memory>
#include <string>
#include <vector>

#include "dtp/document/dtpShape.h"
#include "dtp/effects/dtpEffect.h"

class TdtpEffectShape : public TdtpShape {
 public:
  TdtpEffectShape() = default;
  ~TdtpEffectShape() override;

  std::string ClassName() const override { return "TdtpEffectShape"; }

  int EffectCount() const { return static_cast<int>(effects_.size()); }
  // None for an index out of range.
  TdtpEffect* GetEffect(int index) const;
  // -1 when absent or none.
  int IndexOfEffect(const TdtpEffect* effect) const;
  // Takes ownership and appends; -1 for none.
  int AddEffect(std::unique_ptr<TdtpEffect> effect);
  // Creates an effect of a registered class (an inert TdtpEffect for an
  // unknown name) with the given Enabled and appends it.
  int AddEffectOfClass(const std::string& className, bool enabled);
  // Frees the effect; nothing for an index out of range.
  void DeleteEffect(int index);
  // Nothing when equal or either index is out of range.
  void ExchangeEffects(int i, int j);

  // The bitmap an effect with this Source reads during the chain: the working
  // bitmap for -2, the rendering before any effect for -1, the kept result of
  // an earlier effect for n; none when that does not exist (yet).
  const TBitmap32* EffectSource(int source, const TBitmap32& working) const;

  // What an effect asks of its owner when it changes.
  void InvalidateWithParentCache() { InvalidateWithParent(); }
  void Rerender();

  void CollectResources(std::vector<std::string>& names) const override;
  bool NeedsPostProcessing() const override;
  // The effect chain, then mirror and flip.
  void PostProcess(TBitmap32& target) override;
  // Every effect's margins, enabled or not, then the inherited ones.
  void AdjustCurbs(float& l, float& t, float& r, float& b) const override;
  // Empties the effect list, then the inherited Clear.
  void Clear() override;
  void SaveToXml(TXmlNode* node) const override;
  // Unknown effect class names load as inert base effects.
  void LoadFromXml(TXmlNode* node) override;

 private:
  std::vector<std::unique_ptr<TdtpEffect>> effects_;
  std::unique_ptr<TBitmap32> sourceCopy_;  // only during one run of the chain
  void ClearEffects();
};
