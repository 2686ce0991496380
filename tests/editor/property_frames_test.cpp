/*
 * Checks that the property and effect panels follow the selection and write their fields back to
 * the shapes. A test adds shapes, selects them with SelectAndFocus, fetches the frame from the
 * window, casts it to the expected class and works its controls as a user would. The focused shape
 * decides which frame appears, while an edit can reach every selected shape that has the property.
 * A new selection can bring up another frame, so the pointer is fetched again after each change of
 * selection. Results are read from the shapes themselves and, for edits that must be undoable,
 * again after Undo.
 */
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QWheelEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QSlider>
#include <typeinfo>

#include "dtp/effects/dtpColorEffects.h"
#include "dtp/effects/dtpShadowEffect.h"
#include "dtp/shapes/dtpBitmapShape.h"
#include "dtp/shapes/dtpCurvedText.h"
#include "dtp/shapes/dtpExposedMetafile.h"
#include "dtp/shapes/dtpGroupShape.h"
#include "dtp/shapes/dtpLineShape.h"
#include "dtp/shapes/dtpMemoShape.h"
#include "dtp/shapes/dtpProjectiveText.h"
#include "dtp/shapes/dtpTextShape.h"
#include "dtp/shapes/dtpWavyText.h"
#include "editor/dtpEffectFrames.h"
#include "editor/dtpPropertyFrames.h"
#include "editor_fixture.h"

using namespace kxtest;

namespace {

// Selects the shapes and focuses the last of them, as clicking them would.
void SelectAndFocus(TdtpDocument& doc, std::initializer_list<TdtpShape*> shapes) {
  doc.DeselectAll();
  TdtpShape* last = nullptr;
  for (TdtpShape* s : shapes) {
    s->SetSelected(true);
    last = s;
  }
  // The last shape in the list gets the focus, so the order of the arguments matters: {a, text}
  // brings up the frame of the text.
  doc.SetFocusShape(last);
}

// Creates a shape of class T with the given bounds and hands it to the document, which owns it
// from then on. The returned pointer is only for access and must not be deleted.
template <class T>
T* Add(Editor& e, float left, float top, float width = 10, float height = 8) {
  auto s = std::make_unique<T>();
  s->SetBounds(left, top, width, height);
  // Taken before the move, because s is null once the document has the shape.
  T* raw = s.get();
  e.doc().AddShape(std::move(s));
  return raw;
}

// Types a number into a spin field and confirms it with Enter.
void TypeNumber(QDoubleSpinBox* field, double v) {
  field->setFocus();
  // With the old content selected, the typed digits replace it and are not inserted into it.
  field->selectAll();
  // The field parses numbers by locale, so the text is built the same way: 12.5 is typed as "12,5"
  // under a German locale. The format keeps one decimal, so finer values would be rounded.
  QTest::keyClicks(field, QLocale().toString(v, 'f', 1));
  QTest::keyClick(field, Qt::Key_Return);
}

}  // namespace

TEST(PropertyFrames, EachShapeClassGetsItsFrame) {
  Editor e;
  EXPECT_EQ(e.w.PropertyFrame(), nullptr);  // nothing focused
  // The frame class is held by reference because std::type_info cannot be copied.
  struct Case {
    TdtpShape* shape;
    const std::type_info& frame;
    QString title;
  };
  auto group = std::make_unique<TdtpGroupShape>();
  group->SetBounds(1, 1, 5, 5);
  TdtpShape* g = group.get();
  e.doc().AddShape(std::move(group));
  // Some rows differ in one column only: ellipse and rectangle share a frame class but not a
  // title, memo and text share a title but not a frame class. Both columns are therefore checked
  // for each shape.
  const Case cases[] = {
      {Add<TdtpLineShape>(e, 1, 2), typeid(TfrLineShape), QStringLiteral("Linie")},
      {Add<TdtpRoundRectShape>(e, 1, 2), typeid(TfrRoundRectShape), QStringLiteral("Abgerundetes Rechteck")},
      {Add<TdtpEllipseShape>(e, 1, 2), typeid(TfrPolygonShape), QStringLiteral("Ellipse")},
      {Add<TdtpRectangleShape>(e, 1, 2), typeid(TfrPolygonShape), QStringLiteral("Rechteck")},
      {Add<TdtpMemoShape>(e, 1, 2), typeid(TfrMemoShape), QStringLiteral("Text")},
      {Add<TdtpTextShape>(e, 1, 2), typeid(TfrTextShape), QStringLiteral("Text")},
      {Add<TdtpCurvedText>(e, 1, 2), typeid(TfrCurvedText), QStringLiteral("Curved Text")},
      {Add<TdtpWavyText>(e, 1, 2), typeid(TfrWavyText), QStringLiteral("Wellen Text")},
      {Add<TdtpProjectiveText>(e, 1, 2), typeid(TfrPolygonText), QStringLiteral("Polygon Text")},
      {Add<TdtpSnapBitmap>(e, 1, 2), typeid(TfrBitmapShape), QStringLiteral("Grafik Datei")},
      {Add<TdtpExposedMetafile>(e, 1, 2), typeid(TfrExposedMetafile), QStringLiteral("Metafile")},
      {g, typeid(TfrShape), QStringLiteral("Gruppierung")},
  };
  for (const Case& c : cases) {
    SelectAndFocus(e.doc(), {c.shape});
    TfrBase* frame = e.w.PropertyFrame();
    ASSERT_NE(frame, nullptr) << c.title.toStdString();
    // typeid compares the exact class. A dynamic_cast would also accept a derived frame, for
    // instance where the group should get the plain TfrShape.
    EXPECT_EQ(typeid(*frame), c.frame) << c.title.toStdString();
    EXPECT_EQ(frame->LblTitle->text(), c.title);
    EXPECT_TRUE(frame->isVisibleTo(&e.w));
  }
  e.doc().DeselectAll();
  // Objects released with deleteLater() go away only when their DeferredDelete event is handled.
  // No event loop runs here, so those events are delivered by hand before the frame is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(e.w.PropertyFrame(), nullptr);
}

TEST(PropertyFrames, SeveralShapesShowTheFocusedOneAndEmptyWhatDiffers) {
  Editor e;
  TdtpShape* a = Add<TdtpRectangleShape>(e, 5, 10, 10, 8);
  TdtpShape* b = Add<TdtpRectangleShape>(e, 20, 30, 12, 8);
  SelectAndFocus(e.doc(), {a, b});
  auto* frame = dynamic_cast<TfrPolygonShape*>(e.w.PropertyFrame());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->LblTitle->text(), QStringLiteral("Rechtecks (2)"));
  // The focused shape comes first in the frame's list, although it was selected last.
  EXPECT_EQ(frame->Shape(0), b);
  EXPECT_DOUBLE_EQ(frame->edTop->value(), 30);
  // Left is 5 against 20 and width 10 against 12, so both fields show no text. Height is 8 in both
  // shapes and stays visible. An empty text does not mean an empty value: edTop still returns the
  // 30 of the focused shape.
  EXPECT_TRUE(frame->edLeft->text().isEmpty());
  EXPECT_TRUE(frame->edWidth->text().isEmpty());
  EXPECT_FALSE(frame->edHeight->text().isEmpty());
  EXPECT_DOUBLE_EQ(frame->edHeight->value(), 8);
  // A text and a rectangle, the text focused: the text's frame; its font
  // reaches only the text, its position both.
  auto* text = Add<TdtpTextShape>(e, 2, 40);
  SelectAndFocus(e.doc(), {a, text});
  auto* texts = dynamic_cast<TfrTextShape*>(e.w.PropertyFrame());
  ASSERT_NE(texts, nullptr);
  texts->edFontHeightPts->setFocus();
  texts->edFontHeightPts->setEditText(QStringLiteral("20"));
  QTest::keyClick(texts->edFontHeightPts, Qt::Key_Return);
  // The field takes points and the shape stores millimetres: 20 x 25.4 / 72 is about 7.06.
  EXPECT_NEAR(text->GetFontHeight(), 20 * 25.4 / 72, 1e-4);
  // A size that is not a number is left alone.
  texts->edFontHeightPts->setEditText(QStringLiteral("groß"));
  QTest::keyClick(texts->edFontHeightPts, Qt::Key_Return);
  EXPECT_NEAR(text->GetFontHeight(), 20 * 25.4 / 72, 1e-4);
  TypeNumber(texts->edTop, 50);
  EXPECT_FLOAT_EQ(a->DocTop(), 50);
  EXPECT_FLOAT_EQ(text->DocTop(), 50);
}

TEST(PropertyFrames, ChangesToSeveralShapesAreUndoneInOneStep) {
  Editor e;
  TdtpShape* shapes[3] = {Add<TdtpRectangleShape>(e, 1, 10), Add<TdtpEllipseShape>(e, 3, 30),
                          Add<TdtpTextShape>(e, 5, 50)};
  SelectAndFocus(e.doc(), {shapes[0], shapes[1], shapes[2]});
  // The focused shape is a text, so its frame is a more special class; the cast to TfrShape is
  // enough for the position and transparency fields.
  auto* frame = dynamic_cast<TfrShape*>(e.w.PropertyFrame());
  ASSERT_NE(frame, nullptr);
  TypeNumber(frame->edLeft, 12.5);
  for (TdtpShape* s : shapes) EXPECT_FLOAT_EQ(s->DocLeft(), 12.5f);
  // The multi-edit leaves no update open behind it: events still arrive.
  EXPECT_EQ(e.doc().UpdateCount(), 0);
  // A single undo has to bring back three different old values, 1, 3 and 5, not one common value.
  e.doc().Undo();
  EXPECT_FLOAT_EQ(shapes[0]->DocLeft(), 1);
  EXPECT_FLOAT_EQ(shapes[1]->DocLeft(), 3);
  EXPECT_FLOAT_EQ(shapes[2]->DocLeft(), 5);
  // Dragging a shape's transparency bar down is one step too.
  SelectAndFocus(e.doc(), {shapes[1]});
  frame = dynamic_cast<TfrShape*>(e.w.PropertyFrame());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->ShapeCount(), 1);
  // The slider passes 26 values from 250 down to 0. They must merge into one step, so that a
  // single undo leads back to 255 and not to 10.
  for (int v = 250; v >= 0; v -= 10) frame->trbAlpha->setValue(v);
  frame->trbAlpha->setValue(0);
  EXPECT_EQ(shapes[1]->MasterAlpha(), 0);
  EXPECT_EQ(frame->lbAlpha->text(), QStringLiteral("0 %"));
  e.doc().Undo();
  EXPECT_EQ(shapes[1]->MasterAlpha(), 255);
  // And for several shapes at once.
  SelectAndFocus(e.doc(), {shapes[0], shapes[2]});
  frame = dynamic_cast<TfrShape*>(e.w.PropertyFrame());
  ASSERT_NE(frame, nullptr);
  const int steps = e.doc().UndoCount();
  for (int v = 250; v >= 100; v -= 10) frame->trbAlpha->setValue(v);
  // Sixteen slider positions leave one undo entry for each of the two shapes. The entries belong
  // together: one Undo() takes both back and the count returns to steps.
  EXPECT_EQ(e.doc().UndoCount(), steps + 2);
  e.doc().Undo();
  EXPECT_EQ(shapes[0]->MasterAlpha(), 255);
  EXPECT_EQ(shapes[2]->MasterAlpha(), 255);
  EXPECT_EQ(e.doc().UndoCount(), steps);
}

TEST(PropertyFrames, SizeFieldsStepBySnapSize) {
  Editor e;
  TdtpShape* r = Add<TdtpRectangleShape>(e, 1, 10, 10, 8);
  e.w.Settings.SnapSize = 0.5f;
  SelectAndFocus(e.doc(), {r});
  auto* frame = dynamic_cast<TfrShape*>(e.w.PropertyFrame());
  ASSERT_NE(frame, nullptr);
  // One step adds SnapSize, so the width goes from 10 to 10.5.
  frame->edWidth->stepUp();
  EXPECT_FLOAT_EQ(r->DocWidth(), 10.5f);
  // The field follows the shape when it changes elsewhere.
  r->SetDocHeight(3);
  EXPECT_DOUBLE_EQ(frame->edHeight->value(), 3);
}

TEST(PropertyFrames, PolygonFrameSetsTheDefaultsOfNewPolygons) {
  Editor e;
  TdtpPolygonShape* r = Add<TdtpRectangleShape>(e, 1, 10);
  SelectAndFocus(e.doc(), {r});
  auto* frame = dynamic_cast<TfrPolygonShape*>(e.w.PropertyFrame());
  ASSERT_NE(frame, nullptr);
  OnNextDialog<QColorDialog>([](QColorDialog* d) {
    d->setCurrentColor(Qt::red);
    d->accept();
  });
  frame->cpbFillColor->click();
  // Colours are stored with red in the lowest byte, so pure red is 0x0000FF.
  EXPECT_EQ(r->FillColor(), 0x0000FFu);
  frame->edOutlineWidth->setValue(1.5);
  EXPECT_FLOAT_EQ(r->OutlineWidth(), 1.5f);
  // The edits were made on a rectangle, yet a new ellipse takes them over: the defaults are shared
  // by the polygon classes and not kept per class.
  auto ellipse = TfrmMain::PrepareShape(TfrmMain::stEllipse);
  auto* p = dynamic_cast<TdtpPolygonShape*>(ellipse.get());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->FillColor(), 0x0000FFu);
  EXPECT_FLOAT_EQ(p->OutlineWidth(), 1.5f);
  // The defaults are global and outlive this test's editor, so they are put back for the tests
  // that run after it.
  PolygonDefaults() = TPolygonDefaults{};
}

TEST(PropertyFrames, TextsAndLines) {
  Editor e;
  auto* memo = Add<TdtpMemoShape>(e, 1, 10, 30, 20);
  SelectAndFocus(e.doc(), {memo});
  auto* frame = dynamic_cast<TfrMemoShape*>(e.w.PropertyFrame());
  ASSERT_NE(frame, nullptr);
  // The memo's lines are taken over when the field is left.
  frame->reText->setFocus();
  frame->reText->setPlainText(QStringLiteral("Licht\nKüche"));
  // Moving the focus to another control is what makes the frame hand the text over; setPlainText
  // alone is not enough.
  frame->cbbAlignment->setFocus();
  ASSERT_EQ(memo->SourceLines().Count(), 2);
  // The field separates lines with "\n", the memo joins them with "\r\n".
  EXPECT_EQ(memo->Text(), u"Licht\r\nKüche");
  frame->chkWordWrap->setChecked(!memo->WordWrap());
  // The box was set to the opposite of the old value, so the two agree only if the memo has really
  // taken the change.
  EXPECT_EQ(frame->chkWordWrap->isChecked(), memo->WordWrap());
  frame->cbbAlignment->setCurrentIndex(2);
  EXPECT_EQ(memo->Alignment(), 2);

  auto* l1 = Add<TdtpLineShape>(e, 1, 40);
  auto* l2 = Add<TdtpLineShape>(e, 1, 60);
  // Only one line gets this width, and before the selection is made, so the frame finds two
  // different widths and leaves the field empty.
  l1->SetLineWidth(0.3f);
  SelectAndFocus(e.doc(), {l1, l2});
  auto* lines = dynamic_cast<TfrLineShape*>(e.w.PropertyFrame());
  ASSERT_NE(lines, nullptr);
  EXPECT_EQ(lines->LblTitle->text(), QStringLiteral("Linien (2 items)"));
  EXPECT_TRUE(lines->edLineWidth->text().isEmpty());
  // The controls count the arrows from 1 and the shape counts them from 0, so cbbArrow2Style sets
  // Arrow1() and leaves Arrow0() alone. The list index is used as the style value.
  lines->cbbArrow2Style->setCurrentIndex(asDiamond);
  EXPECT_EQ(l1->Arrow1().Style(), asDiamond);
  EXPECT_EQ(l2->Arrow1().Style(), asDiamond);
  EXPECT_EQ(l1->Arrow0().Style(), asNone);
}

TEST(PropertyFrames, PictureFileChangedAndCleared) {
  Editor e;
  const QString first = e.Path("first.png"), second = e.Path("second.png");
  QImage picture(8, 6, QImage::Format_ARGB32);
  picture.fill(Qt::darkGreen);
  ASSERT_TRUE(picture.save(first));
  ASSERT_TRUE(picture.scaled(4, 4).save(second));
  auto* shape = Add<TdtpBitmapShape>(e, 5, 10);
  ASSERT_TRUE(shape->LoadImageFile(first.toStdString()));
  SelectAndFocus(e.doc(), {shape});
  auto* frame = dynamic_cast<TfrBitmapShape*>(e.w.PropertyFrame());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->edImageName->text(), first);
  ChooseFile(second);
  frame->btnChange->click();
  EXPECT_EQ(QString::fromStdString(shape->Resource().FileName()), second);
  EXPECT_EQ(frame->edImageName->text(), second);
  // Clearing drops the picture from the shape; the shape itself stays in the document.
  frame->btnClear->click();
  EXPECT_FALSE(shape->Resource().IsAssigned());
}

TEST(PropertyFrames, EffectChainAndInlays) {
  Editor e;
  auto* plain = Add<TdtpShape>(e, 1, 2);
  auto* rect = Add<TdtpRectangleShape>(e, 5, 10);
  SelectAndFocus(e.doc(), {plain});
  ASSERT_NE(e.w.EffectFrame(), nullptr);
  EXPECT_EQ(typeid(*e.w.EffectFrame()), typeid(TfrEffectBase));
  // rect comes last and has the focus, so effects are added to it alone, while plain stays
  // selected and must still be reached by the mirror box.
  SelectAndFocus(e.doc(), {plain, rect});
  auto* frame = dynamic_cast<TfrEffect*>(e.w.EffectFrame());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->LblTitle->text(), QStringLiteral("Effects (focused only)"));
  // Mirroring reaches every selected shape.
  frame->chkMirrored->setChecked(true);
  EXPECT_TRUE(plain->Mirrored());
  EXPECT_TRUE(rect->Mirrored());

  // "<" without a chosen class says so and adds nothing.
  QString text;
  Answer(QMessageBox::Ok, &text);
  frame->btnAdd->click();
  EXPECT_EQ(text, QStringLiteral("Select an effect in available list first"));
  EXPECT_EQ(rect->EffectCount(), 0);
  // Picks a class by its exact name and presses the add button. A failed ASSERT in here leaves
  // only the lambda, so the effect count is asserted again after the calls.
  const auto choose = [&](const QString& name) {
    const auto found = frame->lstAvailable->findItems(name, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << name.toStdString();
    frame->lstAvailable->setCurrentItem(found.first());
    frame->btnAdd->click();
  };
  choose(QStringLiteral("Shadow"));
  choose(QStringLiteral("Brightness/Contrast"));
  ASSERT_EQ(rect->EffectCount(), 2);
  ASSERT_EQ(frame->lstInstalled->count(), 2);
  EXPECT_EQ(frame->lstInstalled->currentRow(), 1);
  // The chosen effect's inlay: the slider maps to the stored value.
  auto* bc = dynamic_cast<TdtpBrightContrEffect*>(rect->GetEffect(1));
  ASSERT_NE(bc, nullptr);
  ASSERT_NE(frame->Inlay(), nullptr);
  EXPECT_EQ(frame->Inlay()->LblTitle->text(), QStringLiteral("Brightness / Contrast"));
  // The inlay's sliders are told apart by their order as children: brightness first, contrast
  // second.
  auto sliders = frame->Inlay()->findChildren<QSlider*>();
  ASSERT_EQ(sliders.size(), 2);
  sliders[0]->setValue(500);
  EXPECT_FLOAT_EQ(bc->Brightness(), 100);
  sliders[1]->setValue(1000);
  EXPECT_FLOAT_EQ(bc->Contrast(), 4);
  // Unticking disables; "Up" moves it before the shadow; ">" removes it.
  frame->lstInstalled->item(1)->setCheckState(Qt::Unchecked);
  EXPECT_FALSE(bc->Enabled());
  EXPECT_EQ(frame->Inlay()->LblState->text(), QStringLiteral("Disabled"));
  frame->btnUp->click();
  // The pointer is still the same, so moving reorders the effect and does not create it anew.
  EXPECT_EQ(rect->GetEffect(0), bc);
  EXPECT_EQ(frame->lstInstalled->currentRow(), 0);
  // The selection moved along with the effect to row 0, so this removes brightness/contrast and
  // leaves the shadow. bc must not be used from here on.
  frame->btnRemove->click();
  ASSERT_EQ(rect->EffectCount(), 1);
  EXPECT_NE(dynamic_cast<TdtpShadowEffect*>(rect->GetEffect(0)), nullptr);
  // The shadow's inlay: a typed offset is taken over when the field is left.
  frame->lstInstalled->setCurrentRow(0);
  ASSERT_NE(frame->Inlay(), nullptr);
  EXPECT_EQ(frame->Inlay()->LblTitle->text(), QStringLiteral("Shadow"));
  // value(0) gives null for an empty list, where operator[] would not be allowed, so a missing
  // field ends in the check below.
  auto* dx = frame->Inlay()->findChildren<QLineEdit*>().value(0);
  ASSERT_NE(dx, nullptr);
  dx->setText(QStringLiteral("2,5"));
  // setText() does not emit editingFinished, so the signal is sent by hand. The comma in "2,5"
  // must be read as a decimal point.
  emit dx->editingFinished();
  EXPECT_FLOAT_EQ(dynamic_cast<TdtpShadowEffect*>(rect->GetEffect(0))->DeltaX(), 2.5f);
}

TEST(PropertyFrames, MetafilePenAndBrush) {
  Editor e;
  auto* meta = Add<TdtpExposedMetafile>(e, 1, 10);
  SelectAndFocus(e.doc(), {meta});
  auto* frame = dynamic_cast<TfrExposedMetafile*>(e.w.PropertyFrame());
  ASSERT_NE(frame, nullptr);
  frame->chkOverridePen->setChecked(true);
  frame->edPenWidth->setValue(3);
  frame->cbbBrushStyle->setCurrentIndex(6);
  // activated is emitted only when the user picks an entry, not by setCurrentIndex(), so the test
  // emits it itself.
  emit frame->cbbBrushStyle->activated(6);
  EXPECT_TRUE(meta->OverridePen());
  EXPECT_EQ(meta->Pen().Width, 3);
  EXPECT_EQ(meta->Brush().Style, 6);
}

TEST(PropertyFrames, TheWheelScrollsPastUnfocusedControls) {
  Editor e;
  auto* r = Add<TdtpRectangleShape>(e, 1, 10);
  SelectAndFocus(e.doc(), {r});
  auto* frame = dynamic_cast<TfrPolygonShape*>(e.w.PropertyFrame());
  ASSERT_NE(frame, nullptr);
  // Sends one wheel notch towards the user, -120 units, straight to the widget. sendEvent returns
  // after the event is handled, so the shape can be checked at once.
  const auto wheel = [](QWidget* w) {
    QWheelEvent turn(QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &turn);
  };
  const int alpha = r->FillAlpha();
  const float width = r->OutlineWidth();
  wheel(frame->trbFillAlpha);
  wheel(frame->edOutlineWidth);
  EXPECT_EQ(r->FillAlpha(), alpha);
  EXPECT_FLOAT_EQ(r->OutlineWidth(), width);
  // Clicked into, the field takes the wheel.
  frame->edOutlineWidth->setFocus();
  // Asserted separately, so that a window that never got the focus is not mistaken for a field
  // that ignores the wheel.
  ASSERT_TRUE(frame->edOutlineWidth->hasFocus());
  wheel(frame->edOutlineWidth);
  EXPECT_NE(r->OutlineWidth(), width);
}
