// Printing pages on a printer, one per sheet, and exporting a page as a
// picture.
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <sstream>

#include "dtp/document/dtpDocument.h"
#include "dtp/platform/dtpPrinter.h"
#include "dtp/raster/TdtpImageFiler.h"
#include "dtp/raster/dtpRaster.h"

namespace {

constexpr int kPrintProgress = 2;

// Puts the progress total back, so that later page rendering (exports,
// thumbnails) reports nothing.
class PrintJob {
 public:
  explicit PrintJob(TdtpDocument& doc) : doc_(doc) { doc.PrintCancelled = false; }
  ~PrintJob() {
    doc_.ProgressTotal = 0;
    doc_.ProgressCount = 0;
    doc_.PrintCancelled = false;
  }
  PrintJob(const PrintJob&) = delete;
  PrintJob& operator=(const PrintJob&) = delete;

 private:
  TdtpDocument& doc_;
};

}  // namespace

bool TdtpDocument::PrintPages(const std::vector<int>& indices, TdtpPrinter& printer) {
  CheckBusy();
  if (std::none_of(indices.begin(), indices.end(), [this](int i) { return Pages(i) != nullptr; }))
    throw EDtpError(sNoPageToPrint);
  const int count = static_cast<int>(indices.size());
  PrintJob job(*this);
  Progress(kPrintProgress, 0, count, 0);
  printer.BeginDoc();
  try {
    bool sheetUsed = false;
    for (int i = 0; i < count; ++i) {
      Progress(kPrintProgress, i + 1, count, static_cast<double>(i) / count);
      TdtpPage* page = Pages(indices[static_cast<std::size_t>(i)]);
      if (!page) continue;
      // A new sheet only for a page that is printed, so skipped indices
      // leave no blank sheet behind.
      if (sheetUsed) printer.NewPage();
      sheetUsed = true;
      printer.SheetForPage(page->DocWidth(), page->DocHeight());
      const QSize physical = printer.PhysicalSize();
      const QPoint offset = printer.PhysicalOffset();
      const TRect rect{-offset.x(), -offset.y(), physical.width() - offset.x(), physical.height() - offset.y()};
      const double w = page->DocWidth(), h = page->DocHeight();
      const double a = std::min(rect.Width() / w, rect.Height() / h);
      const double b = std::min(rect.Height() / w, rect.Width() / h);
      page->PrintTo(printer.Canvas(), rect, false, false, a < b ? 1 : 0, PrinterDpm());
      if (PrintCancelled) {
        printer.Abort();
        return false;
      }
      if (i < count - 1) Progress(kPrintProgress, i + 1, count, static_cast<double>(i + 1) / count);
    }
    printer.EndDoc();
  } catch (...) {
    printer.Abort();
    throw;
  }
  Progress(kPrintProgress, count, count, 100);
  return true;
}

bool TdtpDocument::PrintRange(int first, int count, TdtpPrinter& printer) {
  std::vector<int> indices;
  for (int i = 0; i < count; ++i) indices.push_back(first + i);
  return PrintPages(indices, printer);
}

bool TdtpDocument::PrintAll(TdtpPrinter& printer) { return PrintRange(0, PageCount(), printer); }

bool TdtpDocument::PrintPage(int index, TdtpPrinter& printer) { return PrintRange(index, 1, printer); }

TBitmap32 TdtpDocument::RenderPageImage(int index, double dpm) {
  TdtpPage* page = Pages(index);
  if (!page) throw EDtpError(sNoPageToPrint);
  const long long w = std::llround(static_cast<double>(page->DocWidth()) * dpm),
                  h = std::llround(static_cast<double>(page->DocHeight()) * dpm);
  if (w < 1 || h < 1 || w * h > 200'000'000LL) throw EDtpError("Invalid picture size");
  TBitmap32 bitmap(static_cast<int>(w), static_cast<int>(h));
  // Painted through a 24-bit view of the bitmap's own memory: Qt keeps its
  // alpha byte at 255.
  QImage view(reinterpret_cast<uchar*>(bitmap.Bits()), bitmap.Width(), bitmap.Height(),
              static_cast<qsizetype>(bitmap.Width()) * 4, QImage::Format_RGB32);
  view.fill(Qt::white);
  // An export is no print job: no band progress.
  const int total = ProgressTotal;
  ProgressTotal = 0;
  try {
    QPainter painter(&view);
    page->PrintTo(painter, {0, 0, bitmap.Width(), bitmap.Height()}, false, false, 0, 0);
  } catch (...) {
    ProgressTotal = total;
    throw;
  }
  ProgressTotal = total;
  return bitmap;
}

void TdtpDocument::ExportPageAsImage(int index, const std::string& fileName, double dpm) {
  const TBitmap32 bitmap = RenderPageImage(index, dpm);
  // Into memory first: a format error or a full disk leaves the old file.
  std::stringstream bytes;
  TdtpImageFiler filer;
  filer.SetFormat(ExtractFileExt(fileName));
  filer.SetOutputStream(&bytes);
  filer.SaveBitmap(&bitmap);
  const std::string data = bytes.str();
  QSaveFile file(QString::fromStdString(fileName));
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(data.data(), static_cast<qint64>(data.size())) != static_cast<qint64>(data.size()) || !file.commit())
    throw EDtpError("Cannot create file \"" + fileName + "\"");
}
