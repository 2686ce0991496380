#pragma once
// The symbol library of the "Symbole" panel: one row of 50 px per PNG
// picture of the symbol folder (at most 50), showing the picture and its
// file name. A click asks for that symbol to be placed.

#include <QTableWidget>
#include <functional>

class TSymbolGrid : public QTableWidget {
 public:
  static constexpr int kMaxSymbols = 50, kRowHeight = 50, kWidth = 70;
  explicit TSymbolGrid(QWidget* parent = nullptr);
  // Fills the grid from the folder's "*.png" files in listing order; files
  // that cannot be read leave no gap.
  void Fill(const QString& folder);
  const QString& Folder() const { return folder_; }
  // The full name of the clicked symbol's file.
  std::function<void(const QString&)> OnSymbol;

 private:
  QString folder_;
};
