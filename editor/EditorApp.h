#pragma once
// What the program sets up once before its windows exist.

#include <QPixmap>

// Registers the shape and effect kinds and lets system colours follow the
// desktop's palette.
void InitEditorApplication();
// The start picture: the program's icon, name and version.
QPixmap SplashPixmap(qreal devicePixelRatio);
