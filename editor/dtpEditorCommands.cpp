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
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QToolBar>
#include <QVBoxLayout>

#include "dtp/document/dtpDocument.h"
#include "dtp/shapes/dtpBitmapShape.h"
#include "dtp/view/dtpDocumentControl.h"
#include "editor/EditorApp.h"
#include "editor/dtpBackgroundDialog.h"
#include "editor/dtpEditorMain.h"
#include "editor/dtpSymbolGrid.h"

namespace {

QIcon Icon(const char* name) { return QIcon(QStringLiteral(":/icons/%1.svg").arg(QString::fromLatin1(name))); }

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
  if (n >= 2) {
    QMessageBox box(QMessageBox::Question, QString::fromLatin1(kAppTitle),
                    QStringLiteral("Do you really want to delete %1 shapes?").arg(n),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
    if (box.exec() != QMessageBox::Yes) return;
  }
  doc.DeleteSelection();
  RefreshAll();
}

void TfrmMain::ShowBackgroundDialog() {
  if (!Document().CurrentPage()) return;
  bgDialog_->SetDocument(&Document());
  bgDialog_->exec();
  RefreshAll();
}

void TfrmMain::PlaceSymbol(const QString& path) {
  if (!Document().CurrentPage()) return;
  auto picture = std::make_unique<TdtpBitmapShape>();
  picture->SetDocument(&Document());
  try {
    if (!picture->LoadImageFile(path.toStdString())) return;
  } catch (const std::exception& e) {
    QMessageBox::critical(this, QString::fromLatin1(kAppTitle), QString::fromUtf8(e.what()));
    return;
  }
  control_->InsertShapeAtClick(std::move(picture));
  control_->setFocus();
}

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
