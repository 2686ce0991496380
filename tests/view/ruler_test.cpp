#include <QImage>
#include <cmath>
#include <map>
#include <gtest/gtest.h>

#include "dtp/view/RsRuler.h"

TEST(Ruler, LabelStepsFollowTheScale) {
  struct Case {
    TRulerUnit units;
    double dpm;
    double step;
    int longEvery;
    double major;
  } cases[] = {
      {ruCenti, 2.3, 2, 5, 46},       // labels every 2 cm, a tick every 2 mm, long ticks every cm
      {ruMilli, 11.5, 5, 2, 57.5},    // labels every 5 mm, ticks every 0.5 mm
      {ruPixel, 2.3, 50, 2, 50},      // b = 40 -> n = 10, b = 4 -> every 50 pixels
      {ruInch, 2.3, 1, 5, 58.42},     // b = 0.68
      {ruMilli, 1, 50, 2, 50},        // b = 40 at one pixel a millimetre
      {ruCenti, 0.02, 200, 5, 40},    // far out: b = 200 -> n = 100, b = 2
  };
  for (const Case& c : cases) {
    const TRulerScale s = ComputeRulerScale(c.units, c.dpm);
    EXPECT_DOUBLE_EQ(s.Step, c.step) << int(c.units) << " " << c.dpm;
    EXPECT_EQ(s.LongTickEvery, c.longEvery) << int(c.units) << " " << c.dpm;
    EXPECT_NEAR(s.Major, c.major, 1e-9) << int(c.units) << " " << c.dpm;
  }
  // A broken scale still gives a usable layout.
  for (double bad : {0.0, -1.0, std::nan("")}) EXPECT_GT(ComputeRulerScale(ruMilli, bad).Major, 0.5);
}

TEST(Ruler, NegativeOffsetPlacesLabelsAndTicks) {
  TRsRuler r;
  r.resize(140, 21);
  r.SetUnits(ruCenti);
  r.SetScreenDpm(2.3);
  r.SetOffset(-20);
  const auto labels = r.Labels();
  ASSERT_GE(labels.size(), 3u);
  EXPECT_EQ(labels[0].Position, 1);
  EXPECT_EQ(labels[0].Text, QStringLiteral("-2"));
  EXPECT_EQ(labels[1].Position, 47);
  EXPECT_EQ(labels[1].Text, QStringLiteral("0"));
  EXPECT_EQ(labels[2].Position, 93);
  EXPECT_EQ(labels[2].Text, QStringLiteral("2"));
  r.SetShowMinus(false);
  EXPECT_EQ(r.Labels()[0].Text, QStringLiteral("2"));

  // Ticks every 4.6 px; every 5th (each centimetre) long.
  std::map<int, bool> ticks;
  for (const auto& [x, isLong] : r.Ticks()) ticks[x] = isLong;
  const std::pair<int, bool> expected[] = {{1, true}, {6, false}, {24, true}, {47, true}, {52, false}};
  for (auto [x, isLong] : expected) {
    ASSERT_TRUE(ticks.count(x)) << x;
    EXPECT_EQ(ticks[x], isLong) << x;
  }
  EXPECT_FALSE(ticks.count(49));

  // And on screen: a long tick reaches 8 pixels up from the bottom edge, a short one 6.
  r.SetTickColor(Qt::red);
  const QImage img = r.grab().toImage();
  auto redRun = [&](int x) {
    int n = 0;
    for (int y = r.height() - 1; y >= 0 && img.pixelColor(x, y) == QColor(Qt::red); --y) ++n;
    return n;
  };
  EXPECT_EQ(redRun(47), 8);
  EXPECT_EQ(redRun(52), 6);  // 51.6 rounded
  EXPECT_EQ(redRun(49), 0);
}

TEST(Ruler, UnitsConvertTheOffsetAndTheCornerNamesThem) {
  TRsRuler r;
  r.SetUnits(ruCenti);
  r.SetOffset(3);
  r.SetUnits(ruMilli);
  EXPECT_DOUBLE_EQ(r.Offset(), 30);
  r.SetUnits(ruInch);
  EXPECT_NEAR(r.Offset(), 3 / 2.54, 1e-12);

  TRsRulerCorner corner;
  EXPECT_EQ(corner.size(), QSize(24, 24));
  EXPECT_EQ(TRsRulerCorner::UnitText(corner.Units()), QStringLiteral("cm"));
  EXPECT_EQ(corner.toolTip(), QStringLiteral("centimeter"));
  const std::pair<TRulerUnit, const char*> names[] = {
      {ruMilli, "mm"}, {ruInch, "in"}, {ruPixel, "px"}, {ruNone, ""}};
  for (auto [u, text] : names) {
    corner.SetUnits(u);
    EXPECT_EQ(TRsRulerCorner::UnitText(u), QString::fromLatin1(text));
  }
  EXPECT_EQ(corner.toolTip(), QString());
  corner.SetUnits(ruPixel);
  EXPECT_EQ(corner.toolTip(), QStringLiteral("pixel"));
}

TEST(Ruler, DirectionSwapsTheSidesAndHairLineInvertsItsStrip) {
  TRsRuler r;
  EXPECT_EQ(r.size(), QSize(200, 33));
  r.SetDirection(rdLeft);
  EXPECT_EQ(r.size(), QSize(33, 200));
  r.SetDirection(rdRight);
  EXPECT_EQ(r.size(), QSize(33, 200));
  r.SetDirection(rdTop);

  r.SetScaleColor(Qt::white);
  r.SetOffset(1000);  // no label or tick near the marker's place
  r.SetHairLine(true);
  const QRect band = r.LabelBand();
  const QImage before = r.grab().toImage();
  r.SetHairLinePos(150);
  const QImage after = r.grab().toImage();
  const int y = band.center().y();
  EXPECT_EQ(before.pixelColor(150, y), QColor(Qt::white));
  EXPECT_EQ(after.pixelColor(150, y), QColor(Qt::black));  // white inverted
  EXPECT_EQ(after.pixelColor(149, y), before.pixelColor(149, y));
  EXPECT_EQ(after.pixelColor(151, y), before.pixelColor(151, y));
  r.SetHairLinePos(-1);
  EXPECT_EQ(r.grab().toImage(), before);
}
