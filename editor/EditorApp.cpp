#include "editor/EditorApp.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>
#include <QTranslator>

#include "dtp/base/dtpColor.h"
#include "dtp/shapes/dtpStandardShapes.h"
#include "editor/dtpEditorMain.h"

namespace {

TColor FromQt(const QColor& c) {
  return static_cast<TColor>(static_cast<std::uint32_t>(c.red()) | (static_cast<std::uint32_t>(c.green()) << 8) |
                             (static_cast<std::uint32_t>(c.blue()) << 16));
}

// The system colours the library asks for, from the desktop's palette where
// it has one; the classic values otherwise.
TColor DesktopSystemColor(int index) {
  const QPalette p = QApplication::palette();
  switch (index) {
    case 5: return FromQt(p.color(QPalette::Base));         // window
    case 8: return FromQt(p.color(QPalette::Text));         // window text
    case 12: return FromQt(p.color(QPalette::Dark));        // application work space
    case 13: return FromQt(p.color(QPalette::Highlight));   // highlight
    case 14: return FromQt(p.color(QPalette::HighlightedText));
    case 15: return FromQt(p.color(QPalette::Button));      // button face
    default: return FromQt(p.color(QPalette::Window));
  }
}

}  // namespace

void InitEditorApplication() {
  static bool done = false;
  if (done) return;
  done = true;
  // The resources live in a static library: nothing else would pull them in.
  Q_INIT_RESOURCE(editor);
  RegisterStandardShapes();
  SetSystemColorResolver(&DesktopSystemColor);
  // The interface is German whatever the desktop's language: Qt's own
  // buttons and dialogs ("Ja", "Abbrechen", the file dialogs) follow it
  // where Qt's translations are installed, and stay English otherwise.
  auto* qt = new QTranslator(QCoreApplication::instance());
  if (qt->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"), QStringLiteral("_"),
               QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(qt);
  else
    delete qt;
}

void ShowErrorBox(QWidget* parent, const QString& text) {
  QMessageBox::critical(parent, QString::fromLatin1(kAppTitle), text);
}

QPixmap SplashPixmap(qreal ratio) {
  const QSize size(420, 240);
  QPixmap pm(size * ratio);
  pm.setDevicePixelRatio(ratio);
  pm.fill(QColor(0x2f, 0x5d, 0x8a));
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QSvgRenderer icon(QStringLiteral(":/kx-designer.svg"));
  icon.render(&p, QRectF(32, 56, 128, 128));
  p.setPen(Qt::white);
  QFont f = QApplication::font();
  f.setPixelSize(34);
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRect(180, 70, 230, 50), Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(kAppTitle));
  f.setPixelSize(16);
  f.setBold(false);
  p.setFont(f);
  p.drawText(QRect(182, 120, 230, 30), Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(kAppVersion));
  return pm;
}
