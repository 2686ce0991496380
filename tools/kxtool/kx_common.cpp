/*
 * Opens documents without a visible window and turns page options into numbers for the kx
 * subcommands. The option helpers remove what they read from the argument list, so callers can
 * count the remaining arguments afterwards. Page numbers stay 1-based until they reach the
 * document, which counts from 0. Whether a page exists is checked only once the document is open.
 */
#include "tools/kxtool/kx_common.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <charconv>

namespace kxtool::kx {

void EnsureGuiApplication() {
  // Makes repeated calls harmless: Qt allows one application object per process.
  if (QCoreApplication::instance()) return;
  // The environment must be set before the application is constructed, since Qt picks its platform
  // plugin at that point.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
    // Qt warns on every start without one; a private folder as it would pick.
    const std::string dir = "/tmp/runtime-" + std::to_string(::getuid());
    ::mkdir(dir.c_str(), 0700);
    qputenv("XDG_RUNTIME_DIR", dir.c_str());
  }
  // QGuiApplication keeps references to argc and argv, so they have to live as long as it does;
  // locals would dangle after this call returns.
  static int argc = 1;
  static char name[] = "kxtool";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
}

std::string Number(float v) {
  char buf[32];
  // Gives the shortest text that reads back as the same float, regardless of locale: 48 prints as
  // "48". to_chars writes no terminating zero, so the string is built from the end pointer.
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

int TakePage(Args& args) {
  const std::string text = TakeOption(args, "--page");
  if (text.empty()) throw UsageError("--page N is required");
  const long long page = ParseInt(text, "--page");
  if (page < 1 || page > 9999) throw UsageError("--page counts from 1");
  return static_cast<int>(page);
}

std::pair<int, int> TakePageRange(Args& args) {
  const std::string text = TakeOption(args, "--pages");
  if (text.empty()) return {1, 0};
  const auto dash = text.find('-');
  const long long first = ParseInt(text.substr(0, dash), "--pages");
  // A single number is a range of one page: "3" gives {3, 1}, while "2-5" gives {2, 4}. An open
  // end such as "2-" fails in ParseInt.
  const long long last = dash == std::string::npos ? first : ParseInt(text.substr(dash + 1), "--pages");
  if (first < 1 || last < first || last > 9999) throw UsageError("--pages is A-B with 1 <= A <= B");
  return {static_cast<int>(first), static_cast<int>(last - first + 1)};
}

OpenDocument::OpenDocument(const std::string& path, const char* label) : progress_(label) {
  EnsureGuiApplication();
  RequireFile(path);
  // Set before LoadFromFile so that loading already moves the bar. The handler keeps this, so the
  // object must stay where it was constructed.
  doc.OnProgress = [this](TdtpDocument&, int, int count, int total, double) { progress_.Update(count, total); };
  doc.SetUseClipboard(false);
  doc.LoadFromFile(path);
}

TdtpPage& OpenDocument::Page(int number) {
  if (number > doc.PageCount())
    throw std::runtime_error("Page " + std::to_string(number) + " does not exist (the document has " +
                             std::to_string(doc.PageCount()) + " pages)");
  // Besides returning the page, this makes it current, which paste and place depend on. The page
  // belongs to doc, so the reference ends with this object.
  doc.SetCurrentPageIndex(number - 1);
  return *doc.CurrentPage();
}

}  // namespace kxtool::kx
