#pragma once
// The editor's small dialogs: the add-pages wizard that lays out several
// dropped pictures on pages, and the two dialogs that edit shape flags,
// anchoring (TdlgAnchors) and what the user may do with shapes
// (TdlgPermissions).

#include <QDialog>
#include <QStringList>
#include <vector>

#include "dtp/document/dtpShape.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;

class TfmAddPageWiz : public QDialog {
  Q_OBJECT

 public:
  explicit TfmAddPageWiz(const QStringList& files, QWidget* parent = nullptr);
  const QStringList& Files() const { return files_; }
  // 1, 2, 4 or 8.
  int PerPage() const;
  QButtonGroup* rgPerPage;
  QCheckBox *chbStartNewPage, *chbAutoCorrect, *chbAddShadow, *chbAddRandom;
  QLineEdit* edMargin;
  QLabel* lbStats;

 private:
  void UpdateStats();
  QStringList files_;
};

class TdlgAnchors : public QDialog {
  Q_OBJECT

 public:
  explicit TdlgAnchors(QWidget* parent = nullptr);
  void SetAnchors(TdtpAnchors anchors);
  TdtpAnchors Anchors() const;
  // Bits 0..8: "Override default settings" (bit 0 clear), then the
  // proportional and locking boxes in bit order.
  QCheckBox* Box(int bit) const { return boxes_[bit]; }

 private:
  // The rules that keep each axis either proportional or locked to an edge.
  void Clicked(int bit);
  QCheckBox* boxes_[9];
  bool ruling_ = false;
};

class TdlgPermissions : public QDialog {
  Q_OBJECT

 public:
  explicit TdlgPermissions(std::vector<TdtpShape*> shapes, QWidget* parent = nullptr);
  // Writes every box that is not grey into every shape.
  void accept() override;
  // Move, resize, rotate, select, delete, preserve aspect.
  QCheckBox* Box(int i) const { return boxes_[i]; }

 private:
  std::vector<TdtpShape*> shapes_;
  QCheckBox* boxes_[6];
};
