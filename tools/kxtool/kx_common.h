#pragma once
// What the kx subcommands share: opening a document headless, page options.

#include <string>

#include "dtp/document/dtpDocument.h"
#include "tools/kxtool/kxtool.h"

namespace kxtool::kx {

// The insert page every new document gets.
inline constexpr float kInsertWidth = 48, kInsertHeight = 162;

// Shapes may need fonts and the clipboard: a Gui application on the
// offscreen platform unless the caller chose one.
void EnsureGuiApplication();

std::string Number(float v);

// Removes "--page N" from args (required, from 1).
int TakePage(Args& args);
// Removes "--pages A-B" (or "--pages A") from args: first and count, both
// from 1; the whole document (first 1, count 0) when absent.
std::pair<int, int> TakePageRange(Args& args);

// Opens FILE with progress and makes page N (1-based) current.
class OpenDocument {
 public:
  explicit OpenDocument(const std::string& path, const char* label = "Loading");
  // Throws "Page N does not exist (the document has M pages)".
  TdtpPage& Page(int number);
  TdtpDocument doc;

 private:
  Progress progress_;
};

// Subcommands living in their own files.
int Render(Args args);
int Pdf(Args args);
int Print(Args args);
int Sheet(Args args);
int Calibrate(Args args);

}  // namespace kxtool::kx
