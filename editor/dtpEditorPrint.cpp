// The main window's printing and export commands.
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>

#include "dtp/document/dtpDocument.h"
#include "dtp/platform/dtpPdfPrinter.h"
#include "dtp/view/dtpDocumentControl.h"
#include "editor/dtpEditorMain.h"
#include "editor/BusyCursor.h"
#include "editor/ProgramFiles.h"
#include "editor/core/InsertSheet.h"
#include "editor/dtpOptionsDialog.h"
#include "editor/print/dtpPrintDialogs.h"
#include "editor/print/dtpQtPrinter.h"

namespace {

// The print job's title: the graphic's file name.
QString JobTitle(const QString& graphic) {
  return graphic.isEmpty() ? QStringLiteral("Untitled") : QFileInfo(graphic).fileName();
}

// A save dialog for an export, beside the graphic and named after it; empty
// on Cancel.
QString AskExportName(QWidget* parent, const QString& title, const QString& objectName, const QString& filter,
                      const QString& suffix, const QString& graphic) {
  QFileDialog dialog(parent, title);
  dialog.setObjectName(objectName);
  dialog.setNameFilter(filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // Appended when the user types a name without an extension, so "card" is saved as "card.pdf".
  dialog.setDefaultSuffix(suffix);
  // For "work/card.v2.kx" and suffix "pdf" the dialog opens in "work" and proposes "card.v2.pdf":
  // only the last extension is dropped. An unsaved graphic has no path, so nothing is proposed.
  if (!graphic.isEmpty()) {
    dialog.setDirectory(QFileInfo(graphic).absolutePath());
    dialog.selectFile(QFileInfo(graphic).completeBaseName() + QLatin1Char('.') + suffix);
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

}  // namespace

// Runs the job synchronously with the document's progress event redirected to a dialog. The
// replacement handler refers to locals of this method, so the previous handler has to be back in
// place before it returns, after an exception as well.
bool TfrmMain::RunPrintJob(const std::function<bool()>& job) {
  TdtpDocument& doc = Document();
  QProgressDialog progress(QStringLiteral("Drucken..."), QStringLiteral("Abbrechen"), 0, 1000, this);
  progress.setObjectName(QStringLiteral("dlgPrintProgress"));
  progress.setWindowTitle(QString::fromLatin1(kAppTitle));
  // For a modal dialog setValue also processes pending events; that is how a click on "Abbrechen"
  // gets through while the job blocks this thread.
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(300);
  // Reaching the maximum would otherwise reset and hide the dialog, although the job may still be
  // running.
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  // A copy, since the handler below replaces the original: it is used to pass events on and to
  // restore it afterwards.
  const TdtpDocument::TProgressEvent status = doc.OnProgress;
  doc.OnProgress = [&](TdtpDocument& d, int kind, int count, int total, double percent) {
    if (status) status(d, kind, count, total, percent);
    progress.setLabelText(ProgressText(kind, count, total, percent));
    // The scale is in thousandths: 0.25 gives 250, and a fraction above 1, such as 1.02, stays at
    // 1000.
    progress.setValue(static_cast<int>(std::min(percent, 1.0) * 1000));
    // Asked after setValue, which has just let a click be handled. The flag only requests the
    // stop; the job ends by itself and returns.
    if (progress.wasCanceled()) d.PrintCancelled = true;
  };
  bool printed = false;
  try {
    printed = job();
    if (!printed) ShowStatus(QStringLiteral("Drucken abgebrochen"));
  } catch (const std::exception& e) {
    // The handler goes back and the dialog closes before the error is shown, so no progress window
    // stands in front of the message.
    doc.OnProgress = status;
    progress.close();
    ShowStatus(QString());
    ShowError(QString::fromUtf8(e.what()));
    return false;
  }
  doc.OnProgress = status;
  return printed;
}

void TfrmMain::PrintDocument() {
  if (!CheckPrinterInstalled(this, QString::fromLatin1(kAppTitle), PrinterNames())) return;
  TdtpDocument& doc = Document();
  if (doc.PageCount() == 0) return;
  QPrinter printer(QPrinter::HighResolution);
  QPrintDialog dialog(&printer, this);
  dialog.setObjectName(QStringLiteral("dlgPrint"));
  dialog.setOptions(QAbstractPrintDialog::PrintPageRange);
  // The dialog accepts pages 1 to PageCount only, and the whole document is preset as the range.
  dialog.setMinMax(1, doc.PageCount());
  printer.setFromTo(1, doc.PageCount());
  if (dialog.exec() != QDialog::Accepted) return;
  TQtPrinter device(printer);
  device.Title = JobTitle(fileName_);
  const bool range = printer.printRange() == QPrinter::PageRange;
  const int from = printer.fromPage(), to = printer.toPage();
  // The dialog counts pages from 1 and includes both ends, PrintRange takes a zero-based start and
  // a count: pages 3 to 5 become start 2, count 3.
  RunPrintJob([&] { return range ? doc.PrintRange(from - 1, to - from + 1, device) : doc.PrintAll(device); });
}

void TfrmMain::PrintCurrentPage() {
  if (!CheckPrinterInstalled(this, QString::fromLatin1(kAppTitle), PrinterNames())) return;
  TdtpDocument& doc = Document();
  if (!doc.CurrentPage()) return;
  // No dialog here: a QPrinter made this way stands for the system's default printer.
  QPrinter printer(QPrinter::HighResolution);
  TQtPrinter device(printer);
  device.Title = JobTitle(fileName_);
  RunPrintJob([&] { return doc.PrintPage(doc.CurrentPageIndex(), device); });
}

void TfrmMain::ExportPageImage() {
  TdtpDocument& doc = Document();
  if (!doc.CurrentPage()) return;
  const QString name =
      AskExportName(this, QStringLiteral("Save page as raster image"), QStringLiteral("dlgExportImage"),
                    QtFilter("JPG image (*.jpg)|*.jpg|GIF image (*.gif)|*.gif|Windows bitmap (*.bmp)|*.bmp"),
                    QStringLiteral("jpg"), fileName_);
  if (name.isEmpty()) return;
  try {
    // Lives inside the try block, so it is gone before an error message opens.
    TBusyCursor busy;
    doc.ExportPageAsImage(doc.CurrentPageIndex(), name.toStdString());
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
  }
}

void TfrmMain::ExportPdf() {
  TdtpDocument& doc = Document();
  if (doc.PageCount() == 0) return;
  const QString name = AskExportName(this, QStringLiteral("Save pages as PDF"), QStringLiteral("dlgExportPdf"),
                                     QStringLiteral("PDF document (*.pdf)"), QStringLiteral("pdf"), fileName_);
  if (name.isEmpty()) return;
  // The sheets take each page's own size at the print quality's resolution
  // (600 dpi for the device's own).
  const double dpm = doc.PrinterDpm();
  // Dots per mm times 25.4 gives dpi: 11.811 becomes about 300. The A4 size is only a starting
  // value, as SheetsFollowPages is set next.
  TPdfPrinter printer(name, QSizeF(210, 297), dpm > 0 ? dpm * 25.4 : 600);
  printer.SheetsFollowPages = true;
  printer.Title = JobTitle(fileName_);
  RunPrintJob([&] { return doc.PrintAll(printer); });
}

QString TfrmMain::SettingsFileName() { return ProgramDataFile(QStringLiteral("kx-designer.ini")); }

void TfrmMain::ShowOptions() {
  TdlgOptions dialog(Settings, this);
  if (dialog.exec() == QDialog::Accepted) ApplySettings();
}

void TfrmMain::PrintInserts() {
  if (Document().PageCount() > 0) {
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kAppTitle),
                    QStringLiteral("Zum Drucken der Einleger müssen alle Grafiken geschlossen werden?"),
                    QMessageBox::Yes | QMessageBox::Cancel, this);
    if (box.exec() != QMessageBox::Yes) return;
    // FileClose returns nothing, so the page count is checked again to learn whether the graphic
    // really closed.
    FileClose();
    if (Document().PageCount() > 0) return;  // the save prompt was cancelled
  }
  printForm_->setWindowState(printForm_->windowState() | Qt::WindowMaximized);
  printForm_->exec();
}

void TfrmMain::PrintCalibration() {
  if (!CheckPrinterInstalled(this, QString::fromLatin1(kAppTitle), PrinterNames())) return;
  try {
    // Filled by ChoosePrinter but not used: the calibration sheet is printed whole.
    int from = 0, to = 0;
    std::unique_ptr<TdtpPrinter> printer = printForm_->ChoosePrinter(from, to);
    if (!printer) return;
    // A temporary document of its own, so the graphic open in the window is not touched.
    TdtpDocument sheet;
    sheet.SetUseClipboard(false);
    insertsheet::SetUpDocument(sheet);
    // The slot positions are looked up by printer name, which is why the printer is chosen before
    // the sheet is built.
    insertsheet::BuildCalibration(sheet, Settings.SlotPositions(printer->Name()));
    // A stored value outside the enum is pulled to its nearest end before the cast, for example 7
    // to 3.
    sheet.PrintQuality = static_cast<TPrintQualityType>(std::clamp(Settings.PrintQuality, 0, 3));
    printer->Title = QStringLiteral("Kalibrierblatt");
    TBusyCursor busy;
    // Printed directly, not through RunPrintJob, which listens to the window's own document and
    // would get no progress from this one.
    sheet.PrintAll(*printer);
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
  }
}
