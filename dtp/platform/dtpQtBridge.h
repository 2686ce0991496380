#pragma once
// Bridges between the library's own types and Qt Gui.

#include <QImage>
#include <QStringList>

#include "dtp/base/TBitmap32.h"

// A QImage over the bitmap's own memory, without a copy. TColor32 is
// $AARRGGBB in a 32-bit word, which is QImage::Format_ARGB32. The view is
// valid while the bitmap keeps its size.
QImage ImageView(TBitmap32& bitmap);
// A read-only view of the same kind.
QImage ConstImageView(const TBitmap32& bitmap);

// A copy of any QImage as a TBitmap32 (straight alpha).
TBitmap32 BitmapFromImage(const QImage& image);

// Clears the list and fills it with the face name of every font family the
// screen knows; sorted when `sorted` is set.
void EnumerateFontFamilies(QStringList& list, bool sorted = true);
