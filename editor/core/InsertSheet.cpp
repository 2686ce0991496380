#include "editor/core/InsertSheet.h"

#include <functional>
#include <memory>

#include "dtp/document/dtpDocument.h"
#include "dtp/shapes/dtpBitmapShape.h"
#include "dtp/shapes/dtpExposedMetafile.h"
#include "dtp/shapes/dtpPolygonShape.h"
#include "dtp/shapes/dtpTextShape.h"

namespace insertsheet {

namespace {

constexpr float kInsertWidth = 48, kInsertHeight = 162;
constexpr TColor kSilver = 0xC0C0C0, kWhite = 0xFFFFFF;
// Where a slot number's corner sits from its slot's.
constexpr float kNumberLeft = 23 - 12, kNumberTop = 80 - 20;

TdtpPage& SheetPage(TdtpDocument& doc) {
  if (!doc.CurrentPage()) SetUpDocument(doc);
  return *doc.CurrentPage();
}

void PlaceNumber(TdtpShape& number, const TSlotPosition& slot) {
  number.SetBoxLeft(slot.X + kNumberLeft);
  number.SetBoxTop(slot.Y + kNumberTop);
}

// A filled black bar: the marks are bars rather than strokes, so their
// geometry is exact at any resolution.
void Bar(TdtpPage& page, float l, float t, float w, float h) {
  auto bar = std::make_unique<TdtpRectangleShape>();
  bar->SetBoundsAndAngle(l, t, w, h, 0);
  bar->SetUseOutline(false);
  bar->SetFillColor(clBlack);
  page.AddShape(std::move(bar));
}

void Label(TdtpPage& page, const std::string& text, float l, float t, float pt) {
  auto label = std::make_unique<TdtpTextShape>();
  label->SetText(QString::fromStdString(text).toStdU16String());
  label->SetFontName("Arial");
  label->SetFontSizePt(pt);
  label->SetFontColor(clBlack);
  label->ApplyAutoSize();
  label->SetPosition(l, t);
  page.AddShape(std::move(label));
}

void Embed(TdtpResource& r) {
  if (r.Storage() != rsArchive && r.Storage() != rsExternal) return;
  try {
    r.SetStorage(rsEmbedded);
  } catch (...) {
    // A picture that cannot be read stays missing, as it is in the editor.
  }
}

// Pictures kept in the graphic's file, or linked beside it, go along with
// the copy: the graphic's document and its file are gone when it prints.
void EmbedPictures(TdtpShape& s) {
  if (auto* b = dynamic_cast<TdtpBitmapShape*>(&s)) Embed(b->Resource());
  if (auto* m = dynamic_cast<TdtpExposedMetafile*>(&s)) Embed(m->Resource());
  if (auto* p = dynamic_cast<TdtpPage*>(&s)) Embed(p->Background());
  for (int i = 0; i < s.ShapeCount(); ++i) EmbedPictures(*s.GetShape(i));
}

}  // namespace

void SetUpDocument(TdtpDocument& doc) {
  doc.SetDefaultPageWidth(kSheetWidth);
  doc.SetDefaultPageHeight(kSheetHeight);
  for (const auto set : {&TdtpDocument::SetDefaultMarginLeft, &TdtpDocument::SetDefaultMarginTop,
                         &TdtpDocument::SetDefaultMarginRight, &TdtpDocument::SetDefaultMarginBottom})
    (doc.*set)(10);
  doc.SetDefaultGridSize(5);
  doc.SetShowMargins(false);
  doc.StoreThumbnails = false;
  doc.PrintQuality = pqMedium;
  doc.SetHitSensivity(1);
  doc.ZoomPercent = 100;
  doc.SetPageCount(1);
  doc.SetCurrentPageIndex(0);
  doc.CurrentPage()->SetSize(kSheetWidth, kSheetHeight);
}

void ClearSlot(TdtpDocument& doc, int tag) {
  TdtpPage& page = SheetPage(doc);
  for (int i = 0; i < page.ShapeCount(); ++i) {
    try {
      if (page.GetShape(i)->Tag == tag) {
        page.DeleteShape(i);
        return;
      }
    } catch (...) {
      // A shape that cannot be looked at or removed is passed over.
    }
  }
}

void Prepare(TdtpDocument& doc, const TSlotPositions& at) {
  TdtpPage& page = SheetPage(doc);
  for (int tag = 1; tag <= 3; ++tag) ClearSlot(doc, tag);
  // Earlier placeholders and numbers go too, so each showing has one of each.
  for (int tag = -1; tag >= -6; --tag) ClearSlot(doc, tag);
  for (int slot = 1; slot <= 3; ++slot) {
    const TSlotPosition& p = at[static_cast<std::size_t>(slot - 1)];
    auto box = std::make_unique<TdtpRectangleShape>();
    box->SetBoundsAndAngle(p.X, p.Y, kPlaceholderWidth, kPlaceholderHeight, 0);
    box->SetUseFill(true);
    box->SetUseOutline(false);
    box->SetFillColor(kSilver);
    box->Tag = -slot;
    page.AddShape(std::move(box));
  }
  for (int slot = 1; slot <= 3; ++slot) {
    auto number = std::make_unique<TdtpTextShape>();
    number->SetText(QString::number(slot).toStdU16String());
    number->SetFontName("Arial");
    number->SetFontSizePt(80);
    number->SetFontStyle(number->GetFontStyle() | fsBold | fsItalic);
    number->SetFontColor(kWhite);
    number->ApplyAutoSize();
    number->Tag = -3 - slot;
    TdtpShape* raw = number.get();
    page.AddShape(std::move(number));
    PlaceNumber(*raw, at[static_cast<std::size_t>(slot - 1)]);
  }
}

void LoadGraphic(TdtpDocument& doc, int slot, const QString& fileName, const TSlotPositions& at) {
  if (slot < 1 || slot > 3) return;
  ClearSlot(doc, slot);
  TdtpDocument graphic;
  graphic.SetUseClipboard(false);
  graphic.LoadFromFile(fileName.toStdString());
  if (!graphic.CurrentPage()) return;
  graphic.CurrentPage()->EnsureLoaded();
  EmbedPictures(*graphic.CurrentPage());
  auto page = std::make_unique<TdtpPage>();
  page->Assign(*graphic.CurrentPage());
  // The copied event handlers belong to the graphic's document, which goes
  // away at the end of this function.
  std::function<void(TdtpShape&)> detach = [&](TdtpShape& s) {
    s.OnChange = nullptr;
    s.OnEditRequest = nullptr;
    s.OnBoundsChanged = nullptr;
    for (int i = 0; i < s.ShapeCount(); ++i) detach(*s.GetShape(i));
  };
  detach(*page);
  page->SetShowHint(true);
  page->Hint = fileName.toStdString();
  const TSlotPosition& p = at[static_cast<std::size_t>(slot - 1)];
  page->SetDocLeft(p.X);
  page->SetDocTop(p.Y);
  page->Tag = slot;
  page->Invalidate();
  SheetPage(doc).AddShape(std::move(page));
}

void MoveToSlots(TdtpDocument& doc, const TSlotPositions& at) {
  TdtpPage& page = SheetPage(doc);
  for (int i = 0; i < page.ShapeCount(); ++i) {
    TdtpShape& s = *page.GetShape(i);
    const int tag = s.Tag;
    if (tag >= -3 && tag <= 3 && tag != 0) {
      const TSlotPosition& p = at[static_cast<std::size_t>(std::abs(tag) - 1)];
      s.SetDocLeft(p.X);
      s.SetDocTop(p.Y);
    } else if (tag >= -6 && tag <= -4) {
      const TSlotPosition& p = at[static_cast<std::size_t>(-tag - 4)];
      s.SetDocLeft(p.X + kNumberLeft);
      s.SetDocTop(p.Y + kNumberTop);
    }
  }
}

void SetPlaceholdersVisible(TdtpDocument& doc, bool visible) {
  TdtpPage& page = SheetPage(doc);
  for (int i = 0; i < page.ShapeCount(); ++i) {
    TdtpShape& s = *page.GetShape(i);
    if (s.Tag >= 0) continue;
    if (!visible) s.SetSelected(false);
    s.SetVisible(visible);
  }
}

void BuildCalibration(TdtpDocument& doc, const TSlotPositions& at) {
  TdtpPage& page = SheetPage(doc);
  while (page.ShapeCount() > 0) page.DeleteShape(page.ShapeCount() - 1);
  constexpr float kLine = 0.15f, kArm = 3;  // cross: two bars of 6 mm centred on the corner
  for (int slot = 0; slot < 3; ++slot) {
    const TSlotPosition& p = at[static_cast<std::size_t>(slot)];
    for (const float x : {p.X, p.X + kInsertWidth})
      for (const float y : {p.Y, p.Y + kInsertHeight}) {
        Bar(page, x - kArm, y - kLine / 2, 2 * kArm, kLine);
        Bar(page, x - kLine / 2, y - kArm, kLine, 2 * kArm);
      }
    // Scales from -5 to +5 mm across the left edge (at half height) and the
    // top edge (at half width): a tick each millimetre, longer each fifth.
    const float midY = p.Y + kInsertHeight / 2, midX = p.X + kInsertWidth / 2;
    Bar(page, p.X - 5, midY - kLine / 2, 10, kLine);
    Bar(page, midX - kLine / 2, p.Y - 5, kLine, 10);
    for (int mm = -5; mm <= 5; ++mm) {
      const float len = mm == 0 ? 4.0f : (mm % 5 == 0 ? 3.0f : 1.5f);
      Bar(page, p.X + static_cast<float>(mm) - kLine / 2, midY - len, kLine, len);
      Bar(page, midX, p.Y + static_cast<float>(mm) - kLine / 2, len, kLine);
    }
    Label(page, "Einleger " + std::to_string(slot + 1), p.X + 14, p.Y + 40, 10);
  }
  Label(page, "Kalibrierblatt: Blatt auf die Einleger legen und an den Skalen ablesen, um wie viel jeder Einleger",
        10, 10, 9);
  Label(page, "abweicht. Den Wert mit umgekehrtem Vorzeichen unter \"Drucken Feinabstimmung\" eintragen.", 10, 15,
        9);
}

}  // namespace insertsheet
