#pragma once
// Files the editor keeps beside the program: in the program's folder when it
// is writable (a portable install), otherwise in the user's configuration
// folder. They are written whole, so a crash never leaves half a file.

#include <QByteArray>
#include <QString>

// The folder those files live in (created when it is the configuration folder).
QString ProgramDataFolder();
// The full name of a file there.
QString ProgramDataFile(const QString& name);
// The symbol pictures: the folder "images" beside the program, or the one
// among the editor's files when the program's folder has none.
QString SymbolFolder();
// Writes data through a temporary file renamed into place; false on failure.
bool WriteFileWhole(const QString& path, const QByteArray& data);
