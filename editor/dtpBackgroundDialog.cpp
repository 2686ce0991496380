/*
 * Lets the user give the current page a background picture and applies each action to the page at
 * once. exec first brings the controls in line with the page; after that the check box, the file
 * button and the radio buttons lead to BoxClicked, ChooseNewFile and ApplyTiling, which change the
 * page themselves or through Load. The path field doubles as a memory: ticking the box again
 * reloads the file named there if it still exists.
 */
#include "editor/dtpBackgroundDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "dtp/document/dtpDocument.h"
#include "dtp/raster/dtpRaster.h"
#include "editor/EditorApp.h"
#include "editor/dtpEditorMain.h"

TfrmBGImage::TfrmBGImage(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmBGImage"));
  setWindowTitle(QStringLiteral("Hintergrundbild"));
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 8);
  // The white heading band with the advice on the picture's size.
  auto* band = new QWidget(this);
  band->setAutoFillBackground(true);
  QPalette white = band->palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::WindowText, Qt::black);
  band->setPalette(white);
  auto* bandRow = new QHBoxLayout(band);
  auto* icon = new QLabel(band);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
  bandRow->addWidget(icon, 0, Qt::AlignTop);
  auto* advice = new QLabel(QStringLiteral("Hinweis:\nFür eine verlustfreie Darstellung des Hintergrundbildes sollten Sie "
                                           "eine\nAuflösung von 300 DPI und eine Größe von 579 x 1924 px benutzen!"),
                            band);
  bandRow->addWidget(advice, 1);
  box->addWidget(band);

  auto* body = new QVBoxLayout;
  body->setContentsMargins(12, 4, 12, 0);
  chbBackgroundImage = new QCheckBox(QStringLiteral("Hintergrundbild darstellen"), this);
  chbBackgroundImage->setObjectName(QStringLiteral("chbBackgroundImage"));
  body->addWidget(chbBackgroundImage);
  auto* pathRow = new QHBoxLayout;
  EdtBackgroundImagePath = new QLineEdit(this);
  EdtBackgroundImagePath->setObjectName(QStringLiteral("EdtBackgroundImagePath"));
  EdtBackgroundImagePath->setReadOnly(true);
  BtnBackgroundImagePath = new QToolButton(this);
  BtnBackgroundImagePath->setObjectName(QStringLiteral("BtnBackgroundImagePath"));
  BtnBackgroundImagePath->setIcon(QIcon(QStringLiteral(":/icons/document-open.svg")));
  BtnBackgroundImagePath->setToolTip(QStringLiteral("Neue Hintergrundgrafik laden"));
  pathRow->addWidget(EdtBackgroundImagePath, 1);
  pathRow->addWidget(BtnBackgroundImagePath);
  body->addLayout(pathRow);
  auto* group = new QGroupBox(QStringLiteral("Ausrichtung"), this);
  auto* groupRow = new QHBoxLayout(group);
  RBBackgroundImageResize = new QRadioButton(QStringLiteral("gestreckt"), group);
  RBBackgroundImageResize->setObjectName(QStringLiteral("RBBackgroundImageResize"));
  RBBackgroundImageTiled = new QRadioButton(QStringLiteral("nebeneinander"), group);
  RBBackgroundImageTiled->setObjectName(QStringLiteral("RBBackgroundImageTiled"));
  RBBackgroundImageTiled->setChecked(true);
  groupRow->addWidget(RBBackgroundImageResize);
  groupRow->addWidget(RBBackgroundImageTiled);
  body->addWidget(group);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  body->addWidget(buttons);
  box->addLayout(body);
  // Fixed only after the layout is filled, so that sizeHint covers all controls; 390 x 255 is the
  // least size.
  setFixedSize(sizeHint().expandedTo(QSize(390, 255)));

  ChooseFile = [this] {
    return QFileDialog::getOpenFileName(this, QStringLiteral("Wähle Hintergrundbild"), QString(),
                                        QtFilter(OpenFilterString().c_str()));
  };
  // Connected last, so the states set while building reach no handler.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  // setChecked does not send clicked, so code that ticks the box itself must call BoxClicked or
  // enable the controls by hand.
  connect(chbBackgroundImage, &QCheckBox::clicked, this, [this](bool on) { BoxClicked(on); });
  connect(BtnBackgroundImagePath, &QToolButton::clicked, this, [this] { ChooseNewFile(); });
  for (QRadioButton* r : {RBBackgroundImageResize, RBBackgroundImageTiled})
    connect(r, &QRadioButton::toggled, this, [this](bool on) {
      // A switch toggles both buttons, one off and one on; only the one going on acts. reading_
      // keeps exec from writing back to the page what it has just read from it.
      if (on && !reading_) ApplyTiling();
    });
}

// Looked up anew on each use, because the document can change its current page; null without a
// document.
TdtpPage* TfrmBGImage::Page() const { return document_ ? document_->CurrentPage() : nullptr; }

int TfrmBGImage::exec() {
  TdtpPage* page = Page();
  if (!page) return QDialog::Rejected;
  reading_ = true;
  if (!page->Background().FileName().empty())
    EdtBackgroundImagePath->setText(QString::fromStdString(page->Background().FileName()));
  const bool has = page->Background().IsAssigned();
  // Without a picture, tiled is preselected whatever the page says.
  RBBackgroundImageTiled->setChecked(page->EffectiveBackgroundTiled() || !has);
  RBBackgroundImageResize->setChecked(!RBBackgroundImageTiled->isChecked());
  reading_ = false;
  // Compared before setChecked overwrites the state left by the last showing. When the page
  // differs from it, BoxClicked runs as if the user had clicked, so opening the dialog can itself
  // reload the picture or clear the background.
  const bool changes = chbBackgroundImage->isChecked() != has;
  chbBackgroundImage->setChecked(has);
  if (changes) BoxClicked(has);
  for (QWidget* w : {static_cast<QWidget*>(EdtBackgroundImagePath), static_cast<QWidget*>(RBBackgroundImageResize),
                     static_cast<QWidget*>(RBBackgroundImageTiled)})
    w->setEnabled(has);
  return QDialog::exec();
}

void TfrmBGImage::BoxClicked(bool checked) {
  for (QWidget* w : {static_cast<QWidget*>(EdtBackgroundImagePath), static_cast<QWidget*>(RBBackgroundImageResize),
                     static_cast<QWidget*>(RBBackgroundImageTiled)})
    w->setEnabled(checked);
  TdtpPage* page = Page();
  if (!page) return;
  const QString path = EdtBackgroundImagePath->text();
  const bool exists = !path.isEmpty() && QFileInfo(path).isFile();
  if (checked) {
    if (exists)
      Load(path);
    else
      ChooseNewFile();
    // ChooseNewFile unticks the box when it is cancelled, and then there is no picture to arrange.
    if (chbBackgroundImage->isChecked()) ApplyTiling();
  } else {
    page->Background().Clear();
    page->Invalidate();
    page->Changed();
    // A path whose file exists stays in the field, greyed, so the next tick restores the picture
    // without asking. Otherwise the field is emptied and the next tick opens the file dialog.
    if (exists)
      EdtBackgroundImagePath->setEnabled(false);
    else
      EdtBackgroundImagePath->clear();
  }
}

void TfrmBGImage::ChooseNewFile() {
  const QString path = ChooseFile ? ChooseFile() : QString();
  if (path.isEmpty()) {
    // Cancelled: no background.
    if (chbBackgroundImage->isChecked()) {
      // setChecked sends no clicked, so the clearing is called directly. BoxClicked(false) does
      // not come back here, so the two cannot loop.
      chbBackgroundImage->setChecked(false);
      BoxClicked(false);
    }
    return;
  }
  // Choosing a file while the box is off switches the background on. This is done by hand, because
  // BoxClicked(true) would first load the old path or ask for a file again.
  if (!chbBackgroundImage->isChecked()) {
    chbBackgroundImage->setChecked(true);
    for (QWidget* w : {static_cast<QWidget*>(EdtBackgroundImagePath), static_cast<QWidget*>(RBBackgroundImageResize),
                       static_cast<QWidget*>(RBBackgroundImageTiled)})
      w->setEnabled(true);
  }
  Load(path);
  ApplyTiling();
  EdtBackgroundImagePath->setText(path);
}

void TfrmBGImage::Load(const QString& path) {
  TdtpPage* page = Page();
  if (!page) return;
  try {
    page->SetIsDefaultPage(false);
    page->Background().LoadFromFile(path.toStdString());
    page->Invalidate();
    page->Changed();
  } catch (const std::exception& e) {
    // The error ends here and callers carry on; after a failed load Invalidate and Changed are
    // skipped.
    ShowErrorBox(this, QString::fromUtf8(e.what()));
  }
}

void TfrmBGImage::ApplyTiling() {
  // One button is enough to ask, since the two exclude each other within their group box.
  if (TdtpPage* page = Page()) page->SetBackgroundTiled(RBBackgroundImageTiled->isChecked());
}
