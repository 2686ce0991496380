#pragma once
// The platform's printers behind the document's printer interface.

#include <QStringList>

#include "dtp/platform/dtpPrinter.h"

class QPrinter;

class TQtPrinter : public TdtpPrinter {
 public:
  // The printer stays the caller's; its settings (chosen in the print
  // dialog) are used as they are.
  explicit TQtPrinter(QPrinter& printer) : printer_(printer) {}
  ~TQtPrinter() override;
  TQtPrinter(const TQtPrinter&) = delete;
  TQtPrinter& operator=(const TQtPrinter&) = delete;

  void BeginDoc() override;
  void NewPage() override;
  void EndDoc() override;
  void Abort() noexcept override;
  QPainter& Canvas() override { return painter_; }
  QSize PhysicalSize() const override;
  QPoint PhysicalOffset() const override;
  double Resolution() const override;
  QString Name() const override;

 private:
  QPrinter& printer_;
  QPainter painter_;
};

// The names of the installed printers.
QStringList InstalledPrinterNames();
