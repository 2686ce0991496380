#pragma once
// Ruler strips beside the document view and the corner square between them.
// They are passive: the document control pushes offset, scale and unit into
// them and they draw a labelled scale with ticks.

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>
#include <utility>
#include <vector>

enum TRulerUnit : std::uint8_t { ruCenti = 0, ruMilli = 1, ruInch = 2, ruPixel = 3, ruNone = 4 };
enum TRulerDir : std::uint8_t { rdTop = 0, rdLeft = 1, rdRight = 2, rdBottom = 3 };
enum THairLineStyle : std::uint8_t { hlsLine = 0, hlsRect = 1 };
enum TCornerPos : std::uint8_t { cpLeftTop = 0, cpRightTop = 1, cpLeftBottom = 2, cpRightBottom = 3 };

// The label and tick layout of a ruler at a scale.
struct TRulerScale {
  double PixelsPerUnit = 1;  // p
  double Step = 1;           // units between labels
  int LongTickEvery = 5;     // every n-th tick is long
  double Major = 1;          // pixels between labels (M); ticks are M / 10 apart
};
TRulerScale ComputeRulerScale(TRulerUnit units, double screenDpm);
// Millimetres to the unit (centimetre 0.1, inch 1/25.4, pixel the screen's
// pixels per inch / 25.4); 1 for ruNone.
double UnitsPerMillimetre(TRulerUnit units, double screenPixelsPerInch);
// The label text of a label index; without the sign when showMinus is off.
QString RulerLabel(int index, double step, bool showMinus);

class TRsBaseRuler : public QWidget {
 public:
  explicit TRsBaseRuler(QWidget* parent = nullptr);

  TRulerUnit Units() const { return units_; }
  virtual void SetUnits(TRulerUnit u);
  bool Flat() const { return flat_; }
  void SetFlat(bool b);
  QColor ScaleColor() const { return scaleColor_; }
  void SetScaleColor(const QColor& c);
  QColor TickColor() const { return tickColor_; }
  void SetTickColor(const QColor& c);

 protected:
  // Fills the client with the widget's colour and, unless flat, a raised edge.
  void PaintFrame(QPainter& p);
  // Height of "0" in the ruler's font.
  int TextHeight() const;

  TRulerUnit units_ = ruCenti;
  bool flat_ = false;
  QColor scaleColor_, tickColor_;
};

class TRsRuler : public TRsBaseRuler {
 public:
  explicit TRsRuler(QWidget* parent = nullptr);

  TRulerDir Direction() const { return direction_; }
  // Between a horizontal and a vertical direction, width and height swap.
  void SetDirection(TRulerDir d);
  double Offset() const { return offset_; }
  void SetOffset(double v);
  double ScreenDpm() const { return screenDpm_; }
  void SetScreenDpm(double v);
  bool ShowMinus() const { return showMinus_; }
  void SetShowMinus(bool b);
  bool HairLine() const { return hairLine_; }
  void SetHairLine(bool b);
  int HairLinePos() const { return hairLinePos_; }
  // Repaints only the strips of the old and the new marker.
  void SetHairLinePos(int pos);
  THairLineStyle HairLineStyle() const { return hairLineStyle_; }
  void SetHairLineStyle(THairLineStyle s);
  // Also converts Offset from the old unit to the new one.
  void SetUnits(TRulerUnit u) override;

  // The labels of the current offset, scale and length: pixel position along
  // the ruler and text.
  struct TLabel {
    int Position;
    QString Text;
  };
  std::vector<TLabel> Labels() const;
  // Tick positions along the ruler and whether each is long.
  std::vector<std::pair<int, bool>> Ticks() const;
  // The label band in client pixels.
  QRect LabelBand() const;
  bool Horizontal() const { return direction_ == rdTop || direction_ == rdBottom; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TRulerDir direction_ = rdTop;
  double offset_ = 0;
  double screenDpm_ = 2.3;
  bool showMinus_ = true;
  bool hairLine_ = false;
  int hairLinePos_ = -1;
  THairLineStyle hairLineStyle_ = hlsLine;

  QRect MarkerRect(int pos) const;
  void PaintScale(QPainter& p);
};

class TRsRulerCorner : public TRsBaseRuler {
 public:
  explicit TRsRulerCorner(QWidget* parent = nullptr);
  TCornerPos Position() const { return position_; }
  void SetPosition(TCornerPos p);
  // "cm", "mm", "in", "px" or empty.
  static QString UnitText(TRulerUnit u);
  // "centimeter", "millimeter", "inch", "pixel" or empty.
  static QString UnitHint(TRulerUnit u);
  void SetUnits(TRulerUnit u) override;
  QSize sizeHint() const override { return {24, 24}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TCornerPos position_ = cpLeftTop;
};
