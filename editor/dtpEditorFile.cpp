// The commands of the file menu: new, open, close, save, save as, the
// recently used files, the save prompt and files dropped on the window.
#include <QFileDialog>
#include <QCheckBox>
#include <QFileInfo>
#include <QMessageBox>

#include "dtp/document/dtpDocument.h"
#include "dtp/view/dtpDocumentControl.h"
#include "editor/BusyCursor.h"
#include "editor/ProgramFiles.h"
#include "editor/dtpEditorMain.h"
#include "editor/dtpSmallDialogs.h"

// "KX Grafiken (*.kx)|*.kx|All files (*.*)|*.*" in Qt's form.
QString QtFilter(const char* filter) {
  const QStringList parts = QString::fromUtf8(filter).split(QLatin1Char('|'));
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    // "*.*" means every file, with or without a dot.
    if (patterns == QStringLiteral("*.*")) patterns = QStringLiteral("*");
    QString label = parts[i];
    const int paren = static_cast<int>(label.indexOf(QLatin1Char('(')));
    if (paren > 0) label = label.left(paren).trimmed();
    out << QStringLiteral("%1 (%2)").arg(label, patterns);
  }
  return out.join(QStringLiteral(";;"));
}

QString TfrmMain::MruFileName() { return ProgramDataFile(QStringLiteral("MRU.ini")); }

bool TfrmMain::AskSaveChanges() {
  const QString text =
      fileName_.isEmpty()
          ? QStringLiteral("Die aktuelle Grafik wurde verändert. Sollen die Änderungen gespeichert werden?")
          : QStringLiteral("Grafik \"%1\" wurde verändert. Sollen die Änderungen gespeichert werden?")
                .arg(QFileInfo(fileName_).fileName());
  QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kAppTitle), text,
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
  box.setObjectName(QStringLiteral("AskSaveChanges"));
  box.setDefaultButton(QMessageBox::Yes);
  switch (box.exec()) {
    case QMessageBox::Yes: return FileSave();  // a failed or cancelled save stops the caller
    case QMessageBox::No: return true;
    default: return false;
  }
}

QString TfrmMain::AskFileName(bool save) {
  QFileDialog dialog(this, save ? QStringLiteral("Speichere KX-Grafik") : QStringLiteral("Lade KX-Grafik"));
  dialog.setObjectName(save ? QStringLiteral("dlgSave") : QStringLiteral("dlgOpen"));
  dialog.setNameFilter(QtFilter(kKxFileFilter));
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!fileName_.isEmpty()) {
    dialog.setDirectory(QFileInfo(fileName_).absolutePath());
    if (save) dialog.selectFile(QFileInfo(fileName_).fileName());
  } else if (!mru_.Items().isEmpty()) {
    dialog.setDirectory(QFileInfo(mru_.Items().first()).absolutePath());
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

void TfrmMain::FileNew() {
  if (Document().Modified() && !AskSaveChanges()) return;
  Document().NewDocument();
  ApplySettings();
  control_->ZoomToPage();
  Document().SetModified(false);
  fileName_.clear();
  RefreshAll();
}

void TfrmMain::FileOpen() {
  if (Document().Modified() && !AskSaveChanges()) return;
  const QString name = AskFileName(false);
  if (name.isEmpty()) return;
  if (OpenDocumentFile(name)) AddToRecent(name);
}

void TfrmMain::AddToRecent(const QString& path) {
  mru_.Add(QFileInfo(path).absoluteFilePath());
  RebuildMruMenu();
}

bool TfrmMain::OpenDocumentFile(const QString& path) {
  const QString full = QFileInfo(path).absoluteFilePath();
  try {
    TBusyCursor busy;
    // Loading clears the document first: a file that cannot be read is
    // found on a scratch document, so the user's graphic stays as it was.
    {
      TdtpDocument probe;
      probe.LoadFromFile(full.toStdString());
    }
    ReadBackSettings();
    Document().LoadFromFile(full.toStdString());
  } catch (const std::exception& e) {
    // Something the probe did not meet: the previous name stays, and the
    // user gets an empty page to go on with.
    if (Document().PageCount() == 0) {
      Document().NewDocument();
      ApplySettings();
      Document().SetModified(false);
      control_->ZoomToPage();
    }
    RefreshAll();
    ShowError(QString::fromUtf8(e.what()));
    return false;
  }
  fileName_ = full;
  ApplySettings();
  // Every opened graphic starts fully in view, as a new one does.
  control_->ZoomToPage();
  RefreshAll();
  return true;
}

void TfrmMain::OpenRecent(int index) {
  if (index < 0 || index >= mru_.Items().size()) return;
  if (Document().Modified() && !AskSaveChanges()) return;
  const QString name = mru_.Items()[index];
  if (OpenDocumentFile(name)) mru_.Add(name);
  RebuildMruMenu();
}

bool TfrmMain::FileSave() {
  if (!fileName_.isEmpty()) return SaveDocumentFile(fileName_);
  return FileSaveAs();
}

bool TfrmMain::FileSaveAs() {
  const QString name = AskFileName(true);
  if (name.isEmpty()) return false;
  if (!SaveDocumentFile(name)) return false;
  AddToRecent(fileName_);
  return true;
}

bool TfrmMain::SaveDocumentFile(const QString& path) {
  QFileInfo info(path);
  QString name = info.absoluteFilePath();
  if (info.suffix().toUpper() != QStringLiteral("KX")) {
    // A name without extension gets ".kx"; another extension is replaced.
    if (!info.suffix().isEmpty()) name.chop(info.suffix().size() + 1);
    name += QStringLiteral(".kx");
  }
  try {
    TBusyCursor busy;
    Document().SaveToFile(name.toStdString());
  } catch (const std::exception& e) {
    RefreshAll();
    ShowError(QString::fromUtf8(e.what()));
    return false;
  }
  fileName_ = name;
  RefreshAll();
  return true;
}

void TfrmMain::FileClose() {
  if (Document().Modified() && !AskSaveChanges()) return;
  Document().NewDocument();
  fileName_.clear();
  Document().DeletePage(0);
  Document().SetModified(false);
  control_->viewport()->update();
  RefreshAll();
}

void TfrmMain::DropFiles(const QStringList& names, const QPoint& globalPos) {
  if (names.isEmpty()) return;
  if (names.size() >= 2) {
    // Several pictures make pages: the add-pages wizard lays them out.
    TfmAddPageWiz wizard(names, this);
    if (wizard.exec() != QDialog::Accepted) return;
    const int first = wizard.chbStartNewPage->isChecked() ? Document().PageCount() : std::max(0, Document().PageCount() - 1);
    try {
      TBusyCursor busy;
      AddPicturesAsPages(wizard);
      // The user sees where the pictures went.
      if (Document().Pages(first)) Document().SetCurrentPageIndex(first);
    } catch (const std::exception& e) {
      ShowError(QString::fromUtf8(e.what()));
    }
    RefreshAll();
    return;
  }
  const QPoint local = control_->mapFromGlobal(globalPos);
  const QString& name = names.first();
  if (QFileInfo(name).suffix().compare(QStringLiteral("kx"), Qt::CaseInsensitive) == 0) {
    // A graphic dropped anywhere on the window opens, as Open would.
    if (Document().Modified() && !AskSaveChanges()) return;
    if (OpenDocumentFile(name)) AddToRecent(name);
    return;
  }
  // A picture goes onto the page (or into the picture shape) under the
  // drop; outside the document area nothing happens.
  if (!control_->rect().contains(local) || !Document().CurrentPage()) return;
  const QPoint inViewport = control_->viewport()->mapFromGlobal(globalPos);
  try {
    Document().DropImageFile(name.toStdString(), control_->ClientPoint(QPointF(inViewport)));
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
  }
  RefreshAll();
}
