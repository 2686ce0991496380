// kxtool kx render / pdf / print: pages as pictures and through the printing
// path, with a PDF file standing in for the printer.
#include <QFileInfo>
#include <algorithm>

#include "dtp/platform/dtpPdfPrinter.h"
#include "editor/core/InsertSheet.h"
#include "tools/kxtool/kx_common.h"

namespace kxtool::kx {

namespace {

std::string TakeOutput(Args& args) {
  const std::string out = TakeOption(args, "-o");
  // A missing -o and an empty value are treated alike. Callers run this before they count the
  // remaining arguments, since it removes the option and its value.
  if (out.empty()) throw UsageError("-o OUT is required");
  return out;
}

// Prints the range (first from 1, count 0 for all) of FILE on the printer.
void PrintDocument(const std::string& file, std::pair<int, int> range, TPdfPrinter& printer) {
  OpenDocument open(file, "Printing");
  TdtpDocument& doc = open.doc;
  // TakePageRange cannot know the page count and returns count 0 for the whole document; it is
  // filled in here, once the file is open. A range of 2-5 arrives as {2, 4}, so the page checked
  // below is 2 + 4 - 1 = 5.
  if (range.second == 0) range.second = doc.PageCount();
  open.Page(range.first + range.second - 1);  // the whole range must exist
  doc.PrintQuality = pqHigh;  // the editor's default
  printer.Title = QFileInfo(QString::fromStdString(file)).fileName();
  // PrintRange takes a first page counted from 0 and a number of pages, so 2-5 becomes (1, 4).
  doc.PrintRange(range.first - 1, range.second, printer);
}

// The settings file named by --settings (it must exist), or the defaults.
TEditorSettings TakeSettings(Args& args) {
  const std::string file = TakeOption(args, "--settings");
  if (file.empty()) return {};
  RequireFile(file);
  return TEditorSettings::Load(QString::fromStdString(file));
}

// Prints the insert print document on A4 as the print window does.
void PrintSheet(TdtpDocument& sheet, const TEditorSettings& settings, const std::string& out) {
  // Hides the slot placeholders before printing, so they stay off the paper.
  insertsheet::SetPlaceholdersVisible(sheet, false);
  sheet.PrintQuality = static_cast<TPrintQualityType>(settings.PrintQuality);
  TPdfPrinter printer(QString::fromStdString(out), QSizeF(insertsheet::kSheetWidth, insertsheet::kSheetHeight), 600);
  printer.Title = QStringLiteral("KX-Grafiken");
  kxtool::Progress progress("Printing");
  sheet.OnProgress = [&](TdtpDocument&, int, int, int, double percent) {
    // Despite its name, percent is used as a fraction here: 0.5 becomes 500 of 1000. The cap keeps
    // a value slightly above 1 from drawing the bar beyond its width.
    progress.Update(static_cast<std::int64_t>(std::min(percent, 1.0) * 1000), 1000);
  };
  sheet.PrintAll(printer);
}

}  // namespace

int Sheet(Args args) {
  const TEditorSettings settings = TakeSettings(args);
  const std::string slotText = TakeOption(args, "--slots");
  const std::string out = TakeOutput(args);
  if (args.size() > 3) throw UsageError("kx sheet takes at most three graphics");
  std::vector<int> slot;
  // Without --slots the graphics fill the slots in the order given, the first in slot 1. With no
  // graphics at all the list stays empty and the sheet is printed without any.
  if (slotText.empty()) {
    for (std::size_t i = 0; i < args.size(); ++i) slot.push_back(static_cast<int>(i) + 1);
  } else {
    std::size_t start = 0;
    // Walks the comma-separated list. For "1,3" the first comma is at 1, which gives slot 1 and
    // start 2; the next search finds none, so the text end, 3, closes slot 3 and start becomes 4.
    // The test is <= so that a trailing comma, as in "1,", yields an empty piece that ParseInt
    // rejects.
    while (start <= slotText.size()) {
      const std::size_t comma = std::min(slotText.find(',', start), slotText.size());
      const long long n = ParseInt(slotText.substr(start, comma - start), "--slots");
      // A repeated slot is refused because two graphics would be loaded into the same place.
      if (n < 1 || n > 3 || std::find(slot.begin(), slot.end(), n) != slot.end())
        throw UsageError("--slots names slots 1 to 3, each once");
      slot.push_back(static_cast<int>(n));
      start = comma + 1;
    }
    if (slot.size() != args.size()) throw UsageError("--slots needs one slot for each graphic");
  }
  EnsureGuiApplication();
  // All inputs are checked before the sheet is built, so a wrong third name is reported before the
  // first graphic is loaded.
  for (const std::string& file : args) RequireFile(file);
  TdtpDocument sheet;
  sheet.SetUseClipboard(false);
  insertsheet::SetUpDocument(sheet);
  const TSlotPositions at = settings.SlotPositions();
  insertsheet::Prepare(sheet, at);
  // slot and args run in parallel: slot[i] is the place of args[i]. With "--slots 3,1" the first
  // file goes to slot 3.
  for (std::size_t i = 0; i < args.size(); ++i)
    insertsheet::LoadGraphic(sheet, slot[i], QString::fromStdString(args[i]), at);
  PrintSheet(sheet, settings, out);
  return 0;
}

int Calibrate(Args args) {
  const TEditorSettings settings = TakeSettings(args);
  const std::string out = TakeOutput(args);
  if (!args.empty()) throw UsageError("kx calibrate needs only -o OUT.pdf [--settings FILE]");
  EnsureGuiApplication();
  TdtpDocument sheet;
  sheet.SetUseClipboard(false);
  insertsheet::SetUpDocument(sheet);
  // Uses the same slot positions and the same PrintSheet path as Sheet, so the calibration print
  // reflects the settings a real sheet would be printed with.
  insertsheet::BuildCalibration(sheet, settings.SlotPositions());
  PrintSheet(sheet, settings, out);
  return 0;
}

int Render(Args args) {
  const int number = TakePage(args);
  const double dpi = ParseFloat(TakeOption(args, "--dpi", "127"), "--dpi");
  // Written as a negated range so that NaN fails too; ParseFloat accepts the text "nan", and every
  // comparison with it is false.
  if (!(dpi >= 1 && dpi <= 2400)) throw UsageError("--dpi must be 1 to 2400");
  const std::string out = TakeOutput(args);
  if (args.size() != 1) throw UsageError("kx render needs FILE, --page N, --dpi D and -o OUT");
  OpenDocument open(args[0], "Rendering");
  open.Page(number);
  // The export wants pixels per millimetre, and an inch has 25.4 mm. The default of 127 dpi gives
  // exactly 5, so a page 48 mm wide becomes 240 pixels wide.
  open.doc.ExportPageAsImage(number - 1, out, dpi / 25.4);
  return 0;
}

int Pdf(Args args) {
  const auto range = TakePageRange(args);
  const std::string out = TakeOutput(args);
  if (args.size() != 1) throw UsageError("kx pdf needs FILE and -o OUT.pdf");
  TPdfPrinter printer(QString::fromStdString(out), QSizeF(210, 297), 600);
  // Lets the sheet size come from the document's pages instead of the A4 size passed above. This
  // is what sets pdf apart from Print, which keeps the chosen paper.
  printer.SheetsFollowPages = true;
  PrintDocument(args[0], range, printer);
  return 0;
}

int Print(Args args) {
  const auto range = TakePageRange(args);
  const std::string paperName = TakeOption(args, "--paper", "A4");
  const QSizeF paper = PaperSizeMm(QString::fromStdString(paperName));
  // An empty size is how an unknown paper name shows up, so it is caught before a printer is made
  // with it.
  if (paper.isEmpty()) throw UsageError("unknown paper \"" + paperName + "\"");
  const std::string out = TakeOutput(args);
  if (args.size() != 1) throw UsageError("kx print needs FILE and -o OUT.pdf");
  TPdfPrinter printer(QString::fromStdString(out), paper, 600);
  PrintDocument(args[0], range, printer);
  return 0;
}

}  // namespace kxtool::kx
