// The shape tools, the arrange commands and the edit menu of the main
// window, and the tools panel that offers them.
#include <QAction>
#include <QActionGroup>
#include <QDockWidget>
#include <QFileDialog>
#include <QGridLayout>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

#include "dtp/raster/dtpRaster.h"
#include "dtp/shapes/dtpCurvedText.h"
#include "dtp/shapes/dtpFreehandShape.h"
#include "dtp/shapes/dtpLineShape.h"
#include "dtp/shapes/dtpMemoShape.h"
#include "dtp/shapes/dtpPolygonShape.h"
#include "dtp/shapes/dtpProjectiveText.h"
#include "dtp/shapes/dtpTextShape.h"
#include "dtp/shapes/dtpWavyText.h"
#include "dtp/view/dtpDocumentControl.h"
#include "editor/dtpEditorMain.h"
#include "editor/dtpPropertyFrames.h"
#include "editor/dtpSymbolGrid.h"

namespace {

// The name is the bare file name of a resource: "tool-line" loads ":/icons/tool-line.svg".
QIcon Icon(const char* name) { return QIcon(QStringLiteral(":/icons/%1.svg").arg(QString::fromLatin1(name))); }

}  // namespace

namespace {

// New polygons start as the property panel last set them.
template <class T>
std::unique_ptr<T> WithPolygonDefaults(std::unique_ptr<T> shape) {
  // Read anew for each shape, so a change to the defaults reaches the next polygon but not those
  // already made.
  const TPolygonDefaults& d = PolygonDefaults();
  shape->SetFillAlpha(d.FillAlpha);
  shape->SetUseFill(d.UseFill);
  shape->SetUseOutline(d.UseOutline);
  shape->SetFillColor(d.FillColor);
  shape->SetOutlineColor(d.OutlineColor);
  shape->SetOutlineWidth(d.OutlineWidth);
  return shape;
}

}  // namespace

// Only builds the shape; it is neither attached to a document nor inserted, which RunShapeTool
// does. stBitmap ends in the default branch like stSelect and gives null, because its shape needs
// a file and comes from LoadPictureShape.
std::unique_ptr<TdtpShape> TfrmMain::PrepareShape(TShapeTool tool) {
  switch (tool) {
    case stMemo: {
      auto m = std::make_unique<TdtpMemoShape>();
      m->SetFontSizePt(12);
      m->SetText(u"Text");
      m->Hint = "Zum Editieren doppelt klicken";
      m->SetShowHint(true);
      return m;
    }
    case stText: {
      auto t = std::make_unique<TdtpTextShape>();
      t->Hint = "Zum Editieren Doppelklicken";
      t->SetShowHint(true);
      return t;
    }
    case stCurvedText: {
      auto t = std::make_unique<TdtpCurvedText>();
      t->SetText(u"Text");
      t->SetCurveAngle(10);
      return t;
    }
    case stProjectiveText: {
      auto t = std::make_unique<TdtpProjectiveText>();
      t->SetText(u"Text");
      return t;
    }
    case stWavyText: {
      auto t = std::make_unique<TdtpWavyText>();
      t->SetText(u"Text");
      t->WaveX().SetWaveLength(20);
      t->WaveX().SetAmplitude(2);
      return t;
    }
    case stFreehand: {
      auto f = WithPolygonDefaults(std::make_unique<TdtpFreehandShape>());
      // Has to follow WithPolygonDefaults, which would otherwise overwrite it with the panel's
      // fill setting. A freehand shape therefore starts unfilled whatever the defaults say.
      f->SetUseFill(false);
      return f;
    }
    case stEllipse: return WithPolygonDefaults(std::make_unique<TdtpEllipseShape>());
    case stRectangle: return WithPolygonDefaults(std::make_unique<TdtpRectangleShape>());
    case stRoundRect: return WithPolygonDefaults(std::make_unique<TdtpRoundRectShape>());
    // A line takes none of the polygon defaults and keeps the values of its constructor.
    case stLine: return std::make_unique<TdtpLineShape>();
    default: return nullptr;
  }
}

// Gets a shape, from a picture file or from PrepareShape, and hands it to the document control,
// which owns it from then on and waits for the mouse. Until then the shape belongs to this method,
// so each early return simply discards it.
void TfrmMain::RunShapeTool(TShapeTool tool) {
  if (tool == stSelect) {
    control_->CancelInsert();
    return;
  }
  std::unique_ptr<TdtpShape> shape;
  if (tool == stBitmap) {
    // The picture first: without one nothing is created.
    QFileDialog dialog(this, QStringLiteral("Bild laden"));
    dialog.setObjectName(QStringLiteral("dlgPicture"));
    dialog.setNameFilter(QtFilter(OpenFilterString().c_str()));
    dialog.setFileMode(QFileDialog::ExistingFile);
    // The click has already checked the bitmap button. As nothing will be inserted,
    // UpdateToolCommands moves the check mark back to the selection tool, unless an earlier
    // insertion is still waiting.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
      UpdateToolCommands();
      return;
    }
    shape = LoadPictureShape(dialog.selectedFiles().first());
    // The file could not be read: the check mark is put back in the same way as after Cancel.
    if (!shape) {
      UpdateToolCommands();
      return;
    }
  } else {
    shape = PrepareShape(tool);
  }
  // Without a page there is nowhere to insert, even if the shape was made.
  if (!shape || !Document().CurrentPage()) return;
  // Set before the move below, after which the local pointer is empty.
  shape->SetDocument(&Document());
  // These tools get their size from the dragged rectangle or line. The text kinds and freehand are
  // started by a click instead.
  const bool byDragging =
      tool == stEllipse || tool == stRectangle || tool == stRoundRect || tool == stLine || tool == stBitmap;
  if (tool == stFreehand) ShowStatus(QStringLiteral("[Enter] = Beenden, [Space] = Schließen + Beenden, [Esc] = Abbruch"));
  if (byDragging)
    control_->InsertShapeByDragging(std::move(shape));
  else
    control_->InsertShapeAtClick(std::move(shape));
  // The tool was picked on a button or in a menu; the keyboard has to go back to the page view.
  control_->setFocus();
}

// Creates the actions once and places the same objects in menus, tools panel and standard bar, so
// that UpdateToolCommands only has to switch the action and each place follows. The tools dock
// with its widget and the standard bar must exist before this runs, and UpdateToolCommands relies
// on the tool group made here.
void TfrmMain::BuildTools(QMenuBar* menu) {
  auto make = [this](const char* name, const QString& text, const QString& hint, const char* icon) {
    auto* a = new QAction(Icon(icon), text, this);
    // The object name is the key under which Action() is asked for the command later, so a changed
    // name has to be changed in those calls and in the panel's layout table too.
    a->setObjectName(QString::fromLatin1(name));
    a->setToolTip(hint);
    a->setStatusTip(hint);
    return a;
  };

  // ---- edit ----
  QAction* undo = make("acUndo", QStringLiteral("&Rückgängig"), QStringLiteral("Rückgängig"), "edit-undo");
  undo->setShortcut(QKeySequence::Undo);
  connect(undo, &QAction::triggered, this, [this] {
    Document().Undo();
    RefreshAll();
  });
  QAction* redo = make("acRedo", QStringLiteral("&Wiederherstellen"), QStringLiteral("Wiederherstellen"), "edit-redo");
  // Fixed to Ctrl+Shift+Z, while undo, cut, copy and paste take the platform's standard keys.
  redo->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
  connect(redo, &QAction::triggered, this, [this] {
    Document().Redo();
    RefreshAll();
  });
  QAction* cut = make("acCut", QStringLiteral("&Ausschneiden"), QStringLiteral("Ausschneiden"), "edit-undo");
  // The helper always wants an icon name; cut, copy and paste pass a placeholder and drop it at
  // once, so they show text only.
  cut->setIcon(QIcon());
  cut->setShortcut(QKeySequence::Cut);
  connect(cut, &QAction::triggered, this, [this] { Document().CutSelection(); });
  QAction* copy = make("acCopy", QStringLiteral("&Kopieren"), QStringLiteral("Kopieren"), "edit-undo");
  copy->setIcon(QIcon());
  copy->setShortcut(QKeySequence::Copy);
  connect(copy, &QAction::triggered, this, [this] { Document().CopySelection(); });
  QAction* paste = make("acPaste", QStringLiteral("&Einfügen"), QStringLiteral("Einfügen"), "edit-undo");
  paste->setIcon(QIcon());
  paste->setShortcut(QKeySequence::Paste);
  connect(paste, &QAction::triggered, this, [this] { Document().PasteSelection(); });
  QMenu* edit = menu->addMenu(QStringLiteral("&Bearbeiten"));
  edit->addAction(undo);
  edit->addAction(redo);
  edit->addSeparator();
  edit->addAction(cut);
  edit->addAction(copy);
  edit->addAction(paste);

  // ---- shape tools: one radio group with the selection tool ----
  toolGroup_ = new QActionGroup(this);
  // Checking one tool unchecks the one before. The group also serves as the list of tools that
  // UpdateToolCommands enables and disables.
  toolGroup_->setExclusive(true);
  struct Tool {
    TShapeTool tool;
    const char* name;
    const char* menuText;  // empty: not in the insert menu
    const char* hint;
    const char* icon;
  };
  const Tool tools[] = {
      {stSelect, "BtnMoveShape", "", "Auswahlwerkzeug", "tool-select"},
      {stLine, "BtnAddShapeLine", "&Linie", "Linienwerkzeug", "tool-line"},
      {stMemo, "BtnAddShapeText", "&Text", "Textwerkzeug", "tool-memo"},
      {stRoundRect, "BtnAddShapeRoundRect", "&abgerundetes Rechteck", "abgerundete Rechtecke", "tool-roundrect"},
      {stRectangle, "BtnAddShapeRectangle", "&Rechteck", "Rechteckwerkzeug", "tool-rectangle"},
      {stEllipse, "BtnAddShapeEllipse", "&Ellipse", "Ellipsenwerkzeuge", "tool-ellipse"},
      {stBitmap, "BtnAddShapeGrafik", "&Bitmap", "Bilder laden", "tool-picture"},
      {stText, "acShapeAddText", "", "Add Text Shape", "tool-text"},
      {stFreehand, "acShapeAddFreehand", "", "Add Freehand Shape", "tool-freehand"},
      {stCurvedText, "acShapeAddCurvedText", "", "Add Curved Text", "tool-curvedtext"},
      {stWavyText, "acShapeAddWavyText", "", "Add Wavy Text", "tool-wavytext"},
      {stProjectiveText, "acShapeAddProjectiveText", "", "Add Projective Text", "tool-projectivetext"},
  };
  QMenu* insert = menu->addMenu(QStringLiteral("E&infügen"));
  insertMenu_ = insert;
  for (const Tool& t : tools) {
    // An empty menu text falls back to the hint: the selection tool is named "Auswahlwerkzeug"
    // and, by the test at the end of the loop, stays out of the insert menu.
    QAction* a = make(t.name, QString::fromUtf8(*t.menuText ? t.menuText : t.hint), QString::fromUtf8(t.hint), t.icon);
    a->setCheckable(true);
    toolGroup_->addAction(a);
    // A copy for the lambda: the table is local and no longer exists when the action is triggered.
    const TShapeTool tool = t.tool;
    connect(a, &QAction::triggered, this, [this, tool] { RunShapeTool(tool); });
    if (*t.menuText) insert->addAction(a);
  }
  // setChecked does not emit triggered, so this marks the selection tool without running
  // RunShapeTool.
  Action("BtnMoveShape")->setChecked(true);

  // ---- arrange ----
  struct Arrange {
    const char* name;
    const char* text;
    const char* icon;
    // The document method to call. Keeping it in the table lets one handler serve all rows; a new
    // command needs a row here, a place in the panel layout and a rule in UpdateToolCommands.
    void (TdtpDocument::*run)();
  };
  const Arrange arrange[] = {
      {"acMoveBack", "nach &hinten", "arrange-backward", &TdtpDocument::SendBackward},
      {"acMoveFwd", "nach &vorn", "arrange-forward", &TdtpDocument::BringForward},
      {"acMoveToBg", "in den Hintergrund", "arrange-back", &TdtpDocument::SendToBack},
      {"acMoveToFg", "in den Vordergrund", "arrange-front", &TdtpDocument::BringToFront},
      {"acUngroup", "Gruppierung aufheben", "ungroup", &TdtpDocument::UngroupSelection},
      {"acGroup", "Gruppieren", "group", &TdtpDocument::GroupSelection},
  };
  insert->addSeparator();
  for (const Arrange& r : arrange) {
    // The hint is the menu text without its mnemonic mark: "nach &hinten" becomes "nach hinten".
    QAction* a = make(r.name, QString::fromUtf8(r.text), QString::fromUtf8(r.text).remove(QLatin1Char('&')), r.icon);
    const auto run = r.run;
    connect(a, &QAction::triggered, this, [this, run] {
      (Document().*run)();
      RefreshAll();
    });
    insert->addAction(a);
  }
  // The panel's hints for the arrange buttons.
  Action("acMoveBack")->setToolTip(QStringLiteral("nach hinten"));
  // Only the tool tip changes; the status tip keeps the text from the table, here "nach vorn".
  Action("acMoveFwd")->setToolTip(QStringLiteral("nach oben"));
  Action("acGroup")->setToolTip(QStringLiteral("Auswahl gruppieren"));

  // ---- align: a drop-down of the six; the button repeats the last one ----
  struct AlignCommand {
    const char* name;
    const char* text;  // the drop-down's item
    const char* hint;
    const char* icon;
    void (TdtpDocument::*run)();
  };
  const AlignCommand aligns[] = {
      {"acAlignLft", "linksbündig", "Align shapes with left edges", "align-left", &TdtpDocument::AlignLefts},
      {"acAlignHorz", "horizontale Mitte", "Align shapes with horizontal centers", "align-hcenter",
       &TdtpDocument::AlignHorzCenters},
      {"acAlignRgt", "rechtsbündig", "Align shapes with right edges", "align-right", &TdtpDocument::AlignRights},
      {"acAlignTop", "oben", "Align shapes with top edges", "align-top", &TdtpDocument::AlignTops},
      {"acAlignVert", "vertikale Mitte", "Align shapes with vertical middle", "align-vcenter",
       &TdtpDocument::AlignVertCenters},
      {"acAlignBtm", "unten", "Align shapes with bottom edges", "align-bottom", &TdtpDocument::AlignBottoms},
  };
  auto* alignMenu = new QMenu(this);
  alignMenu->setObjectName(QStringLiteral("BtnAlignMenu"));
  for (const AlignCommand& c : aligns) {
    QAction* a = make(c.name, QString::fromUtf8(c.text), QString::fromUtf8(c.hint), c.icon);
    const auto run = c.run;
    // Remembers the action before refreshing, because UpdateToolCommands copies icon and tool tip
    // of the align button from lastAlign_.
    connect(a, &QAction::triggered, this, [this, a, run] {
      lastAlign_ = a;
      (Document().*run)();
      RefreshAll();
    });
    alignMenu->addAction(a);
  }
  // Gives the button something to repeat before the user has picked an alignment.
  lastAlign_ = Action("acAlignLft");
  QAction* align = make("acAlign", QStringLiteral("Align"), QStringLiteral("Ausrichten und verteilen"), "align-left");
  connect(align, &QAction::triggered, this, [this] {
    // Triggers the remembered action itself, so the button and the drop-down run the same handler.
    if (lastAlign_) lastAlign_->trigger();
  });
  QAction* backgroundImage = make("BtnLoadBGImage", QStringLiteral("&Hintergrundbild"),
                                  QStringLiteral("Hintergrundbild auswählen"), "background-image");
  connect(backgroundImage, &QAction::triggered, this, [this] { ShowBackgroundDialog(); });
  insert->addSeparator();
  insert->addAction(backgroundImage);

  // ---- the panel: two columns of 28 x 24 buttons ----
  auto* panel = toolsDock_->widget();
  auto* grid = new QGridLayout(panel);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->setSpacing(2);
  // With a default action the button takes over its icon, tool tip, check mark and enabled state,
  // and a click triggers it. Nothing needs to be updated on the button itself.
  auto button = [panel](QAction* a) {
    auto* b = new QToolButton(panel);
    b->setDefaultAction(a);
    b->setFixedSize(28, 24);
    b->setIconSize(QSize(18, 18));
    b->setAutoRaise(true);
    return b;
  };
  // One entry per grid row, left and right; nullptr leaves the cell empty, so the selection tool
  // stands alone on the right of the first row.
  const char* layout[][2] = {
      {nullptr, "BtnMoveShape"},
      {"BtnAddShapeLine", "BtnAddShapeText"},
      {"BtnAddShapeRoundRect", "BtnAddShapeRectangle"},
      {"BtnAddShapeEllipse", "BtnAddShapeGrafik"},
      {"acShapeAddText", "acShapeAddFreehand"},
      {"acShapeAddCurvedText", "acShapeAddWavyText"},
      {"acShapeAddProjectiveText", nullptr},
      {"acMoveBack", "acMoveFwd"},
      {"acMoveToBg", "acMoveToFg"},
      {"acUngroup", "acGroup"},
  };
  // Counts on past the table: its ten rows take 0 to 9, align gets 10, the background button 11
  // and the stretch 12.
  int row = 0;
  for (const auto& r : layout) {
    for (int col = 0; col < 2; ++col)
      if (r[col]) grid->addWidget(button(Action(r[col])), row, col);
    ++row;
  }
  // Two wide buttons below: align (with its drop-down) and the background.
  auto* alignButton = button(align);
  alignButton->setObjectName(QStringLiteral("BtnAlign"));
  alignButton->setMenu(alignMenu);
  // The main part of the button triggers the align action, the arrow beside it opens the menu of
  // six.
  alignButton->setPopupMode(QToolButton::MenuButtonPopup);
  // Spans both columns: two buttons of 28 plus the spacing of 2 make 58.
  alignButton->setFixedSize(58, 24);
  grid->addWidget(alignButton, row++, 0, 1, 2);
  auto* backgroundButton = button(backgroundImage);
  backgroundButton->setFixedSize(58, 24);
  grid->addWidget(backgroundButton, row++, 0, 1, 2);
  // The empty last row takes up spare height, which keeps the buttons together at the top.
  grid->setRowStretch(row, 1);

  standardBar_->addSeparator();
  standardBar_->addAction(undo);
  standardBar_->addAction(redo);
}

// Derives enabled states and check marks from the document's present state and changes nothing in
// the document, so it can be called again after any change. Actions looked up by name are skipped
// if they do not exist; the tool group is used unchecked and must have been built.
void TfrmMain::UpdateToolCommands() {
  const TdtpDocument& doc = Document();
  const bool page = doc.CurrentPage() != nullptr;
  // Selected shapes and the shape count. With 2 of 3 shapes selected, ordering, grouping and
  // aligning are all enabled; with 3 of 3 ordering goes off, with 1 of 3 grouping and aligning do.
  const int n = doc.SelectedCount(), s = doc.ShapeCount();
  for (QAction* a : toolGroup_->actions()) a->setEnabled(page);
  if (QAction* a = Action("acUndo")) a->setEnabled(doc.CanUndo());
  if (QAction* a = Action("acRedo")) a->setEnabled(doc.CanRedo());
  for (const char* name : {"acCut", "acCopy"})
    if (QAction* a = Action(name)) a->setEnabled(n > 0);
  // Order changes need something left to pass; grouping needs two.
  for (const char* name : {"acMoveBack", "acMoveFwd", "acMoveToBg", "acMoveToFg"})
    if (QAction* a = Action(name)) a->setEnabled(page && n > 0 && n < s);
  if (QAction* a = Action("acGroup")) a->setEnabled(page && n > 1);
  for (const char* name : {"acAlignLft", "acAlignHorz", "acAlignRgt", "acAlignTop", "acAlignVert", "acAlignBtm", "acAlign"})
    if (QAction* a = Action(name)) a->setEnabled(page && n > 1);
  // The align button shows the command it would repeat: after "oben" it carries that action's icon
  // and tool tip.
  if (QAction* a = Action("acAlign"); a && lastAlign_) {
    a->setIcon(lastAlign_->icon());
    a->setToolTip(lastAlign_->toolTip());
  }
  if (QAction* a = Action("BtnLoadBGImage")) a->setEnabled(page);
  if (QAction* a = Action("acDelete")) a->setEnabled(n > 0);
  if (QAction* a = Action("acPaste")) a->setEnabled(doc.CanPaste());
  if (symbols_) symbols_->setEnabled(page);
  // The view switches show the document's state.
  const auto check = [this](const char* name, bool on) {
    if (QAction* a = Action(name)) {
      // Keeps the action silent while its mark is set, so that showing the document's state is not
      // taken for the user switching it.
      const QSignalBlocker quiet(a);
      a->setChecked(on);
    }
  };
  check("acHelpersDots", doc.HelperMethod() == hmDots);
  check("acSnapToGrid", doc.SnapToGrid);
  check("TBXBackgroundImage", doc.DefaultBackgroundShowIt());
  // Any selection enables it; whether a group is among the selected shapes is not looked at here.
  if (QAction* a = Action("acUngroup")) a->setEnabled(page && n > 0);
  // Back to the selection tool once no insertion waits.
  if (!control_->InsertingShape() && Action("BtnMoveShape")) Action("BtnMoveShape")->setChecked(true);
}
