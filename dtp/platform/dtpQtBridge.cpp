/*
 * Lets Qt code work on the library's bitmaps, either in place through a QImage laid over the
 * bitmap's pixel memory or by copying a QImage into a new bitmap, and lists the font families.
 */
#include "dtp/platform/dtpQtBridge.h"

#include <QFontDatabase>
#include <cstring>

QImage ImageView(TBitmap32& bitmap) {
  if (bitmap.Empty()) return {};
  return QImage(reinterpret_cast<uchar*>(bitmap.Bits()), bitmap.Width(), bitmap.Height(),
                static_cast<qsizetype>(bitmap.Width()) * 4, QImage::Format_ARGB32);
}

QImage ConstImageView(const TBitmap32& bitmap) {
  if (bitmap.Empty()) return {};
  return QImage(reinterpret_cast<const uchar*>(bitmap.Bits()), bitmap.Width(), bitmap.Height(),
                static_cast<qsizetype>(bitmap.Width()) * 4, QImage::Format_ARGB32);
}

TBitmap32 BitmapFromImage(const QImage& image) {
  // Converting first gives both sides four bytes per pixel, so whole rows can be copied.
  const QImage src = image.convertToFormat(QImage::Format_ARGB32);
  TBitmap32 result(src.width(), src.height());
  for (int y = 0; y < result.Height(); ++y)
    std::memcpy(result.ScanLine(y), src.constScanLine(y), static_cast<std::size_t>(result.Width()) * 4);
  return result;
}

void EnumerateFontFamilies(QStringList& list, bool sorted) {
  list = QFontDatabase::families();
  if (sorted) list.sort(Qt::CaseInsensitive);
}
