// The main window: layout, document wiring, status texts, keyboard moving,
// window state. The file commands are in dtpEditorFile.cpp.
#include "editor/dtpEditorMain.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollArea>
#include <QSettings>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "dtp/document/dtpDocument.h"
#include "dtp/view/RsRuler.h"
#include "dtp/view/dtpDocumentControl.h"
#include "editor/ProgramFiles.h"
#include "editor/dtpFormatBar.h"
#include "editor/dtpBackgroundDialog.h"
#include "editor/dtpEffectFrames.h"
#include "editor/dtpSymbolGrid.h"
#include "editor/EditorApp.h"
#include "editor/print/dtpPrintDialogs.h"
#include "editor/print/dtpQtPrinter.h"

namespace {

// The rulers' thickness and the corner's size in the main window.
constexpr int kRulerThickness = 21;

// Turns the document's progress kind into a German noun. A kind outside 0 to 3 gives an empty
// string, which ProgressText passes on as "nothing to show".
QString ProgressVerb(int kind) {
  switch (kind) {
    case 0: return QStringLiteral("Laden");
    case 1: return QStringLiteral("Speichern");
    case 2: return QStringLiteral("Drucken");
    case 3: return QStringLiteral("Erzeugen");
    default: return {};
  }
}

}  // namespace

// Takes percent as a fraction: 0.4 is shown as 40, and 1.0 or more gives the "beendet" text
// whatever count and total say. For kind 0, count 2, total 5 and percent 0.4 the result is "Laden
// Seite 2 von 5 (40%)...". An empty result means the kind is unknown, and the caller leaves the
// status text alone.
QString ProgressText(int kind, int count, int total, double percent) {
  const QString verb = ProgressVerb(kind);
  if (verb.isEmpty()) return {};
  if (percent >= 1.0) return QStringLiteral("%1 beendet").arg(verb);
  return QStringLiteral("%1 Seite %2 von %3 (%4%)...").arg(verb).arg(count).arg(total).arg(qRound(percent * 100));
}

// The order of the steps matters. Document() goes through control_, so nothing may use it before
// BuildLayout. BuildActions needs the docks for their view entries. WireDocument comes before the
// setup of the document, so changes made below may already call back into this window.
TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("frmMain"));
  PrinterNames = InstalledPrinterNames;
  InitEditorApplication();
  QApplication::setApplicationDisplayName(QString::fromLatin1(kAppTitle));
  setWindowIcon(QIcon(QStringLiteral(":/kx-designer.svg")));
  BuildLayout();
  BuildActions();
  WireDocument();

  TdtpDocument& doc = Document();
  doc.SetShowMargins(false);
  ApplyInsertFormat();
  doc.SetViewStyle(vsPrintLayout);
  doc.SetHelperMethod(hmDots);
  doc.SetDefaultGridColor(0);
  doc.SetDefaultGridSize(2.5f);
  doc.StoreThumbnails = false;
  doc.SetShowMargins(true);
  doc.SetShowButtons(true);
  doc.SetShowStippleRects(false);
  doc.AutoWidth = false;
  // Starting values for resolution and filter; ApplySettings replaces them with those of the
  // settings file once that is loaded.
  control_->SetRenderDPI(600);
  control_->SetQuality(sfNearest);
  control_->ZoomToPage();
  // The user must not be able to undo the setup steps above.
  doc.ClearUndo();
  doc.SetDefaultBackgroundShowIt(true);
  // A missing or damaged settings file gives what it can and the defaults.
  Settings = TEditorSettings::Load(SettingsFileName());
  // Needs the loaded Settings and a document with at least one page; without a page it returns at
  // once.
  ApplySettings();
  // Made only after Settings has been loaded. The print form takes a reference to the fine tuning
  // dialog, so that one has to exist first.
  fineTuning_ = new TfrmPrnOffset(Settings, this);
  printForm_ = new TdtpPrintForm(Settings, *fineTuning_, [this] { return AskFileName(false); }, this);
  bgDialog_ = new TfrmBGImage(this);
  formatBar_->FillFonts();
  symbols_->Fill(SymbolFolder());
  fineTuning_->OnPrintCalibration = [this] { PrintCalibration(); };
  setAcceptDrops(true);
  RefreshAll();
  // Setting up may have marked the document as changed; without this, closing an untouched window
  // could ask to save it.
  doc.SetModified(false);
  mru_.Load(MruFileName());
  RebuildMruMenu();
  // Has to wait until all docks and toolbars exist, because Qt finds them by object name when it
  // restores their places.
  RestoreWindowState();
  // RefreshAll ran before the modified flag was cleared, so the Save command may still be enabled
  // from then.
  UpdateCommands();
}

// Child widgets are deleted later, by the base class, so control_ and its document can still be
// used here. After FileClose there is no page, and Settings then keeps the values it last had.
TfrmMain::~TfrmMain() {
  // The list goes back whole; a folder that cannot be written loses only it.
  mru_.Save(MruFileName());
  if (Document().PageCount() > 0) ReadBackSettings();
  Settings.Save(SettingsFileName());
}

// The document belongs to the view control, so this is valid only after BuildLayout has created
// control_.
TdtpDocument& TfrmMain::Document() { return control_->Document(); }

// Searches the window's children for the object name given in BuildActions. The result is null for
// an unknown name, so callers test it; renaming an action there silently disconnects it from these
// lookups.
QAction* TfrmMain::Action(const char* name) const { return findChild<QAction*>(QString::fromLatin1(name)); }

// ---- layout -------------------------------------------------------------------------------------

void TfrmMain::BuildLayout() {
  // The centre is a grid of two by two cells: corner and top ruler above, left ruler and document
  // control below. Object names set in this method are more than labels, since saving and
  // restoring the window state depends on those of the docks.
  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("pnlDocument"));
  auto* grid = new QGridLayout(panel);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);

  rulerCorner_ = new TRsRulerCorner(panel);
  rulerCorner_->setObjectName(QStringLiteral("rsrCorner"));
  rulerCorner_->setFixedSize(kRulerThickness, kRulerThickness);
  rulerTop_ = new TRsRuler(panel);
  rulerTop_->setObjectName(QStringLiteral("rsrTop"));
  rulerTop_->setFixedHeight(kRulerThickness);
  rulerTop_->setMinimumWidth(0);
  rulerLeft_ = new TRsRuler(panel);
  rulerLeft_->setObjectName(QStringLiteral("rsrLeft"));
  rulerLeft_->SetDirection(rdLeft);
  rulerLeft_->setFixedWidth(kRulerThickness);
  rulerLeft_->setMinimumHeight(0);
  // Corner and rulers are different classes; the casts give the list one common type.
  for (TRsBaseRuler* r : {static_cast<TRsBaseRuler*>(rulerCorner_), static_cast<TRsBaseRuler*>(rulerTop_),
                          static_cast<TRsBaseRuler*>(rulerLeft_)}) {
    r->SetFlat(true);
    r->SetUnits(ruCenti);
  }
  for (TRsRuler* r : {rulerTop_, rulerLeft_}) {
    r->SetScreenDpm(2.3);
    r->SetShowMinus(true);
    r->SetHairLine(true);
    // Along its length a ruler ignores its size hint, so it can shrink with the window; across it
    // stays at the fixed thickness. Horizontal() must already give the final answer here, so the
    // left ruler's direction is set before this loop.
    r->setSizePolicy(r->Horizontal() ? QSizePolicy::Ignored : QSizePolicy::Fixed,
                     r->Horizontal() ? QSizePolicy::Fixed : QSizePolicy::Ignored);
  }
  control_ = new TdtpDocumentControl(panel);
  control_->setObjectName(QStringLiteral("Document"));
  grid->addWidget(rulerCorner_, 0, 0);
  grid->addWidget(rulerTop_, 0, 1);
  grid->addWidget(rulerLeft_, 1, 0);
  grid->addWidget(control_, 1, 1);
  // Only the control's row and column stretch, so all extra space goes to the document.
  grid->setRowStretch(1, 1);
  grid->setColumnStretch(1, 1);
  setCentralWidget(panel);
  // The rulers stop where the control's scroll bars begin.
  rulerTop_->setContentsMargins(0, 0, 0, 0);

  toolsDock_ = new QDockWidget(QStringLiteral("Tools"), this);
  toolsDock_->setObjectName(QStringLiteral("ToolPanel"));
  // Only movable: the narrow panel keeps its title readable without buttons.
  toolsDock_->setFeatures(QDockWidget::DockWidgetMovable);
  auto* tools = new QWidget(toolsDock_);
  tools->setObjectName(QStringLiteral("ToolPanelContent"));
  tools->setFixedWidth(70);
  toolsDock_->setWidget(tools);
  addDockWidget(Qt::LeftDockWidgetArea, toolsDock_);

  symbolDock_ = new QDockWidget(QStringLiteral("Symbole"), this);
  symbolDock_->setObjectName(QStringLiteral("SymbolePanel"));
  symbolDock_->setFeatures(QDockWidget::DockWidgetMovable);
  auto* symbolScroll = new QScrollArea(symbolDock_);
  symbolScroll->setFrameShape(QFrame::NoFrame);
  symbolScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  symbols_ = new TSymbolGrid(symbolScroll);
  symbols_->OnSymbol = [this](const QString& path) { PlaceSymbol(path); };
  // This scroll area is not set to resize its widget, so the grid keeps its own size and is
  // centred. The property area below does resize its content to fit.
  symbolScroll->setWidget(symbols_);
  symbolScroll->setAlignment(Qt::AlignHCenter);
  symbolDock_->setWidget(symbolScroll);
  addDockWidget(Qt::LeftDockWidgetArea, symbolDock_);
  // Splits the left dock area so that the symbols stand below the tools.
  splitDockWidget(toolsDock_, symbolDock_, Qt::Vertical);

  propDock_ = new QDockWidget(QStringLiteral("Eigenschaften"), this);
  propDock_->setObjectName(QStringLiteral("PropPanel"));
  auto* props = new QScrollArea(propDock_);
  props->setObjectName(QStringLiteral("TBXPSPropertie"));
  // The area stays empty here; UpdatePropertyPanel puts its content in on the first call.
  props->setWidgetResizable(true);
  props->setFrameShape(QFrame::NoFrame);
  propDock_->setWidget(props);
  propDock_->setMinimumWidth(200);
  addDockWidget(Qt::RightDockWidgetArea, propDock_);
  resizeDocks({propDock_}, {280}, Qt::Horizontal);

  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("sbMain"));
  // Panel 0 holds messages and takes the spare width, panel 1 the zoom, panels 2 and 3 the mouse
  // position in X and Y. The last three are permanent widgets, so the status tips of menu items
  // cover only panel 0.
  for (int i = 0; i < 4; ++i) {
    status_[i] = new QLabel(bar);
    status_[i]->setObjectName(QStringLiteral("sbPanel%1").arg(i));
    if (i == 0) {
      status_[i]->setMinimumWidth(200);
      bar->addWidget(status_[i], 1);
    } else {
      status_[i]->setFixedWidth(100);
      status_[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      bar->addPermanentWidget(status_[i]);
    }
  }
  resize(1100, 760);
}

void TfrmMain::BuildActions() {
  // The name becomes the object name by which Action() finds the command later. Empty tips are not
  // set, which leaves Qt's own tooltip made from the text. The shortcuts work because each action
  // is afterwards put into a menu of this window.
  auto make = [this](const char* name, const QString& text, const QString& tip, const QString& status,
                     const char* icon = nullptr) {
    auto* a = new QAction(text, this);
    a->setObjectName(QString::fromLatin1(name));
    if (!tip.isEmpty()) a->setToolTip(tip);
    if (!status.isEmpty()) a->setStatusTip(status);
    if (icon) a->setIcon(QIcon(QStringLiteral(":/icons/%1.svg").arg(QString::fromLatin1(icon))));
    return a;
  };
  QAction* acNew = make("acFileNew", QStringLiteral("Neu"), QStringLiteral("Eine neue KX-Grafik erstellen"),
                        QStringLiteral("Neue KX-Grafik"), "document-new");
  acNew->setShortcut(QKeySequence::New);
  connect(acNew, &QAction::triggered, this, [this] { FileNew(); });
  QAction* acOpen = make("acFileOpen", QStringLiteral("&Öffnen"), QStringLiteral("Öffnet eine KX-Grafik"),
                         QStringLiteral("Öffnet eine KX-Grafik"), "document-open");
  acOpen->setShortcut(QKeySequence::Open);
  connect(acOpen, &QAction::triggered, this, [this] { FileOpen(); });
  QAction* acClose = make("TBXClose", QStringLiteral("Schlie&ßen"), {}, {});
  acClose->setShortcut(QKeySequence::Close);
  connect(acClose, &QAction::triggered, this, [this] { FileClose(); });
  QAction* acSave = make("acFileSave", QStringLiteral("&Speichern"), QStringLiteral("Speichert aktuelle Grafik"),
                         QStringLiteral("Speichert aktuelle Grafik"), "document-save");
  acSave->setShortcut(QKeySequence::Save);
  connect(acSave, &QAction::triggered, this, [this] { FileSave(); });
  QAction* acSaveAs = make("acFileSaveAs", QStringLiteral("Speichern &unter..."), {}, {});
  acSaveAs->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
  connect(acSaveAs, &QAction::triggered, this, [this] { FileSaveAs(); });
  // The command list's printing and export commands, reachable from the file menu.
  QAction* acPrint = make("acPrint", QStringLiteral("Print..."), {}, {});
  connect(acPrint, &QAction::triggered, this, [this] { PrintDocument(); });
  QAction* acPrintPage = make("acPrintPage", QStringLiteral("Print current page"), {}, {});
  connect(acPrintPage, &QAction::triggered, this, [this] { PrintCurrentPage(); });
  QAction* acExportImage = make("acPageExportAsImage", QStringLiteral("Export as Image..."), {}, {});
  connect(acExportImage, &QAction::triggered, this, [this] { ExportPageImage(); });
  QAction* acExportPdf = make("acExportPdf", QStringLiteral("Export as PDF..."), {}, {});
  connect(acExportPdf, &QAction::triggered, this, [this] { ExportPdf(); });
  QAction* acSettings = make("TBXSettings", QStringLiteral("&Einstellungen"), QStringLiteral("Einstellungen"), {});
  connect(acSettings, &QAction::triggered, this, [this] { ShowOptions(); });
  QAction* acFineTune = make("TBXTestPrint", QStringLiteral("&Feinabstimmung"), {}, {});
  // The dialog does not exist yet while the actions are built; the lambda reads fineTuning_ when
  // the command is triggered, and by then the constructor has set it.
  connect(acFineTune, &QAction::triggered, this, [this] { fineTuning_->exec(); });
  QAction* acInserts = make("TBXEinlegerDrucken", QStringLiteral("&Drucke Einleger"), QStringLiteral("Druckendialog"),
                            QStringLiteral("Druckendialog"), "document-print");
  acInserts->setIconText(QStringLiteral("Print"));
  acInserts->setShortcut(QKeySequence::Print);
  connect(acInserts, &QAction::triggered, this, [this] { PrintInserts(); });
  QAction* acExit = make("acExit", QStringLiteral("&Exit"), {}, {});
  acExit->setShortcut(QKeySequence::Quit);
  acExit->setMenuRole(QAction::QuitRole);
  // Goes through closeEvent, so the save prompt and the saving of the window state apply here too.
  connect(acExit, &QAction::triggered, this, [this] { close(); });

  QAction* acZoomPlus = make("acZoomPlus", QStringLiteral("Vergrößern"), QStringLiteral("Ansicht vergößern"),
                             QStringLiteral("Ansicht vergößern"), "zoom-in");
  acZoomPlus->setShortcut(QKeySequence::ZoomIn);
  connect(acZoomPlus, &QAction::triggered, this, [this] { control_->ZoomIn(); });
  QAction* acZoomMinus = make("acZoomMinus", QStringLiteral("Verkleinern"), QStringLiteral("Ansicht verkleinern"),
                              QStringLiteral("Ansicht verkleinern"), "zoom-out");
  acZoomMinus->setShortcut(QKeySequence::ZoomOut);
  connect(acZoomMinus, &QAction::triggered, this, [this] { control_->ZoomOut(); });
  QAction* acZoomPage = make("TBXZoomToHeight", QStringLiteral("auf Seitenhöhe"),
                             QStringLiteral("passend in die Arbeitsfläche"), QStringLiteral("passend in die Arbeitsfläche"),
                             "zoom-page");
  acZoomPage->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
  connect(acZoomPage, &QAction::triggered, this, [this] { control_->ZoomToPage(); });
  QAction* acRulers = make("TBXLineale", QStringLiteral("&Lineale anzeigen"), {}, {});
  acRulers->setCheckable(true);
  acRulers->setChecked(true);
  // Connected after setChecked(true), so the initial check does not run this handler.
  connect(acRulers, &QAction::toggled, this, [this](bool on) {
    rulerTop_->setVisible(on);
    rulerLeft_->setVisible(on);
    rulerCorner_->setVisible(on);
  });

  // The file menu in the order of its items; the recently used files go
  // between the last two separators.
  QMenuBar* menu = menuBar();
  menu->setObjectName(QStringLiteral("TBToolbar1"));
  fileMenu_ = menu->addMenu(QStringLiteral("&Datei"));
  fileMenu_->addAction(acNew);
  fileMenu_->addAction(acOpen);
  fileMenu_->addAction(acClose);
  fileMenu_->addSeparator();
  fileMenu_->addAction(acSave);
  fileMenu_->addAction(acSaveAs);
  fileMenu_->addSeparator();
  fileMenu_->addAction(acSettings);
  fileMenu_->addAction(acFineTune);
  fileMenu_->addAction(acInserts);
  fileMenu_->addSeparator();
  fileMenu_->addAction(acPrint);
  fileMenu_->addAction(acPrintPage);
  fileMenu_->addAction(acExportImage);
  fileMenu_->addAction(acExportPdf);
  // Kept as a member because RebuildMruMenu finds the place for the recent files by it.
  mruSeparator_ = fileMenu_->addSeparator();
  fileMenu_->addSeparator();
  fileMenu_->addAction(acExit);

  standardBar_ = addToolBar(QStringLiteral("Standard"));
  standardBar_->setObjectName(QStringLiteral("TBXToolbar2"));
  formatBar_ = new TFormatBar(this);
  addToolBar(formatBar_);
  formatBar_->hide();
  // Needs standardBar_ and formatBar_ from above. It also runs before the view menu is added, so a
  // menu it appends to the bar stands to the left of that one.
  BuildTools(menu);
  QMenu* view = menu->addMenu(QStringLiteral("&Ansicht"));
  view->addAction(acZoomPlus);
  view->addAction(acZoomMinus);
  view->addAction(acZoomPage);
  view->addSeparator();
  view->addAction(acRulers);

  {
    // File and zoom first, then what the tools put there (undo and redo).
    QAction* first = standardBar_->actions().value(0);
    // Each action goes in front of the same one, so the buttons end up in the order of the list.
    // If the bar is still empty, first is null and insertAction appends instead.
    for (QAction* a : {acNew, acOpen, acSave, acInserts}) standardBar_->insertAction(first, a);
    standardBar_->insertSeparator(first);
    for (QAction* a : {acZoomPlus, acZoomMinus, acZoomPage}) standardBar_->insertAction(first, a);
  }
  BuildViewCommands(menu, view);
  view->addSeparator();
  view->addAction(standardBar_->toggleViewAction());
  view->addAction(toolsDock_->toggleViewAction());
  view->addAction(symbolDock_->toggleViewAction());
  view->addAction(propDock_->toggleViewAction());
}

// Replaces all entries for recent files with new ones from mru_. Each entry remembers only its
// position, so this must run after every change of the list, or a click would open a different
// file than the one shown.
void TfrmMain::RebuildMruMenu() {
  for (QAction* a : mruActions_) {
    fileMenu_->removeAction(a);
    // It may be the action being triggered: it goes once that is over.
    a->setObjectName(QString());
    a->deleteLater();
  }
  mruActions_.clear();
  // Inserted after the separator that follows "Speichern unter...".
  const QList<QAction*> all = fileMenu_->actions();
  // The old entries are already out of the menu, so the action after mruSeparator_ is the
  // separator above Exit. Inserting each new entry before it keeps the list's order.
  const int at = static_cast<int>(all.indexOf(mruSeparator_));
  QAction* before = at + 1 < all.size() ? all[at + 1] : nullptr;
  const QStringList& items = mru_.Items();
  for (int i = 0; i < items.size(); ++i) {
    QString text = items[i];
    // A single "&" in a menu text marks the shortcut letter: without doubling, "A&B.kx" would
    // appear as "AB.kx" with an underlined B.
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    // The digit is the key for the entry, "&1" for the first. The path is filled in last, so a
    // "%1" within a file name is not taken for a placeholder.
    auto* a = new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(text), this);
    a->setObjectName(QStringLiteral("TBXMRUListItem%1").arg(i + 1));
    connect(a, &QAction::triggered, this, [this, i] { OpenRecent(i); });
    fileMenu_->insertAction(before, a);
    mruActions_.append(a);
  }
}

// ---- document wiring ----------------------------------------------------------------------------

void TfrmMain::WireDocument() {
  // Connects the document's and the control's callbacks to this window. They capture this and run
  // during edits, loading and painting, so what they touch, above all the status labels, must
  // exist before the first event.
  TdtpDocument& doc = Document();
  control_->SetRulerTop(rulerTop_);
  control_->SetRulerLeft(rulerLeft_);
  control_->SetRulerCorner(rulerCorner_);
  control_->SetRulerUnits(ruCenti);
  auto refreshPanel = [this](TdtpDocument&) {
    UpdatePropertyPanel();
    UpdateCommands();
  };
  doc.OnDocumentChanged = refreshPanel;
  doc.OnSelectionChanged = refreshPanel;
  // The focus is set after the selection's event: without this the panel
  // would show the previous focus until the next change.
  doc.OnFocusShape = [this](TdtpDocument&, TdtpShape*) { UpdatePropertyPanel(); };
  doc.OnShapeChanged = [this](TdtpDocument&, TdtpShape*) {
    UpdatePropertyPanel();
    UpdateCommands();
  };
  doc.OnShapeEditClosed = [this](TdtpDocument&, TdtpShape*) { ShowStatus(QString()); };
  // The shape is null when the insertion was cancelled; the focus is set to it either way, and
  // RefreshAll then shows or empties the property panel.
  doc.OnShapeInsertClosed = [this](TdtpDocument& d, TdtpShape* shape) {
    if (!shape) ShowStatus(QStringLiteral("Einfügeoperation abgebrochen"));
    d.SetFocusShape(shape);
    RefreshAll();
  };
  // An unknown kind gives no text and keeps the previous message. ShowStatus also handles pending
  // events, so repaints can happen in the middle of loading or saving.
  doc.OnProgress = [this](TdtpDocument&, int kind, int count, int total, double percent) {
    const QString text = ProgressText(kind, count, total, percent);
    if (!text.isEmpty()) ShowStatus(text);
  };
  doc.OnMessage = [this](TdtpDocument&, const std::string& text) { ShowError(QString::fromStdString(text)); };
  // Converts the mouse position from control pixels to millimetres on the current page. Without a
  // page there is no such position and both panels are emptied.
  control_->OnMouseMove = [this](TdtpDocumentControl& c, int x, int y) {
    TdtpPage* page = c.Document().CurrentPage();
    if (!page) {
      status_[2]->clear();
      status_[3]->clear();
      return;
    }
    const TFloatPoint mm = page->ClientToLocal({static_cast<float>(x), static_cast<float>(y)});
    const QLocale locale;
    // The number is padded to six characters, so "12.5" gets two leading spaces; the decimal sign
    // follows the user's locale.
    status_[2]->setText(QStringLiteral("%1 mm").arg(locale.toString(static_cast<double>(mm.X), 'f', 1), 6));
    status_[3]->setText(QStringLiteral("%1 mm").arg(locale.toString(static_cast<double>(mm.Y), 'f', 1), 6));
  };
  // Painting serves as the signal for a changed zoom: whichever command, wheel step or resize
  // changed it, the next paint shows the new value.
  control_->OnPaintBackground = [this](TdtpDocumentControl& c) {
    status_[1]->setText(QStringLiteral("%1 %").arg(QLocale().toString(static_cast<double>(c.ZoomPercent()), 'f', 2)));
  };
  control_->OnKeyDown = [this](TdtpDocumentControl&, QKeyEvent& e) { return HandleKey(e); };
  // The wheel zooms: in when turned away from the user, out otherwise,
  // keeping the point under the mouse where it is. With Shift held, and for
  // the pixel steps of a touchpad, it scrolls instead.
  control_->OnMouseWheel = [](TdtpDocumentControl& c, QWheelEvent& e) {
    // Returning false hands the event back to the control for its usual scrolling.
    if ((e.modifiers() & Qt::ShiftModifier) || !e.pixelDelta().isNull()) return false;
    const int d = e.angleDelta().y();
    // One notch away from the user gives an angle of 120 and zooms in, -120 zooms out. A purely
    // horizontal wheel has 0 here and is not consumed.
    if (d != 0) c.ZoomAt(d > 0, c.ClientPoint(e.position()));
    return d != 0;
  };
}

// Applies an arrow key to every selected shape of the current page: plain moves it, Alt moves it
// five times as far, Shift resizes it, Ctrl turns it. Ctrl is tested first and wins when held with
// Shift. False means the key was not used here.
bool TfrmMain::HandleKey(QKeyEvent& e) {
  const int key = e.key();
  if (key != Qt::Key_Left && key != Qt::Key_Right && key != Qt::Key_Up && key != Qt::Key_Down) return false;
  TdtpPage* page = Document().CurrentPage();
  if (!page) return false;
  const Qt::KeyboardModifiers m = e.modifiers();
  const float snap = Settings.SnapSize, step = Settings.StepAngle;
  // Left and Up count as -1, Right and Down as 1.
  const int sign = (key == Qt::Key_Left || key == Qt::Key_Up) ? -1 : 1;
  const bool horizontal = key == Qt::Key_Left || key == Qt::Key_Right;
  // Changing a shape can call UpdatePropertyPanel through OnShapeChanged. That method restores the
  // value of Updating it found, so the flag stays set for the whole loop.
  Updating = true;
  // One key press is one undo step for every shape it moves.
  Document().BeginUndo();
  try {
    for (int i = 0; i < page->ShapeCount(); ++i) {
      TdtpShape* s = page->GetShape(i);
      if (!s->Selected()) continue;
      if (m & Qt::ControlModifier) {
        // Left and Up turn forward, Right and Down back.
        s->SetDocAngleCentered(s->DocAngle() - static_cast<float>(sign) * step);
      } else if (m & Qt::ShiftModifier) {
        // Right and Down enlarge, Left and Up shrink: with a snap size of 2.5, Shift+Right makes a
        // width of 40 into 42.5.
        if (horizontal)
          s->SetDocWidth(s->DocWidth() + static_cast<float>(sign) * snap);
        else
          s->SetDocHeight(s->DocHeight() + static_cast<float>(sign) * snap);
      } else {
        // With a snap size of 1, Left moves a shape by -1 and Alt+Left by -5.
        const float d = static_cast<float>(sign) * snap * ((m & Qt::AltModifier) ? 5.0f : 1.0f);
        if (horizontal)
          s->SetDocLeft(s->DocLeft() + d);
        else
          s->SetDocTop(s->DocTop() + d);
      }
    }
  } catch (...) {
    // The undo step must be closed on this way out too, or later edits would join it. The
    // exception then goes on to the caller.
    Document().EndUndo();
    Updating = false;
    throw;
  }
  Document().EndUndo();
  Updating = false;
  // The key counts as used even if no shape was selected, so an arrow key does nothing else while
  // there is a page.
  return true;
}

// ---- settings, title, status --------------------------------------------------------------------

void TfrmMain::ApplySettings() {
  // Carries Settings over to the document and the control. It has to be called again whenever the
  // document was renewed or loaded; after FileClose there is no page and nothing happens.
  TdtpDocument& doc = Document();
  if (doc.PageCount() < 1) return;
  // The number comes from the settings file and may be out of range; clamping keeps the cast
  // within 0 to 3, so a 7 becomes 3. The resample method below is treated the same way.
  doc.PrintQuality = static_cast<TPrintQualityType>(std::clamp(Settings.PrintQuality, 0, 3));
  control_->SetRenderDPI(static_cast<float>(Settings.RenderDPI));
  control_->SetQuality(static_cast<TStretchFilter>(std::clamp(Settings.ResampleMethod, 0, 3)));
  control_->SetRenderAtScreenRes(Settings.RenderAtScreenRes);
  doc.StepAngle = Settings.StepAngle;
  doc.SetDefaultGridColor(static_cast<TColor>(Settings.GridColor));
  doc.SetDefaultGridSize(Settings.GridSize);
  ApplyInsertFormat();
}

// Sets the page to 48 wide and 162 high and the default margins to match. Undo is suspended only
// around the page size and must be resumed after it, or the user's next edits would not be
// recorded.
void TfrmMain::ApplyInsertFormat() {
  TdtpDocument& doc = Document();
  // The insert format is not an edit of the user's: it is not undone.
  doc.SuspendUndo();
  doc.SetPageHeight(162);
  doc.SetPageWidth(48);
  doc.ResumeUndo();
  doc.SetDefaultMarginTop(5);
  doc.SetDefaultMarginBottom(5);
  doc.SetDefaultMarginLeft(20);
  doc.SetDefaultMarginRight(20);
}

// The way back from ApplySettings, for values that may have changed in the document or the
// control. OpenDocumentFile calls it before loading, so ApplySettings can put the user's values
// back over those of the file. Grid and snap size are not read back: for them Settings stays the
// source.
void TfrmMain::ReadBackSettings() {
  TdtpDocument& doc = Document();
  Settings.PrintQuality = doc.PrintQuality;
  Settings.RenderDPI = qRound(control_->RenderDPI());
  Settings.ResampleMethod = doc.Quality();
  Settings.RenderAtScreenRes = doc.RenderAtScreenRes;
  Settings.StepAngle = doc.StepAngle;
}

// All three parts are filled in by one call of arg, so a "%1" or "%2" in the file's path stays as
// it is.
void TfrmMain::UpdateTitle() {
  setWindowTitle(QStringLiteral("%1 %2 [%3]")
                     .arg(QString::fromLatin1(kAppTitle), QString::fromLatin1(kAppVersion),
                          fileName_.isEmpty() ? QStringLiteral("Untitled") : fileName_));
}

// Save is enabled only with unsaved changes, Close only with a page, the zoom commands only with a
// current page. Disabling an action also turns off its shortcut.
void TfrmMain::UpdateCommands() {
  const TdtpDocument& doc = Document();
  if (QAction* a = Action("acFileSave")) a->setEnabled(doc.Modified());
  if (QAction* a = Action("TBXClose")) a->setEnabled(doc.PageCount() > 0);
  const bool page = doc.CurrentPage() != nullptr;
  for (const char* name : {"acZoomPlus", "acZoomMinus", "TBXZoomToHeight"})
    if (QAction* a = Action(name)) a->setEnabled(page);
  // Calls can arrive before the tools are built; until then there is no group to update.
  if (toolGroup_) UpdateToolCommands();
}

void TfrmMain::UpdatePropertyPanel() {
  // The dock's widget is the scroll area from BuildLayout, and the cast relies on that.
  auto* area = propDock_ ? static_cast<QScrollArea*>(propDock_->widget()) : nullptr;
  if (!area) return;
  if (!propertyPanel_) {
    // The shape's frame above its effect frame, both at the top.
    propertyPanel_ = new QWidget;
    propertyPanel_->setObjectName(QStringLiteral("PropertyPanel"));
    auto* column = new QVBoxLayout(propertyPanel_);
    column->setContentsMargins(0, 0, 0, 0);
    // The stretch stays last and pushes the frames to the top.
    column->addStretch(1);
    area->setWidget(propertyPanel_);
  }
  auto* column = static_cast<QVBoxLayout*>(propertyPanel_->layout());
  // Calls can be nested, for instance from HandleKey, so the old value is restored at the end
  // instead of simply false.
  const bool wasUpdating = Updating;
  Updating = true;
  TdtpDocument& doc = Document();
  TdtpShape* focus = doc.FocusShape();
  // A focused shape that is no longer selected counts as none, and both frames are removed.
  if (focus && !focus->Selected()) focus = nullptr;
  // Keeps one frame in step with the focused shape: it drops a frame that does not fit the shape,
  // creates a new one if needed and then reloads it. A fitting frame is reused, so the control the
  // user is working in survives a change.
  const auto place = [&](QPointer<TfrBase>& frame, int at, auto fits, auto make) {
    if (frame && (!focus || !fits(*frame, *focus))) {
      // The frame may be the one whose change led here: it goes once that is done.
      column->removeWidget(frame);
      frame->hide();
      frame->deleteLater();
      frame = nullptr;
    }
    if (!focus) return;
    if (!frame) {
      // The frame leaves its smart pointer here; insertWidget makes it a child of propertyPanel_,
      // which owns it from then on.
      frame = make(*focus).release();
      column->insertWidget(at, frame);
      GuardWheel(frame);
      frame->show();
    }
    // Done for reused frames as well, since the snap size and the shape's values may have changed.
    frame->SnapSize = Settings.SnapSize;
    frame->SetDocument(&doc);
  };
  // The property frame has to come first: position 1 lies above the stretch only if position 0 is
  // already taken.
  place(propertyFrame_, 0, FrameFits, CreatePropertyFrame);
  place(effectFrame_, 1, EffectFrameFits, CreateEffectFrame);
  // A focused shape brings the tool selection back to the move tool.
  if (QAction* select = Action("BtnMoveShape"); focus && select && !select->isChecked()) select->setChecked(true);
  Updating = wasUpdating;
}

// Code that changes fileName_ calls this afterwards, because no document event updates the title.
void TfrmMain::RefreshAll() {
  UpdateTitle();
  UpdateCommands();
  UpdatePropertyPanel();
}

// Shows the text in panel 0; an empty text clears it. Mouse and key events stay queued, but paints
// and timers can run before this returns, so callers must not be in a state that a repaint could
// not stand.
void TfrmMain::ShowStatus(const QString& text) {
  status_[0]->setText(text);
  // Lets the text show during long work; input waits until the work is done.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// A panel number outside 0 to 3 gives an empty string.
QString TfrmMain::StatusText(int panel) const { return panel >= 0 && panel < 4 ? status_[panel]->text() : QString(); }

void TfrmMain::ShowError(const QString& text) {
  ShowErrorBox(this, text);
}

// ---- window events ------------------------------------------------------------------------------

void TfrmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Only the first showing fits the page to the window; hiding and showing it again later keeps
  // the user's zoom.
  if (!shownOnce_) {
    shownOnce_ = true;
    // Only now has the control its real size.
    control_->ZoomToPage();
  }
}

// Cancelling the prompt, or a save that fails, keeps the window open. The layout is saved only
// once closing is certain.
void TfrmMain::closeEvent(QCloseEvent* event) {
  if (Document().Modified() && !AskSaveChanges()) {
    event->ignore();
    return;
  }
  SaveWindowState();
  mru_.Save(MruFileName());
  event->accept();
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) {
    // One address that is not a local file refuses the whole drag. dropEvent relies on this, as
    // toLocalFile gives an empty name for such an address.
    for (const QUrl& u : event->mimeData()->urls())
      if (!u.isLocalFile()) return;
    event->acceptProposedAction();
  }
}

void TfrmMain::dropEvent(QDropEvent* event) {
  QStringList names;
  for (const QUrl& u : event->mimeData()->urls()) names << u.toLocalFile();
  // Accepted before the files are handled, because DropFiles may open dialogs and take a while.
  event->acceptProposedAction();
  // Global coordinates are passed since DropFiles maps the point into both the control and its
  // viewport.
  DropFiles(names, mapToGlobal(event->position().toPoint()));
}

// On the first start both values are empty and the arrangement from BuildLayout stays. The
// geometry goes first, so that docks and toolbars are laid out in a window of the right size.
// Renaming the object name of a dock or toolbar loses its saved place.
void TfrmMain::RestoreWindowState() {
  QSettings s;
  const QByteArray geometry = s.value(QStringLiteral("MainWindow/Geometry")).toByteArray();
  if (!geometry.isEmpty()) restoreGeometry(geometry);
  const QByteArray state = s.value(QStringLiteral("MainWindow/State")).toByteArray();
  if (!state.isEmpty()) restoreState(state);
}

// Uses the same two keys as RestoreWindowState; a change to one method needs the same change in
// the other.
void TfrmMain::SaveWindowState() {
  QSettings s;
  s.setValue(QStringLiteral("MainWindow/Geometry"), saveGeometry());
  s.setValue(QStringLiteral("MainWindow/State"), saveState());
}
