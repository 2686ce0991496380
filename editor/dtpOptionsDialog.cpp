/*
 * Shows the editor settings in a fixed-size form and writes them back when OK is pressed. The
 * constructor builds the controls; showEvent copies the settings record into them, and Accept
 * copies them back and closes the dialog. In between, the grid colour lives in gridColor_, since
 * no input field holds it, and ShowGridColor paints it into the swatch. Cancelling therefore
 * leaves the record as it was. The record is held by reference, so it must outlive the dialog.
 */
#include "editor/dtpOptionsDialog.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

// Three characters are enough for the highest value and keep toInt far from overflow.
TRenderDpiEdit::TRenderDpiEdit(QWidget* parent) : QLineEdit(parent) { setMaxLength(3); }

// Filters the key before QLineEdit sees it, then checks the number that results. Only the upper
// limit is tested here, because a value below the minimum is a normal step while typing: 300
// starts as 3. Accept raises what is still too small.
void TRenderDpiEdit::keyPressEvent(QKeyEvent* event) {
  const QString t = event->text();
  const bool digit = t.size() == 1 && t[0].isDigit();
  // Keys without text, such as Shift or the function keys, pass too; a letter or a minus sign
  // stops at the return below.
  const bool control = event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete ||
                       event->key() == Qt::Key_Left || event->key() == Qt::Key_Right || event->key() == Qt::Key_Tab ||
                       event->key() == Qt::Key_Home || event->key() == Qt::Key_End || t.isEmpty();
  if (!digit && !control) return;
  // Saved before the base class handles the key, since the result is known only afterwards: a 5
  // typed behind 60 gives 605, which is over 600 and is taken back.
  const QString before = text();
  const int caret = cursorPosition();
  QLineEdit::keyPressEvent(event);
  if (text().toInt() > kRenderDpiMax) {  // the key is undone
    setText(before);
    // setText moves the caret to the end, so the old position is set again.
    setCursorPosition(caret);
  }
}

namespace {
// Builds a number field with two decimals, limited to the range of its setting, so Accept can take
// its value without a check of its own.
QDoubleSpinBox* Spin(QWidget* parent, const char* name, TSettingRange range, double step, const QString& hint) {
  auto* s = new QDoubleSpinBox(parent);
  s->setObjectName(QString::fromLatin1(name));
  s->setRange(range.Lo, range.Hi);
  s->setSingleStep(step);
  s->setDecimals(2);
  s->setToolTip(hint);
  return s;
}
}  // namespace

TdlgOptions::TdlgOptions(TEditorSettings& settings, QWidget* parent) : QDialog(parent), settings_(settings) {
  setObjectName(QStringLiteral("dlgOptions"));
  setWindowTitle(QStringLiteral("Programmoptionen"));
  setFixedSize(284, 504);
  auto* layout = new QVBoxLayout(this);
  auto* heading = new QLabel(QStringLiteral("Zeichenfläche"), this);
  heading->setStyleSheet(QStringLiteral(
      "QLabel { color: white; font-weight: bold; padding: 4px;"
      " background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #1f3c5e, stop:1 #7fa6d4); }"));
  layout->addWidget(heading);

  auto* drawing = new QGroupBox(QStringLiteral("Zeichenfläche"), this);
  auto* f1 = new QFormLayout(drawing);
  edDefaultGridSize = Spin(drawing, "edDefaultGridSize", kGridSizeRange, 0.1,
                           QStringLiteral("Größe des angezeigten Rasters und des Ausrichtungsgitters"));
  f1->addRow(QStringLiteral("Rastergröße [mm]"), edDefaultGridSize);
  cpbDefaultGridCol = new QPushButton(QStringLiteral("&Mehr Farben..."), drawing);
  cpbDefaultGridCol->setObjectName(QStringLiteral("cpbDefaultGridCol"));
  cpbDefaultGridCol->setToolTip(QStringLiteral("Farbe des dargestellten Rasters"));
  connect(cpbDefaultGridCol, &QPushButton::clicked, this, [this] {
    // The colour is stored as blue, green, red from the high byte down: 0x5E3C1F is red 0x1F,
    // green 0x3C, blue 0x5E.
    const QColor c = QColorDialog::getColor(QColor(gridColor_ & 0xFF, (gridColor_ >> 8) & 0xFF, (gridColor_ >> 16) & 0xFF),
                                            this, QStringLiteral("Rasterfarbe"));
    // A cancelled colour dialog returns an invalid colour, and the grid colour stays.
    if (!c.isValid()) return;
    gridColor_ = c.red() | (c.green() << 8) | (c.blue() << 16);
    ShowGridColor();
  });
  // The colour picker: a swatch of the colour and the button for more.
  auto* picker = new QWidget(drawing);
  auto* pickerRow = new QHBoxLayout(picker);
  pickerRow->setContentsMargins(0, 0, 0, 0);
  pickerRow->addWidget(new QLabel(QStringLiteral("Rasterfarbe"), picker), 1);
  swatch_ = new QLabel(picker);
  swatch_->setObjectName(QStringLiteral("swatchGridCol"));
  swatch_->setFixedSize(22, 22);
  swatch_->setFrameShape(QFrame::Box);
  // Needed for the swatch to paint its Window palette colour, which is what ShowGridColor sets.
  swatch_->setAutoFillBackground(true);
  pickerRow->addWidget(swatch_);
  pickerRow->addWidget(cpbDefaultGridCol);
  f1->addRow(picker);
  edDefaultSnapSize = Spin(drawing, "edDefaultSnapSize", kSnapSizeRange, 0.1,
                           QStringLiteral("Schrittweite der Grafikobjekte beim Bewegen mittels Cursortasten und\r\n"
                                          "Differenzwert der Größen-Eingabefelder bei den Objekteigenschaften"));
  f1->addRow(QStringLiteral("Schrittweite [mm]"), edDefaultSnapSize);
  edDefaultStepAngle = Spin(drawing, "edDefaultStepAngle", kStepAngleRange, 0.1,
                            QStringLiteral("Winkelschrittweite beim Drehen der Grafikobjekte mittels Cursortasten\r\n"
                                           "( Ctrl + Left ; Ctrl + Right)"));
  f1->addRow(QStringLiteral("Winkelschrittweite [°]"), edDefaultStepAngle);
  layout->addWidget(drawing);

  auto* quality = new QGroupBox(QStringLiteral("Qualität"), this);
  auto* f2 = new QFormLayout(quality);
  edRenderDPI = new TRenderDpiEdit(quality);
  edRenderDPI->setObjectName(QStringLiteral("edRenderDPI"));
  edRenderDPI->setToolTip(QStringLiteral("Die Auflösung reicht von 72 bis 600 DPI. Sie dient nur zur internen\r\n"
                                         "Darstellung und hat keinen Einfluß auf das Druckergebnis."));
  f2->addRow(QStringLiteral("Interne Auflösung (DPI)"), edRenderDPI);
  cbbResampleMethod = new QComboBox(quality);
  cbbResampleMethod->setObjectName(QStringLiteral("cbbResampleMethod"));
  // The position in the list is the stored number, so the items must keep their order: 0 is
  // niedrig, 3 is sehr hoch. The print quality list below works the same way.
  cbbResampleMethod->addItems({QStringLiteral("niedrig"), QStringLiteral("mittel"), QStringLiteral("hoch"),
                               QStringLiteral("sehr hoch (langsam)")});
  cbbResampleMethod->setToolTip(QStringLiteral("Berechnungsalgorithmus zur Neudarstellung\r\nvon veränderten Grafikobjekten"));
  f2->addRow(QStringLiteral("Auflösungsqualität"), cbbResampleMethod);
  cbbPrintQuality = new QComboBox(quality);
  cbbPrintQuality->setObjectName(QStringLiteral("cbbPrintQuality"));
  cbbPrintQuality->addItems({QStringLiteral("niedrige Druckqualität (150 DPI)"),
                             QStringLiteral("mittlere Druckqualität (300 DPI)"),
                             QStringLiteral("hohe Druckqualität (600 DPI)"),
                             QStringLiteral("geräteabhängige Qualität(höchstmögliche)")});
  cbbPrintQuality->setToolTip(QStringLiteral("Druckauflösung in DPI"));
  // Its items are long: the list takes the whole width under its label.
  f2->addRow(new QLabel(QStringLiteral("Druckqualität"), quality));
  f2->addRow(cbbPrintQuality);
  layout->addWidget(quality);

  auto* sizes = new QGroupBox(QStringLiteral("Abmessungen"), this);
  auto* f3 = new QFormLayout(sizes);
  edVertSpace = Spin(sizes, "edVertSpace", kVertSpaceRange, 0.1,
                     QStringLiteral("Vertikaler Abstand der Einleger, gemessen vom oberen Seitenrand"));
  f3->addRow(QStringLiteral("Abstand von oben [mm]"), edVertSpace);
  edHorzSpace1 = Spin(sizes, "edHorzSpace1", kHorzSpaceRange, 0.1,
                      QStringLiteral("Horizontaler Abstand des 1. Einlegers, gemessen vom linken Seitenrand"));
  f3->addRow(QStringLiteral("von links 1 [mm]"), edHorzSpace1);
  edHorzSpace2 = Spin(sizes, "edHorzSpace2", kHorzSpaceRange, 0.1,
                      QStringLiteral("Horizontaler Abstand des 2. Einlegers, gemessen vom linken Seitenrand"));
  f3->addRow(QStringLiteral("von links 2 [mm]"), edHorzSpace2);
  edHorzSpace3 = Spin(sizes, "edHorzSpace3", kHorzSpaceRange, 0.1,
                      QStringLiteral("Horizontaler Abstand des 3. Einlegers, gemessen vom linken Seitenrand"));
  f3->addRow(QStringLiteral("von links 3 [mm]"), edHorzSpace3);
  layout->addWidget(sizes);

  auto* row = new QHBoxLayout;
  row->addStretch();
  auto* cancel = new QPushButton(QStringLiteral("Abbruch"), this);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  cancel->setDefault(true);  // Enter cancels
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("btnOK"));
  // Otherwise OK would become the default button on getting the focus, and Enter would accept.
  ok->setAutoDefault(false);
  connect(ok, &QPushButton::clicked, this, [this] { Accept(); });
  row->addWidget(cancel);
  row->addWidget(ok);
  layout->addLayout(row);
}

void TdlgOptions::ShowGridColor() {
  const QColor c(gridColor_ & 0xFF, (gridColor_ >> 8) & 0xFF, (gridColor_ >> 16) & 0xFF);
  QPalette pal = swatch_->palette();
  pal.setColor(QPalette::Window, c);
  swatch_->setPalette(pal);
}

// Loads on showing and not in the constructor, so a dialog object that is shown again starts from
// the current record and drops values left by a cancelled run.
void TdlgOptions::showEvent(QShowEvent* event) {
  // Centres the dialog over its parent: a parent at 0,0 of 1000 x 800 has its centre at 499,399,
  // the dialog's own is 141,251, so it moves to 358,148.
  if (parentWidget()) move(parentWidget()->geometry().center() - rect().center());
  edDefaultGridSize->setValue(static_cast<double>(settings_.GridSize));
  gridColor_ = settings_.GridColor;
  ShowGridColor();
  edDefaultSnapSize->setValue(static_cast<double>(settings_.SnapSize));
  edDefaultStepAngle->setValue(static_cast<double>(settings_.StepAngle));
  edRenderDPI->setText(QString::number(settings_.RenderDPI));
  // Brings a stored number outside the list to its nearest end, 7 to 3 and -1 to 0; otherwise the
  // box could show no choice and Accept would store -1.
  cbbResampleMethod->setCurrentIndex(std::clamp(settings_.ResampleMethod, 0, 3));
  cbbPrintQuality->setCurrentIndex(std::clamp(settings_.PrintQuality, 0, 3));
  edVertSpace->setValue(static_cast<double>(settings_.Wert1));
  edHorzSpace1->setValue(static_cast<double>(settings_.Wert2));
  edHorzSpace2->setValue(static_cast<double>(settings_.Wert3));
  edHorzSpace3->setValue(static_cast<double>(settings_.Wert4));
  QDialog::showEvent(event);
}

// Writes each control back, touched or not, so the numbers pass through the limits and the two
// decimals of their fields: a grid size of 2.504, if in range, is shown as 2.50 and comes back as
// 2.5.
void TdlgOptions::Accept() {
  settings_.GridSize = static_cast<float>(edDefaultGridSize->value());
  settings_.GridColor = gridColor_;
  settings_.SnapSize = static_cast<float>(edDefaultSnapSize->value());
  settings_.StepAngle = static_cast<float>(edDefaultStepAngle->value());
  // An empty field counts as 0 and is raised to the minimum.
  settings_.RenderDPI = std::clamp(edRenderDPI->Value(), kRenderDpiMin, kRenderDpiMax);
  settings_.ResampleMethod = cbbResampleMethod->currentIndex();
  settings_.PrintQuality = cbbPrintQuality->currentIndex();
  settings_.Wert1 = static_cast<float>(edVertSpace->value());
  settings_.Wert2 = static_cast<float>(edHorzSpace1->value());
  settings_.Wert3 = static_cast<float>(edHorzSpace2->value());
  settings_.Wert4 = static_cast<float>(edHorzSpace3->value());
  accept();
}
