// The main window's editing extras, view switches, help, the background
// picture and the symbol library. Shape tools and arranging are in
// dtpEditorTools.cpp.
#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QCheckBox>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <random>
#include <stdexcept>

#include "dtp/document/dtpDocument.h"
#include "dtp/effects/dtpShadowEffect.h"
#include "dtp/shapes/dtpBitmapShape.h"
#include "dtp/view/dtpDocumentControl.h"
#include "editor/EditorApp.h"
#include "editor/dtpBackgroundDialog.h"
#include "editor/dtpEditorMain.h"
#include "editor/dtpSmallDialogs.h"
#include "editor/dtpSymbolGrid.h"

namespace {

QIcon Icon(const char* name) { return QIcon(QStringLiteral(":/icons/%1.svg").arg(QString::fromLatin1(name))); }

// The owner deletes the action. An empty hint leaves Qt's own tool tip, which is made from the
// text.
QAction* Make(QObject* owner, const char* name, const QString& text, const QString& hint = {},
              const char* icon = nullptr) {
  auto* a = new QAction(text, owner);
  a->setObjectName(QString::fromLatin1(name));
  if (!hint.isEmpty()) {
    a->setToolTip(hint);
    a->setStatusTip(hint);
  }
  if (icon) a->setIcon(Icon(icon));
  return a;
}

}  // namespace

void TfrmMain::DeleteSelection() {
  TdtpDocument& doc = Document();
  const int n = doc.SelectedCount();
  // A single shape goes without a question; from two on, anything but Yes keeps them all.
  if (n >= 2) {
    QMessageBox box(QMessageBox::Question, QString::fromLatin1(kAppTitle),
                    QStringLiteral("Do you really want to delete %1 shapes?").arg(n),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
    if (box.exec() != QMessageBox::Yes) return;
  }
  doc.DeleteSelection();
  RefreshAll();
}

// Spreads the wizard's pictures over pages in a regular grid and hands each cell to
// PlacePictureInCell. The whole run lies inside one undo bracket and one printing bracket, and
// both are closed on the error path too.
void TfrmMain::AddPicturesAsPages(const TfmAddPageWiz& wizard) {
  TdtpDocument& doc = Document();
  bool ok = false;
  // A margin that is not a number stops before anything is added.
  const double marginValue = wizard.edMargin->text().trimmed().toDouble(&ok);
  if (!ok) throw std::runtime_error(QStringLiteral("'%1' ist kein gültiger Gleitkommawert")
                                        .arg(wizard.edMargin->text())
                                        .toStdString());
  const float m = static_cast<float>(std::clamp(marginValue, 0.0, 100.0));
  const QStringList& files = wizard.Files();
  const int c = static_cast<int>(files.size()), n = wizard.PerPage();
  // The number of halvings: 4 pictures per page need 2, as 2 x 2 = 4. Every count other than 1, 2
  // and 4 is laid out as 8 cells.
  const int levels = n == 1 ? 0 : n == 2 ? 1 : n == 4 ? 2 : 3;
  // PageCount is the index of a page that does not exist yet. Without a new page, filling begins
  // on the last page, or at 0 in an empty document.
  const int first = wizard.chbStartNewPage->isChecked() ? doc.PageCount() : std::max(0, doc.PageCount() - 1);
  // Rounds up: 10 pictures at 4 per page give (10 + 3) / 4 = 3 pages.
  const int pages = (c + n - 1) / n;
  std::mt19937 random(std::random_device{}());
  doc.BeginPrinting();
  doc.BeginUndo();
  try {
    doc.Progress(3, 0, pages, 0);
    for (int q = 0; q < pages; ++q) {
      // Only missing pages are added; an existing last page receives the first pictures beside
      // what it already holds.
      if (!doc.Pages(first + q)) doc.AddPage();
      TdtpPage* page = doc.Pages(first + q);
      if (!page) break;
      // The margin rectangle, grown by half a gap: outer pictures touch it.
      const float half = m / 2;
      // With a margin of 10 the area grows by 5 on each side and each cell later shrinks by 5, so
      // outer cells end on the page margin and neighbours lie 10 apart.
      TFloatRect area{page->EffectiveMarginLeft() - half, page->EffectiveMarginTop() - half,
                      page->DocWidth() - page->EffectiveMarginRight() + half,
                      page->DocHeight() - page->EffectiveMarginBottom() + half};
      for (int i = 0; i < n && q * n + i < c; ++i) {
        // Halve across the longer side per level, the bits of i choosing.
        TFloatRect cell = area;
        // On an upright 210 x 297 area with 4 cells, level 0 halves the height and level 1 the
        // width of the remaining 210 x 148.5. So i = 0 to 3 gives top left, bottom left, top
        // right, bottom right.
        for (int level = 0; level < levels; ++level) {
          const bool second = (i >> level) & 1;
          if (cell.Height() >= cell.Width()) {
            const float mid = (cell.Top + cell.Bottom) / 2;
            (second ? cell.Top : cell.Bottom) = mid;
          } else {
            const float mid = (cell.Left + cell.Right) / 2;
            (second ? cell.Left : cell.Right) = mid;
          }
        }
        cell = {cell.Left + half, cell.Top + half, cell.Right - half, cell.Bottom - half};
        PlacePictureInCell(*page, files[q * n + i], cell, wizard, random);
        // The last argument is the share done: with 3 pages of 4, after the second picture on the
        // second page it is (2 / 4 + 1) / 3 = 0.5.
        doc.Progress(3, q + 1, pages, ((i + 1.0) / n + q) / pages);
      }
      page->UpdateThumbnail();
    }
    doc.Progress(3, pages, pages, 1);
  } catch (...) {
    doc.EndUndo();
    doc.EndPrinting();
    doc.Repaint();
    throw;
  }
  doc.EndUndo();
  doc.EndPrinting();
  doc.Repaint();
}

// Turns the picture first, then scales and centres it by its bounding box, because the turned box
// and not the picture's own sides has to fit the cell. An empty cell or an unreadable picture adds
// nothing to the page.
void TfrmMain::PlacePictureInCell(TdtpPage& page, const QString& file, const TFloatRect& cell,
                                  const TfmAddPageWiz& wizard, std::mt19937& random) {
  const float w = cell.Width(), h = cell.Height();
  // A wide margin can use up the whole cell, and the divisions below need positive sizes.
  if (w <= 0 || h <= 0) return;
  auto shape = std::make_unique<TdtpBitmapShape>();
  shape->SetDocument(&Document());
  float pw = 0, ph = 0;
  try {
    shape->Resource().LoadFromFile(file.toStdString());
    shape->Resource().SetStorage(rsArchive);
    TResourceLock lock(shape->Resource());
    if (const TBitmap32* b = shape->Resource().Bitmap()) {
      pw = static_cast<float>(b->Width());
      ph = static_cast<float>(b->Height());
    }
  } catch (const std::exception&) {
    return;  // an unreadable picture is skipped
  }
  if (pw <= 0 || ph <= 0) return;
  // Pixels to millimetres at 300 DPI: 600 px become 50.8 mm. The scaling below keeps only the
  // proportions.
  shape->SetSize(pw * 25.4f / 300, ph * 25.4f / 300);
  if (wizard.chbAddShadow->isChecked()) shape->AddEffect(std::make_unique<TdtpShadowEffect>());
  float angle = 0;
  // A whole number from -500 to 499 divided by 250 gives a tilt from -2 to just under 2 degrees.
  if (wizard.chbAddRandom->isChecked())
    angle = static_cast<float>(std::uniform_int_distribution<int>(0, 999)(random) - 500) / 250;
  // A landscape picture in a tall cell (or the reverse) lies better turned.
  if (wizard.chbAutoCorrect->isChecked() && std::min(ph / h, pw / w) < std::min(pw / h, ph / w)) angle += 90;
  // For example, 400 x 200 pixels in a cell 50 wide and 100 high compare min(2, 8) = 2 unturned
  // with min(4, 4) = 4 turned, so 90 is added to the tilt.
  shape->SetDocAngle(angle);
  TFloatRect box = shape->BoundingBox();
  // The tighter direction decides: a box 100 wide and 40 high in a cell 50 wide and 80 high gives
  // max(0.5, 2) = 2, so both sides are halved. A factor below 1 enlarges the picture.
  const float s = std::max(box.Height() / h, box.Width() / w);
  if (s > 0) shape->SetSize(shape->DocWidth() / s, shape->DocHeight() / s);
  // Measured again because resizing changed the box; the shape then moves by the distance between
  // the two centres.
  box = shape->BoundingBox();
  shape->SetPosition(shape->DocLeft() + (cell.Left + cell.Right) / 2 - (box.Left + box.Right) / 2,
                     shape->DocTop() + (cell.Top + cell.Bottom) / 2 - (box.Top + box.Bottom) / 2);
  page.AddShape(std::move(shape));
}

void TfrmMain::ShowBackgroundDialog() {
  if (!Document().CurrentPage()) return;
  // Set before exec, which reads the current page through it. The dialog changes the page while it
  // is open, hence the refresh whatever it returns.
  bgDialog_->SetDocument(&Document());
  bgDialog_->exec();
  RefreshAll();
}

// Returns null silently when LoadImageFile reports failure, and after an error box when it throws.
std::unique_ptr<TdtpShape> TfrmMain::LoadPictureShape(const QString& path) {
  auto picture = std::make_unique<TdtpBitmapShape>();
  picture->SetDocument(&Document());
  try {
    if (!picture->LoadImageFile(path.toStdString())) return nullptr;
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
    return nullptr;
  }
  return picture;
}

void TfrmMain::PlaceSymbol(const QString& path) {
  if (!Document().CurrentPage()) return;
  std::unique_ptr<TdtpShape> picture = LoadPictureShape(path);
  if (!picture) return;
  control_->InsertShapeAtClick(std::move(picture));
  control_->setFocus();
}

// Check marks are set before their signals are connected, so building the commands does not write
// them back to the document. Cut, copy and paste must exist already, since they are looked up and
// used at once.
void TfrmMain::BuildViewCommands(QMenuBar* menu, QMenu* view) {
  TdtpDocument& doc = Document();
  // ---- edit extras on the tool bar ----
  QAction* del = Make(this, "acDelete", QStringLiteral("Delete"), QStringLiteral("Delete selected shapes or pages"),
                      "edit-delete");
  connect(del, &QAction::triggered, this, [this] { DeleteSelection(); });
  Action("acCut")->setIcon(Icon("edit-cut"));
  Action("acCopy")->setIcon(Icon("edit-copy"));
  Action("acPaste")->setIcon(Icon("edit-paste"));
  standardBar_->addSeparator();
  for (const char* name : {"acCut", "acCopy", "acPaste"}) standardBar_->addAction(Action(name));
  standardBar_->addAction(del);

  // ---- view switches ----
  view->addSeparator();
  QAction* dots = Make(this, "acHelpersDots", QStringLiteral("Zeige Raster"), QStringLiteral("Show Dots"), "view-dots");
  dots->setCheckable(true);
  dots->setChecked(doc.HelperMethod() == hmDots);
  connect(dots, &QAction::toggled, this, [this](bool on) { Document().SetHelperMethod(on ? hmDots : hmNone); });
  QAction* snap = Make(this, "acSnapToGrid", QStringLiteral("Am Raster einrasten"),
                       QStringLiteral("am Gitter ausrichten"), "snap-grid");
  snap->setCheckable(true);
  snap->setChecked(doc.SnapToGrid);
  connect(snap, &QAction::toggled, this, [this](bool on) { Document().SnapToGrid = on; });
  QAction* background = Make(this, "TBXBackgroundImage", QStringLiteral("Hintergrundbild ein/ausblenden"),
                             QStringLiteral("Hintergrundbild ein/ausblenden"), "background-image");
  background->setCheckable(true);
  background->setChecked(doc.DefaultBackgroundShowIt());
  connect(background, &QAction::toggled, this, [this](bool on) {
    if (!Updating) Document().SetDefaultBackgroundShowIt(on);
  });
  for (QAction* a : {dots, snap, background}) view->addAction(a);

  // ---- controller with or without display ----
  QMenu* type = view->addMenu(QStringLiteral("KX Typ"));
  auto* types = new QActionGroup(this);
  QAction* lcd = Make(this, "TBXWithLCD", QStringLiteral("mit LCD"));
  QAction* noLcd = Make(this, "TBXWithoutLCD", QStringLiteral("ohne LCD"));
  for (QAction* a : {lcd, noLcd}) {
    a->setCheckable(true);
    types->addAction(a);
    type->addAction(a);
  }
  lcd->setChecked(true);
  auto* typeList = new QComboBox(standardBar_);
  typeList->setObjectName(QStringLiteral("TBXCLKXTyp"));
  typeList->addItems({QStringLiteral("mit LCD"), QStringLiteral("ohne LCD")});
  typeList->setFixedWidth(90);
  // Keeps the menu and the list in step from either side. triggered and activated are not sent by
  // setChecked or setCurrentIndex, so updating the other control does not call this again. Index 0
  // shows the margins.
  const auto setType = [this, typeList, lcd, noLcd](int index) {
    Document().SetShowMargins(index == 0);
    const QSignalBlocker block(typeList);
    typeList->setCurrentIndex(index);
    (index == 0 ? lcd : noLcd)->setChecked(true);
  };
  connect(lcd, &QAction::triggered, this, [setType] { setType(0); });
  connect(noLcd, &QAction::triggered, this, [setType] { setType(1); });
  connect(typeList, &QComboBox::activated, this, setType);

  standardBar_->addSeparator();
  for (QAction* a : {dots, snap, background}) standardBar_->addAction(a);
  standardBar_->addWidget(typeList);

  // ---- help ----
  QMenu* help = menu->addMenu(QStringLiteral("&Hilfe"));
  QAction* about = Make(this, "TBXItem32", QStringLiteral("&Über"));
  about->setMenuRole(QAction::AboutRole);
  connect(about, &QAction::triggered, this, [this] {
    // The start picture, until clicked or closed.
    QDialog splash(this, Qt::Dialog | Qt::FramelessWindowHint);
    splash.setObjectName(QStringLiteral("dlgAbout"));
    auto* box = new QVBoxLayout(&splash);
    box->setContentsMargins(0, 0, 0, 0);
    auto* picture = new QLabel(&splash);
    picture->setPixmap(SplashPixmap(devicePixelRatioF()));
    box->addWidget(picture);
    // A label has no click signal, so a filter watches its events. The cast of parent() holds
    // because the filter is created with the dialog as its parent, which also deletes it.
    struct CloseOnClick : QObject {
      using QObject::QObject;
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonRelease) static_cast<QDialog*>(parent())->accept();
        return false;
      }
    };
    picture->installEventFilter(new CloseOnClick(&splash));
    splash.exec();
  });
  help->addAction(about);
}
