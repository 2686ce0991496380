// Settings file, options dialog, fine-tuning dialog and the insert print
// window, driven as the user drives them.
#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "dtp/document/dtpDocument.h"
#include "dtp/platform/dtpPdfPrinter.h"
#include "editor/core/IniFile.h"
#include "editor/core/InsertSheet.h"
#include "editor/core/OptionsManager.h"
#include "editor/dtpEditorMain.h"
#include "editor/dtpOptionsDialog.h"
#include "editor/print/dtpPrintDialogs.h"

namespace {

// Each case writes the same file again and reads it back through TIniFile or
// TEditorSettings::Load, so the text on disk is checked as well as the loaded values. The options
// manager at the end is tested apart from that file.
TEST(Settings, FileLayoutNumberFormatsAndDamagedFiles) {
  QTemporaryDir dir;
  const QString file = dir.filePath("kx.ini");
  // The default locale is set for the whole process and not put back, so code that builds a plain
  // QLocale later in this run gets C too.
  QLocale::setDefault(QLocale::c());
  ASSERT_TRUE(TEditorSettings().Save(file));
  TIniFile ini;
  ini.Load(file);
  EXPECT_EQ(ini.Sections(), (QStringList{"Render", "View", "Movement", "Printer"}));
  // The setting is a float: 0.1 widened to double is 0.1000000014901161, and the file holds those
  // digits, not "0.1".
  EXPECT_EQ(ini.Value("Movement", "SnapSize"), FormatOptionFloat(0.1000000014901161));
  EXPECT_TRUE(ini.Value("Movement", "SnapSize").endsWith("100000001490116"));
  EXPECT_EQ(ini.Value("Render", "RenderAtScreenRes"), "0");

  // What a hand-edited or damaged file gives: what it can, defaults for the rest.
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // One fault or oddity per line: 1200 is cut to 600, 0x1 is read as hexadecimal, "banana" falls
  // back to 2, and "2,5" is read as 2.5 despite the C locale. 1e999 is too big for a double, and
  // its section header lacks the closing bracket, so GridSize must come out as 2.5 whichever
  // section the key lands in.
  f.write("[Render]\nRenderDPI=1200\nPrintQuality=0x1\nResampleMethod=banana\n[Printer]\nWert1=70\nOffset2=2,5\n"
          "Offset3=99\ngarbage line\n[View\nGridSize=1e999\n");
  f.close();
  const TEditorSettings s = TEditorSettings::Load(file);
  EXPECT_EQ(s.RenderDPI, 600);
  EXPECT_EQ(s.PrintQuality, 1);
  EXPECT_EQ(s.ResampleMethod, 2);
  EXPECT_FLOAT_EQ(s.Wert1, 70);
  EXPECT_FLOAT_EQ(s.Offset2, 2.5f);
  EXPECT_FLOAT_EQ(s.Offset3, 15);  // the fine-tuning field's limit
  EXPECT_FLOAT_EQ(s.GridSize, 2.5f);
  EXPECT_FLOAT_EQ(s.SlotPositions()[0].Y, 69);  // one mm lower than by default

  // WriteOnly truncates, so nothing of the damaged text is left and the value below the range is
  // tested alone: 10 is raised to 72.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("[Render]\nRenderDPI=10\n");
  f.close();
  EXPECT_EQ(TEditorSettings::Load(file).RenderDPI, 72);

  // Printers' own offsets go to sections of their own and come back.
  TEditorSettings tuned;
  tuned.Offset1 = 1;
  // Index 0 is the vertical offset for all slots, 1 to 3 are the horizontal ones of slots 1 to 3.
  // The 99 must come back as 15, like Offset3 in the common set.
  tuned.PrinterOffsets["HP LaserJet 4"] = {0.5f, -1.2f, 0, 99};
  ASSERT_TRUE(tuned.Save(file));
  ini.Load(file);
  EXPECT_TRUE(ini.HasValue("Printer:HP LaserJet 4", "Offset2"));
  const TEditorSettings back = TEditorSettings::Load(file);
  ASSERT_EQ(back.PrinterOffsets.size(), 1);
  EXPECT_FLOAT_EQ(back.PrinterOffsets["HP LaserJet 4"][1], -1.2f);
  EXPECT_FLOAT_EQ(back.PrinterOffsets["HP LaserJet 4"][3], 15);
  // A printer's own offsets replace the common ones and are not added to them: 68 + 0.5 = 68.5. A
  // printer without an entry uses the common Offset1: 68 + 1 = 69.
  EXPECT_FLOAT_EQ(back.SlotPositions("HP LaserJet 4")[0].Y, 68.5f);
  EXPECT_FLOAT_EQ(back.SlotPositions("other")[0].Y, 69);

  TOptionsManager options;
  TOptionsFont font;
  EXPECT_THROW(options.Register(nullptr, okInteger, "K", "S"), EOptionsError);
  options.Register(&font, okFont, "F", "");
  int unknown = 0;
  // An unknown kind is accepted here and fails only in Write. The empty key is made from the
  // item's index, 1, which also shows that the rejected null registration took no place in the
  // list.
  options.Register(&unknown, 7, "", "");
  EXPECT_EQ(options.Item(1)->Key, "Option0001");
  EXPECT_EQ(options.Item(0)->Section, "Options");
  TIniFile out;
  EXPECT_THROW(options.Write(out), EOptionsError);
  // Write goes through the items in order and takes nothing back when it throws, so the font
  // registered before the bad item has left its five keys.
  for (const char* k : {"F_Name", "F_Size", "F_Color", "F_Bold", "F_Italic"}) EXPECT_TRUE(out.HasValue("Options", k)) << k;
}

// Declare it before the main window: the variable is then set when the window is built, and the
// folder is removed only after the window is gone. The variable itself keeps its value afterwards.
struct Fresh {
  QTemporaryDir data;
  Fresh() { qputenv("KX_DESIGNER_DATA_DIR", data.path().toLocal8Bit()); }
};

TEST(OptionsDialog, FieldsRangesAndCancel) {
  TEditorSettings settings;
  TdlgOptions dialog(settings);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Programmoptionen");
  EXPECT_EQ(dialog.cbbPrintQuality->currentIndex(), 2);
  EXPECT_EQ(dialog.cbbPrintQuality->itemText(3), "geräteabhängige Qualität(höchstmögliche)");
  EXPECT_DOUBLE_EQ(dialog.edDefaultGridSize->maximum(), 50);
  EXPECT_DOUBLE_EQ(dialog.edHorzSpace3->maximum(), 210);

  // Typing 7, 0, 0 into the emptied field leaves "70"; letters do nothing.
  dialog.edRenderDPI->clear();
  // The letter is refused, 7 and 0 are taken, and the last 0 would make 700, above the limit of
  // 600.
  QTest::keyClicks(dialog.edRenderDPI, "7a00");
  EXPECT_EQ(dialog.edRenderDPI->text(), "70");
  dialog.edVertSpace->setValue(70);
  dialog.findChild<QPushButton*>("btnCancel")->click();
  EXPECT_EQ(settings.RenderDPI, 600);
  EXPECT_FLOAT_EQ(settings.Wert1, 69);

  dialog.show();
  dialog.edRenderDPI->clear();
  QTest::keyClicks(dialog.edRenderDPI, "700");
  dialog.edVertSpace->setValue(70);
  dialog.findChild<QPushButton*>("btnOK")->click();
  // The field holds "70" again, which is below the lowest resolution, so OK stores 72.
  EXPECT_EQ(settings.RenderDPI, 72);
  EXPECT_FLOAT_EQ(settings.Wert1, 70);
}

// A printer that fails: the placeholders come back all the same.
class BrokenPrinter : public TPdfPrinter {
 public:
  // The folder does not exist, so the output file cannot be created. Page size and resolution
  // match the working printer below, which leaves the path as the only difference.
  BrokenPrinter() : TPdfPrinter("/nonexistent/folder/x.pdf", QSizeF(210, 297), 150) {}
};

// Shapes are told apart by Tag: a graphic loaded into slot n has Tag n, its placeholder has -n.
// The steps build on each other: the offsets set in the fine-tuning part decide the positions and
// printer entries checked after it.
TEST(PrintWindow, SlotsFineTuningAndPrinting) {
  Fresh fresh;
  QTemporaryDir dir;
  {
    TdtpDocument g;
    g.CurrentPage()->SetSize(48, 162);
    g.SaveToFile(dir.filePath("g.kx").toStdString());
  }
  TfrmMain w;
  // The form's callback captures this by reference, so assigning to it changes what the next file
  // request returns.
  QString answer = dir.filePath("g.kx");
  // The form asks through its own file callback: replace the main window's dialog.
  TdtpPrintForm local(w.Settings, w.FineTuning(), [&] { return answer; });
  local.show();
  TdtpDocument& doc = local.Document();
  auto count = [&](int tag) {
    int n = 0;
    for (int i = 0; i < doc.CurrentPage()->ShapeCount(); ++i) n += doc.CurrentPage()->GetShape(i)->Tag == tag;
    return n;
  };
  // Looked up afresh for each check, because loading or clearing a slot removes shapes and a kept
  // pointer could dangle.
  auto find = [&](int tag) -> TdtpShape* {
    for (int i = 0; i < doc.CurrentPage()->ShapeCount(); ++i)
      if (doc.CurrentPage()->GetShape(i)->Tag == tag) return doc.CurrentPage()->GetShape(i);
    return nullptr;
  };
  ASSERT_NE(find(-2), nullptr);
  EXPECT_FLOAT_EQ(find(-2)->DocLeft(), 81);
  EXPECT_FLOAT_EQ(find(-2)->DocTop(), 68);
  local.findChild<QPushButton*>("btnLoad2")->click();
  // Loading into a filled slot replaces its graphic, so the count stays at 1.
  local.findChild<QPushButton*>("btnLoad2")->click();
  EXPECT_EQ(count(2), 1);
  ASSERT_NE(find(2), nullptr);
  EXPECT_FLOAT_EQ(find(2)->DocLeft(), 81);
  answer.clear();  // Cancel in the file dialog leaves the slot empty
  local.findChild<QPushButton*>("btnLoad2")->click();
  EXPECT_EQ(count(2), 0);
  answer = dir.filePath("g.kx");
  local.findChild<QPushButton*>("btnLoad2")->click();

  // Fine-tuning: 1.5 down for all, slot 2 half a mm left; typing is off.
  TfrmPrnOffset& tune = w.FineTuning();
  // Queued before the click because the dialog is modal: the click returns only once it is closed,
  // and the timer fires inside the dialog's own event loop.
  QTimer::singleShot(0, [&] {
    EXPECT_EQ(tune.windowTitle(), "Drucken Feinabstimmung");
    EXPECT_TRUE(tune.SEdtHorz1->findChild<QLineEdit*>()->isReadOnly());
    tune.SEdtVertAll->setValue(1.5);
    tune.SEdtHorz2->setValue(-0.5);
    tune.SEdtHorz3->setValue(99);  // the field stops at 15
    tune.findChild<QPushButton*>("btnOK")->click();
  });
  local.findChild<QPushButton*>("btnFineTune")->click();
  EXPECT_FLOAT_EQ(w.Settings.Offset1, 1.5f);
  EXPECT_FLOAT_EQ(w.Settings.Offset4, 15);
  // 81 - 0.5 = 80.5 across and 68 + 1.5 = 69.5 down. The open form moves the loaded graphic and
  // its placeholder together, without loading again.
  EXPECT_FLOAT_EQ(find(2)->DocLeft(), 80.5f);
  EXPECT_FLOAT_EQ(find(2)->DocTop(), 69.5f);
  EXPECT_FLOAT_EQ(find(-2)->DocLeft(), 80.5f);
  // This placeholder is placed relative to slot 2, so it moves by the same half millimetre, to
  // 91.5.
  EXPECT_FLOAT_EQ(find(-5)->DocLeft(), 80.5f + 23 - 12);

  // A printer of its own: its offsets start from the common set, and only
  // the changed printer gets an entry.
  tune.PrinterNames = [] { return QStringList{"Laser", "Inkjet"}; };
  QTimer::singleShot(0, [&] {
    // The common set comes first, then the two printers, so index 1 is "Laser" and 2 is "Inkjet".
    ASSERT_EQ(tune.cbbPrinter->count(), 3);
    tune.cbbPrinter->setCurrentIndex(1);
    EXPECT_DOUBLE_EQ(tune.SEdtVertAll->value(), 1.5);
    tune.SEdtHorz1->setValue(0.3);
    tune.cbbPrinter->setCurrentIndex(2);
    tune.cbbPrinter->setCurrentIndex(1);
    EXPECT_DOUBLE_EQ(tune.SEdtHorz1->value(), 0.3);  // kept while switching
    tune.findChild<QPushButton*>("btnOK")->click();
  });
  tune.exec();
  // Inkjet was selected but not changed, so it gets no entry. The keys are checked before the
  // lookup below, since indexing a Qt map that is not const adds a missing key.
  EXPECT_EQ(w.Settings.PrinterOffsets.keys(), QStringList{"Laser"});
  EXPECT_FLOAT_EQ(w.Settings.PrinterOffsets["Laser"][1], 0.3f);
  EXPECT_FLOAT_EQ(w.Settings.Offset2, 0);  // the common set is unchanged
  // Laser has 11 + 0.3. Inkjet falls back to the common Offset2, which is 0, and stays at 11.
  EXPECT_FLOAT_EQ(w.Settings.SlotPositions("Laser")[0].X, 11.3f);
  EXPECT_FLOAT_EQ(w.Settings.SlotPositions("Inkjet")[0].X, 11);

  // Printing: placeholders never print and are visible again afterwards,
  // whether printing worked, failed or was cancelled.
  local.PrinterNames = [] { return QStringList{"Stand-in"}; };
  const QString out = dir.filePath("sheet.pdf");
  bool hiddenWhilePrinting = false;
  local.ChoosePrinter = [&](int&, int&) -> std::unique_ptr<TdtpPrinter> {
    return std::make_unique<TPdfPrinter>(out, QSizeF(210, 297), 150);
  };
  // Progress is reported while the pages are drawn, the only moment the hidden state can be seen
  // from here. Without a report the flag stays false and the check fails.
  doc.OnProgress = [&](TdtpDocument&, int, int, int, double) { hiddenWhilePrinting = !find(-1)->Visible(); };
  local.findChild<QPushButton*>("btnPrint")->click();
  EXPECT_TRUE(hiddenWhilePrinting);
  EXPECT_TRUE(QFile::exists(out));
  EXPECT_TRUE(find(-1)->Visible());
  local.ChoosePrinter = [&](int&, int&) -> std::unique_ptr<TdtpPrinter> { return std::make_unique<BrokenPrinter>(); };
  // Closes the modal box if the failed print opens one, which would otherwise block the click
  // below. With no box open it does nothing.
  QTimer::singleShot(0, [] {
    if (auto* box = QApplication::activeModalWidget()) box->close();
  });
  local.findChild<QPushButton*>("btnPrint")->click();
  EXPECT_TRUE(find(-1)->Visible());
  EXPECT_TRUE(find(-6)->Visible());
  // A null printer stands for cancelling the printer choice.
  local.ChoosePrinter = [&](int&, int&) -> std::unique_ptr<TdtpPrinter> { return nullptr; };
  local.findChild<QPushButton*>("btnPrint")->click();
  EXPECT_TRUE(find(-3)->Visible());

  local.findChild<QPushButton*>("btnClear")->click();
  EXPECT_EQ(count(2), 0);
  // Clearing removes the loaded graphics only; the placeholder stays, and there is still just one.
  EXPECT_EQ(count(-2), 1);
}

// "&Drucke Einleger" asks to close the graphic, closes it and shows the
// print window with placeholders; Cancel keeps the graphic.
TEST(PrintWindow, OpensFromTheMainWindowAfterClosingTheGraphic) {
  Fresh fresh;
  TfrmMain w;
  w.show();
  QString question;
  auto answer = [&](QMessageBox::StandardButton button) {
    // Must be called before the trigger, which blocks in the message box. The button is captured
    // by value because this lambda has returned by the time the timer fires.
    QTimer::singleShot(0, [&question, button] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      question = box->text();
      box->button(button)->click();
    });
  };
  answer(QMessageBox::Cancel);
  w.Action("TBXEinlegerDrucken")->trigger();
  EXPECT_EQ(question, "Zum Drucken der Einleger müssen alle Grafiken geschlossen werden?");
  EXPECT_EQ(w.Document().PageCount(), 1);

  answer(QMessageBox::Yes);
  bool shown = false;
  // The delay lets the answer to the question run first, so that the print window is open by then.
  // Clicking its close button lets the trigger below return, and so the result can be checked
  // right after it.
  QTimer::singleShot(50, [&] {
    shown = w.PrintForm().isVisible() && w.PrintForm().windowTitle() == "Drucke Einleger";
    w.PrintForm().findChild<QPushButton*>("btnClose")->click();
  });
  w.Action("TBXEinlegerDrucken")->trigger();
  EXPECT_TRUE(shown);
  EXPECT_EQ(w.Document().PageCount(), 0);
  EXPECT_EQ(w.Action("TBXEinlegerDrucken")->shortcut(), QKeySequence::Print);
}

}  // namespace
