/*
 * Drives the editor's main window from outside: the tests trigger its commands, press keys and
 * drop files, then check the document, the window title, the status bar and the files on disk.
 * Most of them build an Editor fixture, which gives them the window, its document and a path for
 * test files. A modal dialog holds up the call that opens it, so its answer is queued with
 * ChooseFile, Answer or OnNextDialog before that call. The recent-files list is tested both
 * through the window and by itself, down to the bytes it writes.
 */
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

#include "dtp/document/dtpDocument.h"
#include "dtp/shapes/dtpPolygonShape.h"
#include "dtp/view/dtpDocumentControl.h"
#include "editor/core/IniFile.h"
#include "editor/dtpEditorMain.h"
#include "editor/dtpSmallDialogs.h"
#include "editor_fixture.h"

using namespace kxtest;

// A new window already holds one page in the insert format. Setting that page up must not count as
// an edit, so the document is unmodified, has no undo step, and Save stays disabled.
TEST(MainWindow, StartsWithAnInsertPage) {
  Editor e;
  EXPECT_EQ(e.w.windowTitle(), QStringLiteral("KX-Designer v1.00 [Untitled]"));
  ASSERT_EQ(e.doc().PageCount(), 1);
  EXPECT_FLOAT_EQ(e.doc().PageWidth(), 48);
  EXPECT_FLOAT_EQ(e.doc().PageHeight(), 162);
  EXPECT_FLOAT_EQ(e.doc().DefaultMarginTop(), 5);
  EXPECT_FLOAT_EQ(e.doc().DefaultMarginBottom(), 5);
  EXPECT_FLOAT_EQ(e.doc().DefaultMarginLeft(), 20);
  EXPECT_FLOAT_EQ(e.doc().DefaultMarginRight(), 20);
  EXPECT_FALSE(e.doc().Modified());
  EXPECT_EQ(e.doc().UndoCount(), 0);
  EXPECT_EQ(e.doc().HelperMethod(), hmDots);
  EXPECT_FLOAT_EQ(e.doc().RenderDPI(), 600);
  EXPECT_EQ(e.doc().PrintQuality, pqHigh);
  EXPECT_FALSE(e.w.Action("acFileSave")->isEnabled());
  QStringList docks;
  for (QDockWidget* d : e.w.findChildren<QDockWidget*>()) docks << d->windowTitle();
  docks.sort();
  // findChildren follows the object tree, so the titles are sorted to keep the comparison free of
  // the order in which the docks were created.
  EXPECT_EQ(docks, (QStringList{"Eigenschaften", "Symbole", "Tools"}));
  // The whole page is in view, and the zoom shows in the status bar.
  const TFloatPoint br = e.doc().CurrentPage()->LocalToClient({48, 162});
  EXPECT_LE(br.Y, e.w.Control().ClientHeight());
  // repaint() paints at once, where update() would only queue a paint event, so the zoom text
  // checked next does not wait on the event loop.
  e.w.Control().viewport()->repaint();
  EXPECT_TRUE(e.w.StatusText(1).endsWith(QStringLiteral(" %"))) << e.w.StatusText(1).toStdString();
  // The mouse position in page millimetres.
  const TFloatPoint c = e.doc().CurrentPage()->LocalToClient({10, 20});
  // int() cuts the position down to a whole pixel, which could land just short of 10 mm and read
  // as 9.9. One pixel further right and down lies inside the wanted millimetre.
  QTest::mouseMove(e.w.Control().viewport(), QPoint(int(c.X) + 1, int(c.Y) + 1));
  EXPECT_TRUE(e.w.StatusText(2).trimmed().startsWith(QStringLiteral("10."))) << e.w.StatusText(2).toStdString();
  EXPECT_TRUE(e.w.StatusText(2).endsWith(QStringLiteral(" mm")));
  EXPECT_TRUE(e.w.StatusText(3).trimmed().startsWith(QStringLiteral("20.")));
}

TEST(MainWindow, ProgressTexts) {
  // The first argument picks the verb, from 0 to 3. The values just outside, -1 and 4, give an
  // empty string, for -1 even with the fraction at 1.0.
  EXPECT_EQ(ProgressText(0, 2, 5, 0.4), QStringLiteral("Laden Seite 2 von 5 (40%)..."));
  // 0.125 is exact in binary, so 12.5 percent lies right on the half. The expected 13 pins
  // rounding up, where rounding to even would give 12.
  EXPECT_EQ(ProgressText(1, 1, 3, 0.125), QStringLiteral("Speichern Seite 1 von 3 (13%)..."));
  EXPECT_EQ(ProgressText(2, 3, 3, 1.0), QStringLiteral("Drucken beendet"));
  EXPECT_EQ(ProgressText(3, 1, 1, 0), QStringLiteral("Erzeugen Seite 1 von 1 (0%)..."));
  EXPECT_EQ(ProgressText(4, 1, 1, 0.5), QString());
  EXPECT_EQ(ProgressText(-1, 1, 1, 1.0), QString());
}

TEST(MainWindow, SaveAsNewAndOpenThroughTheDialogs) {
  Editor e;
  e.AddRect();
  EXPECT_TRUE(e.doc().Modified());
  EXPECT_TRUE(e.w.Action("acFileSave")->isEnabled());
  // Untitled: Save is Save As; a name without extension gets ".kx".
  QString title;
  ChooseFile(e.Path("insert"), &title);
  EXPECT_TRUE(e.w.FileSave());
  EXPECT_EQ(title, QStringLiteral("Speichere KX-Grafik"));
  const QString saved = e.Path("insert.kx");
  EXPECT_TRUE(QFile::exists(saved));
  EXPECT_EQ(e.w.FileName(), saved);
  EXPECT_EQ(e.w.windowTitle(), QStringLiteral("KX-Designer v1.00 [%1]").arg(saved));
  EXPECT_FALSE(e.doc().Modified());

  // The save has cleared the modified flag, so FileNew must not ask anything here; no answer is
  // queued for a prompt.
  e.w.FileNew();
  EXPECT_EQ(e.doc().ShapeCount(), 0);
  EXPECT_EQ(e.w.windowTitle(), QStringLiteral("KX-Designer v1.00 [Untitled]"));

  ChooseFile(saved, &title);
  e.w.FileOpen();
  EXPECT_EQ(title, QStringLiteral("Lade KX-Grafik"));
  ASSERT_EQ(e.doc().ShapeCount(), 1);
  EXPECT_EQ(e.doc().Shapes(0)->ClassName(), "TdtpRectangleShape");
  EXPECT_FLOAT_EQ(e.doc().Shapes(0)->DocWidth(), 10);
  EXPECT_EQ(e.w.FileName(), saved);
  EXPECT_FALSE(e.doc().Modified());
  ASSERT_FALSE(e.w.Mru().Items().isEmpty());
  EXPECT_EQ(e.w.Mru().Items().first(), saved);
}

TEST(MainWindow, SavedNamesEndInKx) {
  Editor e;
  // Only the last suffix is replaced: e.tar.gz becomes e.tar.kx, not e.kx. The check for an
  // existing extension ignores case, so b.KX keeps its spelling.
  const std::pair<const char*, const char*> cases[] = {
      {"a.png", "a.kx"}, {"b.KX", "b.KX"}, {"c", "c.kx"}, {"d.kx", "d.kx"}, {"e.tar.gz", "e.tar.kx"}};
  for (auto [given, written] : cases) {
    e.AddRect();
    ASSERT_TRUE(e.w.SaveDocumentFile(e.Path(QString::fromLatin1(given))));
    EXPECT_EQ(e.w.FileName(), e.Path(QString::fromLatin1(written)));
    EXPECT_TRUE(QFile::exists(e.Path(QString::fromLatin1(written)))) << written;
    // For b.KX and d.kx the given and the written name are one file, which was just shown to
    // exist, so only changed names can be checked for absence.
    if (QString::fromLatin1(given) != QString::fromLatin1(written)) {
      EXPECT_FALSE(QFile::exists(e.Path(QString::fromLatin1(given)))) << given;
    }
  }
}

TEST(MainWindow, SavePromptAnswers) {
  Editor e;
  e.AddRect();
  // Cancel: nothing happens. The buttons speak the interface's language.
  QString text;
  QStringList buttons;
  // The callback runs while FileNew waits in the message box. It reads the text and the captions
  // before the click, because the click ends the dialog.
  OnNextDialog<QMessageBox>([&](QMessageBox* box) {
    text = box->text();
    for (auto b : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}) buttons << box->button(b)->text();
    box->button(QMessageBox::Cancel)->click();
  });
  e.w.FileNew();
  EXPECT_EQ(text, QStringLiteral("Die aktuelle Grafik wurde verändert. Sollen die Änderungen gespeichert werden?"));
  EXPECT_EQ(buttons, QStringList({QStringLiteral("&Ja"), QStringLiteral("&Nein"), QStringLiteral("Abbrechen")}));
  EXPECT_EQ(e.doc().ShapeCount(), 1);
  EXPECT_TRUE(e.doc().Modified());
  // Yes on an untitled graphic: Save As first, then the new document.
  Answer(QMessageBox::Yes);
  // The prompt and the Save As dialog both open inside the one FileNew call, so the second answer
  // has to be queued before it too.
  ChooseFile(e.Path("kept.kx"));
  e.w.FileNew();
  EXPECT_TRUE(QFile::exists(e.Path("kept.kx")));
  EXPECT_EQ(e.doc().ShapeCount(), 0);
  // Named graphic: the prompt names the file; No goes on without saving.
  e.w.OpenDocumentFile(e.Path("kept.kx"));
  e.AddRect(20, 30);
  Answer(QMessageBox::No, &text);
  e.w.FileNew();
  EXPECT_EQ(text, QStringLiteral("Grafik \"kept.kx\" wurde verändert. Sollen die Änderungen gespeichert werden?"));
  EXPECT_EQ(e.doc().ShapeCount(), 0);
  // A separate document reads the file back. One shape is the state of the earlier save; two would
  // mean that No had written the new rectangle after all.
  TdtpDocument check;
  check.LoadFromFile(e.Path("kept.kx").toStdString());
  EXPECT_EQ(check.ShapeCount(), 1);
  // Yes, but the Save As dialog is cancelled: the caller stops.
  e.AddRect();
  Answer(QMessageBox::Yes);
  OnNextDialog<QFileDialog>([](QFileDialog* d) { d->reject(); });
  e.w.FileNew();
  EXPECT_EQ(e.doc().ShapeCount(), 1);
  // Closing the window asks too; Cancel keeps it open.
  Answer(QMessageBox::Cancel);
  EXPECT_FALSE(e.w.close());
  EXPECT_TRUE(e.w.isVisible());
}

TEST(MainWindow, DamagedFileLeavesTheOpenGraphicAlone) {
  Editor e;
  e.AddRect();
  ASSERT_TRUE(e.w.SaveDocumentFile(e.Path("good.kx")));
  // This second shape is never saved. Two shapes and a set modified flag later prove that the open
  // graphic survived, and was not reloaded from good.kx with its single shape.
  e.AddRect(1, 1, 3, 3);
  QFile bad(e.Path("bad.kx"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  // The file exists and can be opened, so the failure has to come from its content. It is closed
  // before the editor reads it, which flushes the bytes to disk.
  bad.write(QByteArray(3000, 'x'));
  bad.close();
  QString text;
  Answer(QMessageBox::Ok, &text);
  EXPECT_FALSE(e.w.OpenDocumentFile(e.Path("bad.kx")));
  EXPECT_EQ(text, QStringLiteral("Not a valid storage file"));
  EXPECT_EQ(e.doc().ShapeCount(), 2);
  EXPECT_TRUE(e.doc().Modified());
  EXPECT_EQ(e.w.FileName(), e.Path("good.kx"));
  // A missing file likewise, with the library's text.
  Answer(QMessageBox::Ok, &text);
  EXPECT_FALSE(e.w.OpenDocumentFile(e.Path("gone.kx")));
  EXPECT_EQ(text, QStringLiteral("Cannot find file \"%1\"").arg(e.Path("gone.kx")));
  EXPECT_EQ(e.doc().ShapeCount(), 2);
}

// Opening replaces the page size and default margins stored in the file with those of the insert:
// width 100 becomes 48 and the left margin 1 becomes 20. A page with bounds of its own keeps them,
// here a width of 70.
TEST(MainWindow, OpenedGraphicGetsTheInsertFormat) {
  Editor e;
  {
    TdtpDocument other;
    other.SetPageWidth(100);
    other.SetPageHeight(50);
    other.SetDefaultMarginLeft(1);
    other.AddPage();
    other.Pages(1)->SetBounds(0, 0, 70, 30);
    other.SaveToFile(e.Path("other.kx").toStdString());
  }
  ASSERT_TRUE(e.w.OpenDocumentFile(e.Path("other.kx")));
  EXPECT_FLOAT_EQ(e.doc().PageWidth(), 48);
  EXPECT_FLOAT_EQ(e.doc().PageHeight(), 162);
  EXPECT_FLOAT_EQ(e.doc().DefaultMarginLeft(), 20);
  EXPECT_FLOAT_EQ(e.doc().DefaultMarginTop(), 5);
  ASSERT_EQ(e.doc().PageCount(), 2);
  // Loading the page explicitly keeps the width check from depending on whether the page has been
  // read from the file yet.
  e.doc().Pages(1)->EnsureLoaded();
  EXPECT_FLOAT_EQ(e.doc().Pages(1)->DocWidth(), 70);
  // Fitting the format is not an edit that undo would take back.
  EXPECT_EQ(e.doc().UndoCount(), 0);
}

TEST(MainWindow, CloseLeavesNoPage) {
  Editor e;
  e.w.FileClose();
  EXPECT_EQ(e.doc().PageCount(), 0);
  EXPECT_FALSE(e.doc().Modified());
  EXPECT_FALSE(e.w.Action("TBXClose")->isEnabled());
  EXPECT_EQ(e.w.windowTitle(), QStringLiteral("KX-Designer v1.00 [Untitled]"));
  e.w.Control().viewport()->repaint();  // paints the bare control colour
  e.w.FileNew();
  EXPECT_EQ(e.doc().PageCount(), 1);
  EXPECT_FLOAT_EQ(e.doc().PageWidth(), 48);
}

TEST(MainWindow, ArrowKeysMoveResizeAndTurnTheSelection) {
  Editor e;
  TdtpShape* s = e.AddRect(5, 10, 10, 8);
  s->SetSelected(true);
  // Adding the rectangle may have left undo steps. They are dropped so that the count further down
  // covers the key presses alone and can end with CanUndo() false.
  e.doc().ClearUndo();
  QWidget* target = &e.w.Control();
  // Each row gives the bounds after its key press, and the rows build on each other: the width
  // falls from 10 to 9.9 in the first row and stays there. Shift resizes, Alt moves by five steps
  // and a plain arrow moves by one, with a SnapSize of 0.1.
  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    float left, top, width, height, angle;
  } steps[] = {
      {Qt::Key_Left, Qt::ShiftModifier, 5, 10, 9.9f, 8, 0},     // width - SnapSize
      {Qt::Key_Down, Qt::ShiftModifier, 5, 10, 9.9f, 8.1f, 0},  // height + SnapSize
      {Qt::Key_Down, Qt::AltModifier, 5, 10.5f, 9.9f, 8.1f, 0},  // top + 5 x SnapSize
      {Qt::Key_Right, Qt::NoModifier, 5.1f, 10.5f, 9.9f, 8.1f, 0},
      {Qt::Key_Up, Qt::NoModifier, 5.1f, 10.4f, 9.9f, 8.1f, 0},
  };
  for (const Step& st : steps) {
    QTest::keyClick(target, st.key, st.mods);
    EXPECT_NEAR(s->DocLeft(), st.left, 1e-4);
    EXPECT_NEAR(s->DocTop(), st.top, 1e-4);
    EXPECT_NEAR(s->DocWidth(), st.width, 1e-4);
    EXPECT_NEAR(s->DocHeight(), st.height, 1e-4);
  }
  // Ctrl+Left turns by +StepAngle about the centre, Ctrl+Right back.
  const TFloatPoint centre = s->LocalToParent({s->DocWidth() / 2, s->DocHeight() / 2});
  QTest::keyClick(target, Qt::Key_Left, Qt::ControlModifier);
  EXPECT_NEAR(s->DocAngle(), 5, 1e-4);
  const TFloatPoint turned = s->LocalToParent({s->DocWidth() / 2, s->DocHeight() / 2});
  // The centre is compared in parent coordinates, since a turn about it must leave that point
  // alone. The tolerance covers the rounding of the float rotation.
  EXPECT_NEAR(turned.X, centre.X, 1e-3);
  EXPECT_NEAR(turned.Y, centre.Y, 1e-3);
  QTest::keyClick(target, Qt::Key_Right, Qt::ControlModifier);
  EXPECT_NEAR(s->DocAngle(), 0, 1e-4);
  // Each key press is one undo step: seven undos lead back to the start.
  e.doc().Undo();
  EXPECT_NEAR(s->DocAngle(), 5, 1e-4);
  // The first undo took back Ctrl+Right. These five take back Ctrl+Left, Up, Right, Alt+Down and
  // Shift+Down, which leaves only Shift+Left in force, hence the width of 9.9.
  for (int i = 0; i < 5; ++i) e.doc().Undo();
  EXPECT_NEAR(s->DocWidth(), 9.9f, 1e-4);
  e.doc().Undo();
  EXPECT_FALSE(e.doc().CanUndo());
  EXPECT_NEAR(s->DocLeft(), 5, 1e-4);
  EXPECT_NEAR(s->DocWidth(), 10, 1e-4);
  // Unselected shapes stay where they are.
  s->SetSelected(false);
  QTest::keyClick(target, Qt::Key_Left);
  EXPECT_NEAR(s->DocLeft(), 5, 1e-4);
  EXPECT_FALSE(e.doc().CanUndo());
}

TEST(MainWindow, RecentFilesMenuAndFile) {
  Editor e;
  QStringList names;
  for (int i = 0; i < 3; ++i) {
    e.AddRect();
    names << e.Path(QStringLiteral("f%1.kx").arg(i));
    ChooseFile(names.last());
    ASSERT_TRUE(e.w.FileSaveAs());
  }
  EXPECT_EQ(e.w.Mru().Items(), (QStringList{names[2], names[1], names[0]}));
  // The menu items are numbered from 1, while OpenRecent below counts from 0: TBXMRUListItem1
  // shows names[2], and OpenRecent(2) opens names[0].
  QAction* first = e.w.findChild<QAction*>(QStringLiteral("TBXMRUListItem1"));
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->text().endsWith(names[2]));
  // Opening the third entry moves it to the top.
  e.w.OpenRecent(2);
  EXPECT_EQ(e.w.FileName(), names[0]);
  EXPECT_EQ(e.w.Mru().Items(), (QStringList{names[0], names[2], names[1]}));
  e.w.close();
  // The file is read only after close(), by which time the window must have written its list.
  // Three entries were used, so there is no MRU4 key.
  TIniFile ini;
  ini.Load(TfrmMain::MruFileName());
  EXPECT_EQ(ini.Value("MRUList", "MRU1"), names[0]);
  EXPECT_EQ(ini.Value("MRUList", "MRU3"), names[1]);
  EXPECT_FALSE(ini.HasValue("MRUList", "MRU4"));
}

TEST(MruList, OrderLimitAndFileLayout) {
  QTemporaryDir dir;
  const QString file = dir.filePath("MRU.ini");
  TMruList mru;
  // The list holds six entries with the newest first, so after eight additions the files 1 and 2
  // have dropped off the end.
  for (int i = 1; i <= 8; ++i) mru.Add(QStringLiteral("/p/%1.kx").arg(i));
  EXPECT_EQ(mru.Items(), (QStringList{"/p/8.kx", "/p/7.kx", "/p/6.kx", "/p/5.kx", "/p/4.kx", "/p/3.kx"}));
  // Adding a known name moves it to the front and makes no duplicate: 8 7 6 5 4 3 becomes 5 8 7 6
  // 4 3, still six entries.
  mru.Add("/p/5.kx");
  EXPECT_EQ(mru.Items().first(), "/p/5.kx");
  EXPECT_EQ(mru.Items().size(), 6);
  ASSERT_TRUE(mru.Save(file));
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The file is opened without QIODevice::Text, so line ends are not translated and the comparison
  // covers the exact bytes.
  EXPECT_EQ(f.readAll(), QByteArray("[MRUList]\nMRU1=/p/5.kx\nMRU2=/p/8.kx\nMRU3=/p/7.kx\nMRU4=/p/6.kx\n"
                                    "MRU5=/p/4.kx\nMRU6=/p/3.kx\n"));
  f.close();
  // Keys beyond a shorter list go; other sections stay; empty keys are skipped on reading.
  QFile w(file);
  ASSERT_TRUE(w.open(QIODevice::WriteOnly));
  w.write("[Other]\nA=1\n[MRUList]\nMRU1=/x.kx\nMRU2=\nMRU3=/y.kx\nMRU4=/z.kx\n");
  w.close();
  TMruList read;
  read.Load(file);
  EXPECT_EQ(read.Items(), (QStringList{"/x.kx", "/y.kx", "/z.kx"}));
  read.Remove("/z.kx");
  // Two names are left for a file that had four keys. They are renumbered to MRU1 and MRU2, and
  // the old MRU3 and MRU4 must go, or the removed entry would come back at the next load.
  ASSERT_TRUE(read.Save(file));
  TIniFile ini;
  ini.Load(file);
  EXPECT_EQ(ini.Value("Other", "A"), "1");
  EXPECT_EQ(ini.Value("MRUList", "MRU2"), "/y.kx");
  EXPECT_FALSE(ini.HasValue("MRUList", "MRU3"));
  EXPECT_FALSE(ini.HasValue("MRUList", "MRU4"));
  // A missing file is an empty list.
  read.Load(dir.filePath("none.ini"));
  // The object still held two names before this load, so an empty result shows that Load replaces
  // the old list even when there is nothing to read.
  EXPECT_TRUE(read.Items().isEmpty());
}

TEST(MainWindow, DroppedGraphicOpensAndWindowStateComesBack) {
  QString saved;
  {
    Editor e;
    e.AddRect();
    ASSERT_TRUE(e.w.SaveDocumentFile(e.Path("drop.kx")));
    saved = e.w.FileName();
    e.w.FileNew();
    // DropFiles takes a screen position, so the point inside the control is mapped to global
    // coordinates first.
    e.w.DropFiles({saved}, e.w.Control().mapToGlobal(QPoint(20, 20)));
    EXPECT_EQ(e.w.FileName(), saved);
    EXPECT_EQ(e.doc().ShapeCount(), 1);
    EXPECT_EQ(e.w.Mru().Items().first(), saved);
    // Several files at once are not opened one over the other: they go to
    // the add-pages wizard, and cancelling it adds nothing.
    e.w.FileNew();
    // The shape count is zero whether the wizard was cancelled or never opened; only this flag
    // tells the two apart.
    bool wizard = false;
    OnNextDialog<TfmAddPageWiz>([&](TfmAddPageWiz* w) {
      wizard = true;
      w->reject();
    });
    e.w.DropFiles({saved, saved}, e.w.Control().mapToGlobal(QPoint(20, 20)));
    EXPECT_TRUE(wizard);
    EXPECT_EQ(e.doc().ShapeCount(), 0);
    e.w.resize(900, 640);
    e.w.close();
  }
  // The first window is gone by now, so the second can know the size 900 x 640 only from the state
  // that was stored.
  TfrmMain again;
  EXPECT_EQ(again.size(), QSize(900, 640));
}

TEST(MainWindow, PicturesDropOntoThePageAndComeFromThePictureTool) {
  Editor e;
  QImage img(40, 20, QImage::Format_RGB32);
  img.fill(Qt::red);
  const QString png = e.Path("sign.png");
  ASSERT_TRUE(img.save(png));
  // Dropped on the document area: a picture shape at the drop point.
  const TFloatPoint p = e.doc().CurrentPage()->LocalToClient({10, 30});
  // Dividing by the pixel ratio turns the page position into the logical pixels that mapToGlobal
  // expects: at a ratio of 2, a client X of 300 becomes 150.
  const double r = e.w.Control().PixelRatio();
  const QPoint at = e.w.Control().viewport()->mapToGlobal(
      QPoint(static_cast<int>(static_cast<double>(p.X) / r), static_cast<int>(static_cast<double>(p.Y) / r)));
  e.w.DropFiles({png}, at);
  ASSERT_EQ(e.doc().ShapeCount(), 1);
  // The drop point was cut to whole pixels, so the shape may start a fraction of a millimetre off;
  // 0.5 mm allows for that.
  EXPECT_NEAR(e.doc().Shapes(0)->DocLeft(), 10, 0.5);
  EXPECT_NEAR(e.doc().Shapes(0)->DocTop(), 30, 0.5);
  // Dropped outside it: nothing.
  e.w.DropFiles({png}, e.w.mapToGlobal(QPoint(2, 2)));
  EXPECT_EQ(e.doc().ShapeCount(), 1);
  // The picture tool asks for the file first, then the frame is dragged out.
  QString title;
  ChooseFile(png, &title);
  e.w.Action("BtnAddShapeGrafik")->trigger();
  EXPECT_EQ(title, QStringLiteral("Bild laden"));
  ASSERT_TRUE(e.w.Control().InsertingShape());
  EXPECT_EQ(e.w.Control().InsertingShape()->ClassName(), "TdtpBitmapShape");
  // Cancelled picture dialog: nothing waits, the selection tool is back.
  QTest::keyClick(&e.w.Control(), Qt::Key_Escape);
  OnNextDialog<QFileDialog>([](QFileDialog* d) { d->reject(); });
  e.w.Action("BtnAddShapeGrafik")->trigger();
  EXPECT_FALSE(e.w.Control().InsertingShape());
  EXPECT_TRUE(e.w.Action("BtnMoveShape")->isChecked());
}

namespace {

// Printing and export from the main window: the message without a printer,
// the print dialog's page range, the picture and the PDF through their
// dialogs.
TEST(MainWindow, PrintAndExportCommands) {
  Editor e;
  e.doc().SetPageCount(3);
  // Changing the page count may mark the document as modified. Clearing the flag here lets the
  // last check show that printing and exporting do not set it.
  e.doc().SetModified(false);
  // PrinterNames is a replaceable function, so an empty list plays a machine without printers
  // whatever is installed where the test runs.
  e.w.PrinterNames = [] { return QStringList(); };
  for (const char* command : {"acPrint", "acPrintPage"}) {
    QString text;
    Answer(QMessageBox::Ok, &text);
    e.w.Action(command)->trigger();
    EXPECT_EQ(text, QStringLiteral("Es ist kein Drucker installiert. Bitte installieren zuerst einen Drucker."));
  }

  // A PDF file stands in for the printer chosen in the dialog.
  e.w.PrinterNames = [] { return QStringList{QStringLiteral("Stand-in")}; };
  const QString printed = e.Path("printed.pdf");
  int minPage = 0, maxPage = 0;
  // The callback runs inside the acPrint trigger. It notes the range offered by the dialog, 1 to 3
  // for three pages, then redirects the dialog's own printer to a file before accepting.
  OnNextDialog<QPrintDialog>([&](QPrintDialog* d) {
    minPage = d->minPage();
    maxPage = d->maxPage();
    d->printer()->setOutputFormat(QPrinter::PdfFormat);
    d->printer()->setOutputFileName(printed);
    d->printer()->setPrintRange(QPrinter::PageRange);
    d->printer()->setFromTo(2, 3);
    d->done(QDialog::Accepted);
  });
  e.w.Action("acPrint")->trigger();
  EXPECT_EQ(minPage, 1);
  EXPECT_EQ(maxPage, 3);
  QFile pdf(printed);
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  // The line break in the pattern keeps the page tree's "/Type /Pages" out of the count.
  EXPECT_EQ(pdf.readAll().count("/Type /Page\n") + 0, 2);  // two sheets: pages 2 and 3
  EXPECT_EQ(e.w.StatusText(0), QStringLiteral("Drucken beendet"));

  QString title;
  ChooseFile(e.Path("page.bmp"), &title);
  e.w.Action("acPageExportAsImage")->trigger();
  EXPECT_EQ(title, QStringLiteral("Save page as raster image"));
  // The picture has 5 pixels per millimetre: 48 x 5 = 240 and 162 x 5 = 810.
  EXPECT_EQ(QImage(e.Path("page.bmp")).size(), QSize(240, 810));

  ChooseFile(e.Path("all"));
  e.w.Action("acExportPdf")->trigger();
  QFile all(e.Path("all.pdf"));  // the extension is added
  ASSERT_TRUE(all.open(QIODevice::ReadOnly));
  // The page tree's count of 3 shows that the export covers the whole document, not the range 2 to
  // 3 chosen for printing before.
  EXPECT_TRUE(all.readAll().contains("/Type /Pages /Count 3 "));
  EXPECT_FALSE(e.doc().Modified());
}

}  // namespace
