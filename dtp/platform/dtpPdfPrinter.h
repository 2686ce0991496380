#pragma once
// A printer that writes its sheets into a PDF file. Every picture drawn on it
// becomes a losslessly compressed image at its exact place, and a sheet has
// exactly the paper size asked for (Qt's own PDF writer rounds sheets to whole
// points and stores pictures as JPEG unless told otherwise). The file appears
// only when the job ends; an aborted or failed job leaves nothing behind.
// Pictures are streamed to the file as they are drawn, so memory does not
// grow with the number of sheets.

#include <QPointF>
#include <QSizeF>
#include <memory>

#include "dtp/platform/dtpPrinter.h"

class TPdfPrinter : public TdtpPrinter {
 public:
  // Sheets of paperMm at dpi device pixels per inch.
  TPdfPrinter(const QString& fileName, QSizeF paperMm, double dpi);
  ~TPdfPrinter() override;  // aborts an unfinished job
  TPdfPrinter(const TPdfPrinter&) = delete;
  TPdfPrinter& operator=(const TPdfPrinter&) = delete;

  // Each sheet takes the size of the page drawn on it (an export true to
  // size) instead of the paper size.
  bool SheetsFollowPages = false;
  // Where the printable area starts on the sheet: a stand-in for printers
  // that cannot print to the edge of the paper.
  QPointF PrintableOffsetMm;
  // zlib level of the pictures (1 is fast and small for page bitmaps).
  int CompressionLevel = 1;

  void BeginDoc() override;
  void NewPage() override;
  void EndDoc() override;
  void Abort() noexcept override;
  void SheetForPage(double widthMm, double heightMm) override;
  QPainter& Canvas() override;
  QSize PhysicalSize() const override;
  QPoint PhysicalOffset() const override;
  double Resolution() const override { return dpi_; }

  int SheetCount() const { return sheets_; }

 private:
  class Writer;
  QString fileName_;
  QSizeF paperMm_, sheetMm_;
  double dpi_;
  int sheets_ = 0;
  std::unique_ptr<Writer> writer_;
};

// A paper size by name ("A4", "Letter", case ignored), in millimetres, portrait;
// an empty size for an unknown name.
QSizeF PaperSizeMm(const QString& name);
