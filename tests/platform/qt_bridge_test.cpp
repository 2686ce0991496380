/*
 * Checks the bridge between TBitmap32 and Qt: a QImage that looks straight into a bitmap's pixels,
 * a QImage copied into a bitmap, and the list of font families. The tests share no bitmaps; the
 * font test also needs an application object and makes one if none exists yet.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPainter>

#include "dtp/platform/dtpQtBridge.h"

TEST(QtBridge, ImageViewSharesTheBitmapMemory) {
  TBitmap32 b(3, 2);
  QImage view = ImageView(b);
  ASSERT_EQ(view.format(), QImage::Format_ARGB32);
  EXPECT_EQ(view.constBits(), reinterpret_cast<const uchar*>(b.Bits()));
  view.setPixel(2, 1, 0x80123456u);  // $AARRGGBB both ways
  EXPECT_EQ(b.Pixel(2, 1), 0x80123456u);
  b.SetPixel(0, 0, 0xFFABCDEFu);
  EXPECT_EQ(view.pixel(0, 0), 0xFFABCDEFu);
  {
    // The inner block ends the painter before the bitmap is read. Source mode replaces the old
    // pixel, alpha included, instead of blending with it.
    QPainter p(&view);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(0, 0, 1, 1, QColor(0x11, 0x22, 0x33));
  }
  EXPECT_EQ(b.Pixel(0, 0), 0xFF112233u);
  TBitmap32 empty;
  EXPECT_TRUE(ImageView(empty).isNull());
}

TEST(QtBridge, BitmapFromImageKeepsStraightAlpha) {
  QImage image(2, 1, QImage::Format_ARGB32_Premultiplied);
  image.setPixelColor(0, 0, QColor(255, 0, 0, 128));
  image.setPixelColor(1, 0, QColor(0, 0, 255, 255));
  const TBitmap32 b = BitmapFromImage(image);
  EXPECT_EQ(AlphaComponent(b.Pixel(0, 0)), 128);
  EXPECT_EQ(RedComponent(b.Pixel(0, 0)), 255);
  EXPECT_EQ(b.Pixel(1, 0), 0xFF0000FFu);
}

TEST(QtBridge, FontFamiliesAreListedSorted) {
  static int argc = 0;
  static QGuiApplication* app = QCoreApplication::instance() ? nullptr : new QGuiApplication(argc, nullptr);
  (void)app;
  QStringList list{"stale entry"};
  EnumerateFontFamilies(list);
  EXPECT_FALSE(list.contains("stale entry"));
  EXPECT_TRUE(list.contains("DejaVu Sans"));
  QStringList sorted = list;
  sorted.sort(Qt::CaseInsensitive);
  EXPECT_EQ(list, sorted);
}
