#pragma once
// TfrmMain: the editor's only document window. It owns the document control,
// shows its page between rulers, turns the document's events into status
// texts, keeps the settings record and the recently used files, and runs the
// commands of the file menu.

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <random>

#include "editor/core/EditorSettings.h"
#include "editor/MruList.h"
#include "editor/dtpPropertyFrames.h"

class QAction;
class QActionGroup;
class QMenuBar;
class TdtpShape;
class QMenu;
class QToolBar;
class TFormatBar;
class QDockWidget;
class TdtpDocumentControl;
class TdtpDocument;
class TRsRuler;
class TRsRulerCorner;
class TdtpPrintForm;
class TfrmPrnOffset;
class TfrmBGImage;
class TfmAddPageWiz;
class TdtpPage;
class TSymbolGrid;

inline constexpr const char* kAppTitle = "KX-Designer";
inline constexpr const char* kAppVersion = "v1.00";

// A file-dialog filter "Text (*.a)|*.a|..." in Qt's form "Text (*.a);;...".
QString QtFilter(const char* filter);

// The status text of a progress event: kind 0 loading, 1 saving, 2 printing,
// 3 creating; percent is a fraction; empty for other kinds.
QString ProgressText(int kind, int count, int total, double percent);

class TfrmMain : public QMainWindow {
 public:
  explicit TfrmMain(QWidget* parent = nullptr);
  ~TfrmMain() override;

  TdtpDocumentControl& Control() { return *control_; }
  TdtpDocument& Document();
  TEditorSettings Settings;
  TMruList& Mru() { return mru_; }
  const QString& FileName() const { return fileName_; }
  // Set while the window rebuilds panels or moves shapes by keyboard.
  bool Updating = false;

  // ---- what other windows and commands use ----
  void ApplySettings();
  // The current page 48 x 162 mm, the default margins 5, 5, 20, 20 mm.
  void ApplyInsertFormat();
  void ReadBackSettings();
  void UpdateTitle();
  void UpdateCommands();
  // Shows the frame of the focused shape's class in the "Eigenschaften"
  // panel, filled with the selection; none without a focused shape.
  void UpdatePropertyPanel();
  TfrBase* PropertyFrame() const { return propertyFrame_; }
  TfrBase* EffectFrame() const { return effectFrame_; }
  void RefreshAll();
  // Status message; pending window messages run so it shows during long work.
  void ShowStatus(const QString& text);
  QString StatusText(int panel) const;

  // ---- file commands ----
  // Asks to save a modified graphic: false when the user cancels (or the save fails).
  bool AskSaveChanges();
  void FileNew();
  void FileOpen();
  void FileClose();
  bool FileSave();
  bool FileSaveAs();
  // Opens a graphic; false (with the library's message shown) when it cannot
  // be read, the current document then stays as it was.
  bool OpenDocumentFile(const QString& path);
  // Saves under path, ".kx" put in place of another extension; false when it fails.
  bool SaveDocumentFile(const QString& path);
  void OpenRecent(int index);
  // Puts a file at the top of the recently used list and its menu.
  void AddToRecent(const QString& path);
  // Files dropped from the desktop at a point of the window.
  void DropFiles(const QStringList& names, const QPoint& globalPos);

  // ---- printing and export (dtpEditorPrint.cpp) ----
  // "Print...": the print dialog, then all pages or the chosen range.
  void PrintDocument();
  // "Print current page".
  void PrintCurrentPage();
  // "Export as Image...": the current page at 5 pixels per mm.
  void ExportPageImage();
  // "Export as PDF...": every page on a sheet of its own size, true to size.
  void ExportPdf();
  // The installed printers; tests put a list of their own in.
  std::function<QStringList()> PrinterNames;
  // Runs a print job with a progress dialog whose "Abbrechen" stops it after
  // the band in work; errors are shown. True when it printed.
  bool RunPrintJob(const std::function<bool()>& job);

  // ---- settings and inserts (dtpEditorPrint.cpp) ----
  // Where the settings are kept: the program's name with ".ini".
  static QString SettingsFileName();
  // "&Einstellungen": the options dialog; OK applies the settings.
  void ShowOptions();
  // "&Drucke Einleger": closes the graphic (after asking) and shows the
  // insert print window.
  void PrintInserts();
  // "Kalibrierblatt drucken" of the fine-tuning dialog.
  void PrintCalibration();
  TdtpPrintForm& PrintForm() { return *printForm_; }
  // "&Hintergrundbild": the background dialog on the current page.
  void ShowBackgroundDialog();
  TfrmBGImage& BackgroundDialog() { return *bgDialog_; }
  TSymbolGrid& Symbols() { return *symbols_; }
  TFormatBar& FormatBar() { return *formatBar_; }
  // A picture shape holding the file's picture; none when it cannot be
  // read (a decoding error is shown).
  std::unique_ptr<TdtpShape> LoadPictureShape(const QString& path);
  // Arms the placing of a symbol picture at the next click on the page.
  void PlaceSymbol(const QString& path);
  // Lays the wizard's pictures out on pages, in one undo step (a margin
  // that is not a number raises before anything is added).
  void AddPicturesAsPages(const TfmAddPageWiz& wizard);
  // Deletes the selection, asking first when it holds several shapes.
  void DeleteSelection();
  TfrmPrnOffset& FineTuning() { return *fineTuning_; }

  // The shape tools of the tools panel and the insert menu.
  enum TShapeTool {
    stSelect, stLine, stMemo, stText, stRoundRect, stRectangle, stEllipse,
    stFreehand, stCurvedText, stWavyText, stProjectiveText, stBitmap
  };
  // A new shape of the tool, prepared as the tool gives it (none for the selection tool).
  static std::unique_ptr<TdtpShape> PrepareShape(TShapeTool tool);
  // Arms the insertion of the tool's shape (by click or by dragging).
  void RunShapeTool(TShapeTool tool);

  // Where the recently used list is kept.
  static QString MruFileName();
  QAction* Action(const char* name) const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  TdtpDocumentControl* control_ = nullptr;
  TRsRuler* rulerTop_ = nullptr;
  TRsRuler* rulerLeft_ = nullptr;
  TRsRulerCorner* rulerCorner_ = nullptr;
  QWidget* rulerRow_ = nullptr;
  QWidget* rulerColumn_ = nullptr;
  QLabel* status_[4] = {};
  QMenu* fileMenu_ = nullptr;
  QMenu* mruMenuAnchor_ = nullptr;
  QAction* mruSeparator_ = nullptr;
  QList<QAction*> mruActions_;
  QToolBar* standardBar_ = nullptr;
  TFormatBar* formatBar_ = nullptr;
  QDockWidget* toolsDock_ = nullptr;
  QDockWidget* symbolDock_ = nullptr;
  QDockWidget* propDock_ = nullptr;
  QWidget* propertyPanel_ = nullptr;
  QPointer<TfrBase> propertyFrame_, effectFrame_;
  QString fileName_;
  TMruList mru_;
  bool shownOnce_ = false;
  TfrmPrnOffset* fineTuning_ = nullptr;
  TdtpPrintForm* printForm_ = nullptr;
  TfrmBGImage* bgDialog_ = nullptr;
  TSymbolGrid* symbols_ = nullptr;
  QAction* lastAlign_ = nullptr;
  void BuildViewCommands(QMenuBar* menu, QMenu* view);
  void PlacePictureInCell(TdtpPage& page, const QString& file, const TFloatRect& cell, const TfmAddPageWiz& wizard,
                          std::mt19937& random);

  QActionGroup* toolGroup_ = nullptr;
  QMenu* insertMenu_ = nullptr;

  void BuildLayout();
  void BuildTools(QMenuBar* menu);
  void UpdateToolCommands();
  void BuildActions();
  void WireDocument();
  void RebuildMruMenu();
  bool HandleKey(QKeyEvent& event);
  void ShowError(const QString& text);
  QString AskFileName(bool save);
  void RestoreWindowState();
  void SaveWindowState();
};
