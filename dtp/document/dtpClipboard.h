#pragma once
// The system clipboard as the document sees it: plain text in and out. The
// default goes to the application's clipboard when a Qt Gui application
// exists and otherwise keeps the text inside the process, so tools and tests
// run without a display. Tests and embedders may replace both functions.

#include <functional>
#include <string>

struct TClipboardAccess {
  std::function<std::string()> GetText;
  std::function<void(const std::string&)> SetText;
};

TClipboardAccess& DocumentClipboard();
