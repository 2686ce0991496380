#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QButtonGroup>
#include <QColorDialog>
#include <QFontDatabase>
#include <QStyleOptionViewItem>
#include <QAbstractItemView>
#include <QRadioButton>
#include <QTableWidget>

#include "dtp/shapes/dtpBitmapShape.h"
#include "dtp/shapes/dtpTextShape.h"
#include "dtp/view/dtpDocumentControl.h"
#include "editor/dtpBackgroundDialog.h"
#include "editor/dtpFormatBar.h"
#include "editor/dtpSmallDialogs.h"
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

TEST(EditorCommands, TheShippedSymbolsFillThePanel) {
  // Every drawing of the library became a picture: black strokes on a
  // transparent ground, a cell of the panel each.
  const QDir shipped(QStringLiteral(KX_SYMBOLS_DIR));
  QStringList pictures = shipped.entryList({QStringLiteral("*.png")}, QDir::Files);
  pictures.sort();
  ASSERT_GE(pictures.size(), 20);
  ASSERT_LE(pictures.size(), TSymbolGrid::kMaxSymbols);
  for (const QString& name : pictures) {
    const QImage p(shipped.filePath(name));
    ASSERT_FALSE(p.isNull()) << name.toStdString();
    EXPECT_EQ(p.size(), QSize(256, 256)) << name.toStdString();
    EXPECT_EQ(qAlpha(p.pixel(0, 0)), 0) << name.toStdString();
    int ink = 0;
    for (int y = 0; y < p.height(); y += 2)
      for (int x = 0; x < p.width(); x += 2) ink += qAlpha(p.pixel(x, y)) == 255 && qGray(p.pixel(x, y)) < 16;
    EXPECT_GT(ink, 300) << name.toStdString();
  }
  Editor e;
  e.w.Symbols().Fill(shipped.path());
  ASSERT_EQ(e.w.Symbols().rowCount(), pictures.size());
  // Listed by name, whatever order the disk keeps them in.
  for (int i = 0; i < pictures.size(); ++i) EXPECT_EQ(e.w.Symbols().item(i, 0)->text(), pictures[i]);
}

TEST(EditorCommands, TheFormattingBarIsHiddenAndChangesNoShape) {
  Editor e;
  TFormatBar& bar = e.w.FormatBar();
  EXPECT_EQ(bar.objectName(), QStringLiteral("TBXToolbar3"));
  EXPECT_TRUE(bar.isHidden());
  // The screen fonts, each written in its own font in rows half again as high.
  ASSERT_EQ(bar.cbFonts->count(), QFontDatabase::families().size());
  ASSERT_GT(bar.cbFonts->count(), 0);
  QStyleOptionViewItem option;
  option.initFrom(bar.cbFonts->view());
  const QModelIndex first = bar.cbFonts->model()->index(0, 0);
  EXPECT_EQ(bar.cbFonts->itemDelegate()->sizeHint(option, first).height(), option.fontMetrics.height() * 3 / 2);
  // The colour: none, "Default" checked; "More Colors..." takes the dialog's choice.
  EXPECT_FALSE(bar.PaletteColor());
  EXPECT_TRUE(bar.acDefaultColor->isChecked());
  OnNextDialog<QColorDialog>([](QColorDialog* d) {
    d->setCurrentColor(Qt::red);
    d->accept();
  });
  bar.acMoreColors->trigger();
  ASSERT_TRUE(bar.PaletteColor());
  EXPECT_EQ(*bar.PaletteColor(), QColor(Qt::red));
  EXPECT_FALSE(bar.acDefaultColor->isChecked());
  bar.acDefaultColor->trigger();
  EXPECT_FALSE(bar.PaletteColor());
  EXPECT_TRUE(bar.acDefaultColor->isChecked());
  // Its items change no shape and leave no undo step.
  auto text = std::make_unique<TdtpTextShape>();
  text->SetText(u"Licht");
  TdtpTextShape* t = text.get();
  e.doc().AddShape(std::move(text));
  e.doc().ClearUndo();
  Select(e.doc(), {t});
  const auto style = t->GetFontStyle();
  bar.acBold->trigger();
  bar.acItalic->trigger();
  bar.cbFonts->setCurrentIndex(bar.cbFonts->count() - 1);
  bar.cbSizes->setCurrentText(QStringLiteral("36"));
  EXPECT_EQ(t->GetFontStyle(), style);
  EXPECT_EQ(e.doc().UndoCount(), 0);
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

TEST(EditorCommands, DroppedPicturesBecomePages) {
  Editor e;
  QStringList files;
  QImage square(10, 10, QImage::Format_RGB32);
  square.fill(Qt::red);
  for (int i = 0; i < 4; ++i) {
    files << e.Path(QStringLiteral("p%1.png").arg(i));
    ASSERT_TRUE(square.save(files.last()));
  }
  {
    TfmAddPageWiz five(files + QStringList{files[0]}, &e.w);
    EXPECT_EQ(five.lbStats->text(), QStringLiteral("You are adding 3 pages with 2 images each (5 total)."));
  }
  // Four per page, 4 mm apart, on a new default page (46 x 160, margins 20
  // and 5): four cells of 6 x 34.5 mm stacked, taken in the order 1, 3, 2, 4.
  const int pagesBefore = e.doc().PageCount();
  OnNextDialog<TfmAddPageWiz>([](TfmAddPageWiz* w) {
    w->rgPerPage->button(2)->setChecked(true);
    EXPECT_EQ(w->lbStats->text(), QStringLiteral("You are adding 1 pages with 4 images each (4 total)."));
    w->accept();
  });
  e.w.DropFiles(files, e.w.mapToGlobal(QPoint(10, 10)));
  ASSERT_EQ(e.doc().PageCount(), pagesBefore + 1);
  TdtpPage* page = e.doc().Pages(pagesBefore);
  ASSERT_EQ(page->ShapeCount(), 4);
  const float centres[4] = {22.25f, 99.25f, 60.75f, 137.75f};
  for (int i = 0; i < 4; ++i) {
    const TFloatRect box = page->GetShape(i)->BoundingBox();
    EXPECT_NEAR((box.Left + box.Right) / 2, 23, 1e-3) << i;
    EXPECT_NEAR((box.Top + box.Bottom) / 2, centres[i], 1e-3) << i;
    EXPECT_NEAR(box.Width(), 6, 1e-3) << i;
  }
  // The page with the pictures is shown.
  EXPECT_EQ(e.doc().CurrentPage(), page);
  EXPECT_EQ(e.doc().UpdateCount(), 0);
  // One undo step takes the pictures away again, from any page (adding a
  // page is no step of its own), and one redo brings them back.
  std::vector<std::string> messages;
  e.doc().OnMessage = [&](TdtpDocument&, const std::string& text) { messages.push_back(text); };
  e.doc().SetCurrentPageIndex(0);
  e.doc().Undo();
  EXPECT_EQ(page->ShapeCount(), 0);
  EXPECT_FALSE(e.doc().CanUndo());
  e.doc().Redo();
  ASSERT_EQ(page->ShapeCount(), 4);
  EXPECT_NEAR(page->GetShape(3)->BoundingBox().Width(), 6, 1e-3);
  EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST(EditorCommands, WizardTurnsALandscapePictureIntoATallCell) {
  Editor e;
  QImage wide(40, 10, QImage::Format_RGB32);
  wide.fill(Qt::green);
  const QString path = e.Path("wide.png");
  ASSERT_TRUE(wide.save(path));
  TfmAddPageWiz wizard({path, path}, &e.w);
  wizard.rgPerPage->button(0)->setChecked(true);
  wizard.chbStartNewPage->setChecked(false);
  const int pages = e.doc().PageCount();
  e.w.AddPicturesAsPages(wizard);
  // The first picture lands on the last page over its content.
  TdtpPage* page = e.doc().Pages(pages - 1);
  ASSERT_GE(page->ShapeCount(), 1);
  EXPECT_FLOAT_EQ(page->GetShape(page->ShapeCount() - 1)->DocAngle(), 90);
  EXPECT_EQ(e.doc().PageCount(), pages + 1);
  wizard.edMargin->setText(QStringLiteral("viel"));
  EXPECT_THROW(e.w.AddPicturesAsPages(wizard), std::exception);
  EXPECT_EQ(e.doc().UpdateCount(), 0);
}

TEST(EditorCommands, AnchorsStayProportionalOrLocked) {
  TdlgAnchors d;
  d.SetAnchors(anDefault | anLeftLock | anTopLock);
  EXPECT_FALSE(d.Box(0)->isChecked());
  EXPECT_FALSE(d.Box(1)->isEnabled());
  d.Box(0)->click();  // override the defaults
  EXPECT_TRUE(d.Box(1)->isEnabled());
  d.Box(1)->click();  // X proportional: no edge locks
  EXPECT_FALSE(d.Box(5)->isChecked());
  EXPECT_FALSE(d.Box(7)->isChecked());
  d.Box(1)->click();  // and back: locked to the left again
  EXPECT_TRUE(d.Box(5)->isChecked());
  d.Box(7)->click();  // both edges: the size follows them, not the parent
  d.Box(3)->click();
  EXPECT_TRUE(d.Box(3)->isChecked());
  EXPECT_FALSE(d.Box(7)->isChecked());
  EXPECT_EQ(d.Anchors(), anLeftLock | anTopLock | (1u << 3));
}

TEST(EditorCommands, PermissionsLeaveWhatDiffers) {
  Editor e;
  TdtpShape* a = e.AddRect(1, 10);
  TdtpShape* b = e.AddRect(5, 30);
  b->AllowMove = false;
  TdlgPermissions d({a, b});
  EXPECT_EQ(d.windowTitle(), QStringLiteral("Edit Permissions: 2 Shape(s)"));
  EXPECT_EQ(d.Box(0)->checkState(), Qt::PartiallyChecked);
  EXPECT_EQ(d.Box(2)->checkState(), Qt::Checked);
  d.Box(2)->setCheckState(Qt::Unchecked);
  d.accept();
  EXPECT_TRUE(a->AllowMove);
  EXPECT_FALSE(b->AllowMove);
  EXPECT_FALSE(a->AllowRotate);
  EXPECT_FALSE(b->AllowRotate);
}
