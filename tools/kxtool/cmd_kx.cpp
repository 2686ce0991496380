// kxtool kx: KX graphic documents, through the same document model the
// editor uses.

#include <algorithm>
#include <cstdio>
#include <memory>

#include "dtp/document/dtpDocument.h"
#include "dtp/shapes/dtpStandardShapes.h"
#include "tools/kxtool/kx_common.h"
#include "tools/kxtool/kxtool.h"

namespace {

using namespace kxtool::kx;

const char* const kUsage =
    "  kxtool kx new OUT [--pages N]                           saves a new document with N empty insert pages\n"
    "  kxtool kx info FILE                                     pages, then their shapes (tab-separated)\n"
    "  kxtool kx copy FILE --page N                            prints the clipboard text of page N's shapes\n"
    "  kxtool kx paste FILE --page N TEXT                      pastes clipboard text onto page N and saves\n"
    "  kxtool kx place FILE --page N PICTURE --at X Y [--storage archive|external|embedded]\n"
    "                                                          places a picture file on page N at X, Y mm and saves\n"
    "  kxtool kx render FILE --page N --dpi D -o OUT           renders page N as a picture (format by extension)\n"
    "  kxtool kx pdf FILE -o OUT.pdf [--pages A-B]             exports pages as a PDF, true to size\n"
    "  kxtool kx print FILE -o OUT.pdf [--pages A-B] [--paper A4]\n"
    "                                                          prints pages fitted to the paper into a PDF\n"
    "  kxtool kx sheet [A.kx] [B.kx] [C.kx] -o OUT.pdf [--slots 1,2,3] [--settings FILE]\n"
    "                                                          prints the insert sheet into a PDF\n"
    "  kxtool kx calibrate -o OUT.pdf [--settings FILE]        prints the calibration sheet into a PDF\n";

int New(kxtool::Args args) {
  const long long pages = kxtool::ParseInt(kxtool::TakeOption(args, "--pages", "1"), "--pages");
  // The bound is checked as long long, before the cast to int that SetPageCount needs.
  if (pages < 1 || pages > kMaxPageCount)
    throw kxtool::UsageError("--pages must be 1 to " + std::to_string(kMaxPageCount));
  if (args.size() != 1) throw kxtool::UsageError("kx new needs OUT");
  // The application object has to exist before the document is built. OpenDocument sees to this
  // for the other commands here, but New has no file to open and must call it itself.
  EnsureGuiApplication();
  kxtool::Progress progress("Saving");
  TdtpDocument doc;
  // The handler holds a reference to progress, which is declared before doc and so is destroyed
  // after it.
  doc.OnProgress = [&](TdtpDocument&, int, int count, int total, double) { progress.Update(count, total); };
  doc.NewDocument();
  // The default size is set before the page count, so the pages that SetPageCount adds can take
  // the insert format of 48 by 162.
  doc.SetDefaultPageWidth(kInsertWidth);
  doc.SetDefaultPageHeight(kInsertHeight);
  doc.SetPageCount(static_cast<int>(pages));
  doc.SaveToFile(args[0]);
  return 0;
}

int Info(kxtool::Args args) {
  if (args.size() != 1) throw kxtool::UsageError("kx info needs one file");
  OpenDocument open(args[0]);
  TdtpDocument& doc = open.doc;
  std::printf("%d\n", doc.PageCount());
  for (int i = 0; i < doc.PageCount(); ++i) {
    TdtpPage& page = *doc.Pages(i);
    // Page contents may not be in memory yet after opening, so each page is loaded before its
    // shapes are counted. The second loop relies on this and does not load again.
    page.EnsureLoaded();
    std::printf("%d\t%s\t%s\t%d\n", i + 1, Number(page.DocWidth()).c_str(), Number(page.DocHeight()).c_str(),
                page.ShapeCount());
  }
  // A second pass keeps the output in blocks: the page count, one line per page, then one line per
  // shape. Shape lines begin with the page number from 1, which links them to their page line.
  for (int i = 0; i < doc.PageCount(); ++i) {
    const TdtpPage& page = *doc.Pages(i);
    for (int k = 0; k < page.ShapeCount(); ++k) {
      const TdtpShape& s = *page.GetShape(k);
      std::printf("%d\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", i + 1, s.ClassName().c_str(), s.GetName().c_str(),
                  Number(s.DocLeft()).c_str(), Number(s.DocTop()).c_str(), Number(s.DocWidth()).c_str(),
                  Number(s.DocHeight()).c_str(), Number(s.DocAngle()).c_str());
    }
  }
  return 0;
}

int Copy(kxtool::Args args) {
  const int number = TakePage(args);
  if (args.size() != 1) throw kxtool::UsageError("kx copy needs FILE and --page N");
  OpenDocument open(args[0]);
  TdtpPage& page = open.Page(number);
  // CopyToText takes no page or shape list; it works on the document's own state. Page() has made
  // the page current, and selecting every shape puts all of them into the text. The file is not
  // saved, so the selection goes no further.
  for (int k = 0; k < page.ShapeCount(); ++k) page.GetShape(k)->SetSelected(true);
  const std::string text = open.doc.CopyToText();
  // Written by length with no newline added, so the output can be stored and handed to kx paste
  // unchanged.
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

int Paste(kxtool::Args args) {
  const int number = TakePage(args);
  if (args.size() != 2) throw kxtool::UsageError("kx paste needs FILE, --page N and TEXT");
  // The text is read before the document is opened, so a wrong TEXT path fails without loading
  // FILE.
  kxtool::RequireFile(args[1]);
  const std::vector<std::uint8_t> bytes = kxtool::ReadFile(args[1]);
  const std::string text(bytes.begin(), bytes.end());
  OpenDocument open(args[0], "Saving");
  // Called for its effect: it makes the page current, which is where the paste goes, and throws
  // when the page does not exist.
  open.Page(number);
  // A count of 0 ends the command before SaveToFile, so FILE stays as it was when the text holds
  // no shapes.
  if (open.doc.PasteFromText(text) == 0) throw std::runtime_error("No shapes to paste in \"" + args[1] + "\"");
  open.doc.SaveToFile(args[0]);
  return 0;
}

int Place(kxtool::Args args) {
  const int number = TakePage(args);
  const std::string storageText = kxtool::TakeOption(args, "--storage", "embedded");
  // Matches the default text "embedded". The chain below therefore only has to change it for the
  // other two names, and its last branch rejects unknown ones.
  TResourceStorage storage = rsEmbedded;
  if (storageText == "archive")
    storage = rsArchive;
  else if (storageText == "external")
    storage = rsExternal;
  else if (storageText != "embedded")
    throw kxtool::UsageError("--storage is archive, external or embedded");
  const auto at = std::find(args.begin(), args.end(), "--at");
  // The distance to the end counts --at itself, so 3 means that both numbers are there. In "a.kx
  // p.png --at 10 20" it is exactly 3.
  if (at == args.end() || args.end() - at < 3) throw kxtool::UsageError("--at X Y is required");
  const float x = static_cast<float>(kxtool::ParseFloat(*(at + 1), "--at"));
  const float y = static_cast<float>(kxtool::ParseFloat(*(at + 2), "--at"));
  // Comes after both numbers are read, because erase invalidates at. The example leaves "a.kx
  // p.png", the two arguments the next check expects.
  args.erase(at, at + 3);
  if (args.size() != 2) throw kxtool::UsageError("kx place needs FILE, --page N, PICTURE and --at X Y");
  kxtool::RequireFile(args[1]);
  OpenDocument open(args[0], "Saving");
  open.Page(number);
  // The coordinates carry no page, so the picture goes to the one made current just above. A
  // refusal throws before the save and leaves FILE unchanged.
  if (!open.doc.DropImageFileAt(args[1], {x, y}, storage))
    throw std::runtime_error("Cannot place \"" + args[1] + "\" there");
  open.doc.SaveToFile(args[0]);
  return 0;
}

int Run(const kxtool::Args& args) {
  if (args.empty()) throw kxtool::UsageError("kx needs a subcommand");
  // Runs before the dispatch, so the standard shapes are registered before any subcommand creates
  // or loads a document.
  RegisterStandardShapes();
  // The handlers take their arguments by value, so they can erase options from their own copy
  // while args stays intact for the error message below.
  const kxtool::Args rest(args.begin() + 1, args.end());
  if (args[0] == "new") return New(rest);
  if (args[0] == "info") return Info(rest);
  if (args[0] == "copy") return Copy(rest);
  if (args[0] == "paste") return Paste(rest);
  if (args[0] == "place") return Place(rest);
  if (args[0] == "render") return Render(rest);
  if (args[0] == "pdf") return Pdf(rest);
  if (args[0] == "print") return Print(rest);
  if (args[0] == "sheet") return Sheet(rest);
  if (args[0] == "calibrate") return Calibrate(rest);
  throw kxtool::UsageError("unknown kx subcommand \"" + args[0] + "\"");
}

const kxtool::Registrar registrar{"kx", kUsage, &Run};

}  // namespace
