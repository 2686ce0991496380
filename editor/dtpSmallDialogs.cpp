/*
 * Builds three dialogs in code and turns their check boxes and radio buttons into values. The
 * add-pages wizard and the anchors dialog hold the choice in their widgets, from which PerPage and
 * Anchors compute the result. The permissions dialog instead keeps the shape pointers it was given
 * and writes to those shapes itself when OK is pressed, so they must stay alive while it is open.
 * In the anchors dialog, ticks from SetAnchors and from the user pass through the same rules in
 * Clicked, which keep each axis consistent.
 */
#include "editor/dtpSmallDialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// "OK" and "Cancel" as these dialogs name them, whatever Qt's language.
QDialogButtonBox* OkCancel(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancel"));
  // QDialog::accept is virtual, so OK also reaches a dialog's own override, such as the one that
  // writes the permissions.
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

}  // namespace

// ---- add-pages wizard --------------------------------------------------------------------------

TfmAddPageWiz::TfmAddPageWiz(const QStringList& files, QWidget* parent) : QDialog(parent), files_(files) {
  setObjectName(QStringLiteral("fmAddPageWiz"));
  setWindowTitle(QStringLiteral("Add multiple images to document"));
  auto* box = new QVBoxLayout(this);
  auto* perPage = new QGroupBox(QStringLiteral("How many images per page?"), this);
  auto* perPageBox = new QVBoxLayout(perPage);
  rgPerPage = new QButtonGroup(this);
  const char* names[4] = {"1 per page", "2 per page", "4 per page", "8 per page"};
  for (int i = 0; i < 4; ++i) {
    auto* r = new QRadioButton(QString::fromLatin1(names[i]), perPage);
    // The id is the exponent PerPage shifts by, so the names must stay in order of powers of two.
    rgPerPage->addButton(r, i);
    perPageBox->addWidget(r);
  }
  rgPerPage->button(1)->setChecked(true);
  box->addWidget(perPage);
  chbStartNewPage = new QCheckBox(QStringLiteral("Start with new page"), this);
  chbAutoCorrect = new QCheckBox(QStringLiteral("Auto-correct orientation"), this);
  chbAddShadow = new QCheckBox(QStringLiteral("Add Shadow"), this);
  chbAddRandom = new QCheckBox(QStringLiteral("Add random rotation"), this);
  chbStartNewPage->setChecked(true);
  chbAutoCorrect->setChecked(true);
  for (QCheckBox* c : {chbStartNewPage, chbAutoCorrect, chbAddShadow, chbAddRandom}) box->addWidget(c);
  auto* margin = new QFormLayout;
  edMargin = new QLineEdit(QStringLiteral("4"), this);
  margin->addRow(QStringLiteral("Margin between images [mm]:"), edMargin);
  box->addLayout(margin);
  lbStats = new QLabel(this);
  lbStats->setWordWrap(true);
  box->addWidget(lbStats);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QStringLiteral("OK, Add"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  box->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // A change of choice toggles two buttons, the old one off and the new one on; only the latter
  // refreshes the text.
  connect(rgPerPage, &QButtonGroup::idToggled, this, [this](int, bool on) {
    if (on) UpdateStats();
  });
  // The preset button was checked before the connection existed, so the first text has to be set
  // by hand.
  UpdateStats();
}

// Ids 0 to 3 give 1, 2, 4 and 8. With no button checked the id is -1, which is raised to 0 and
// gives 1, so UpdateStats never divides by zero.
int TfmAddPageWiz::PerPage() const { return 1 << std::max(0, rgPerPage->checkedId()); }

void TfmAddPageWiz::UpdateStats() {
  const int c = static_cast<int>(files_.size()), n = PerPage();
  // The page count is rounded up: 5 files at 2 per page give (5 + 2 - 1) / 2 = 3 pages, the last
  // one partly filled.
  lbStats->setText(QStringLiteral("You are adding %1 pages with %2 images each (%3 total).")
                       .arg((c + n - 1) / n)
                       .arg(n)
                       .arg(c));
}

// ---- anchors -----------------------------------------------------------------------------------

namespace {

// Each value is both a bit position in TdtpAnchors and an index into boxes_, so renumbering would
// change the meaning of existing anchor values.
enum AnchorBit { kDefault = 0, kPosX = 1, kPosY = 2, kSizeX = 3, kSizeY = 4, kLeft = 5, kTop = 6, kRight = 7, kBottom = 8 };

}  // namespace

TdlgAnchors::TdlgAnchors(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("dlgAnchors"));
  setWindowTitle(QStringLiteral("Edit Anchors"));
  auto* box = new QVBoxLayout(this);
  const auto make = [this](int bit, const QString& text) {
    boxes_[bit] = new QCheckBox(text, this);
    // The clicked signal comes from the user's action and not from setChecked, so SetAnchors can
    // fill the boxes one by one without the rules running on a half-filled set.
    connect(boxes_[bit], &QCheckBox::clicked, this, [this, bit] { Clicked(bit); });
    return boxes_[bit];
  };
  box->addWidget(make(kDefault, QStringLiteral("Override default settings")));
  auto* proportional = new QGroupBox(QStringLiteral("Proportional position and size relative to parent"), this);
  auto* p = new QVBoxLayout(proportional);
  p->addWidget(make(kPosX, QStringLiteral("Position in X proportional to parent")));
  p->addWidget(make(kPosY, QStringLiteral("Position in Y proportional to parent")));
  p->addWidget(make(kSizeX, QStringLiteral("Resize in X proportional to parent")));
  p->addWidget(make(kSizeY, QStringLiteral("Resize in Y proportional to parent")));
  box->addWidget(proportional);
  auto* locks = new QGroupBox(QStringLiteral("Lock directly to parent edges"), this);
  auto* l = new QVBoxLayout(locks);
  l->addWidget(make(kTop, QStringLiteral("Top")));
  l->addWidget(make(kLeft, QStringLiteral("Left")));
  l->addWidget(make(kRight, QStringLiteral("Right")));
  l->addWidget(make(kBottom, QStringLiteral("Bottom")));
  box->addWidget(locks);
  box->addWidget(OkCancel(this));
}

// Bit 0 is inverted: set means default settings, so the override box is unticked. The final call
// with -1 matches no box and only applies the enabling and the closing rules. A value of 1 thus
// ticks Left and Top as well, and Anchors then returns 1 + 32 + 64 = 97.
void TdlgAnchors::SetAnchors(TdtpAnchors anchors) {
  boxes_[kDefault]->setChecked(!(anchors & 1));
  for (int bit = 1; bit < 9; ++bit) boxes_[bit]->setChecked(anchors & (1u << bit));
  Clicked(-1);
}

TdtpAnchors TdlgAnchors::Anchors() const {
  TdtpAnchors a = boxes_[kDefault]->isChecked() ? 0 : 1;
  // Disabled boxes count too, so the ticks survive in the value while the override is off.
  for (int bit = 1; bit < 9; ++bit)
    if (boxes_[bit]->isChecked()) a |= static_cast<TdtpAnchors>(1u << bit);
  return a;
}

void TdlgAnchors::Clicked(int bit) {
  if (ruling_) return;
  ruling_ = true;
  const auto on = [this](int b) { return boxes_[b]->isChecked(); };
  const auto set = [this](int b, bool v) { boxes_[b]->setChecked(v); };
  for (int b = 1; b < 9; ++b) boxes_[b]->setEnabled(on(kDefault));
  // One axis at a time: the proportional box, its two edges, its size box.
  const auto axis = [&](int pos, int size, int lo, int hi) {
    // Only the axis holding the clicked box reacts to the click; the other one just goes through
    // the closing rules below.
    if (bit == pos || bit == size || bit == lo || bit == hi) {
      if (on(bit)) {
        if (bit == pos) {
          set(lo, false);
          set(hi, false);
        } else if (bit == size) {
          // Two locked edges already fix the size, so a proportional size releases the far edge
          // and keeps the near one.
          if (on(lo) && on(hi)) set(hi, false);
        } else {
          set(pos, false);
          if (on(lo) && on(hi)) set(size, false);
        }
      } else {
        if (bit == pos && !on(hi)) set(lo, true);
        // Unticking the only locked edge moves the lock to the opposite one. Without this the
        // closing rule would tick Left or Top again at once, and the box could not be unticked.
        if (bit == lo && !on(pos)) set(hi, true);
        if (bit == hi && !on(pos)) set(lo, true);
      }
    }
    // Either proportional or locked to an edge, never both.
    if (!on(pos) && !on(hi)) set(lo, true);
    // Edges win when a value passed to SetAnchors has both kinds set. Afterwards each axis has its
    // position box or at least one edge ticked.
    if (on(lo) || on(hi)) set(pos, false);
    if (on(lo) && on(hi)) set(size, false);
  };
  axis(kPosX, kSizeX, kLeft, kRight);
  axis(kPosY, kSizeY, kTop, kBottom);
  ruling_ = false;
}

// ---- permissions -------------------------------------------------------------------------------

namespace {

// The index order must match the captions in the constructor and the switch in accept.
bool PermissionOf(const TdtpShape& s, int i) {
  switch (i) {
    case 0: return s.AllowMove;
    case 1: return s.AllowResize;
    case 2: return s.AllowRotate;
    case 3: return s.AllowSelect();
    case 4: return s.AllowDelete;
    default: return s.PreserveAspect();
  }
}

}  // namespace

TdlgPermissions::TdlgPermissions(std::vector<TdtpShape*> shapes, QWidget* parent)
    : QDialog(parent), shapes_(std::move(shapes)) {
  setObjectName(QStringLiteral("dlgPermissions"));
  setWindowTitle(QStringLiteral("Edit Permissions: %1 Shape(s)").arg(shapes_.size()));
  auto* box = new QVBoxLayout(this);
  const char* names[6] = {"Allow Shape Move",   "Allow Shape Resize", "Allow Shape Rotate",
                          "Allow Shape Select", "Allow Shape Delete", "Preserve Aspect Ratio"};
  for (int i = 0; i < 6; ++i) {
    boxes_[i] = new QCheckBox(QString::fromLatin1(names[i]), this);
    // Lets the user also choose grey, which accept takes as leaving that permission alone.
    boxes_[i]->setTristate(true);
    box->addWidget(boxes_[i]);
    if (i == 3) {
      auto* warning = new QLabel(QStringLiteral("Warning: If checked you cannot select the shape(s) later"), this);
      warning->setWordWrap(true);
      box->addWidget(warning);
    }
  }
  // The first shape sets each box; a box on which the shapes differ is grey.
  for (int i = 0; i < 6; ++i) {
    // With no shapes there is no first one to read, and the boxes stay unticked.
    if (shapes_.empty()) break;
    const bool first = PermissionOf(*shapes_[0], i);
    bool differ = false;
    for (const TdtpShape* s : shapes_) differ |= PermissionOf(*s, i) != first;
    boxes_[i]->setCheckState(differ ? Qt::PartiallyChecked : first ? Qt::Checked : Qt::Unchecked);
  }
  box->addWidget(OkCancel(this));
}

void TdlgPermissions::accept() {
  for (TdtpShape* s : shapes_) {
    for (int i = 0; i < 6; ++i) {
      const Qt::CheckState state = boxes_[i]->checkState();
      // Each shape keeps its own value here, so a mixed selection is not levelled by pressing OK.
      if (state == Qt::PartiallyChecked) continue;
      const bool v = state == Qt::Checked;
      switch (i) {
        case 0: s->AllowMove = v; break;
        case 1: s->AllowResize = v; break;
        case 2: s->AllowRotate = v; break;
        case 3: s->SetAllowSelect(v); break;
        case 4: s->AllowDelete = v; break;
        default: s->SetPreserveAspect(v); break;
      }
    }
  }
  QDialog::accept();
}
