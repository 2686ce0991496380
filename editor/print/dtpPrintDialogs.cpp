/*
 * Lets the user place graphics in three insert slots, correct their positions per printer and
 * print the sheet. Both dialogs hold a reference to the same settings: the fine-tuning dialog
 * writes offsets there on OK, and the print window reads slot positions from them when it is
 * shown, after fine-tuning, and before and after printing. The printer list and the print dialog
 * are reached through replaceable function members, so the flow does not depend on a real printer.
 */
#include "editor/print/dtpPrintDialogs.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <optional>

#include "dtp/document/dtpDocument.h"
#include "dtp/view/dtpDocumentControl.h"
#include "editor/BusyCursor.h"
#include "editor/core/InsertSheet.h"
#include "editor/print/dtpQtPrinter.h"

// Judges the list it is handed instead of asking the system, so a replaced PrinterNames decides
// here as well.
bool CheckPrinterInstalled(QWidget* parent, const QString& title, const QStringList& printers) {
  if (!printers.isEmpty()) return true;
  QMessageBox::warning(parent, title,
                       QStringLiteral("Es ist kein Drucker installiert. Bitte installieren zuerst einen Drucker."));
  return false;
}

// ---- fine-tuning --------------------------------------------------------------------------------

TOffsetSpinEdit::TOffsetSpinEdit(QWidget* parent) : QDoubleSpinBox(parent) {
  setRange(kOffsetRange.Lo, kOffsetRange.Hi);
  setSingleStep(0.1);
  // The field rounds to tenths. A stored 0.3f is shown as 0.3 and converts back to the same float,
  // which lets Accept recognise an untouched value by plain comparison.
  setDecimals(1);
  setSuffix(QStringLiteral(" mm"));
  setAccelerated(true);
  lineEdit()->setReadOnly(true);  // only the spin buttons change it
  setFixedWidth(96);
}

TfrmPrnOffset::TfrmPrnOffset(TEditorSettings& settings, QWidget* parent) : QDialog(parent), settings_(settings) {
  setObjectName(QStringLiteral("frmPrnOffset"));
  setWindowTitle(QStringLiteral("Drucken Feinabstimmung"));
  setFixedSize(499, 578);
  auto makeField = [this](const char* name, const QString& label, int x, int y) {
    auto* caption = new QLabel(label, this);
    caption->move(x, y);
    caption->adjustSize();
    auto* field = new TOffsetSpinEdit(this);
    field->setObjectName(QString::fromLatin1(name));
    field->move(x, y + 20);
    return field;
  };
  // One field under each insert of the picture, the common one at the top.
  SEdtVertAll = makeField("SEdtVertAll", QStringLiteral("Vertikaler Offset aller Einleger"), 290, 10);
  auto* printerLabel = new QLabel(QStringLiteral("Drucker"), this);
  printerLabel->move(20, 10);
  printerLabel->adjustSize();
  cbbPrinter = new QComboBox(this);
  cbbPrinter->setObjectName(QStringLiteral("cbbPrinter"));
  cbbPrinter->setGeometry(20, 30, 240, 24);
  cbbPrinter->setToolTip(QStringLiteral("Jeder Drucker zieht das Papier etwas anders ein: seine eigenen Offsets"));
  PrinterNames = InstalledPrinterNames;
  connect(cbbPrinter, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index < 0) return;
    // At this point the fields and current_ still belong to the printer selected before. They must
    // be kept first, because ShowPrinter overwrites both.
    KeepFields();
    ShowPrinter(cbbPrinter->itemData(index).toString());
  });
  // The three fields start 158 px apart, the same step paintEvent uses for the inserts; change
  // both together.
  SEdtHorz1 = makeField("SEdtHorz1", QStringLiteral("Horiz. Offset Einleger 1"), 20, 408);
  SEdtHorz2 = makeField("SEdtHorz2", QStringLiteral("Horiz. Offset Einleger 2"), 178, 408);
  SEdtHorz3 = makeField("SEdtHorz3", QStringLiteral("Horiz. Offset Einleger 3"), 336, 408);

  auto* calibrate = new QPushButton(QStringLiteral("Kalibrierblatt drucken"), this);
  calibrate->setObjectName(QStringLiteral("btnCalibrate"));
  calibrate->setGeometry(20, 462, 170, 25);
  connect(calibrate, &QPushButton::clicked, this, [this] {
    if (OnPrintCalibration) OnPrintCalibration();
  });

  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
  icon->setGeometry(12, 506, 36, 36);
  auto* text = new QLabel(
      QStringLiteral("Ändern Sie die Druckpositionen der einzelnen Einleger durch die \r\nKorrektur des Offsets, so daß "
                     "sie passgenau gedruckt werden können."),
      this);
  // The text breaks where it says; OK goes below it.
  text->setGeometry(52, 502, 440, 40);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("btnOK"));
  ok->setGeometry(408, 546, 80, 25);
  ok->setDefault(true);
  // Only this path stores the offsets. Closing the dialog in another way leaves the settings as
  // they were.
  connect(ok, &QPushButton::clicked, this, [this] { Accept(); });
}

void TfrmPrnOffset::showEvent(QShowEvent* event) {
  // Starts again from the settings, so edits left over from a dialog closed without OK are
  // dropped.
  shown_.clear();
  edited_.clear();
  QStringList names = PrinterNames ? PrinterNames() : QStringList();
  // Printers with stored offsets are listed even when they are not installed at the moment, so
  // their values can still be seen and changed.
  for (auto it = settings_.PrinterOffsets.begin(); it != settings_.PrinterOffsets.end(); ++it)
    if (!names.contains(it.key())) names << it.key();
  // Refilling the box would otherwise emit currentIndexChanged, and the handler would file the old
  // field values under the old current_ in the edited_ map just cleared. With the signal blocked,
  // ShowPrinter has to be called by hand below.
  const QSignalBlocker block(cbbPrinter);
  cbbPrinter->clear();
  // The item data, not the visible text, is the key into the maps; the common set uses the empty
  // key.
  cbbPrinter->addItem(QStringLiteral("Alle Drucker"), QString());
  for (const QString& name : names) cbbPrinter->addItem(name, name);
  cbbPrinter->setCurrentIndex(0);
  ShowPrinter(QString());
  QDialog::showEvent(event);
}

void TfrmPrnOffset::ShowPrinter(const QString& name) {
  current_ = name;
  // The first look at a printer records its offsets as the baseline Accept compares with. Later
  // visits leave the baseline alone and show the values kept in edited_, so switching between
  // printers loses no edits.
  if (!shown_.contains(name)) shown_[name] = settings_.OffsetsFor(name);
  const std::array<float, 4> o = edited_.value(name, shown_[name]);
  // Index 0 is the vertical offset of all inserts, 1 to 3 the horizontal ones; KeepFields must
  // fill the array in the same order.
  SEdtVertAll->setValue(static_cast<double>(o[0]));
  SEdtHorz1->setValue(static_cast<double>(o[1]));
  SEdtHorz2->setValue(static_cast<double>(o[2]));
  SEdtHorz3->setValue(static_cast<double>(o[3]));
}

void TfrmPrnOffset::KeepFields() {
  edited_[current_] = {static_cast<float>(SEdtVertAll->value()), static_cast<float>(SEdtHorz1->value()),
                       static_cast<float>(SEdtHorz2->value()), static_cast<float>(SEdtHorz3->value())};
}

void TfrmPrnOffset::Accept() {
  // The selected printer's fields have not been kept yet, since that otherwise happens only on a
  // change of selection. Example: a printer shown with 0.5 and left at 0.5 is skipped by the loop,
  // while one changed to 0.6 is written. The common set is written either way.
  KeepFields();
  // Only what was changed is written: a printer merely looked at keeps
  // following the common set.
  for (auto it = edited_.begin(); it != edited_.end(); ++it)
    if (it.key().isEmpty() || *it != shown_.value(it.key())) settings_.SetOffsetsFor(it.key(), *it);
  accept();
}

// A drawing of the top of the sheet with its three inserts, each above its
// field, and arrows for the directions the offsets move them.
void TfrmPrnOffset::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(palette().mid().color());
  p.drawLine(0, 498, width(), 498);
  const QRectF sheet(14, 62, 471, 336);
  p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1));
  p.setBrush(Qt::white);
  p.drawRect(sheet);
  QFont f = font();
  f.setBold(true);
  f.setItalic(true);
  f.setPointSize(22);
  p.setFont(f);
  const QColor arrow(0x3f, 0x6f, 0xa8);
  // Draws two strokes from the tip, 6 px back and 4 px to either side; dir must have length 1. For
  // the tip (452, 74) and the direction (0, -1), n is (1, 0) and the strokes end at (456, 80) and
  // (448, 80).
  auto arrowHead = [&p](QPointF tip, QPointF dir) {
    const QPointF n(-dir.y(), dir.x());
    p.drawLine(tip, tip - dir * 6 + n * 4);
    p.drawLine(tip, tip - dir * 6 - n * 4);
  };
  for (int i = 0; i < 3; ++i) {
    // The centres 68, 226 and 384 match those of the fields below, which start at 20, 178 and 336
    // and are 96 px wide: 20 + 48 = 68.
    const double cx = 68 + 158 * i;
    const QRectF insert(cx - 30, 110, 60, 228);
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
    p.setBrush(QColor(0xC0, 0xC0, 0xC0));
    p.drawRect(insert);
    p.setPen(Qt::white);
    p.drawText(insert, Qt::AlignCenter, QString::number(i + 1));
    p.setPen(QPen(arrow, 1.6));
    const double y = insert.bottom() + 22;
    p.drawLine(QPointF(cx - 26, y), QPointF(cx + 26, y));
    arrowHead(QPointF(cx - 26, y), QPointF(-1, 0));
    arrowHead(QPointF(cx + 26, y), QPointF(1, 0));
  }
  p.setPen(QPen(arrow, 1.6));
  const double x = 452;
  p.drawLine(QPointF(x, 74), QPointF(x, 126));
  arrowHead(QPointF(x, 74), QPointF(0, -1));
  arrowHead(QPointF(x, 126), QPointF(0, 1));
}

// ---- the print window -------------------------------------------------------------------------

TdtpPrintForm::TdtpPrintForm(TEditorSettings& settings, TfrmPrnOffset& fineTuning, std::function<QString()> askFile,
                             QWidget* parent)
    : QDialog(parent), settings_(settings), fineTuning_(fineTuning), askFile_(std::move(askFile)) {
  setObjectName(QStringLiteral("dtpPrintForm"));
  setWindowTitle(QStringLiteral("Drucke Einleger"));
  setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
  PrinterNames = InstalledPrinterNames;
  // Only the default; Print calls whatever function is stored here at that time.
  ChoosePrinter = [this](int& from, int& to) { return ChooseQtPrinter(from, to); };

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* column = new QWidget(this);
  auto* buttons = new QVBoxLayout(column);
  buttons->setContentsMargins(14, 12, 14, 12);
  buttons->setSpacing(8);
  auto button = [&](const char* name, const QString& text, int tag, auto&& run) {
    auto* b = new QPushButton(text, column);
    b->setObjectName(QString::fromLatin1(name));
    // 85 x 25 px, wider where the font needs it ("&Feinabstimmung").
    b->setFixedHeight(25);
    b->setMinimumWidth(std::max(85, b->sizeHint().width()));
    b->setProperty("tag", tag);
    connect(b, &QPushButton::clicked, this, run);
    buttons->addWidget(b);
  };
  button("btnLoad1", QStringLiteral("Lade Grafik &1"), 1, [this] { LoadSlot(1); });
  button("btnLoad2", QStringLiteral("Lade Grafik &2"), 2, [this] { LoadSlot(2); });
  button("btnLoad3", QStringLiteral("Lade Grafik &3"), 3, [this] { LoadSlot(3); });
  button("btnClear", QStringLiteral("&Leeren"), 0, [this] { ClearSlots(); });
  button("btnFineTune", QStringLiteral("&Feinabstimmung"), 0, [this] { FineTune(); });
  button("btnPrint", QStringLiteral("&Drucken"), 0, [this] { Print(); });
  button("btnClose", QStringLiteral("&Schließen"), 0, [this] { close(); });
  buttons->addStretch();
  column->setFixedWidth(std::max(113, column->sizeHint().width()));
  layout->addWidget(column);

  control_ = new TdtpDocumentControl(this);
  control_->setObjectName(QStringLiteral("PrintDocument"));
  layout->addWidget(control_, 1);
  TdtpDocument& doc = control_->Document();
  insertsheet::SetUpDocument(doc);
  doc.SetMode(vmSlideshow);
  doc.SetDevice(dtScreen);
  control_->SetRenderDPI(150);
  doc.Color = clAppWorkSpace;
  control_->ResetZoom();
  resize(1000, 760);
}

// Defined here because the header only declares QPrinter, and destroying printer_ needs the
// complete type.
TdtpPrintForm::~TdtpPrintForm() = default;

TdtpDocument& TdtpPrintForm::Document() { return control_->Document(); }

void TdtpPrintForm::showEvent(QShowEvent* event) {
  // Reads the positions again when the window is shown, so offsets changed in the meantime take
  // effect.
  insertsheet::Prepare(Document(), settings_.SlotPositions());
  control_->update();
  QDialog::showEvent(event);
}

void TdtpPrintForm::LoadSlot(int slot) {
  // The slot empties before the dialog, so Cancel leaves it empty.
  insertsheet::ClearSlot(Document(), slot);
  control_->update();
  const QString file = askFile_ ? askFile_() : QString();
  if (file.isEmpty()) return;
  try {
    // A failed load throws; catching it here turns it into a message and keeps the exception from
    // escaping into Qt's event handling.
    insertsheet::LoadGraphic(Document(), slot, file, settings_.SlotPositions());
  } catch (const std::exception& e) {
    QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
  }
  control_->update();
}

void TdtpPrintForm::ClearSlots() {
  for (int slot = 1; slot <= 3; ++slot) insertsheet::ClearSlot(Document(), slot);
  control_->update();
}

void TdtpPrintForm::FineTune() {
  fineTuning_.exec();
  // The result of exec is not needed: the dialog stores offsets only on OK, so after a cancel the
  // positions are simply read again unchanged.
  insertsheet::MoveToSlots(Document(), settings_.SlotPositions());
  control_->update();
}

std::unique_ptr<TdtpPrinter> TdtpPrintForm::ChooseQtPrinter(int& from, int& to) {
  // Kept in a member because the TQtPrinter returned below only refers to it. The next call
  // replaces it, so the TQtPrinter from an earlier call must be gone by then.
  printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  QPrintDialog dialog(printer_.get(), this);
  dialog.setObjectName(QStringLiteral("dlgPrint"));
  dialog.setOptions(QAbstractPrintDialog::PrintPageRange);
  dialog.setMinMax(1, Document().PageCount());
  printer_->setFromTo(1, Document().PageCount());
  if (dialog.exec() != QDialog::Accepted) return nullptr;
  // Anything but an explicit page range is reported as 0, which Print takes as all pages.
  from = printer_->printRange() == QPrinter::PageRange ? printer_->fromPage() : 0;
  to = printer_->printRange() == QPrinter::PageRange ? printer_->toPage() : 0;
  return std::make_unique<TQtPrinter>(*printer_);
}

void TdtpPrintForm::Print() {
  if (!CheckPrinterInstalled(this, windowTitle(), PrinterNames())) return;
  TdtpDocument& doc = Document();
  // Holds the message until the sheet is back in its screen state, so the error box does not
  // appear over a sheet with hidden placeholders.
  std::optional<QString> error;
  try {
    int from = 0, to = 0;
    // Null after Cancel. The object lives only inside this block, so when printing throws, its
    // destructor aborts a job still open before the error is handled.
    std::unique_ptr<TdtpPrinter> printer = ChoosePrinter(from, to);
    if (printer) {
      // A printer with offsets of its own prints the graphics where it needs them.
      insertsheet::MoveToSlots(doc, settings_.SlotPositions(printer->Name()));
      insertsheet::SetPlaceholdersVisible(doc, false);
      // Keeps the cast within 0 to 3 whatever the settings hold: 7 becomes 3 and -1 becomes 0.
      doc.PrintQuality = static_cast<TPrintQualityType>(std::clamp(settings_.PrintQuality, 0, 3));
      printer->Title = QStringLiteral("KX-Grafiken");
      TBusyCursor busy;
      // The dialog counts pages from 1, while PrintRange gets a zero-based first page and a count:
      // pages 2 to 4 become PrintRange(1, 3).
      if (from == 0)
        doc.PrintAll(*printer);
      else
        doc.PrintRange(from - 1, to - from + 1, *printer);
    }
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  }
  // Always shown again, printed, cancelled or failed.
  insertsheet::MoveToSlots(doc, settings_.SlotPositions());
  insertsheet::SetPlaceholdersVisible(doc, true);
  control_->update();
  if (error) QMessageBox::critical(this, windowTitle(), *error);
}
