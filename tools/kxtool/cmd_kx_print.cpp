// kxtool kx render / pdf / print: pages as pictures and through the printing
// path, with a PDF file standing in for the printer.
#include <QFileInfo>

#include "dtp/platform/dtpPdfPrinter.h"
#include "tools/kxtool/kx_common.h"

namespace kxtool::kx {

namespace {

std::string TakeOutput(Args& args) {
  const std::string out = TakeOption(args, "-o");
  if (out.empty()) throw UsageError("-o OUT is required");
  return out;
}

// Prints the range (first from 1, count 0 for all) of FILE on the printer.
void PrintDocument(const std::string& file, std::pair<int, int> range, TPdfPrinter& printer) {
  OpenDocument open(file, "Printing");
  TdtpDocument& doc = open.doc;
  if (range.second == 0) range.second = doc.PageCount();
  open.Page(range.first + range.second - 1);  // the whole range must exist
  doc.PrintQuality = pqHigh;  // the editor's default
  printer.Title = QFileInfo(QString::fromStdString(file)).fileName();
  doc.PrintRange(range.first - 1, range.second, printer);
}

}  // namespace

int Render(Args args) {
  const int number = TakePage(args);
  const double dpi = ParseFloat(TakeOption(args, "--dpi", "127"), "--dpi");
  if (!(dpi >= 1 && dpi <= 2400)) throw UsageError("--dpi must be 1 to 2400");
  const std::string out = TakeOutput(args);
  if (args.size() != 1) throw UsageError("kx render needs FILE, --page N, --dpi D and -o OUT");
  OpenDocument open(args[0], "Rendering");
  open.Page(number);
  open.doc.ExportPageAsImage(number - 1, out, dpi / 25.4);
  return 0;
}

int Pdf(Args args) {
  const auto range = TakePageRange(args);
  const std::string out = TakeOutput(args);
  if (args.size() != 1) throw UsageError("kx pdf needs FILE and -o OUT.pdf");
  TPdfPrinter printer(QString::fromStdString(out), QSizeF(210, 297), 600);
  printer.SheetsFollowPages = true;
  PrintDocument(args[0], range, printer);
  return 0;
}

int Print(Args args) {
  const auto range = TakePageRange(args);
  const std::string paperName = TakeOption(args, "--paper", "A4");
  const QSizeF paper = PaperSizeMm(QString::fromStdString(paperName));
  if (paper.isEmpty()) throw UsageError("unknown paper \"" + paperName + "\"");
  const std::string out = TakeOutput(args);
  if (args.size() != 1) throw UsageError("kx print needs FILE and -o OUT.pdf");
  TPdfPrinter printer(QString::fromStdString(out), paper, 600);
  PrintDocument(args[0], range, printer);
  return 0;
}

}  // namespace kxtool::kx
