/*
 * Decides where the editor's own files and its symbol pictures live, and writes files in one step.
 * An environment variable overrides the normal search for both folders. Nothing is cached, so each
 * call looks at the environment and the disk again.
 */
#include "editor/ProgramFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

QString ProgramDataFolder() {
  // Tests and packagers may point the editor somewhere else.
  const QByteArray forced = qgetenv("KX_DESIGNER_DATA_DIR");
  if (!forced.isEmpty()) {
    QDir().mkpath(QString::fromLocal8Bit(forced));
    return QString::fromLocal8Bit(forced);
  }
  const QString app = QCoreApplication::applicationDirPath();
  const QFileInfo info(app);
  // The configuration folder is used when the program's own folder cannot be written to.
  if (!app.isEmpty() && info.isDir() && info.isWritable()) return app;
  QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
  if (config.isEmpty()) config = QDir::homePath() + QStringLiteral("/.config/kx-designer");
  QDir().mkpath(config);
  return config;
}

QString ProgramDataFile(const QString& name) { return QDir(ProgramDataFolder()).filePath(name); }

QString SymbolFolder() {
  const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("images"));
  const bool forced = !qEnvironmentVariableIsEmpty("KX_DESIGNER_DATA_DIR");
  if (!forced && QFileInfo(beside).isDir()) return beside;
  const QString own = QDir(ProgramDataFolder()).filePath(QStringLiteral("images"));
  if (!forced && !QFileInfo(own).isDir()) {
    // An installed program finds the symbols it ships with its shared data.
    const QString shipped = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                   QStringLiteral("kx-designer/images"), QStandardPaths::LocateDirectory);
    if (!shipped.isEmpty()) return shipped;
  }
  // May name a folder that does not exist: with the override set, neither the program's nor the
  // shipped pictures are considered.
  return own;
}

bool WriteFileWhole(const QString& path, const QByteArray& data) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  // A short write is abandoned, which leaves the previous file untouched; the target is replaced
  // at commit.
  if (file.write(data) != data.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}
