// kx-designer: the editor's program start.
#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QScreen>
#include <QSplashScreen>
#include <QTimer>

#include "editor/EditorApp.h"
#include "editor/dtpEditorMain.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("kx-designer"));
  QApplication::setOrganizationName(QStringLiteral("kx-designer"));
  QApplication::setApplicationVersion(QStringLiteral("1.00"));
  QApplication::setApplicationDisplayName(QString::fromLatin1(kAppTitle));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Lays out and prints the paper inserts of room controllers."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("A KX graphic (.kx) to open."), QStringLiteral("[file...]"));
  // Handles --help, --version and unknown options by ending the program here, before a window
  // appears.
  parser.process(app);

  QSplashScreen splash(SplashPixmap(app.primaryScreen() ? app.primaryScreen()->devicePixelRatio() : 1.0),
                       Qt::WindowStaysOnTopHint);
  splash.show();
  // The event loop is not running yet, so the splash needs this call to get painted before the
  // start-up work below.
  app.processEvents();

  InitEditorApplication();
  TfrmMain window;
  window.show();
  // The timer can fire only once events are processed, so a slow file open below may keep the
  // splash up longer than 1.5 seconds.
  QTimer::singleShot(1500, &splash, &QWidget::close);

  const QStringList files = parser.positionalArguments();
  if (!files.isEmpty()) {
    // Only a file that really opened enters the recent list; further names on the command line are
    // just counted in the status message.
    if (window.OpenDocumentFile(files.first())) window.AddToRecent(files.first());
    if (files.size() > 1)
      window.ShowStatus(QStringLiteral("%1 Dateien angegeben, nur \"%2\" wurde geöffnet")
                            .arg(files.size())
                            .arg(QFileInfo(files.first()).fileName()));
  }
  return app.exec();
}
