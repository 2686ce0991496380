#pragma once
// What the program sets up once before its windows exist.

#include <QPixmap>

// Registers the shape and effect kinds and lets system colours follow the
// desktop's palette.
void InitEditorApplication();
class QWidget;
class QString;
// The application's standard error box, titled with the program's name.
void ShowErrorBox(QWidget* parent, const QString& text);
// The start picture: the program's icon, name and version.
QPixmap SplashPixmap(qreal devicePixelRatio);
