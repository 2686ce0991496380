/*
 * Shows a folder's PNG files as a one-column picture list and turns a click into a call of
 * OnSymbol with the file's path. Fill stores the folder and rebuilds the rows; the click handler
 * joins that stored folder with the cell's text. The cell text must therefore stay the bare file
 * name.
 */
#include "editor/dtpSymbolGrid.h"

#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// The picture above its file name, as a button-like cell shows them.
class PictureAboveName : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->decorationPosition = QStyleOptionViewItem::Top;
    option->displayAlignment = Qt::AlignHCenter | Qt::AlignBottom;
  }
};

}  // namespace

TSymbolGrid::TSymbolGrid(QWidget* parent) : QTableWidget(0, 1, parent) {
  setObjectName(QStringLiteral("ThumbNailList"));
  horizontalHeader()->hide();
  verticalHeader()->hide();
  setColumnWidth(0, kWidth);
  setFixedWidth(kWidth + 2 * frameWidth());
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::NoSelection);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The picture box is 70 - 2 = 68 px wide and 50 - 16 = 34 px high; the 16 px left in the row
  // hold the file name.
  setIconSize(QSize(kWidth - 2, kRowHeight - 16));
  setShowGrid(true);
  setItemDelegate(new PictureAboveName(this));
  QFont small = font();
  small.setPointSizeF(small.pointSizeF() * 0.75);
  setFont(small);
  connect(this, &QTableWidget::cellClicked, this, [this](int row, int) {
    const QTableWidgetItem* cell = item(row, 0);
    if (!cell || cell->text().isEmpty() || !OnSymbol) return;
    const QString path = QDir(folder_).filePath(cell->text());
    // A symbol whose file has gone places nothing.
    if (QFileInfo(path).isFile()) OnSymbol(path);
  });
}

void TSymbolGrid::Fill(const QString& folder) {
  folder_ = folder;
  setRowCount(0);
  // By name: a plain listing's order differs from disk to disk.
  const QStringList names =
      QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
  // Counts only readable pictures, so skipped files neither use up the limit nor shift the row
  // index.
  int rows = 0;
  for (const QString& name : names) {
    if (rows >= kMaxSymbols) break;
    QImage picture(QDir(folder).filePath(name));
    if (picture.isNull()) continue;  // unreadable: the next one takes the row
    // Stretched into the cell keeping its aspect, on a transparent ground.
    const QSize box = iconSize();
    QImage cell(box, QImage::Format_ARGB32_Premultiplied);
    cell.fill(Qt::transparent);
    const QImage fitted = picture.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Centres the picture: one of 256 x 256 shrinks to 34 x 34 and lands at x = (68 - 34) / 2 =
    // 17, y = 0. The temporary painter ends with this statement, before the image is converted to
    // a pixmap.
    QPainter(&cell).drawImage((box.width() - fitted.width()) / 2, (box.height() - fitted.height()) / 2, fitted);
    insertRow(rows);
    auto* it = new QTableWidgetItem(QIcon(QPixmap::fromImage(cell)), name);
    it->setToolTip(name);
    setItem(rows, 0, it);
    setRowHeight(rows, kRowHeight);
    ++rows;
  }
  // With both scroll bars off, the height must follow the row count; an empty folder still keeps
  // the height of one row.
  setFixedHeight(std::max(1, rows) * kRowHeight + 2 * frameWidth());
}
