#pragma once
// The effect part of the "Eigenschaften" panel: mirroring and flipping for
// any shape, and for shapes that carry effects the effect chain with an
// inlay per effect showing that effect's settings.

#include <memory>

#include "editor/dtpPropertyFrames.h"

class QListWidget;
class QListWidgetItem;
class QPushButton;
class TdtpEffect;
class TdtpEffectShape;

class TfrEffectBase : public TfrBase {
 public:
  explicit TfrEffectBase(QWidget* parent = nullptr);
  QCheckBox *chkMirrored, *chkFlipped;

 protected:
  void FillControls() override;
};

// The settings of one effect; refilled while its effect stays chosen.
class TfrInlay : public QWidget {
 public:
  explicit TfrInlay(TdtpEffect& effect, const QString& title, QWidget* parent = nullptr);
  TdtpEffect& Effect() const { return effect_; }
  void Fill();
  QLabel *LblTitle, *LblState;

 protected:
  virtual void FillControls() {}
  // Runs a change unless the inlay is being filled.
  template <class F>
  void Change(F&& change);
  // A row of the inlay's form: a slider from lo to hi with a value label.
  QSlider* AddSlider(const QString& caption, int lo, int hi, QLabel*& value);
  QFormLayout* form_;
  TdtpEffect& effect_;
  bool updating_ = false;
};

class TfrEffect : public TfrEffectBase {
 public:
  explicit TfrEffect(QWidget* parent = nullptr);
  QListWidget *lstInstalled, *lstAvailable;
  QPushButton *btnAdd, *btnRemove, *btnUp, *btnDown;
  TfrInlay* Inlay() const { return inlay_; }

 protected:
  void FillControls() override;

 private:
  TdtpEffectShape* Owner() const;
  void AddChosen();
  void RemoveChosen();
  void Move(int by);
  void ShowInlay();
  QVBoxLayout* inlayBox_;
  TfrInlay* inlay_ = nullptr;
};

// The effect frame for the focused shape's class.
std::unique_ptr<TfrBase> CreateEffectFrame(const TdtpShape& shape);
bool EffectFrameFits(const TfrBase& frame, const TdtpShape& shape);
// The inlay for an effect's class.
std::unique_ptr<TfrInlay> CreateInlay(TdtpEffect& effect);
