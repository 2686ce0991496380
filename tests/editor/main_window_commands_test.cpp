#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableWidget>

#include "dtp/shapes/dtpBitmapShape.h"
#include "dtp/view/dtpDocumentControl.h"
#include "editor/dtpBackgroundDialog.h"
#include "editor/dtpSymbolGrid.h"
#include "editor_fixture.h"

using namespace kxtest;

namespace {

void Select(TdtpDocument& doc, std::initializer_list<TdtpShape*> shapes) {
  doc.DeselectAll();
  for (TdtpShape* s : shapes) s->SetSelected(true);
}

}  // namespace

TEST(EditorCommands, DeletingSeveralShapesAsksFirst) {
  Editor e;
  TdtpShape* a = e.AddRect(1, 10);
  TdtpShape* b = e.AddRect(5, 30);
  e.AddRect(9, 50);
  Select(e.doc(), {a, b});
  QString text;
  Answer(QMessageBox::No, &text);
  e.w.Action("acDelete")->trigger();
  EXPECT_EQ(text, QStringLiteral("Do you really want to delete 2 shapes?"));
  EXPECT_EQ(e.doc().ShapeCount(), 3);
  Answer(QMessageBox::Yes);
  e.w.Action("acDelete")->trigger();
  EXPECT_EQ(e.doc().ShapeCount(), 1);
  // One shape goes without a question.
  Select(e.doc(), {e.doc().Shapes(0)});
  e.w.Action("acDelete")->trigger();
  EXPECT_EQ(e.doc().ShapeCount(), 0);
}

TEST(EditorCommands, AlignRepeatsTheLastAlignment) {
  Editor e;
  TdtpShape* a = e.AddRect(1, 10, 10, 8);
  TdtpShape* b = e.AddRect(5, 30, 20, 8);
  Select(e.doc(), {a, b});
  e.w.UpdateCommands();
  ASSERT_TRUE(e.w.Action("acAlign")->isEnabled());
  e.w.Action("acAlignRgt")->trigger();
  EXPECT_FLOAT_EQ(a->DocLeft() + a->DocWidth(), b->DocLeft() + b->DocWidth());
  EXPECT_EQ(e.w.Action("acAlign")->toolTip(), QStringLiteral("Align shapes with right edges"));
  b->SetDocLeft(2);
  e.w.Action("acAlign")->trigger();
  EXPECT_FLOAT_EQ(a->DocLeft() + a->DocWidth(), b->DocLeft() + b->DocWidth());
  Select(e.doc(), {a});
  e.w.UpdateCommands();
  EXPECT_FALSE(e.w.Action("acAlign")->isEnabled());
}

TEST(EditorCommands, ViewSwitches) {
  Editor e;
  QAction* dots = e.w.Action("acHelpersDots");
  ASSERT_TRUE(dots->isChecked());
  dots->trigger();
  EXPECT_EQ(e.doc().HelperMethod(), hmNone);
  e.w.Action("acSnapToGrid")->trigger();
  EXPECT_TRUE(e.doc().SnapToGrid);
  e.w.Action("TBXBackgroundImage")->trigger();
  EXPECT_FALSE(e.doc().DefaultBackgroundShowIt());
  // The controller type: menu and tool-bar list agree, and the page's
  // insert overlay follows.
  auto* list = e.w.findChild<QComboBox*>(QStringLiteral("TBXCLKXTyp"));
  ASSERT_NE(list, nullptr);
  e.w.Action("TBXWithoutLCD")->trigger();
  EXPECT_FALSE(e.doc().ShowMargins());
  EXPECT_EQ(list->currentIndex(), 1);
  list->setCurrentIndex(0);
  emit list->activated(0);
  EXPECT_TRUE(e.doc().ShowMargins());
  EXPECT_TRUE(e.w.Action("TBXWithLCD")->isChecked());
}

TEST(EditorCommands, SymbolsFillTheGridAndArePlacedByClick) {
  Editor e;
  QTemporaryDir folder;
  QImage picture(12, 8, QImage::Format_ARGB32);
  picture.fill(Qt::blue);
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(picture.save(folder.filePath(QStringLiteral("s%1.png").arg(i))));
  TSymbolGrid& grid = e.w.Symbols();
  grid.Fill(folder.path());
  EXPECT_EQ(grid.rowCount(), TSymbolGrid::kMaxSymbols);
  EXPECT_EQ(grid.rowHeight(49), TSymbolGrid::kRowHeight);
  // A damaged picture leaves no gap.
  QTemporaryDir few;
  ASSERT_TRUE(picture.save(few.filePath(QStringLiteral("a.png"))));
  QFile broken(few.filePath(QStringLiteral("b.png")));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("\x89PNG not really");
  broken.close();
  ASSERT_TRUE(picture.save(few.filePath(QStringLiteral("c.png"))));
  grid.Fill(few.path());
  ASSERT_EQ(grid.rowCount(), 2);
  QStringList names{grid.item(0, 0)->text(), grid.item(1, 0)->text()};
  names.sort();
  EXPECT_EQ(names, QStringList({QStringLiteral("a.png"), QStringLiteral("c.png")}));
  // A click arms placing the picture at the next click on the page.
  emit grid.cellClicked(0, 0);
  auto* placed = dynamic_cast<TdtpBitmapShape*>(e.w.Control().InsertingShape());
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(QFileInfo(QString::fromStdString(placed->Resource().FileName())).fileName(), grid.item(0, 0)->text());
}

TEST(EditorCommands, BackgroundDialogLoadsTilesAndClears) {
  Editor e;
  const QString path = e.Path("ground.png");
  QImage picture(20, 30, QImage::Format_RGB32);
  picture.fill(Qt::yellow);
  ASSERT_TRUE(picture.save(path));
  TfrmBGImage& dialog = e.w.BackgroundDialog();
  TdtpPage* page = e.doc().CurrentPage();
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(page->IsDefaultPage());
  // No background yet: the box is clear; checking it asks for a file, and
  // cancelling that clears the box again.
  bool asked = false;
  dialog.ChooseFile = [&] {
    asked = true;
    return QString();
  };
  OnNextDialog<TfrmBGImage>([&](TfrmBGImage* d) {
    EXPECT_FALSE(d->chbBackgroundImage->isChecked());
    EXPECT_FALSE(d->RBBackgroundImageResize->isEnabled());
    d->chbBackgroundImage->click();
    EXPECT_TRUE(asked);
    EXPECT_FALSE(d->chbBackgroundImage->isChecked());
    // Now a file: the page keeps its own settings from here on.
    d->ChooseFile = [&] { return path; };
    d->chbBackgroundImage->click();
    EXPECT_TRUE(page->Background().IsAssigned());
    EXPECT_FALSE(page->IsDefaultPage());
    EXPECT_EQ(d->EdtBackgroundImagePath->text(), path);
    EXPECT_TRUE(page->EffectiveBackgroundTiled());
    d->RBBackgroundImageResize->click();
    EXPECT_FALSE(page->EffectiveBackgroundTiled());
    d->accept();
  });
  e.w.Action("BtnLoadBGImage")->trigger();
  // Shown again, it reads the page; unchecking clears the picture.
  OnNextDialog<TfrmBGImage>([&](TfrmBGImage* d) {
    EXPECT_TRUE(d->chbBackgroundImage->isChecked());
    EXPECT_TRUE(d->RBBackgroundImageResize->isChecked());
    d->chbBackgroundImage->click();
    EXPECT_FALSE(page->Background().IsAssigned());
    d->accept();
  });
  e.w.Action("BtnLoadBGImage")->trigger();
}
