/*
 * Runs a print job on the caller's QPrinter through one painter that stays open from BeginDoc to
 * EndDoc. Refusals by the printer surface as EPrintError, and destroying the object aborts a job
 * that was not ended.
 */
#include "editor/print/dtpQtPrinter.h"

#include <QPrinter>
#include <QPrinterInfo>

TQtPrinter::~TQtPrinter() { Abort(); }

void TQtPrinter::BeginDoc() {
  // The name has to be set before the painter begins, as that starts the job.
  if (!Title.isEmpty()) printer_.setDocName(Title);
  if (!painter_.begin(&printer_)) throw EPrintError(kPrinterNotReady);
}

void TQtPrinter::NewPage() {
  // A printer that went away refuses the next sheet.
  if (!printer_.newPage() || printer_.printerState() == QPrinter::Error) throw EPrintError(kPrintFailed);
}

void TQtPrinter::EndDoc() {
  const bool ended = painter_.end();
  if (!ended || printer_.printerState() == QPrinter::Error) throw EPrintError(kPrintFailed);
}

void TQtPrinter::Abort() noexcept {
  // After a successful EndDoc the painter is inactive, so the destructor leaves the finished job
  // alone.
  if (!painter_.isActive()) return;
  printer_.abort();
  painter_.end();
}

QSize TQtPrinter::PhysicalSize() const { return printer_.paperRect(QPrinter::DevicePixel).toRect().size(); }

QPoint TQtPrinter::PhysicalOffset() const {
  return (printer_.pageRect(QPrinter::DevicePixel).topLeft() - printer_.paperRect(QPrinter::DevicePixel).topLeft())
      .toPoint();
}

double TQtPrinter::Resolution() const { return printer_.resolution(); }

QString TQtPrinter::Name() const {
  // Output to a file such as a PDF has no printer, hence the empty name.
  return printer_.outputFormat() == QPrinter::NativeFormat ? printer_.printerName() : QString();
}

QStringList InstalledPrinterNames() { return QPrinterInfo::availablePrinterNames(); }
