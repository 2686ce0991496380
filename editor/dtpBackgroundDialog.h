#pragma once
// TfrmBGImage ("Hintergrundbild"): gives the current page a background
// picture, stretched or tiled. Every change is made on the page at once;
// "OK" only closes.

#include <QDialog>
#include <functional>

class QCheckBox;
class QLineEdit;
class QRadioButton;
class QToolButton;
class TdtpDocument;
class TdtpPage;

class TfrmBGImage : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmBGImage(QWidget* parent = nullptr);
  // The document whose current page the next showing edits.
  void SetDocument(TdtpDocument* document) { document_ = document; }
  // Reads the current page into the controls and shows the dialog modally;
  // nothing without a page.
  int exec() override;

  QCheckBox* chbBackgroundImage;
  QLineEdit* EdtBackgroundImagePath;
  QToolButton* BtnBackgroundImagePath;
  QRadioButton *RBBackgroundImageResize, *RBBackgroundImageTiled;
  // The file dialog; tests put their own answer in. An empty name is a cancel.
  std::function<QString()> ChooseFile;

 private:
  TdtpPage* Page() const;
  void BoxClicked(bool checked);
  void ChooseNewFile();
  void Load(const QString& path);
  void ApplyTiling();
  TdtpDocument* document_ = nullptr;
  bool reading_ = false;
};
