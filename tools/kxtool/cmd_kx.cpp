// kxtool kx: KX graphic documents, through the same document model the
// editor uses.
#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>

#include "dtp/document/dtpDocument.h"
#include "dtp/shapes/dtpStandardShapes.h"
#include "tools/kxtool/kxtool.h"

namespace {

const char* const kUsage =
    "  kxtool kx new OUT [--pages N]                           saves a new document with N empty insert pages\n"
    "  kxtool kx info FILE                                     pages, then their shapes (tab-separated)\n"
    "  kxtool kx copy FILE --page N                            prints the clipboard text of page N's shapes\n"
    "  kxtool kx paste FILE --page N TEXT                      pastes clipboard text onto page N and saves\n"
    "  kxtool kx place FILE --page N PICTURE --at X Y [--storage archive|external|embedded]\n"
    "                                                          places a picture file on page N at X, Y mm and saves\n";

// The insert page every new document gets.
constexpr float kInsertWidth = 48, kInsertHeight = 162;

// Shapes may need fonts and the clipboard: a Gui application on the
// offscreen platform unless the caller chose one.
void EnsureGuiApplication() {
  if (QCoreApplication::instance()) return;
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
    // Qt warns on every start without one; a private folder as it would pick.
    const std::string dir = "/tmp/runtime-" + std::to_string(::getuid());
    ::mkdir(dir.c_str(), 0700);
    qputenv("XDG_RUNTIME_DIR", dir.c_str());
  }
  static int argc = 1;
  static char name[] = "kxtool";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
}

std::string Number(float v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

int TakePage(kxtool::Args& args) {
  const std::string text = kxtool::TakeOption(args, "--page");
  if (text.empty()) throw kxtool::UsageError("--page N is required");
  const long long page = kxtool::ParseInt(text, "--page");
  if (page < 1 || page > 9999) throw kxtool::UsageError("--page counts from 1");
  return static_cast<int>(page);
}

// Opens FILE with progress and makes page N (1-based) current.
class OpenDocument {
 public:
  explicit OpenDocument(const std::string& path, const char* label = "Loading") : progress_(label) {
    EnsureGuiApplication();
    kxtool::RequireFile(path);
    doc.OnProgress = [this](TdtpDocument&, int, int count, int total, double) { progress_.Update(count, total); };
    doc.SetUseClipboard(false);
    doc.LoadFromFile(path);
  }
  TdtpPage& Page(int number) {
    if (number > doc.PageCount())
      throw std::runtime_error("Page " + std::to_string(number) + " does not exist (the document has " +
                               std::to_string(doc.PageCount()) + " pages)");
    doc.SetCurrentPageIndex(number - 1);
    return *doc.CurrentPage();
  }
  TdtpDocument doc;

 private:
  kxtool::Progress progress_;
};

int New(kxtool::Args args) {
  const long long pages = kxtool::ParseInt(kxtool::TakeOption(args, "--pages", "1"), "--pages");
  if (pages < 1 || pages > kMaxPageCount)
    throw kxtool::UsageError("--pages must be 1 to " + std::to_string(kMaxPageCount));
  if (args.size() != 1) throw kxtool::UsageError("kx new needs OUT");
  EnsureGuiApplication();
  kxtool::Progress progress("Saving");
  TdtpDocument doc;
  doc.OnProgress = [&](TdtpDocument&, int, int count, int total, double) { progress.Update(count, total); };
  doc.NewDocument();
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
    page.EnsureLoaded();
    std::printf("%d\t%s\t%s\t%d\n", i + 1, Number(page.DocWidth()).c_str(), Number(page.DocHeight()).c_str(),
                page.ShapeCount());
  }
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
  for (int k = 0; k < page.ShapeCount(); ++k) page.GetShape(k)->SetSelected(true);
  const std::string text = open.doc.CopyToText();
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

int Paste(kxtool::Args args) {
  const int number = TakePage(args);
  if (args.size() != 2) throw kxtool::UsageError("kx paste needs FILE, --page N and TEXT");
  kxtool::RequireFile(args[1]);
  const std::vector<std::uint8_t> bytes = kxtool::ReadFile(args[1]);
  const std::string text(bytes.begin(), bytes.end());
  OpenDocument open(args[0], "Saving");
  open.Page(number);
  if (open.doc.PasteFromText(text) == 0) throw std::runtime_error("No shapes to paste in \"" + args[1] + "\"");
  open.doc.SaveToFile(args[0]);
  return 0;
}

int Place(kxtool::Args args) {
  const int number = TakePage(args);
  const std::string storageText = kxtool::TakeOption(args, "--storage", "embedded");
  TResourceStorage storage = rsEmbedded;
  if (storageText == "archive")
    storage = rsArchive;
  else if (storageText == "external")
    storage = rsExternal;
  else if (storageText != "embedded")
    throw kxtool::UsageError("--storage is archive, external or embedded");
  const auto at = std::find(args.begin(), args.end(), "--at");
  if (at == args.end() || args.end() - at < 3) throw kxtool::UsageError("--at X Y is required");
  const float x = static_cast<float>(kxtool::ParseFloat(*(at + 1), "--at"));
  const float y = static_cast<float>(kxtool::ParseFloat(*(at + 2), "--at"));
  args.erase(at, at + 3);
  if (args.size() != 2) throw kxtool::UsageError("kx place needs FILE, --page N, PICTURE and --at X Y");
  kxtool::RequireFile(args[1]);
  OpenDocument open(args[0], "Saving");
  open.Page(number);
  if (!open.doc.DropImageFileAt(args[1], {x, y}, storage))
    throw std::runtime_error("Cannot place \"" + args[1] + "\" there");
  open.doc.SaveToFile(args[0]);
  return 0;
}

int Run(const kxtool::Args& args) {
  if (args.empty()) throw kxtool::UsageError("kx needs a subcommand");
  RegisterStandardShapes();
  const kxtool::Args rest(args.begin() + 1, args.end());
  if (args[0] == "new") return New(rest);
  if (args[0] == "info") return Info(rest);
  if (args[0] == "copy") return Copy(rest);
  if (args[0] == "paste") return Paste(rest);
  if (args[0] == "place") return Place(rest);
  throw kxtool::UsageError("unknown kx subcommand \"" + args[0] + "\"");
}

const kxtool::Registrar registrar{"kx", kUsage, &Run};

}  // namespace
