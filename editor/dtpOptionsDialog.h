#pragma once
// The options dialog ("Programmoptionen"): edits the settings record.

#include <QDialog>
#include <QLineEdit>

#include "editor/core/EditorSettings.h"

class QComboBox;
class QDoubleSpinBox;
class QPushButton;

// Takes only digits, at most 3; a key that would make the value exceed 600
// is undone.
class TRenderDpiEdit : public QLineEdit {
 public:
  explicit TRenderDpiEdit(QWidget* parent = nullptr);
  int Value() const { return text().toInt(); }  // empty counts as 0

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

class TdlgOptions : public QDialog {
 public:
  explicit TdlgOptions(TEditorSettings& settings, QWidget* parent = nullptr);
  QDoubleSpinBox* edDefaultGridSize;
  QPushButton* cpbDefaultGridCol;
  QDoubleSpinBox* edDefaultSnapSize;
  QDoubleSpinBox* edDefaultStepAngle;
  TRenderDpiEdit* edRenderDPI;
  QComboBox* cbbResampleMethod;
  QComboBox* cbbPrintQuality;
  QDoubleSpinBox* edVertSpace;
  QDoubleSpinBox* edHorzSpace1;
  QDoubleSpinBox* edHorzSpace2;
  QDoubleSpinBox* edHorzSpace3;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TEditorSettings& settings_;
  int gridColor_ = 0;  // $BBGGRR
  class QLabel* swatch_ = nullptr;
  void Accept();
  void ShowGridColor();
};
