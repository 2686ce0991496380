#pragma once
// The frames of the "Eigenschaften" panel: one small form per shape class
// that shows the focused shape's properties and writes every change to all
// selected shapes of the class the control edits, undone in one step. A
// frame is refilled, not rebuilt, while the focused shape keeps its class.

#include <QPushButton>
#include <QWidget>
#include <exception>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "dtp/base/dtpColor.h"
#include "dtp/document/dtpShape.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFontComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSlider;
class QVBoxLayout;
class TdtpDocument;

// What every new ellipse, rectangle, rounded rectangle, polyline and
// freehand shape starts with; the polygon frame keeps them up to date.
struct TPolygonDefaults {
  int FillAlpha = 255;
  bool UseFill = true, UseOutline = true;
  TColor FillColor = 0xFF0000;  // blue
  TColor OutlineColor = 0;
  float OutlineWidth = 0.5f;
};
TPolygonDefaults& PolygonDefaults();

// A button showing a colour; a click opens the colour dialog.
class TColorPickButton : public QPushButton {
 public:
  explicit TColorPickButton(QWidget* parent = nullptr);
  TColor Color() const { return color_; }
  // Shows the colour without telling anyone.
  void SetColor(TColor c);
  std::function<void(TColor)> OnChange;

 private:
  TColor color_ = 0;
};

class TfrBase : public QWidget {
 public:
  explicit TfrBase(QWidget* parent = nullptr);
  // Rebuilds the shape list from the document's selection (the focused
  // shape first) and fills the controls.
  void SetDocument(TdtpDocument* document);
  TdtpDocument* Document() const { return document_; }
  int ShapeCount() const { return static_cast<int>(shapes_.size()); }
  TdtpShape* Shape(int index) const;
  // An undo group and an update bracket around a change of several shapes.
  void BeginMultiEdit();
  void EndMultiEdit();
  bool Updating() const { return updating_; }
  // The step of the position and size fields, millimetres.
  float SnapSize = 0.1f;
  QLabel* LblTitle;

 protected:
  // Each frame fills its parent's controls first, then its own.
  virtual void FillControls();
  // Sets a property on every listed shape of class T, in one undo step;
  // errors reach the user as a message.
  template <class T, class Set>
  void Apply(Set&& set);
  // Whether a further listed shape of class T has another value than the first.
  template <class T, class Get>
  bool Differs(Get&& get) const;
  // "one" for a single shape, else "several" with the count put in.
  void SetTitle(const QString& one, const QString& several);
  // A titled section of the frame's form.
  QFormLayout* AddSection(const QString& title);
  void ShowError(const std::exception& e);

  TdtpDocument* document_ = nullptr;
  std::vector<TdtpShape*> shapes_;
  bool updating_ = false;
  QVBoxLayout* layout_;
};

template <class T, class Set>
inline void TfrBase::Apply(Set&& set) {
  if (updating_ || shapes_.empty()) return;
  // The list may change under the change's notifications: work on a copy.
  const std::vector<TdtpShape*> shapes = shapes_;
  BeginMultiEdit();
  try {
    for (TdtpShape* s : shapes)
      if (auto* t = dynamic_cast<T*>(s)) set(*t);
  } catch (const std::exception& e) {
    EndMultiEdit();
    ShowError(e);
    return;
  }
  EndMultiEdit();
}

template <class T, class Get>
inline bool TfrBase::Differs(Get&& get) const {
  const T* first = nullptr;
  for (TdtpShape* s : shapes_) {
    const auto* t = dynamic_cast<const T*>(s);
    if (!t) continue;
    if (!first) first = t;
    else if (get(*t) != get(*first)) return true;
  }
  return false;
}

// Position, size, angle and transparency of any shape.
class TfrShape : public TfrBase {
 public:
  explicit TfrShape(QWidget* parent = nullptr);
  QDoubleSpinBox *edLeft, *edTop, *edWidth, *edHeight, *edAngle;
  QSlider* trbAlpha;
  QLabel* lbAlpha;
  QPushButton *btnAnchors, *btnPermissions;
  // The anchors dialog set from the first shape; OK gives the result to all.
  void EditAnchors();
  // The permissions dialog for the listed shapes.
  void EditPermissions();

 protected:
  void FillControls() override;
};

class TfrPolygonShape : public TfrShape {
 public:
  explicit TfrPolygonShape(QWidget* parent = nullptr);
  QCheckBox *chkUseOutline, *chkUseFill, *chkPreserveAspect;
  TColorPickButton *cpbOutlineColor, *cpbFillColor;
  QDoubleSpinBox* edOutlineWidth;
  QSlider* trbFillAlpha;
  QLabel* lbFillAlpha;

 protected:
  void FillControls() override;
};

class TfrRoundRectShape : public TfrPolygonShape {
 public:
  explicit TfrRoundRectShape(QWidget* parent = nullptr);
  QDoubleSpinBox *edCornerWidth, *edCornerHeight;

 protected:
  void FillControls() override;
};

class TfrLineShape : public TfrPolygonShape {
 public:
  explicit TfrLineShape(QWidget* parent = nullptr);
  QDoubleSpinBox* edLineWidth;
  QComboBox *cbbArrow1Style, *cbbArrow2Style;
  QDoubleSpinBox *edArrow1Width, *edArrow1Length, *edArrow2Width, *edArrow2Length;

 protected:
  void FillControls() override;
};

// The font of every text shape.
class TfrTextBaseShape : public TfrShape {
 public:
  explicit TfrTextBaseShape(QWidget* parent = nullptr);
  QFontComboBox* cbbFontName;
  QLineEdit* edFontHeight;
  QComboBox* edFontHeightPts;
  QCheckBox *chkBold, *chkItalic, *chkUnderline, *chkStrikeOut;
  TColorPickButton* cpbFontColor;

 protected:
  void FillControls() override;

 private:
  void ApplyPoints();
};

class TfrTextShape : public TfrTextBaseShape {
 public:
  explicit TfrTextShape(QWidget* parent = nullptr) : TfrTextShape(parent, false) {}
  QLineEdit* edText = nullptr;
  QPlainTextEdit* reText = nullptr;  // the memo's lines instead
  QComboBox* cbbAlignment;
  QCheckBox* chkAutoSize;

 protected:
  TfrTextShape(QWidget* parent, bool lines);
  void FillControls() override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  QFormLayout* textSection_;
};

class TfrMemoShape : public TfrTextShape {
 public:
  explicit TfrMemoShape(QWidget* parent = nullptr);
  QCheckBox* chkWordWrap;

 protected:
  void FillControls() override;
};

class TfrPolygonText : public TfrTextBaseShape {
 public:
  explicit TfrPolygonText(QWidget* parent = nullptr);
  QLineEdit* edText;

 protected:
  void FillControls() override;
};

class TfrCurvedText : public TfrPolygonText {
 public:
  explicit TfrCurvedText(QWidget* parent = nullptr);
  QLineEdit* edCurveAngle;
  QCheckBox* chkPerspective;

 protected:
  void FillControls() override;
};

class TfrWavyText : public TfrPolygonText {
 public:
  explicit TfrWavyText(QWidget* parent = nullptr);
  // Rows wavelength, amplitude, shift; columns X and Y direction.
  QLineEdit* edWave[3][2];

 protected:
  void FillControls() override;
};

class TfrBitmapShape : public TfrShape {
 public:
  explicit TfrBitmapShape(QWidget* parent = nullptr);
  QLineEdit* edImageName;
  QPushButton *btnChange, *btnClear, *btnSaveAs;
  QCheckBox* chkPreserveAspect;

 protected:
  void FillControls() override;

 private:
  void ChangePicture();
  void ClearPicture();
  void SavePicture();
};

class TfrExposedMetafile : public TfrShape {
 public:
  explicit TfrExposedMetafile(QWidget* parent = nullptr);
  QCheckBox *chkOverridePen, *chkOverrideBrush, *chkPreserveAspect;
  TColorPickButton *cpbPenColor, *cpbBrushColor;
  QDoubleSpinBox* edPenWidth;
  QComboBox* cbbBrushStyle;

 protected:
  void FillControls() override;
};

// Sliders, number fields and lists of the frame take the mouse wheel only
// once clicked into: turning the wheel to scroll the panel must not change
// a shape on the way. Once per frame or inlay, when it is made.
void GuardWheel(QWidget* frame);

// The frame for the focused shape's class (the most derived one that has a
// frame of its own).
std::unique_ptr<TfrBase> CreatePropertyFrame(const TdtpShape& shape);
// Whether `frame` is the one CreatePropertyFrame would make for the shape.
bool FrameFits(const TfrBase& frame, const TdtpShape& shape);
