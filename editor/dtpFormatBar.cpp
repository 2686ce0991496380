/*
 * Builds a toolbar for font, size, style and text colour. The bar itself holds just one piece of
 * state, the chosen colour, where no value stands for the default. Both colour commands end in
 * SetPaletteColor, which keeps that value, the button's swatch and the check mark in step. The
 * font list stays empty until FillFonts is called.
 */
#include "editor/dtpFormatBar.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolButton>

namespace {

// Each font name written in its own font at 12 pt, in rows half again as
// high as the list's own.
class TFontItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The base class calls this for painting and for measuring, so a name's width is taken from the
  // font it is drawn in.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    QFont font(index.data().toString());
    font.setPointSize(12);
    option->font = font;
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The option passed in still carries the list's font, so the rows are equally high whatever
    // font they show: a height of 16 gives 24.
    size.setHeight(option.fontMetrics.height() * 3 / 2);
    return size;
  }
};

// A swatch of the colour, or a framed empty one for none.
QIcon Swatch(const std::optional<QColor>& color) {
  QPixmap picture(16, 16);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setPen(QColor(96, 96, 96));
  p.setBrush(color ? QBrush(*color) : QBrush(Qt::NoBrush));
  // With a one-pixel pen this covers pixels 1 to 14, which leaves a clear rim on each side of the
  // 16-pixel picture.
  p.drawRect(1, 1, 13, 13);
  return QIcon(picture);
}

// The setter is applied to the action's own font, so the bold button's text is itself bold, and so
// on.
QAction* StyleAction(QToolBar* bar, const QString& name, void (QFont::*set)(bool)) {
  QAction* a = bar->addAction(name);
  a->setObjectName(name);
  a->setToolTip(name);
  a->setCheckable(true);
  QFont font = a->font();
  (font.*set)(true);
  a->setFont(font);
  return a;
}

}  // namespace

TFormatBar::TFormatBar(QWidget* parent) : QToolBar(QStringLiteral("Format"), parent) {
  setObjectName(QStringLiteral("TBXToolbar3"));
  addWidget(new QLabel(QStringLiteral(" Font:"), this));
  cbFonts = new QComboBox(this);
  cbFonts->setObjectName(QStringLiteral("Fonts"));
  // A view does not take ownership of its delegate, so the combo box is made its parent.
  cbFonts->setItemDelegate(new TFontItemDelegate(cbFonts));
  cbFonts->setMinimumContentsLength(16);
  // The width follows the 16 characters set above, not the longest font name, which could stretch
  // the bar.
  cbFonts->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  addWidget(cbFonts);
  cbSizes = new QComboBox(this);
  cbSizes->setObjectName(QStringLiteral("Sizes"));
  // The listed sizes are suggestions; others can be typed.
  cbSizes->setEditable(true);
  for (int size : {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72}) cbSizes->addItem(QString::number(size));
  cbSizes->setCurrentText(QStringLiteral("10"));
  addWidget(cbSizes);
  addSeparator();
  acBold = StyleAction(this, QStringLiteral("Bold"), &QFont::setBold);
  acItalic = StyleAction(this, QStringLiteral("Italic"), &QFont::setItalic);
  acUnderline = StyleAction(this, QStringLiteral("Underline"), &QFont::setUnderline);
  acStrikeOut = StyleAction(this, QStringLiteral("StrikeOut"), &QFont::setStrikeOut);
  addSeparator();
  btnColors = new QToolButton(this);
  btnColors->setObjectName(QStringLiteral("Farben"));
  btnColors->setToolTip(QStringLiteral("Farben"));
  btnColors->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(btnColors);
  acDefaultColor = menu->addAction(QStringLiteral("Default"));
  acDefaultColor->setCheckable(true);
  menu->addSeparator();
  acMoreColors = menu->addAction(QStringLiteral("More Colors..."));
  btnColors->setMenu(menu);
  addWidget(btnColors);
  // The triggered signal answers only to the user, so the setChecked in SetPaletteColor does not
  // lead back here. Clicking Default when it is already checked would clear its mark, and the call
  // puts it back.
  connect(acDefaultColor, &QAction::triggered, this, [this] { SetPaletteColor(std::nullopt); });
  connect(acMoreColors, &QAction::triggered, this, [this] {
    const QColor c = QColorDialog::getColor(color_.value_or(Qt::black), window());
    // A cancelled dialog returns an invalid colour, and the old choice stays.
    if (c.isValid()) SetPaletteColor(c);
  });
  SetPaletteColor(std::nullopt);
}

// Clearing first lets this be called again without doubling the names.
void TFormatBar::FillFonts() {
  cbFonts->clear();
  cbFonts->addItems(QFontDatabase::families());
}

void TFormatBar::SetPaletteColor(const std::optional<QColor>& color) {
  color_ = color;
  btnColors->setIcon(Swatch(color_));
  acDefaultColor->setChecked(!color_);
}
