#pragma once
// The insert print window ("Drucke Einleger") and the printer fine-tuning
// dialog ("Drucken Feinabstimmung").

#include <QDialog>
#include <QDoubleSpinBox>
#include <functional>
#include <memory>

#include "editor/core/EditorSettings.h"

class TdtpDocumentControl;
class TdtpDocument;
class TdtpPrinter;
class QPrinter;

// A millimetre field that only its spin buttons change (typing is off).
class TOffsetSpinEdit : public QDoubleSpinBox {
 public:
  explicit TOffsetSpinEdit(QWidget* parent = nullptr);
};

class QComboBox;

class TfrmPrnOffset : public QDialog {
 public:
  explicit TfrmPrnOffset(TEditorSettings& settings, QWidget* parent = nullptr);
  // Whose offsets the fields show: "Alle Drucker" (the common set every
  // printer without its own uses) or one printer by name.
  QComboBox* cbbPrinter;
  // The installed printers; tests put their own in.
  std::function<QStringList()> PrinterNames;
  TOffsetSpinEdit* SEdtVertAll;
  TOffsetSpinEdit* SEdtHorz1;
  TOffsetSpinEdit* SEdtHorz2;
  TOffsetSpinEdit* SEdtHorz3;
  // Prints the calibration sheet ("Kalibrierblatt drucken"); set by the
  // owner, which knows the printer.
  std::function<void()> OnPrintCalibration;

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  TEditorSettings& settings_;
  QMap<QString, std::array<float, 4>> shown_, edited_;
  QString current_;
  void Accept();
  void ShowPrinter(const QString& name);
  void KeepFields();
};

class TdtpPrintForm : public QDialog {
 public:
  // settings: the main window's record; fineTuning: its fine-tuning dialog;
  // askFile: its file-open dialog (returns an empty name on Cancel).
  TdtpPrintForm(TEditorSettings& settings, TfrmPrnOffset& fineTuning, std::function<QString()> askFile,
                QWidget* parent = nullptr);
  ~TdtpPrintForm() override;

  TdtpDocumentControl& PrintDocument() { return *control_; }
  TdtpDocument& Document();

  // The installed printers; tests put their own in.
  std::function<QStringList()> PrinterNames;
  // The print dialog: the printer chosen, and the pages (from and to 0 for
  // all); none on Cancel. Tests put a stand-in printer in.
  std::function<std::unique_ptr<TdtpPrinter>(int& from, int& to)> ChoosePrinter;

  void LoadSlot(int slot);
  void ClearSlots();
  void FineTune();
  void Print();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TEditorSettings& settings_;
  TfrmPrnOffset& fineTuning_;
  std::function<QString()> askFile_;
  TdtpDocumentControl* control_ = nullptr;
  std::unique_ptr<QPrinter> printer_;
  std::unique_ptr<TdtpPrinter> ChooseQtPrinter(int& from, int& to);
};

// False, after telling the user so, when no printer is installed.
bool CheckPrinterInstalled(QWidget* parent, const QString& title, const QStringList& printers);
