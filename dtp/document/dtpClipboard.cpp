/*
 * Passes text to Qt's clipboard or to a string shared by the whole process, choosing on every
 * call, so a GUI application created later is picked up.
 */
#include "dtp/document/dtpClipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

std::string& ProcessText() {
  static std::string text;
  return text;
}

QClipboard* SystemClipboard() {
  // The cast gives null without an application or with a non-GUI one.
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

}  // namespace

TClipboardAccess& DocumentClipboard() {
  static TClipboardAccess access{
      [] {
        if (QClipboard* c = SystemClipboard()) return c->text().toStdString();
        return ProcessText();
      },
      [](const std::string& text) {
        if (QClipboard* c = SystemClipboard())
          c->setText(QString::fromStdString(text));
        else
          ProcessText() = text;
      }};
  return access;
}
