/*
 * Shows the properties of the selected shapes and passes edits on to them. CreatePropertyFrame
 * picks a frame class by the shape's class, and FrameFits tells whether an open frame can be kept.
 * SetDocument gathers the selection into shapes_ and runs the chain of FillControls, base class
 * first, with updating_ set because filling fires the same signals as the user's input. An edit
 * goes the other way: the control's handler gives Apply a small function that calls a setter on a
 * shape. SetDocument must run again when the selection changes or a shape goes away, as shapes_
 * holds bare pointers.
 */
#include "editor/dtpPropertyFrames.h"

#include "editor/dtpFrameHelpers_p.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QSlider>
#include <QVBoxLayout>
#include <QCoreApplication>
#include <QEvent>
#include <cmath>
#include <stdexcept>
#include <type_traits>
#include <typeinfo>

#include "dtp/document/dtpDocument.h"
#include "dtp/raster/dtpRaster.h"
#include "dtp/shapes/dtpArrow.h"
#include "dtp/shapes/dtpBitmapShape.h"
#include "dtp/shapes/dtpCurvedText.h"
#include "dtp/shapes/dtpExposedMetafile.h"
#include "dtp/shapes/dtpLineShape.h"
#include "dtp/shapes/dtpMemoShape.h"
#include "dtp/shapes/dtpPolygonShape.h"
#include "dtp/shapes/dtpPolygonText.h"
#include "dtp/shapes/dtpTextShape.h"
#include "dtp/shapes/dtpWavyText.h"
#include "editor/EditorApp.h"
#include "editor/dtpEditorMain.h"
#include "editor/dtpSmallDialogs.h"

// One set for the whole program, made on the first call. The polygon frames write the user's last
// choices into it; handlers may keep the reference because the object lives until the program
// ends.
TPolygonDefaults& PolygonDefaults() {
  static TPolygonDefaults defaults;
  return defaults;
}

using namespace frames;

// ---- colour button ----------------------------------------------------------------------------

TColorPickButton::TColorPickButton(QWidget* parent) : QPushButton(parent) {
  setFixedSize(48, 22);
  SetColor(0);
  connect(this, &QPushButton::clicked, this, [this] {
    const QColor c = QColorDialog::getColor(ToQt(color_), window());
    if (!c.isValid()) return;
    SetColor(FromQt(c));
    if (OnChange) OnChange(color_);
  });
}

// Sets the colour without running OnChange, which is left to a pick by the user. FillControls can
// therefore call this freely, and the colour handlers need no updating_ test.
void TColorPickButton::SetColor(TColor c) {
  color_ = c;
  // The colour goes in as a name such as #ff0000, which is what the TColor 0x0000FF becomes, since
  // its low byte is red.
  setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border: 1px solid palette(dark); }")
                    .arg(ToQt(c).name()));
}

// ---- base -------------------------------------------------------------------------------------

TfrBase::TfrBase(QWidget* parent) : QWidget(parent) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(6, 6, 6, 6);
  LblTitle = new QLabel(QStringLiteral("object typ"), this);
  LblTitle->setObjectName(QStringLiteral("LblTitle"));
  LblTitle->setFixedHeight(23);
  QFont title = LblTitle->font();
  title.setBold(true);
  title.setUnderline(true);
  LblTitle->setFont(title);
  QPalette blue = LblTitle->palette();
  blue.setColor(QPalette::WindowText, QColor(0x1f, 0x4e, 0x9a));
  LblTitle->setPalette(blue);
  layout_->addWidget(LblTitle);
  layout_->addStretch(1);
  setMinimumWidth(240);
}

// Gives null for an index outside the selection. Since dynamic_cast of null is null as well, the
// frames' FillControls need one test for both an empty selection and a shape of another class.
TdtpShape* TfrBase::Shape(int index) const {
  return index >= 0 && index < ShapeCount() ? shapes_[static_cast<std::size_t>(index)] : nullptr;
}

// Takes over the selection of the current page and fills the controls from it. A null document, or
// one without a current page, leaves shapes_ empty, and FillControls runs all the same.
void TfrBase::SetDocument(TdtpDocument* document) {
  document_ = document;
  shapes_.clear();
  if (document_ && document_->CurrentPage()) {
    TdtpPage& page = *document_->CurrentPage();
    for (int i = 0; i < page.ShapeCount(); ++i)
      if (TdtpShape* s = page.GetShape(i); s->Selected()) shapes_.push_back(s);
    // The first shape supplies the values shown, so the focus shape is swapped to the front: A, B,
    // C with the focus on C becomes C, B, A. If the focus shape is not selected, the order stays.
    TdtpShape* focus = document_->FocusShape();
    for (std::size_t i = 1; i < shapes_.size(); ++i)
      if (shapes_[i] == focus) std::swap(shapes_[0], shapes_[i]);
  }
  // Setting a control fires its change signal; the handlers that test this flag then know that it
  // was not the user.
  updating_ = true;
  try {
    FillControls();
  } catch (const std::exception&) {
    // The frame shows what was filled so far.
  }
  // Reached after a caught exception too; a flag left set would make the handlers that test it
  // ignore the user's later input.
  updating_ = false;
}

void TfrBase::FillControls() {}

// Opens one undo group for an edit of several shapes, so that one undo takes it all back. A single
// shape needs no group. EndMultiEdit tests the same conditions again, so the selection, the
// document and updating_ must not change between the two calls, or the brackets no longer pair.
void TfrBase::BeginMultiEdit() {
  if (updating_ || shapes_.size() < 2 || !document_) return;
  document_->BeginUndo();
  document_->BeginUpdate();
}

void TfrBase::EndMultiEdit() {
  if (updating_ || shapes_.size() < 2 || !document_) return;
  // Both brackets close: the undo group's own update ends with EndUndo, the
  // extra one here, or every later notification would wait for it.
  document_->EndUpdate();
  document_->EndUndo();
}

// Uses the first text for none or one shape. Otherwise the count replaces %1: Linien (%1 items)
// with three shapes gives Linien (3 items). A text without %1 is taken as it is, since arg would
// warn about the missing marker.
void TfrBase::SetTitle(const QString& one, const QString& several) {
  if (shapes_.size() <= 1)
    LblTitle->setText(one);
  else
    LblTitle->setText(several.contains(QLatin1String("%1")) ? several.arg(shapes_.size()) : several);
}

// Adds a titled box and returns its form for the caller's rows. With the title label and the
// stretch the layout counts 2 items, so the first box goes to index 1, the next to index 2. As
// base constructors run first, the general sections stand above those of derived frames.
QFormLayout* TfrBase::AddSection(const QString& title) {
  auto* box = new QGroupBox(title, this);
  auto* form = new QFormLayout(box);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  layout_->insertWidget(layout_->count() - 1, box);  // before the stretch
  return form;
}

// The message is read as UTF-8, so whoever throws must put umlauts in that form, as toStdString
// does.
void TfrBase::ShowError(const std::exception& e) {
  ShowErrorBox(this, QString::fromUtf8(e.what()));
}

// ---- shape ------------------------------------------------------------------------------------

TfrShape::TfrShape(QWidget* parent) : TfrBase(parent) {
  QFormLayout* f = AddSection(QString());
  edLeft = Spin(this, "edLeft", -10000, 10000, 0.1);
  edTop = Spin(this, "edTop", -10000, 10000, 0.1);
  edWidth = Spin(this, "edWidth", 0, 10000, 0.1);
  edHeight = Spin(this, "edHeight", 0, 10000, 0.1);
  edAngle = Spin(this, "edAngle", -360, 360, 1);
  trbAlpha = Track(this, "trbAlpha");
  lbAlpha = new QLabel(this);
  lbAlpha->setObjectName(QStringLiteral("lbAlpha"));
  f->addRow(QStringLiteral("Links"), edLeft);
  f->addRow(QStringLiteral("Oben"), edTop);
  f->addRow(QStringLiteral("Breite"), edWidth);
  f->addRow(QStringLiteral("Höhe"), edHeight);
  f->addRow(QStringLiteral("Neigungswinkel"), edAngle);
  auto* alpha = new QHBoxLayout;
  alpha->addWidget(trbAlpha, 1);
  alpha->addWidget(lbAlpha);
  f->addRow(QStringLiteral("Transparenz"), alpha);
  btnAnchors = new QPushButton(QStringLiteral("Edit Anchors..."), this);
  btnAnchors->setObjectName(QStringLiteral("btnAnchors"));
  btnPermissions = new QPushButton(QStringLiteral("Edit Permissions..."), this);
  btnPermissions->setObjectName(QStringLiteral("btnPermissions"));
  auto* flags = new QHBoxLayout;
  flags->addWidget(btnAnchors);
  flags->addWidget(btnPermissions);
  f->addRow(flags);
  connect(btnAnchors, &QPushButton::clicked, this, [this] { EditAnchors(); });
  connect(btnPermissions, &QPushButton::clicked, this, [this] { EditPermissions(); });
  // Ties a number field to a setter that takes a float. The setter pointer is captured by value,
  // because the connection lives on after this helper returns.
  const auto field = [this](QDoubleSpinBox* s, void (TdtpShape::*set)(float)) {
    connect(s, &QDoubleSpinBox::valueChanged, this,
            [this, set](double v) { Apply<TdtpShape>([&](TdtpShape& x) { (x.*set)(static_cast<float>(v)); }); });
  };
  field(edLeft, &TdtpShape::SetDocLeft);
  field(edTop, &TdtpShape::SetDocTop);
  field(edWidth, &TdtpShape::SetDocWidth);
  field(edHeight, &TdtpShape::SetDocHeight);
  field(edAngle, &TdtpShape::SetDocAngleCentered);
  connect(trbAlpha, &QSlider::valueChanged, this, [this](int v) {
    // The slider runs from 0 to 255 and the label shows percent, 128 as 50 %. It is set outside
    // Apply so that it follows the bar whatever happens to the shapes.
    lbAlpha->setText(Percent(v));
    // A drag of the bar is undone in one step.
    Apply<TdtpShape>([&](TdtpShape& x) {
      if (document_) document_->AllowUndoMerge();
      x.SetMasterAlpha(v);
    });
  });
}

void TfrShape::FillControls() {
  TfrBase::FillControls();
  SetTitle(QStringLiteral("Gruppierung"), QStringLiteral("Gruppierung (%1)"));
  // The arrows move by SnapSize, read anew at each fill; a zero or negative one would make them
  // useless, so 0.1 is used then.
  for (QDoubleSpinBox* s : {edLeft, edTop, edWidth, edHeight}) s->setSingleStep(SnapSize > 0 ? static_cast<double>(SnapSize) : 0.1);
  const TdtpShape* first = Shape(0);
  if (!first) return;
  Show(edLeft, first->DocLeft());
  Show(edTop, first->DocTop());
  Show(edWidth, first->DocWidth());
  Show(edHeight, first->DocHeight());
  Show(edAngle, first->DocAngle());
  trbAlpha->setValue(first->MasterAlpha());
  // Set here as well, since the slider sends no signal when it already stands at the value: a new
  // frame stands at 0, and a shape with alpha 0 would leave the label empty.
  lbAlpha->setText(Percent(first->MasterAlpha()));
  // Where another shape differs from the first, the field is emptied so that it does not show one
  // shape's value as common to all. For the alpha only the label changes to Various; the bar stays
  // at the first shape's value.
  for (std::size_t i = 1; i < shapes_.size(); ++i) {
    const TdtpShape& s = *shapes_[i];
    if (s.DocLeft() != first->DocLeft()) edLeft->clear();
    if (s.DocTop() != first->DocTop()) edTop->clear();
    if (s.DocWidth() != first->DocWidth()) edWidth->clear();
    if (s.DocHeight() != first->DocHeight()) edHeight->clear();
    if (s.MasterAlpha() != first->MasterAlpha()) lbAlpha->setText(QStringLiteral("Various"));
  }
}

// The dialog starts from the first shape's anchors, but its result is applied to the selection as
// a whole, so anchors in which the shapes differed are evened out.
void TfrShape::EditAnchors() {
  const TdtpShape* first = Shape(0);
  if (!first) return;
  TdlgAnchors dialog(window());
  dialog.SetAnchors(first->Anchors());
  if (dialog.exec() != QDialog::Accepted) return;
  const TdtpAnchors anchors = dialog.Anchors();
  Apply<TdtpShape>([&](TdtpShape& x) { x.SetAnchors(anchors); });
}

void TfrShape::EditPermissions() {
  if (shapes_.empty()) return;
  // The shapes themselves go into the dialog, so nothing is read back or applied here, unlike with
  // the anchors.
  TdlgPermissions dialog(shapes_, window());
  dialog.exec();
}

// ---- polygon ----------------------------------------------------------------------------------

TfrPolygonShape::TfrPolygonShape(QWidget* parent) : TfrShape(parent) {
  QFormLayout* f = AddSection(QStringLiteral("Polygon"));
  chkUseOutline = Check(this, "chkUseOutline", QStringLiteral("Polygon Rand"));
  cpbOutlineColor = new TColorPickButton(this);
  cpbOutlineColor->setObjectName(QStringLiteral("cpbOutlineColor"));
  edOutlineWidth = Spin(this, "edOutlineWidth", 0, 100, 0.1);
  chkUseFill = Check(this, "chkUseFill", QStringLiteral("Polygon Füllung"));
  cpbFillColor = new TColorPickButton(this);
  cpbFillColor->setObjectName(QStringLiteral("cpbFillColor"));
  trbFillAlpha = Track(this, "trbFillAlpha");
  lbFillAlpha = new QLabel(this);
  chkPreserveAspect = Check(this, "chkPreserveAspect", QStringLiteral("Seitenverhältnis beachten"));
  f->addRow(chkUseOutline, cpbOutlineColor);
  f->addRow(QStringLiteral("Dicke"), edOutlineWidth);
  f->addRow(chkUseFill, cpbFillColor);
  auto* alpha = new QHBoxLayout;
  alpha->addWidget(trbFillAlpha, 1);
  alpha->addWidget(lbFillAlpha);
  f->addRow(alpha);
  f->addRow(chkPreserveAspect);
  // The handlers below record a choice here as well as in the shapes. Capturing d by reference
  // works because it names the static object and not a local one.
  TPolygonDefaults& d = PolygonDefaults();
  connect(chkUseOutline, &QCheckBox::toggled, this, [this, &d](bool b) {
    // Without this test, merely selecting a shape could write its outline setting into the
    // defaults, because FillControls sets the box too.
    if (updating_) return;
    d.UseOutline = b;
    Apply<TdtpPolygonShape>([&](TdtpPolygonShape& x) { x.SetUseOutline(b); });
  });
  cpbOutlineColor->OnChange = [this, &d](TColor c) {
    d.OutlineColor = c;
    Apply<TdtpPolygonShape>([&](TdtpPolygonShape& x) { x.SetOutlineColor(c); });
  };
  connect(edOutlineWidth, &QDoubleSpinBox::valueChanged, this, [this, &d](double v) {
    if (updating_) return;
    d.OutlineWidth = static_cast<float>(v);
    Apply<TdtpPolygonShape>([&](TdtpPolygonShape& x) { x.SetOutlineWidth(static_cast<float>(v)); });
  });
  connect(chkUseFill, &QCheckBox::toggled, this, [this, &d](bool b) {
    if (updating_) return;
    d.UseFill = b;
    Apply<TdtpPolygonShape>([&](TdtpPolygonShape& x) { x.SetUseFill(b); });
  });
  cpbFillColor->OnChange = [this, &d](TColor c) {
    d.FillColor = c;
    Apply<TdtpPolygonShape>([&](TdtpPolygonShape& x) { x.SetFillColor(c); });
  };
  connect(trbFillAlpha, &QSlider::valueChanged, this, [this, &d](int v) {
    lbFillAlpha->setText(Percent(v));
    if (updating_) return;
    d.FillAlpha = v;
    Apply<TdtpPolygonShape>([&](TdtpPolygonShape& x) {
      if (document_) document_->AllowUndoMerge();
      x.SetFillAlpha(v);
    });
  });
  connect(chkPreserveAspect, &QCheckBox::toggled, this,
          [this](bool b) { Apply<TdtpPolygonShape>([&](TdtpPolygonShape& x) { x.SetPreserveAspect(b); }); });
}

void TfrPolygonShape::FillControls() {
  TfrShape::FillControls();
  const auto* first = dynamic_cast<const TdtpPolygonShape*>(Shape(0));
  if (!first) return;
  QString word = QStringLiteral("Polygon");
  // typeid compares the exact class, so a class derived from one of these keeps the word Polygon,
  // and the order of the tests does not matter. A line gets this title too, until TfrLineShape
  // sets its own.
  if (typeid(*first) == typeid(TdtpEllipseShape)) word = QStringLiteral("Ellipse");
  else if (typeid(*first) == typeid(TdtpRectangleShape)) word = QStringLiteral("Rechteck");
  else if (typeid(*first) == typeid(TdtpRoundRectShape)) word = QStringLiteral("abgerundetes Rechteck");
  SetTitle(word, word + QStringLiteral("s (%1)"));
  chkUseOutline->setChecked(first->UseOutline());
  cpbOutlineColor->SetColor(first->OutlineColor());
  Show(edOutlineWidth, first->OutlineWidth());
  chkUseFill->setChecked(first->UseFill());
  cpbFillColor->SetColor(first->FillColor());
  trbFillAlpha->setValue(first->FillAlpha());
  lbFillAlpha->setText(Percent(first->FillAlpha()));
  chkPreserveAspect->setChecked(first->PreserveAspect());
}

TfrRoundRectShape::TfrRoundRectShape(QWidget* parent) : TfrPolygonShape(parent) {
  QFormLayout* f = AddSection(QStringLiteral("Ecken"));
  edCornerWidth = Spin(this, "edCornerWidth", 0, 100, 0.5);
  edCornerHeight = Spin(this, "edCornerHeight", 0, 100, 0.5);
  f->addRow(QStringLiteral("Eckenbreite"), edCornerWidth);
  f->addRow(QStringLiteral("Eckenhöhe"), edCornerHeight);
  connect(edCornerWidth, &QDoubleSpinBox::valueChanged, this, [this](double v) {
    Apply<TdtpRoundRectShape>([&](TdtpRoundRectShape& x) { x.SetCornerWidth(static_cast<float>(v)); });
  });
  connect(edCornerHeight, &QDoubleSpinBox::valueChanged, this, [this](double v) {
    Apply<TdtpRoundRectShape>([&](TdtpRoundRectShape& x) { x.SetCornerHeight(static_cast<float>(v)); });
  });
}

void TfrRoundRectShape::FillControls() {
  TfrPolygonShape::FillControls();
  // Comes after the base class, which has just set a title of its own; the last call wins.
  SetTitle(QStringLiteral("Abgerundetes Rechteck"), QStringLiteral("Abgerundetes Rechtecks (%1 items)"));
  if (const auto* first = dynamic_cast<const TdtpRoundRectShape*>(Shape(0))) {
    Show(edCornerWidth, first->CornerWidth());
    Show(edCornerHeight, first->CornerHeight());
  }
}

// ---- line -------------------------------------------------------------------------------------

TfrLineShape::TfrLineShape(QWidget* parent) : TfrPolygonShape(parent) {
  QFormLayout* f = AddSection(QStringLiteral("Linie"));
  edLineWidth = Spin(this, "edLineWidth", 0, 100, 0.1);
  f->addRow(QStringLiteral("Dicke"), edLineWidth);
  // Both line ends get the same controls, so one loop builds them; the arrays hold them until they
  // go into the named members after it. Index 0 is the start, Anfang, and 1 the end, as in
  // Arrow(i).
  QComboBox* styles[2];
  QDoubleSpinBox* widths[2];
  QDoubleSpinBox* lengths[2];
  const char* names[2][3] = {{"cbbArrow1Style", "edArrow1Width", "edArrow1Length"},
                             {"cbbArrow2Style", "edArrow2Width", "edArrow2Length"}};
  for (int i = 0; i < 2; ++i) {
    styles[i] = new QComboBox(this);
    styles[i]->setObjectName(QString::fromLatin1(names[i][0]));
    // The list position is used directly as the style number, so kArrowStyleNames must be in the
    // order of the styles.
    for (const char* n : kArrowStyleNames) styles[i]->addItem(QString::fromUtf8(n));
    widths[i] = Spin(this, names[i][1], 0, 100, 0.1);
    lengths[i] = Spin(this, names[i][2], 0, 100, 0.1);
    f->addRow(i == 0 ? QStringLiteral("Anfang") : QStringLiteral("Ende"), styles[i]);
    f->addRow(QStringLiteral("Breite"), widths[i]);
    f->addRow(QStringLiteral("Länge"), lengths[i]);
    connect(styles[i], &QComboBox::currentIndexChanged, this, [this, i](int v) {
      // -1 means no entry: FillControls sets it when the shapes' styles differ, and it must not be
      // cast to a style, where it would become 255.
      if (v < 0) return;
      Apply<TdtpLineShape>([&](TdtpLineShape& x) { x.Arrow(i)->SetStyle(static_cast<std::uint8_t>(v)); });
    });
    connect(widths[i], &QDoubleSpinBox::valueChanged, this, [this, i](double v) {
      Apply<TdtpLineShape>([&](TdtpLineShape& x) { x.Arrow(i)->SetWidth(static_cast<float>(v)); });
    });
    connect(lengths[i], &QDoubleSpinBox::valueChanged, this, [this, i](double v) {
      Apply<TdtpLineShape>([&](TdtpLineShape& x) { x.Arrow(i)->SetLength(static_cast<float>(v)); });
    });
  }
  cbbArrow1Style = styles[0];
  cbbArrow2Style = styles[1];
  edArrow1Width = widths[0];
  edArrow2Width = widths[1];
  edArrow1Length = lengths[0];
  edArrow2Length = lengths[1];
  connect(edLineWidth, &QDoubleSpinBox::valueChanged, this, [this](double v) {
    Apply<TdtpLineShape>([&](TdtpLineShape& x) { x.SetLineWidth(static_cast<float>(v)); });
  });
}

void TfrLineShape::FillControls() {
  TfrPolygonShape::FillControls();
  SetTitle(QStringLiteral("Linie"), QStringLiteral("Linien (%1 items)"));
  auto* first = dynamic_cast<TdtpLineShape*>(Shape(0));
  if (!first) return;
  Show(edLineWidth, first->LineWidth());
  cbbArrow1Style->setCurrentIndex(first->Arrow0().Style());
  cbbArrow2Style->setCurrentIndex(first->Arrow1().Style());
  Show(edArrow1Width, first->Arrow0().Width());
  Show(edArrow1Length, first->Arrow0().Length());
  Show(edArrow2Width, first->Arrow1().Width());
  Show(edArrow2Length, first->Arrow1().Length());
  if (Differs<TdtpLineShape>([](const TdtpLineShape& x) { return x.LineWidth(); })) edLineWidth->clear();
  if (Differs<TdtpLineShape>([](const TdtpLineShape& x) { return const_cast<TdtpLineShape&>(x).Arrow0().Style(); }))
    cbbArrow1Style->setCurrentIndex(-1);
  if (Differs<TdtpLineShape>([](const TdtpLineShape& x) { return const_cast<TdtpLineShape&>(x).Arrow1().Style(); }))
    cbbArrow2Style->setCurrentIndex(-1);
}

// ---- texts ------------------------------------------------------------------------------------

TfrTextBaseShape::TfrTextBaseShape(QWidget* parent) : TfrShape(parent) {
  QFormLayout* f = AddSection(QStringLiteral("Schrift"));
  cbbFontName = new QFontComboBox(this);
  cbbFontName->setObjectName(QStringLiteral("cbbFontName"));
  edFontHeight = new QLineEdit(this);
  edFontHeight->setObjectName(QStringLiteral("edFontHeight"));
  edFontHeightPts = new QComboBox(this);
  edFontHeightPts->setObjectName(QStringLiteral("edFontHeightPts"));
  edFontHeightPts->setEditable(true);
  for (const char* p : {"6", "7", "8", "9", "10", "11", "12", "14", "16", "18", "20", "22", "24", "26", "28", "36", "72",
                        "100", "150", "200"})
    edFontHeightPts->addItem(QString::fromLatin1(p));
  chkBold = Check(this, "chkBold", QStringLiteral("Fett"));
  chkItalic = Check(this, "chkItalic", QStringLiteral("Kursiv"));
  chkUnderline = Check(this, "chkUnderline", QStringLiteral("Unterstrichen"));
  chkStrikeOut = Check(this, "chkStrikeOut", QStringLiteral("Durchgestrichen"));
  cpbFontColor = new TColorPickButton(this);
  cpbFontColor->setObjectName(QStringLiteral("cpbFontColor"));
  f->addRow(QStringLiteral("Font"), cbbFontName);
  // The height in millimetres, and below it in points.
  const auto unit = [this](QWidget* field, const QString& name) {
    auto* row = new QHBoxLayout;
    row->addWidget(field, 1);
    row->addWidget(new QLabel(name, this));
    return row;
  };
  f->addRow(QStringLiteral("Größe"), unit(edFontHeight, QStringLiteral("mm")));
  f->addRow(QString(), unit(edFontHeightPts, QStringLiteral("pt")));
  f->addRow(chkBold, chkItalic);
  f->addRow(chkUnderline, chkStrikeOut);
  f->addRow(QStringLiteral("Farbe"), cpbFontColor);
  connect(cbbFontName, &QFontComboBox::currentFontChanged, this, [this](const QFont& font) {
    const std::string name = font.family().toStdString();
    Apply<TdtpTextBaseShape>([&](TdtpTextBaseShape& x) { x.SetFontName(name); });
  });
  connect(edFontHeight, &QLineEdit::editingFinished, this, [this] {
    double v = 0;
    // An empty field, as shown for mixed heights, does not parse, so leaving it changes no shape.
    // A comma is accepted: 4,23 is read as 4.23.
    if (updating_ || !ParseNumber(edFontHeight->text(), v)) return;
    Apply<TdtpTextBaseShape>([&](TdtpTextBaseShape& x) { x.SetFontHeight(static_cast<float>(v)); });
  });
  // Picking from the list sends activated, typing ends with editingFinished; neither comes from
  // setting the text in code.
  connect(edFontHeightPts, &QComboBox::activated, this, [this] { ApplyPoints(); });
  connect(edFontHeightPts->lineEdit(), &QLineEdit::editingFinished, this, [this] { ApplyPoints(); });
  // Ties a check box to one style flag. Each shape's own style is read first and only that flag
  // changed, so with a mixed selection the other flags survive: switching italic off in bold plus
  // italic leaves bold.
  const auto style = [this](QCheckBox* box, TFontStyle flag) {
    connect(box, &QCheckBox::toggled, this, [this, flag](bool on) {
      Apply<TdtpTextBaseShape>([&](TdtpTextBaseShape& x) {
        const auto s = x.GetFontStyle();
        x.SetFontStyle(static_cast<TFontStyles>(on ? s | flag : s & ~flag));
      });
    });
  };
  style(chkBold, fsBold);
  style(chkItalic, fsItalic);
  style(chkUnderline, fsUnderline);
  style(chkStrikeOut, fsStrikeOut);
  cpbFontColor->OnChange = [this](TColor c) {
    Apply<TdtpTextBaseShape>([&](TdtpTextBaseShape& x) { x.SetFontColor(c); });
  };
}

// Reads the text and not the list index, so sizes missing from the list work too, such as 13 or
// 10,5.
void TfrTextBaseShape::ApplyPoints() {
  double v = 0;
  // A size that is not a number is ignored.
  if (updating_ || !ParseNumber(edFontHeightPts->currentText(), v)) return;
  Apply<TdtpTextBaseShape>([&](TdtpTextBaseShape& x) { x.SetFontSizePt(static_cast<float>(v)); });
}

void TfrTextBaseShape::FillControls() {
  TfrShape::FillControls();
  const auto* first = dynamic_cast<const TdtpTextBaseShape*>(Shape(0));
  if (!first) return;
  // The font and points fields are combo boxes, which Show does not take, so the focus test is
  // written out for them.
  if (!cbbFontName->hasFocus()) cbbFontName->setCurrentFont(QFont(QString::fromStdString(first->GetFontName())));
  const double height = static_cast<double>(first->GetFontHeight());
  Show(edFontHeight, QString::asprintf("%3.2f", height).trimmed());
  // Millimetres to points, with 72 points to 25.4 mm: 4.23 mm is 11.99 and shows as 12.
  if (!edFontHeightPts->hasFocus()) edFontHeightPts->setEditText(QString::asprintf("%0.0f", height * 72 / 25.4));
  const TFontStyles s = first->GetFontStyle();
  chkBold->setChecked(s & fsBold);
  chkItalic->setChecked(s & fsItalic);
  chkUnderline->setChecked(s & fsUnderline);
  chkStrikeOut->setChecked(s & fsStrikeOut);
  cpbFontColor->SetColor(first->GetFontColor());
  if (Differs<TdtpTextBaseShape>([](const TdtpTextBaseShape& x) { return x.GetFontName(); }))
    cbbFontName->setCurrentIndex(-1);
  if (Differs<TdtpTextBaseShape>([](const TdtpTextBaseShape& x) { return x.GetFontHeight(); })) {
    edFontHeight->clear();
    edFontHeightPts->setEditText(QString());
  }
}

TfrTextShape::TfrTextShape(QWidget* parent, bool lines) : TfrTextBaseShape(parent) {
  QFormLayout* f = textSection_ = AddSection(QStringLiteral("Text"));
  // Either the multi-line or the one-line field is made, not both; FillControls tests each pointer
  // before using it.
  if (lines) {
    reText = new QPlainTextEdit(this);
    reText->setObjectName(QStringLiteral("reText"));
    reText->setFixedHeight(90);
    f->addRow(reText);
    // Taken over when the field is left, as a one-line field is.
    reText->installEventFilter(this);
  } else {
    edText = new QLineEdit(this);
    edText->setObjectName(QStringLiteral("edText"));
    f->addRow(QStringLiteral("Text"), edText);
    connect(edText, &QLineEdit::editingFinished, this, [this] {
      const std::u16string text = ToU16(edText->text());
      Apply<TdtpTextShape>([&](TdtpTextShape& x) {
        // editingFinished also comes when the field is left untouched; a shape that already has
        // the text is then not set again.
        if (x.Text() != text) x.SetText(text);
      });
    });
  }
  cbbAlignment = new QComboBox(this);
  cbbAlignment->setObjectName(QStringLiteral("cbbAlignment"));
  // The list position is the alignment number: 0 left, 1 right, 2 centred.
  cbbAlignment->addItems({QStringLiteral("Links"), QStringLiteral("Rechts"), QStringLiteral("Mittig")});
  chkAutoSize = Check(this, "chkAutoSize", QStringLiteral("auto. Größe"));
  f->addRow(QStringLiteral("Ausrichtung"), cbbAlignment);
  f->addRow(chkAutoSize);
  connect(cbbAlignment, &QComboBox::currentIndexChanged, this, [this](int v) {
    if (v < 0) return;
    Apply<TdtpTextShape>([&](TdtpTextShape& x) { x.SetAlignment(static_cast<std::uint8_t>(v)); });
  });
  connect(chkAutoSize, &QCheckBox::toggled, this,
          [this](bool b) { Apply<TdtpTextShape>([&](TdtpTextShape& x) { x.SetAutoSize(b); }); });
}

// The multi-line field has no editingFinished signal, so losing the focus takes its place. The
// event is only watched and still goes on to the base class filter, because the field has to
// handle the loss of focus itself.
bool TfrTextShape::eventFilter(QObject* watched, QEvent* event) {
  if (watched == reText && event->type() == QEvent::FocusOut) {
    // The editor separates lines with a line feed, the shape with carriage return and line feed;
    // FillControls turns it back. Without this, a text of several lines would differ in the
    // comparison at each loss of focus and be set again.
    const std::u16string text = ToU16(reText->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
    Apply<TdtpTextShape>([&](TdtpTextShape& x) {
      if (x.Text() != text) x.SetText(text);
    });
  }
  return TfrTextBaseShape::eventFilter(watched, event);
}

void TfrTextShape::FillControls() {
  TfrTextBaseShape::FillControls();
  SetTitle(QStringLiteral("Text"), QStringLiteral("Text (%1 items)"));
  const auto* first = dynamic_cast<const TdtpTextShape*>(Shape(0));
  if (!first) return;
  const bool differs = Differs<TdtpTextShape>([](const TdtpTextShape& x) { return x.Text(); });
  const QString text = differs ? QString() : FromU16(first->Text()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  if (edText) Show(edText, text);
  if (reText && !reText->hasFocus()) reText->setPlainText(text);
  cbbAlignment->setCurrentIndex(first->Alignment() <= 2 ? first->Alignment() : -1);
  chkAutoSize->setChecked(first->AutoSize());
}

TfrMemoShape::TfrMemoShape(QWidget* parent) : TfrTextShape(parent, true) {
  chkWordWrap = Check(this, "chkWordWrap", QStringLiteral("Zeilenumbruch"));
  textSection_->addRow(chkWordWrap);
  connect(chkWordWrap, &QCheckBox::toggled, this,
          [this](bool b) { Apply<TdtpMemoShape>([&](TdtpMemoShape& x) { x.SetWordWrap(b); }); });
}

void TfrMemoShape::FillControls() {
  TfrTextShape::FillControls();
  SetTitle(QStringLiteral("Text"), QStringLiteral("Text (%1)"));
  if (const auto* first = dynamic_cast<const TdtpMemoShape*>(Shape(0))) chkWordWrap->setChecked(first->WordWrap());
}

// Has a text field of its own, because it builds on TfrTextBaseShape and not on TfrTextShape. Its
// handler works on TdtpPolygonText, and so also serves the curved and wavy frames derived from it.
TfrPolygonText::TfrPolygonText(QWidget* parent) : TfrTextBaseShape(parent) {
  QFormLayout* f = AddSection(QStringLiteral("Text"));
  edText = new QLineEdit(this);
  edText->setObjectName(QStringLiteral("edText"));
  f->addRow(QStringLiteral("Text:"), edText);
  connect(edText, &QLineEdit::editingFinished, this, [this] {
    const std::u16string text = ToU16(edText->text());
    Apply<TdtpPolygonText>([&](TdtpPolygonText& x) {
      if (x.Text() != text) x.SetText(text);
    });
  });
}

void TfrPolygonText::FillControls() {
  TfrTextBaseShape::FillControls();
  SetTitle(QStringLiteral("Polygon Text"), QStringLiteral("Polygon Texte (%1 items)"));
  const auto* first = dynamic_cast<const TdtpPolygonText*>(Shape(0));
  if (!first) return;
  const bool differs = Differs<TdtpPolygonText>([](const TdtpPolygonText& x) { return x.Text(); });
  Show(edText, differs ? QString() : FromU16(first->Text()));
}

TfrCurvedText::TfrCurvedText(QWidget* parent) : TfrPolygonText(parent) {
  QFormLayout* f = AddSection(QStringLiteral("Bogen"));
  edCurveAngle = new QLineEdit(this);
  edCurveAngle->setObjectName(QStringLiteral("edCurveAngle"));
  chkPerspective = Check(this, "chkPerspective", QStringLiteral("perspektivisch"));
  f->addRow(QStringLiteral("Winkel"), edCurveAngle);
  f->addRow(chkPerspective);
  connect(edCurveAngle, &QLineEdit::editingFinished, this, [this] {
    double v = 0;
    if (updating_) return;
    // Unlike the font height, a wrong number is reported here and not passed over in silence. 30,5
    // counts as 30.5 and raises no message.
    if (!ParseNumber(edCurveAngle->text(), v)) {
      ShowError(std::runtime_error(QStringLiteral("'%1' ist keine gültige Gleitkommazahl.")
                                       .arg(edCurveAngle->text())
                                       .toStdString()));
      return;
    }
    Apply<TdtpCurvedText>([&](TdtpCurvedText& x) { x.SetCurveAngle(static_cast<float>(v)); });
  });
  connect(chkPerspective, &QCheckBox::toggled, this, [this](bool b) {
    // A ticked box stands for method 0 and an empty one for method 1; FillControls ticks it for 0
    // alone.
    Apply<TdtpCurvedText>([&](TdtpCurvedText& x) { x.SetTransformMethod(b ? 0 : 1); });
  });
}

void TfrCurvedText::FillControls() {
  TfrPolygonText::FillControls();
  SetTitle(QStringLiteral("Curved Text"), QStringLiteral("Curved Texts (%1 items)"));
  if (const auto* first = dynamic_cast<const TdtpCurvedText*>(Shape(0))) {
    Show(edCurveAngle, Fmt1(first->CurveAngle()));
    chkPerspective->setChecked(first->TransformMethod() == 0);
  }
}

// Six fields in a grid: the rows are wavelength, amplitude and shift, the columns the X and Y
// wave. Row 0 and column 0 hold the headings, hence the + 1: edWave[1][1], the Y amplitude, stands
// in grid row 2, column 2 and is named edWave11.
TfrWavyText::TfrWavyText(QWidget* parent) : TfrPolygonText(parent) {
  QFormLayout* f = AddSection(QStringLiteral("Wellen"));
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("X direction"), this), 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Y direction"), this), 0, 2);
  const QString rows[3] = {QStringLiteral("Wavelength"), QStringLiteral("Amplitude"), QStringLiteral("Shift")};
  for (int r = 0; r < 3; ++r) {
    grid->addWidget(new QLabel(rows[r], this), r + 1, 0);
    for (int c = 0; c < 2; ++c) {
      QLineEdit* e = edWave[r][c] = new QLineEdit(this);
      e->setObjectName(QStringLiteral("edWave%1%2").arg(r).arg(c));
      grid->addWidget(e, r + 1, c + 1);
      const auto apply = [this, r, c, e] {
        double v = 0;
        if (updating_ || !ParseNumber(e->text(), v)) return;
        const auto value = static_cast<float>(v);
        Apply<TdtpWavyText>([&](TdtpWavyText& x) {
          TWaveTransform& w = c == 0 ? x.WaveX() : x.WaveY();
          if (r == 0) w.SetWaveLength(value);
          else if (r == 1) w.SetAmplitude(value);
          else w.SetWaveShift(value);
        });
      };
      // The X shift follows every change, so the wave can be slid along.
      if (r == 2 && c == 0)
        connect(e, &QLineEdit::textEdited, this, apply);
      else
        connect(e, &QLineEdit::editingFinished, this, apply);
    }
  }
  f->addRow(grid);
}

void TfrWavyText::FillControls() {
  TfrPolygonText::FillControls();
  SetTitle(QStringLiteral("Wellen Text"), QStringLiteral("Wellen Texte (%1 items)"));
  auto* first = dynamic_cast<TdtpWavyText*>(Shape(0));
  if (!first) return;
  for (int c = 0; c < 2; ++c) {
    const TWaveTransform& w = c == 0 ? first->WaveX() : first->WaveY();
    // Shown with one decimal, 2.54 as 2.5. A field with the focus is left alone, which lets the X
    // shift be typed while it takes effect at each key.
    Show(edWave[0][c], Fmt1(w.WaveLength()));
    Show(edWave[1][c], Fmt1(w.Amplitude()));
    Show(edWave[2][c], Fmt1(w.WaveShift()));
  }
}

TfrBitmapShape::TfrBitmapShape(QWidget* parent) : TfrShape(parent) {
  QFormLayout* f = AddSection(QStringLiteral("Grafik Datei"));
  edImageName = new QLineEdit(this);
  edImageName->setObjectName(QStringLiteral("edImageName"));
  edImageName->setReadOnly(true);
  btnChange = new QPushButton(QStringLiteral("ändern"), this);
  btnClear = new QPushButton(QStringLiteral("löschen"), this);
  btnSaveAs = new QPushButton(QStringLiteral("Save as"), this);
  chkPreserveAspect = Check(this, "chkPreserveAspect", QStringLiteral("Seitenverhältnis beachten"));
  f->addRow(edImageName);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {btnChange, btnClear, btnSaveAs}) buttons->addWidget(b);
  f->addRow(buttons);
  f->addRow(chkPreserveAspect);
  connect(btnChange, &QPushButton::clicked, this, [this] { ChangePicture(); });
  connect(btnClear, &QPushButton::clicked, this, [this] { ClearPicture(); });
  connect(btnSaveAs, &QPushButton::clicked, this, [this] { SavePicture(); });
  connect(chkPreserveAspect, &QCheckBox::toggled, this,
          [this](bool b) { Apply<TdtpBitmapShape>([&](TdtpBitmapShape& x) { x.SetPreserveAspect(b); }); });
}

void TfrBitmapShape::FillControls() {
  TfrShape::FillControls();
  SetTitle(QStringLiteral("Grafik Datei"), QStringLiteral("Grafiken (%1)"));
  const auto* first = dynamic_cast<const TdtpBitmapShape*>(Shape(0));
  if (!first) return;
  const bool differs =
      Differs<TdtpBitmapShape>([](const TdtpBitmapShape& x) { return x.Resource().FileName(); });
  edImageName->setText(differs ? QString() : QString::fromStdString(first->Resource().FileName()));
  chkPreserveAspect->setChecked(first->PreserveAspect());
}

// Picture changes are each shape's own step, not one group.
void TfrBitmapShape::ChangePicture() {
  const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Change to another file (choose)"), QString(),
                                                    QtFilter(OpenFilterString().c_str()));
  if (path.isEmpty()) return;
  // A copy, so that a SetDocument call during the loop may rebuild shapes_ without upsetting the
  // iteration.
  const std::vector<TdtpShape*> shapes = shapes_;
  try {
    // The first exception ends the loop: shapes before it already have the new picture, and those
    // after it keep the old one.
    for (TdtpShape* s : shapes)
      if (auto* b = dynamic_cast<TdtpBitmapShape*>(s)) b->LoadImageFile(path.toStdString());
  } catch (const std::exception& e) {
    ShowError(e);
  }
}

// Works on a copy of the list like ChangePicture. The resource is emptied before BitmapChanged, so
// that the shape reacts to the empty state.
void TfrBitmapShape::ClearPicture() {
  const std::vector<TdtpShape*> shapes = shapes_;
  for (TdtpShape* s : shapes) {
    auto* b = dynamic_cast<TdtpBitmapShape*>(s);
    if (!b) continue;
    b->Resource().Clear();
    b->BitmapChanged();
    // A snap bitmap shows its placeholder again.
    if (dynamic_cast<TdtpSnapBitmap*>(b)) b->AdoptBitmapSize();
  }
}

void TfrBitmapShape::SavePicture() {
  auto* first = dynamic_cast<TdtpBitmapShape*>(Shape(0));
  if (!first) return;
  QFileDialog dialog(this, QStringLiteral("Save image to another format or name"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter(QtFilter(SaveFilterString().c_str()));
  dialog.setDefaultSuffix(QStringLiteral("hck"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  try {
    // Held to the end of the try block, so the lock spans the whole save and is given up when
    // saving throws as well.
    TResourceLock lock(first->Resource());
    SaveBitmapToFile(dialog.selectedFiles().first().toStdString(), first->Resource().Bitmap());
  } catch (const std::exception& e) {
    ShowError(e);
  }
}

TfrExposedMetafile::TfrExposedMetafile(QWidget* parent) : TfrShape(parent) {
  QFormLayout* f = AddSection(QStringLiteral("Metafile"));
  chkOverridePen = Check(this, "chkOverridePen", QStringLiteral("Override Pen"));
  cpbPenColor = new TColorPickButton(this);
  edPenWidth = Spin(this, "edPenWidth", 0, 100, 1, 0);
  chkOverrideBrush = Check(this, "chkOverrideBrush", QStringLiteral("Override Brush"));
  cpbBrushColor = new TColorPickButton(this);
  cbbBrushStyle = new QComboBox(this);
  cbbBrushStyle->setObjectName(QStringLiteral("cbbBrushStyle"));
  // The order is the brush style number, 0 Solid to 7 DiagCross, used by the handler and by
  // FillControls.
  for (const char* n : {"Solid", "Clear", "Horizontal", "Vertical", "FDiagonal", "BDiagonal", "Cross", "DiagCross"})
    cbbBrushStyle->addItem(QString::fromLatin1(n));
  chkPreserveAspect = Check(this, "chkPreserveAspect", QStringLiteral("Preserve aspect ratio"));
  f->addRow(chkOverridePen);
  f->addRow(QStringLiteral("Color"), cpbPenColor);
  f->addRow(QStringLiteral("Width"), edPenWidth);
  f->addRow(chkOverrideBrush);
  f->addRow(QStringLiteral("Color"), cpbBrushColor);
  f->addRow(QStringLiteral("Style"), cbbBrushStyle);
  f->addRow(chkPreserveAspect);
  using M = TdtpExposedMetafile;
  connect(chkOverridePen, &QCheckBox::toggled, this, [this](bool b) { Apply<M>([&](M& x) { x.SetOverridePen(b); }); });
  connect(chkOverrideBrush, &QCheckBox::toggled, this,
          [this](bool b) { Apply<M>([&](M& x) { x.SetOverrideBrush(b); }); });
  cpbPenColor->OnChange = [this](TColor c) {
    Apply<M>([&](M& x) {
      // The pen is copied, changed in one field and set whole, so each shape keeps its other pen
      // values. The width and brush handlers do the same.
      TXmlPen pen = x.Pen();
      pen.Color = c;
      x.SetPen(pen);
    });
  };
  connect(edPenWidth, &QDoubleSpinBox::valueChanged, this, [this](double v) {
    Apply<M>([&](M& x) {
      TXmlPen pen = x.Pen();
      pen.Width = static_cast<int>(v);
      x.SetPen(pen);
    });
  });
  // A new colour or style keeps the brush's pattern picture.
  cpbBrushColor->OnChange = [this](TColor c) {
    Apply<M>([&](M& x) {
      TXmlBrush brush = x.Brush();
      brush.Color = c;
      x.SetBrush(brush, x.BrushBitmap());
    });
  };
  // activated comes only from the user, so the index that FillControls sets, -1 for a style
  // outside the list included, is not written to a brush.
  connect(cbbBrushStyle, &QComboBox::activated, this, [this](int i) {
    Apply<M>([&](M& x) {
      TXmlBrush brush = x.Brush();
      brush.Style = i;
      x.SetBrush(brush, x.BrushBitmap());
    });
  });
  connect(chkPreserveAspect, &QCheckBox::toggled, this,
          [this](bool b) { Apply<M>([&](M& x) { x.SetPreserveAspect(b); }); });
}

void TfrExposedMetafile::FillControls() {
  TfrShape::FillControls();
  SetTitle(QStringLiteral("Metafile"), QStringLiteral("Metafiles (%1 items)"));
  const auto* first = dynamic_cast<const TdtpExposedMetafile*>(Shape(0));
  if (!first) return;
  chkOverridePen->setChecked(first->OverridePen());
  cpbPenColor->SetColor(first->Pen().Color);
  Show(edPenWidth, static_cast<float>(first->Pen().Width));
  chkOverrideBrush->setChecked(first->OverrideBrush());
  cpbBrushColor->SetColor(first->Brush().Color);
  cbbBrushStyle->setCurrentIndex(first->Brush().Style >= 0 && first->Brush().Style < 8 ? first->Brush().Style : -1);
  chkPreserveAspect->setChecked(first->PreserveAspect());
}

namespace {

// Keeps the wheel from changing a control that merely lies under the mouse while the frame is
// being scrolled. Without the focus the control does not get the event; with it, the wheel works
// as usual.
class TWheelGuard : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* w = qobject_cast<QWidget*>(watched);
    if (event->type() != QEvent::Wheel || !w || w->hasFocus() || !w->parentWidget()) return false;
    // Handed to the parent instead, which passes it on to the scroll area.
    QCoreApplication::sendEvent(w->parentWidget(), event);
    return true;
  }
};

}  // namespace

// Call it when the frame is complete, as it reaches only controls that exist by then. The guard is
// a child of the frame and goes with it.
void GuardWheel(QWidget* frame) {
  auto* guard = new TWheelGuard(frame);
  const auto protect = [guard](QWidget* w) {
    // Spin boxes and combo boxes take the focus from the wheel by default. The guard would then
    // find them focused and let the event through, so they may get it only by click or Tab.
    w->setFocusPolicy(Qt::StrongFocus);
    w->installEventFilter(guard);
  };
  for (QAbstractSpinBox* w : frame->findChildren<QAbstractSpinBox*>()) protect(w);
  for (QAbstractSlider* w : frame->findChildren<QAbstractSlider*>()) protect(w);
  for (QComboBox* w : frame->findChildren<QComboBox*>()) protect(w);
}

// ---- choice -----------------------------------------------------------------------------------

namespace {

// The frame classes in the order the shape classes are tested: the first
// the shape is (or derives from) wins.
template <class Shape, class Frame>
struct Choice {
  // TdtpShape itself matches without a cast; as the last entry it catches the shapes that no other
  // entry takes.
  static bool Is(const TdtpShape& s) {
    if constexpr (std::is_same_v<Shape, TdtpShape>)
      return true;
    else
      return dynamic_cast<const Shape*>(&s) != nullptr;
  }
  static std::unique_ptr<TfrBase> Make() { return std::make_unique<Frame>(); }
  // Compares the exact class: a TfrLineShape is also a TfrPolygonShape, yet it must not pass for
  // one when a plain polygon is selected.
  static bool Same(const TfrBase& f) { return typeid(f) == typeid(Frame); }
};

// One shape class and its frame class, reduced to three functions so that pairs of different types
// fit into one table.
struct Entry {
  bool (*is)(const TdtpShape&);
  std::unique_ptr<TfrBase> (*make)();
  bool (*same)(const TfrBase&);
};

template <class S, class F>
constexpr Entry Of() {
  return {&Choice<S, F>::Is, &Choice<S, F>::Make, &Choice<S, F>::Same};
}

// Derived classes must stand before their bases. With TdtpPolygonShape ahead of
// TdtpRoundRectShape, a rounded rectangle would get the plain polygon frame without its corner
// fields. Ellipses have no entry and end at the polygon frame, which names them in its title. A
// new shape class goes above the classes it derives from.
const Entry kChoices[] = {
    Of<TdtpLineShape, TfrLineShape>(),       Of<TdtpRoundRectShape, TfrRoundRectShape>(),
    Of<TdtpPolygonShape, TfrPolygonShape>(), Of<TdtpBitmapShape, TfrBitmapShape>(),
    Of<TdtpExposedMetafile, TfrExposedMetafile>(),
    Of<TdtpWavyText, TfrWavyText>(),         Of<TdtpCurvedText, TfrCurvedText>(),
    Of<TdtpPolygonText, TfrPolygonText>(),   Of<TdtpMemoShape, TfrMemoShape>(),
    Of<TdtpTextShape, TfrTextShape>(),       Of<TdtpShape, TfrShape>(),
};

const Entry& ChoiceFor(const TdtpShape& shape) {
  for (const Entry& e : kChoices)
    if (e.is(shape)) return e;
  return kChoices[std::size(kChoices) - 1];
}

}  // namespace

// The new frame has no parent and belongs to the caller. It shows no shape until SetDocument is
// called.
std::unique_ptr<TfrBase> CreatePropertyFrame(const TdtpShape& shape) { return ChoiceFor(shape).make(); }

// True if the shape would get exactly this frame class. Going from an ellipse to a rectangle keeps
// the polygon frame, and a new SetDocument call is enough; going to a line needs a new frame.
bool FrameFits(const TfrBase& frame, const TdtpShape& shape) { return ChoiceFor(shape).same(frame); }
