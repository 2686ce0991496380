#pragma once
// The formatting tool bar: font, size, style and colour items. It is kept
// hidden and its items change no shape; they remember what was chosen.
#include <QColor>
#include <QToolBar>
#include <optional>

class QAction;
class QComboBox;
class QToolButton;

class TFormatBar : public QToolBar {
  Q_OBJECT

 public:
  explicit TFormatBar(QWidget* parent = nullptr);

  // The screen fonts into the font list.
  void FillFonts();

  // The palette colour; none until one is chosen.
  const std::optional<QColor>& PaletteColor() const { return color_; }
  void SetPaletteColor(const std::optional<QColor>& color);

  QComboBox* cbFonts;
  QComboBox* cbSizes;
  QAction* acBold;
  QAction* acItalic;
  QAction* acUnderline;
  QAction* acStrikeOut;
  QToolButton* btnColors;
  QAction* acDefaultColor;
  QAction* acMoreColors;

 private:
  std::optional<QColor> color_;
};
