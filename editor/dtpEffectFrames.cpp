/*
 * Builds the panels that edit a shape's mirroring, its chain of effects and the settings of the
 * chosen effect. TfrEffect lists the chain of the first shape and keeps at most one inlay, made by
 * CreateInlay to suit the class of the chosen effect. A user's action travels from a control
 * through Change or Apply to a setter on the model, and FillControls carries the model's values
 * back to the controls. The inlays hold no copy of a setting: they read and write the effect
 * through a reference, so the effect has to exist whenever one is filled or used. The updating_
 * flag breaks the loop between the two directions, as filling a control can raise the same signal
 * as a user's action.
 */
#include "editor/dtpEffectFrames.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cmath>
#include <typeinfo>

#include "dtp/effects/dtpColorEffects.h"
#include "dtp/effects/dtpEffectShape.h"
#include "dtp/effects/dtpFrameEffect.h"
#include "dtp/effects/dtpGradientEffect.h"
#include "dtp/effects/dtpShadowEffect.h"
#include "dtp/effects/dtpTextureEffect.h"
#include "dtp/raster/dtpRaster.h"
#include "editor/EditorApp.h"
#include "editor/dtpEditorMain.h"
#include "editor/dtpFrameHelpers_p.h"

using namespace frames;

namespace {

// The format must take exactly one double, since nothing checks it against the argument. "%3.1f%%"
// with 12.5 gives "12.5%".
QString Fmt(const char* format, double v) { return QString::asprintf(format, v).trimmed(); }

// TColor32 is alpha, red, green, blue from the high byte down.
QColor ToQt32(TColor32 c) { return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }
// Swaps the colour and keeps the alpha byte, because the colour button has no say in transparency:
// 0x80FF0000 with pure green gives 0x8000FF00.
TColor32 WithRgb(TColor32 c, const QColor& q) {
  return (c & 0xFF000000u) | static_cast<TColor32>(q.red()) << 16 | static_cast<TColor32>(q.green()) << 8 |
         static_cast<TColor32>(q.blue());
}
// The counterpart of WithRgb. The alpha must lie in 0 to 255, as the sliders' range ensures;
// higher bits are lost in the shift, so 300 would end up as 44.
TColor32 WithAlpha(TColor32 c, int alpha) { return (c & 0x00FFFFFFu) | static_cast<TColor32>(alpha) << 24; }

QLineEdit* NumberField(QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setMaximumWidth(80);
  return e;
}

using frames::Show;
// A slider's position shows the value unless the user holds or moves it.
void Show(QSlider* s, int position) {
  // setValue raises valueChanged when the position differs. Inside an inlay's Fill that signal
  // does no harm to the effect, because Change sees updating_ and returns.
  if (!s->isSliderDown() && !s->hasFocus()) s->setValue(position);
}

}  // namespace

// ---- mirror and flip --------------------------------------------------------------------------

TfrEffectBase::TfrEffectBase(QWidget* parent) : TfrBase(parent) {
  QFormLayout* f = AddSection(QString());
  chkMirrored = Check(this, "chkMirrored", QStringLiteral("Mirrored"));
  chkFlipped = Check(this, "chkFlipped", QStringLiteral("Flipped"));
  f->addRow(chkMirrored, chkFlipped);
  connect(chkMirrored, &QCheckBox::toggled, this,
          [this](bool b) { Apply<TdtpShape>([&](TdtpShape& x) { x.SetMirrored(b); }); });
  connect(chkFlipped, &QCheckBox::toggled, this,
          [this](bool b) { Apply<TdtpShape>([&](TdtpShape& x) { x.SetFlipped(b); }); });
}

// The boxes show the state of the first shape, even when several are chosen. Without a shape they
// keep their last state.
void TfrEffectBase::FillControls() {
  TfrBase::FillControls();
  SetTitle(QStringLiteral("Shape Effects"), QStringLiteral("Shape Effects (%1 items)"));
  if (const TdtpShape* first = Shape(0)) {
    chkMirrored->setChecked(first->Mirrored());
    chkFlipped->setChecked(first->Flipped());
  }
}

// ---- inlays -----------------------------------------------------------------------------------

TfrInlay::TfrInlay(TdtpEffect& effect, const QString& title, QWidget* parent) : QWidget(parent), effect_(effect) {
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 6, 0, 0);
  LblTitle = new QLabel(title, this);
  LblTitle->setObjectName(QStringLiteral("LblInlayTitle"));
  QFont bold = LblTitle->font();
  bold.setBold(true);
  LblTitle->setFont(bold);
  LblState = new QLabel(this);
  auto* head = new QHBoxLayout;
  head->addWidget(LblTitle, 1);
  head->addWidget(LblState);
  box->addLayout(head);
  // The base constructor runs before those of the derived inlays, so form_ is ready when they add
  // their rows.
  form_ = new QFormLayout;
  form_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  box->addLayout(form_);
}

// The one way to refill an inlay from outside. FillControls has to run between the two writes of
// updating_, otherwise a slider position rounded from the effect's value would be written back to
// the effect as if the user had chosen it.
void TfrInlay::Fill() {
  updating_ = true;
  LblState->setText(effect_.Enabled() ? QStringLiteral("Enabled") : QStringLiteral("Disabled"));
  FillControls();
  updating_ = false;
}

// The body stands in this source file, so only code here can instantiate it. An exception derived
// from std::exception ends in an error box instead of escaping into Qt's event loop, which is why
// setters and file loading go through here.
template <class F>
void TfrInlay::Change(F&& change) {
  if (updating_) return;
  try {
    change();
  } catch (const std::exception& e) {
    ShowErrorBox(this, QString::fromUtf8(e.what()));
  }
}

// Sliders count in whole steps, so each caller maps the position to its own unit and back. The
// label comes back through the reference parameter and is set before the caller connects its
// handler, which writes to it.
QSlider* TfrInlay::AddSlider(const QString& caption, int lo, int hi, QLabel*& value) {
  auto* s = new QSlider(Qt::Horizontal, this);
  s->setRange(lo, hi);
  value = new QLabel(this);
  value->setMinimumWidth(44);
  auto* row = new QHBoxLayout;
  row->addWidget(s, 1);
  row->addWidget(value);
  form_->addRow(caption, row);
  return s;
}

namespace {

// Both mappings exist twice, forward in the slider handlers and backward in FillControls. A change
// to a range or a curve must be made in both, or the slider jumps when the inlay is refilled.
class TfrBrightContrInlay : public TfrInlay {
 public:
  explicit TfrBrightContrInlay(TdtpBrightContrEffect& e) : TfrInlay(e, QStringLiteral("Brightness / Contrast")), e_(e) {
    brightness_ = AddSlider(QStringLiteral("Brightness:"), -1000, 1000, brightnessValue_);
    contrast_ = AddSlider(QStringLiteral("Contrast:"), -1000, 1000, contrastValue_);
    connect(brightness_, &QSlider::valueChanged, this, [this](int p) {
      Change([&] {
        e_.AllowUndoMergeOnOwner();
        // Steps of 1/1000 over a range of -200 to 200: position 500 sets a brightness of 100.
        e_.SetBrightness(static_cast<float>(p / 1000.0 * 200));
      });
      // The text is read back from the effect rather than worked out from the position, so it
      // shows what the setter really stored. It stands outside Change and therefore also runs
      // while the inlay is being filled.
      brightnessValue_->setText(Fmt("%3.1f", static_cast<double>(e_.Brightness())));
    });
    connect(contrast_, &QSlider::valueChanged, this, [this](int p) {
      Change([&] {
        e_.AllowUndoMergeOnOwner();
        // Squaring gives finer steps at the low end and puts the neutral factor 1 in the middle:
        // -1000 gives 0, 0 gives 1, 500 gives 2.25 and 1000 gives 4.
        const double c = p / 1000.0 + 1;
        e_.SetContrast(static_cast<float>(c * c));
      });
      contrastValue_->setText(Fmt("%2.2f", static_cast<double>(e_.Contrast())));
    });
  }

 protected:
  void FillControls() override {
    // Rounding is needed because the effect stores a float. Position 333 is stored as about
    // 66.599998, which comes back as 332.99999; cutting off the fraction would move the slider to
    // 332.
    Show(brightness_, static_cast<int>(std::lround(static_cast<double>(e_.Brightness()) / 200 * 1000)));
    // The inverse of the square: 2.25 has the root 1.5 and so gives position 500. The lower bound
    // of 0 keeps a negative contrast from turning the root into NaN, which has no meaningful whole
    // number.
    Show(contrast_, static_cast<int>(std::lround((std::sqrt(std::max(0.0, static_cast<double>(e_.Contrast()))) - 1) * 1000)));
    brightnessValue_->setText(Fmt("%3.1f", static_cast<double>(e_.Brightness())));
    contrastValue_->setText(Fmt("%2.2f", static_cast<double>(e_.Contrast())));
  }

 private:
  TdtpBrightContrEffect& e_;
  QSlider *brightness_, *contrast_;
  QLabel *brightnessValue_, *contrastValue_;
};

// The three rows differ only in the property they reach, so the index 0, 1 or 2 stands for hue,
// saturation or lightness in the captions, the handlers and Value alike. Their order must stay the
// same in all of them.
class TfrHslAdjustInlay : public TfrInlay {
 public:
  explicit TfrHslAdjustInlay(TdtpHSLAdjustEffect& e) : TfrInlay(e, QStringLiteral("HSL Adjustment")), e_(e) {
    const QString captions[3] = {QStringLiteral("Hue:"), QStringLiteral("Saturation:"), QStringLiteral("Lightness:")};
    for (int i = 0; i < 3; ++i) {
      sliders_[i] = AddSlider(captions[i], -1000, 1000, values_[i]);
      connect(sliders_[i], &QSlider::valueChanged, this, [this, i](int p) {
        // Position 250 becomes 0.25, so each property can be set from -1 to 1.
        const auto v = static_cast<float>(p / 1000.0);
        Change([&] {
          e_.AllowUndoMergeOnOwner();
          if (i == 0) e_.SetHue(v);
          else if (i == 1) e_.SetSaturation(v);
          else e_.SetLightness(v);
        });
        values_[i]->setText(Fmt("%3.3f", static_cast<double>(Value(i))));
      });
    }
  }

 protected:
  void FillControls() override {
    for (int i = 0; i < 3; ++i) {
      Show(sliders_[i], static_cast<int>(std::lround(static_cast<double>(Value(i)) * 1000)));
      values_[i]->setText(Fmt("%3.3f", static_cast<double>(Value(i))));
    }
  }

 private:
  float Value(int i) const { return i == 0 ? e_.Hue() : i == 1 ? e_.Saturation() : e_.Lightness(); }
  TdtpHSLAdjustEffect& e_;
  QSlider* sliders_[3];
  QLabel* values_[3];
};

// The two offsets are typed and take effect when editing ends, whereas blur and intensity follow
// the slider at each step and so allow undo merging before each setter.
class TfrShadowInlay : public TfrInlay {
 public:
  explicit TfrShadowInlay(TdtpShadowEffect& e) : TfrInlay(e, QStringLiteral("Shadow")), e_(e) {
    dx_ = NumberField(this);
    dy_ = NumberField(this);
    form_->addRow(QStringLiteral("Delta X [mm]"), dx_);
    form_->addRow(QStringLiteral("Delta Y [mm]"), dy_);
    blur_ = AddSlider(QStringLiteral("Blur radius [mm]"), 1, 1000, blurValue_);
    intensity_ = AddSlider(QStringLiteral("Intensity (%)"), 0, 1000, intensityValue_);
    color_ = new TColorPickButton(this);
    form_->addRow(QStringLiteral("Shadow Color"), color_);
    // The field and the setter are copied into the inner handler, since this helper and its
    // parameters are gone by the time the signal arrives. Text that ParseNumber rejects leaves the
    // effect as it was.
    const auto delta = [this](QLineEdit* field, void (TdtpShadowEffect::*set)(float)) {
      connect(field, &QLineEdit::editingFinished, this, [this, field, set] {
        double v = 0;
        if (ParseNumber(field->text(), v)) Change([&] { (e_.*set)(static_cast<float>(v)); });
      });
    };
    delta(dx_, &TdtpShadowEffect::SetDeltaX);
    delta(dy_, &TdtpShadowEffect::SetDeltaY);
    connect(blur_, &QSlider::valueChanged, this, [this](int p) {
      Change([&] {
        e_.AllowUndoMergeOnOwner();
        // The full range is 15 mm, so position 200 gives 3 mm. The slider starts at 1, which makes
        // 0.015 mm the smallest blur it can set.
        e_.SetBlur(static_cast<float>(p / 1000.0 * 15));
      });
      blurValue_->setText(Fmt("%3.1f", static_cast<double>(e_.Blur())));
    });
    connect(intensity_, &QSlider::valueChanged, this, [this](int p) {
      Change([&] {
        e_.AllowUndoMergeOnOwner();
        // The effect holds a factor and the label a percentage: position 500 sets 1.0 and reads
        // "100.0%", and the right end gives 2.0 or 200%.
        e_.SetIntensity(static_cast<float>(p / 1000.0 * 2));
      });
      intensityValue_->setText(Fmt("%3.1f%%", static_cast<double>(e_.Intensity()) * 100));
    });
    color_->OnChange = [this](TColor c) { Change([&] { e_.SetColor(c); }); };
  }

 protected:
  void FillControls() override {
    Show(dx_, Fmt1(e_.DeltaX()));
    Show(dy_, Fmt1(e_.DeltaY()));
    // The slider limits a value outside its range to the nearest end. A blur of 20 mm gives 1333
    // and shows as 1000, while the label below still says 20.0; the effect keeps its value, as
    // Change does nothing during a fill.
    Show(blur_, static_cast<int>(std::lround(static_cast<double>(e_.Blur()) / 15 * 1000)));
    Show(intensity_, static_cast<int>(std::lround(static_cast<double>(e_.Intensity()) / 2 * 1000)));
    blurValue_->setText(Fmt("%3.1f", static_cast<double>(e_.Blur())));
    intensityValue_->setText(Fmt("%3.1f%%", static_cast<double>(e_.Intensity()) * 100));
    color_->SetColor(e_.Color());
  }

 private:
  TdtpShadowEffect& e_;
  QLineEdit *dx_, *dy_;
  QSlider *blur_, *intensity_;
  QLabel *blurValue_, *intensityValue_;
  TColorPickButton* color_;
};

// The number fields are built from parallel arrays, so captions, setters and the three Show calls
// in FillControls must keep the order width, spacing, radius.
class TfrFrameInlay : public TfrInlay {
 public:
  explicit TfrFrameInlay(TdtpFrameEffect& e) : TfrInlay(e, QStringLiteral("Frame")), e_(e) {
    frameColor_ = new TColorPickButton(this);
    form_->addRow(QStringLiteral("Color:"), frameColor_);
    const QString captions[3] = {QStringLiteral("Width:"), QStringLiteral("Spacing:"), QStringLiteral("Radius:")};
    void (TdtpFrameEffect::*setters[3])(float) = {&TdtpFrameEffect::SetFrameWidth, &TdtpFrameEffect::SetFrameSpacing,
                                                  &TdtpFrameEffect::SetFrameRadius};
    for (int i = 0; i < 3; ++i) {
      fields_[i] = NumberField(this);
      form_->addRow(captions[i], fields_[i]);
      // The setter is copied into the handler because the array is local to the constructor.
      connect(fields_[i], &QLineEdit::editingFinished, this, [this, i, set = setters[i]] {
        double v = 0;
        if (ParseNumber(fields_[i]->text(), v)) Change([&] { (e_.*set)(static_cast<float>(v)); });
      });
    }
    fillColor_ = new TColorPickButton(this);
    form_->addRow(QStringLiteral("Fill Color:"), fillColor_);
    fillAlpha_ = AddSlider(QStringLiteral("Fill Alpha"), 0, 255, fillAlphaValue_);
    frameColor_->OnChange = [this](TColor c) { Change([&] { e_.SetFrameColor(c); }); };
    fillColor_->OnChange = [this](TColor c) { Change([&] { e_.SetFillColor(c); }); };
    connect(fillAlpha_, &QSlider::valueChanged, this, [this](int v) {
      // The slider's 0 to 255 is the effect's own unit, so this value needs no conversion in
      // either direction.
      Change([&] { e_.SetFillAlpha(v); });
      fillAlphaValue_->setNum(e_.FillAlpha());
    });
  }

 protected:
  void FillControls() override {
    frameColor_->SetColor(e_.FrameColor());
    Show(fields_[0], Fmt1(e_.FrameWidth()));
    Show(fields_[1], Fmt1(e_.FrameSpacing()));
    Show(fields_[2], Fmt1(e_.FrameRadius()));
    fillColor_->SetColor(e_.FillColor());
    Show(fillAlpha_, e_.FillAlpha());
    fillAlphaValue_->setNum(e_.FillAlpha());
  }

 private:
  TdtpFrameEffect& e_;
  TColorPickButton *frameColor_, *fillColor_;
  QLineEdit* fields_[3];
  QSlider* fillAlpha_;
  QLabel* fillAlphaValue_;
};

// "Replace:" and "Replacement Source:" of the replacing effects.
class TfrReplacementInlay : public TfrInlay {
 public:
  // Takes the effect as its replacement base class and keeps that reference in r_. The derived
  // inlays hold a second, more specific reference to the same object.
  TfrReplacementInlay(TdtpReplacementEffect& e, const QString& title) : TfrInlay(e, title), r_(e) {
    auto* replace = new QHBoxLayout;
    const QString names[3] = {QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue")};
    // Radio buttons with the same parent exclude each other by default. The group keeps these
    // three apart from the palette buttons that the gradient inlay adds to the same widget, and
    // its ids are the channel numbers handed to SetReplace.
    auto* group = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
      replace_[i] = new QRadioButton(names[i], this);
      group->addButton(replace_[i], i);
      replace->addWidget(replace_[i]);
    }
    form_->addRow(QStringLiteral("Replace:"), replace);
    source_ = new QComboBox(this);
    form_->addRow(QStringLiteral("Replacement Source:"), source_);
    connect(group, &QButtonGroup::idClicked, this, [this](int id) { Change([&] { r_.SetReplace(id); }); });
    // The list is two places ahead of the stored number: entry 0 is stored as -2 for the previous
    // effect, entry 1 as -1 for the original shape, and entry 2 as 0 for the first effect in the
    // chain. The activated signal comes only from a user's choice, so rebuilding the list does not
    // raise it.
    connect(source_, &QComboBox::activated, this, [this](int i) { Change([&] { r_.SetSource(i - 2); }); });
  }

 protected:
  void FillControls() override {
    // A channel outside 0 to 2 would index past the buttons, so it leaves the marks as they are.
    if (r_.Replace() >= 0 && r_.Replace() < 3) replace_[r_.Replace()]->setChecked(true);
    // The effects before this one in the chain can feed it.
    source_->clear();
    source_->addItem(QStringLiteral("Previous effect"));
    source_->addItem(QStringLiteral("Original shape"));
    // With no owner the list ends after the two fixed entries. For the third effect in a chain, at
    // is 2 and the list gains "Effect 1" and "Effect 2", four entries in all.
    if (TdtpEffectShape* owner = r_.Shape()) {
      const int at = owner->IndexOfEffect(&r_);
      for (int i = 0; i < at; ++i)
        source_->addItem(QStringLiteral("Effect %1 (%2)")
                             .arg(i + 1)
                             .arg(QString::fromStdString(owner->GetEffect(i)->DisplayName())));
    }
    // Turns the stored source back into a list position: source 1 selects entry 3, "Effect 2". A
    // source at or behind this effect has no entry, for instance after a move in the chain, and
    // the box is left blank instead of naming a wrong one.
    source_->setCurrentIndex(r_.Source() + 2 < source_->count() ? r_.Source() + 2 : -1);
  }

 private:
  TdtpReplacementEffect& r_;
  QRadioButton* replace_[3];
  QComboBox* source_;
};

// Adds the palette, direction and fill controls below the rows of the replacement inlay. Each of
// the two colours is split over a button for red, green and blue and a slider for alpha, which
// write to the same 32-bit value.
class TfrGradientInlay : public TfrReplacementInlay {
 public:
  explicit TfrGradientInlay(TdtpGradientEffect& e) : TfrReplacementInlay(e, QStringLiteral("Gradient")), e_(e) {
    twoColors_ = new QRadioButton(QStringLiteral("Use 2 colors:"), this);
    preset_ = new QRadioButton(QStringLiteral("Preset palette"), this);
    // A separate group, so that choosing a palette method does not clear the chosen channel above.
    auto* method = new QButtonGroup(this);
    method->addButton(twoColors_, 0);
    method->addButton(preset_, 1);
    form_->addRow(twoColors_);
    for (int i = 0; i < 2; ++i) {
      colors_[i] = new TColorPickButton(this);
      alphas_[i] = new QSlider(Qt::Horizontal, this);
      alphas_[i]->setRange(0, 255);
      auto* row = new QHBoxLayout;
      row->addWidget(colors_[i]);
      row->addWidget(alphas_[i], 1);
      form_->addRow(QStringLiteral("Color %1").arg(i + 1), row);
      colors_[i]->OnChange = [this, i](TColor c) {
        Change([&] {
          // The stored colour is read at the time of the change, so an alpha set by the slider
          // since the last fill is kept.
          const TColor32 old = i == 0 ? e_.Color1() : e_.Color2();
          const TColor32 v = WithRgb(old, ToQt(c));
          i == 0 ? e_.SetColor1(v) : e_.SetColor2(v);
        });
      };
      connect(alphas_[i], &QSlider::valueChanged, this, [this, i](int a) {
        Change([&] {
          const TColor32 v = WithAlpha(i == 0 ? e_.Color1() : e_.Color2(), a);
          i == 0 ? e_.SetColor1(v) : e_.SetColor2(v);
        });
      });
    }
    form_->addRow(preset_);
    presets_ = new QComboBox(this);
    // The entry's position is the number the effect stores, here and in the two boxes below. The
    // order of the name tables must therefore match the effect's numbering.
    for (const char* n : kGradientPresetNames) presets_->addItem(QString::fromUtf8(n));
    form_->addRow(QString(), presets_);
    direction_ = new QComboBox(this);
    for (const char* n : kGradientDirectionNames) direction_->addItem(QString::fromUtf8(n));
    form_->addRow(QStringLiteral("Direction:"), direction_);
    fill_ = new QComboBox(this);
    for (const char* n : kGradientFillMethodNames) fill_->addItem(QString::fromUtf8(n));
    form_->addRow(QStringLiteral("Fill method:"), fill_);
    connect(method, &QButtonGroup::idClicked, this, [this](int id) { Change([&] { e_.SetPaletteMethod(id); }); });
    connect(presets_, &QComboBox::activated, this, [this](int i) { Change([&] { e_.SetPreset(i); }); });
    connect(direction_, &QComboBox::activated, this, [this](int i) { Change([&] { e_.SetDirection(i); }); });
    connect(fill_, &QComboBox::activated, this, [this](int i) { Change([&] { e_.SetFillMethod(i); }); });
  }

 protected:
  void FillControls() override {
    TfrReplacementInlay::FillControls();
    // Any method other than 1 counts as two colours. The group ignores unchecking its checked
    // button, so when the preset is chosen it is the second call that moves the mark.
    twoColors_->setChecked(e_.PaletteMethod() != 1);
    preset_->setChecked(e_.PaletteMethod() == 1);
    const TColor32 c[2] = {e_.Color1(), e_.Color2()};
    for (int i = 0; i < 2; ++i) {
      colors_[i]->SetColor(FromQt(ToQt32(c[i])));
      Show(alphas_[i], static_cast<int>(c[i] >> 24));
    }
    presets_->setCurrentIndex(e_.Preset());
    direction_->setCurrentIndex(e_.Direction());
    fill_->setCurrentIndex(e_.FillMethod());
  }

 private:
  TdtpGradientEffect& e_;
  QRadioButton *twoColors_, *preset_;
  TColorPickButton* colors_[2];
  QSlider* alphas_[2];
  QComboBox *presets_, *direction_, *fill_;
};

// Adds the bitmap, its tiling, resolution and offsets below the replacement rows. The file name is
// for display only; the file changes through the button alone.
class TfrTextureInlay : public TfrReplacementInlay {
 public:
  explicit TfrTextureInlay(TdtpTextureEffect& e) : TfrReplacementInlay(e, QStringLiteral("Texture")), e_(e) {
    file_ = new QLineEdit(this);
    file_->setReadOnly(true);
    auto* change = new QPushButton(QStringLiteral("Change"), this);
    auto* row = new QHBoxLayout;
    row->addWidget(file_, 1);
    row->addWidget(change);
    form_->addRow(QStringLiteral("Texture bitmap file:"), row);
    tiled_ = new QCheckBox(QStringLiteral("Tiled"), this);
    form_->addRow(tiled_);
    dpi_ = NumberField(this);
    offsetX_ = NumberField(this);
    offsetY_ = NumberField(this);
    form_->addRow(QStringLiteral("Texture DPI"), dpi_);
    form_->addRow(QStringLiteral("Offset X"), offsetX_);
    form_->addRow(QStringLiteral("Offset Y"), offsetY_);
    connect(change, &QPushButton::clicked, this, [this] {
      const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Change to another file (choose)"),
                                                        QString(), QtFilter(OpenFilterString().c_str()));
      // An empty path means the dialog was cancelled.
      if (path.isEmpty()) return;
      Change([&] {
        // The bitmap is loaded straight into the texture object, past the effect's setters, so
        // Changed has to be called by hand. If loading throws, Change shows the error and Changed
        // is not reached.
        e_.Texture().LoadFromFile(path.toStdString());
        e_.Changed();
      });
      // Runs after a failed load as well, so the field shows the name the texture actually holds.
      Fill();
    });
    connect(tiled_, &QCheckBox::toggled, this, [this](bool b) { Change([&] { e_.SetTiled(b); }); });
    connect(dpi_, &QLineEdit::editingFinished, this, [this] {
      bool ok = false;
      const int v = dpi_->text().trimmed().toInt(&ok);
      // The field is in dots per inch and the effect in dots per millimetre, at 25.4 mm to the
      // inch: 300 is stored as about 11.81. Only whole numbers above zero are taken.
      if (ok && v > 0) Change([&] { e_.SetRenderDpm(static_cast<float>(v / 25.4)); });
    });
    const auto offset = [this](QLineEdit* field, void (TdtpTextureEffect::*set)(float)) {
      connect(field, &QLineEdit::editingFinished, this, [this, field, set] {
        double v = 0;
        if (ParseNumber(field->text(), v)) Change([&] { (e_.*set)(static_cast<float>(v)); });
      });
    };
    offset(offsetX_, &TdtpTextureEffect::SetOffsetX);
    offset(offsetY_, &TdtpTextureEffect::SetOffsetY);
  }

 protected:
  void FillControls() override {
    TfrReplacementInlay::FillControls();
    file_->setText(QString::fromStdString(e_.Texture().FileName()));
    tiled_->setChecked(e_.Tiled());
    // Rounded to a whole number, so that the 300 typed above does not come back with a fraction
    // from the conversion, and so that toInt can read the text again.
    Show(dpi_, QString::number(std::lround(static_cast<double>(e_.RenderDpm()) * 25.4)));
    Show(offsetX_, Fmt1(e_.OffsetX()));
    Show(offsetY_, Fmt1(e_.OffsetY()));
  }

 private:
  TdtpTextureEffect& e_;
  QLineEdit *file_, *dpi_, *offsetX_, *offsetY_;
  QCheckBox* tiled_;
};

}  // namespace

// The first matching cast decides. A cast also matches derived classes, so a class derived from
// another one in this list must be tested before its base. An effect with no match gets the plain
// inlay, which shows just a title and the enabled state. The inlay has no parent yet and belongs
// to the caller.
std::unique_ptr<TfrInlay> CreateInlay(TdtpEffect& effect) {
  if (auto* e = dynamic_cast<TdtpBrightContrEffect*>(&effect)) return std::make_unique<TfrBrightContrInlay>(*e);
  if (auto* e = dynamic_cast<TdtpHSLAdjustEffect*>(&effect)) return std::make_unique<TfrHslAdjustInlay>(*e);
  if (auto* e = dynamic_cast<TdtpShadowEffect*>(&effect)) return std::make_unique<TfrShadowInlay>(*e);
  if (auto* e = dynamic_cast<TdtpFrameEffect*>(&effect)) return std::make_unique<TfrFrameInlay>(*e);
  if (auto* e = dynamic_cast<TdtpGradientEffect*>(&effect)) return std::make_unique<TfrGradientInlay>(*e);
  if (auto* e = dynamic_cast<TdtpTextureEffect*>(&effect)) return std::make_unique<TfrTextureInlay>(*e);
  return std::make_unique<TfrInlay>(effect, QStringLiteral("Effect Properties"));
}

// ---- the effect chain -------------------------------------------------------------------------

TfrEffect::TfrEffect(QWidget* parent) : TfrEffectBase(parent) {
  QFormLayout* f = AddSection(QString());
  lstInstalled = new QListWidget(this);
  lstInstalled->setObjectName(QStringLiteral("lstInstalled"));
  lstAvailable = new QListWidget(this);
  lstAvailable->setObjectName(QStringLiteral("lstAvailable"));
  for (QListWidget* l : {lstInstalled, lstAvailable}) l->setMaximumHeight(96);
  // The row shows the display name, while the class name that AddChosen needs travels with it as
  // user data.
  for (const TEffectListItem& item : ListEffectClasses()) {
    auto* it = new QListWidgetItem(QString::fromStdString(item.DisplayName), lstAvailable);
    it->setData(Qt::UserRole, QString::fromStdString(item.ClassName));
  }
  btnAdd = new QPushButton(QStringLiteral("<"), this);
  btnRemove = new QPushButton(QStringLiteral(">"), this);
  btnUp = new QPushButton(QStringLiteral("Up"), this);
  btnDown = new QPushButton(QStringLiteral("Dn"), this);
  // Stacked: the panel is narrow, and the names should be readable.
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {btnAdd, btnRemove, btnUp, btnDown}) buttons->addWidget(b);
  buttons->addStretch(1);
  f->addRow(new QLabel(QStringLiteral("Installed Effects:"), this));
  f->addRow(lstInstalled);
  f->addRow(buttons);
  f->addRow(new QLabel(QStringLiteral("Available Effects:"), this));
  f->addRow(lstAvailable);
  inlayBox_ = new QVBoxLayout;
  f->addRow(inlayBox_);
  connect(btnAdd, &QPushButton::clicked, this, [this] { AddChosen(); });
  connect(btnRemove, &QPushButton::clicked, this, [this] { RemoveChosen(); });
  connect(btnUp, &QPushButton::clicked, this, [this] { Move(-1); });
  connect(btnDown, &QPushButton::clicked, this, [this] { Move(1); });
  // Rebuilding the list moves the current row too. Those moves are skipped while updating_ is set,
  // and FillControls calls ShowInlay itself once the list is complete.
  connect(lstInstalled, &QListWidget::currentRowChanged, this, [this] {
    if (!updating_) ShowInlay();
  });
  // Raised by a click on a check mark, but also when FillControls sets one, hence the test of
  // updating_. A row number is used directly as an index into the chain, so list and chain must
  // have the same order. The inlay is refilled to bring its state label up to date.
  connect(lstInstalled, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    TdtpEffectShape* owner = Owner();
    if (updating_ || !owner) return;
    if (TdtpEffect* e = owner->GetEffect(lstInstalled->row(item))) {
      e->SetEnabled(item->checkState() == Qt::Checked);
      if (inlay_) inlay_->Fill();
    }
  });
}

// Null when there is no shape or when the first one cannot carry effects. Callers have to test for
// it.
TdtpEffectShape* TfrEffect::Owner() const { return dynamic_cast<TdtpEffectShape*>(Shape(0)); }

// The base class runs first because it sets the title for plain shapes, which is then replaced
// here. Enabling an effect changes only a check mark, whereas adding, removing or swapping effects
// with different names rebuilds the rows.
void TfrEffect::FillControls() {
  TfrEffectBase::FillControls();
  SetTitle(QStringLiteral("Effects"), QStringLiteral("Effects (focused only)"));
  TdtpEffectShape* owner = Owner();
  // Refilled on every change of the shape (each step of a drag): the
  // items are rebuilt only when the chain's names differ.
  const int count = owner ? owner->EffectCount() : 0;
  bool same = lstInstalled->count() == count;
  for (int i = 0; same && i < count; ++i)
    same = lstInstalled->item(i)->text() == QString::fromStdString(owner->GetEffect(i)->DisplayName());
  if (!same) {
    // clear loses the selection, so the row is noted first and then limited to the new length:
    // with the last of three effects gone, row 2 becomes 1, and an empty list gives -1, meaning no
    // row.
    const int row = lstInstalled->currentRow();
    lstInstalled->clear();
    for (int i = 0; i < count; ++i) {
      auto* item = new QListWidgetItem(QString::fromStdString(owner->GetEffect(i)->DisplayName()), lstInstalled);
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    }
    lstInstalled->setCurrentRow(std::min(row, lstInstalled->count() - 1));
  }
  // Done on each fill, since the comparison above looks at names and not at the enabled state.
  for (int i = 0; i < count; ++i)
    lstInstalled->item(i)->setCheckState(owner->GetEffect(i)->Enabled() ? Qt::Checked : Qt::Unchecked);
  ShowInlay();
}

// Keeps the inlay while its effect stays chosen, so a slider in use survives the refills that its
// own changes bring about. Effects are compared by address, because two of them can bear the same
// name.
void TfrEffect::ShowInlay() {
  TdtpEffectShape* owner = Owner();
  TdtpEffect* effect = owner ? owner->GetEffect(lstInstalled->currentRow()) : nullptr;
  if (inlay_ && (!effect || &inlay_->Effect() != effect)) {
    inlayBox_->removeWidget(inlay_);
    inlay_->hide();
    // This can be reached from a signal of the inlay's own controls. Deleting it at once would
    // destroy the sender in the middle of its call; deleteLater waits for the event loop.
    inlay_->deleteLater();
    inlay_ = nullptr;
  }
  if (effect && !inlay_) {
    // The unique_ptr gives up the inlay here, and adding it to the layout makes the surrounding
    // widget its parent and owner.
    inlay_ = CreateInlay(*effect).release();
    inlayBox_->addWidget(inlay_);
    GuardWheel(inlay_);
  }
  if (inlay_) inlay_->Fill();
}

// The new effect's row must exist before it can be selected, so SetDocument comes ahead of
// setCurrentRow. An exception while adding or refilling is shown and leaves the selection alone.
void TfrEffect::AddChosen() {
  TdtpEffectShape* owner = Owner();
  QListWidgetItem* chosen = lstAvailable->currentItem();
  if (!chosen) {
    QMessageBox::information(this, QStringLiteral("KX-Designer"), QStringLiteral("Select an effect in available list first"));
    return;
  }
  if (!owner) return;
  try {
    const int at = owner->AddEffectOfClass(chosen->data(Qt::UserRole).toString().toStdString(), true);
    SetDocument(document_);
    lstInstalled->setCurrentRow(at);
  } catch (const std::exception& e) {
    ShowError(e);
  }
}

// The row is checked against the chain as well as for -1, since the index goes straight to
// DeleteEffect. Afterwards FillControls picks the row that follows, or the new last one.
void TfrEffect::RemoveChosen() {
  TdtpEffectShape* owner = Owner();
  const int row = lstInstalled->currentRow();
  if (!owner || row < 0 || row >= owner->EffectCount()) return;
  owner->DeleteEffect(row);
  SetDocument(document_);
}

// Takes -1 for up and 1 for down. At the ends nothing happens: row 0 moved up gives -1, and row 2
// of three moved down gives 3.
void TfrEffect::Move(int by) {
  TdtpEffectShape* owner = Owner();
  const int row = lstInstalled->currentRow(), to = row + by;
  if (!owner || row < 0 || to < 0 || to >= owner->EffectCount()) return;
  owner->ExchangeEffects(row, to);
  SetDocument(document_);
  // A refill keeps the row number, which now belongs to the neighbour. Selecting the target row
  // lets the user move the same effect again.
  lstInstalled->setCurrentRow(to);
}

// ---- choice -----------------------------------------------------------------------------------

std::unique_ptr<TfrBase> CreateEffectFrame(const TdtpShape& shape) {
  if (dynamic_cast<const TdtpEffectShape*>(&shape)) return std::make_unique<TfrEffect>();
  return std::make_unique<TfrEffectBase>();
}

// Tells whether an existing frame can be kept for another shape, and must agree with the choice in
// CreateEffectFrame. The types are compared exactly because TfrEffect derives from TfrEffectBase:
// a cast would accept the effect chain's frame for a plain shape.
bool EffectFrameFits(const TfrBase& frame, const TdtpShape& shape) {
  const bool effects = dynamic_cast<const TdtpEffectShape*>(&shape) != nullptr;
  return effects ? typeid(frame) == typeid(TfrEffect) : typeid(frame) == typeid(TfrEffectBase);
}
