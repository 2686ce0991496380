/*
 * Moves the settings between their fields and an ini file and works out the slot positions from
 * them. One binding of fields to keys serves both directions: Load binds a fresh record, reads
 * through the binding and then clamps the result, while Save binds a copy and writes from it.
 * Offsets of named printers have sections of their own, bound the same way, and fall back on the
 * shared four.
 */
#include "editor/core/EditorSettings.h"

#include <algorithm>
#include <cmath>

#include "editor/core/IniFile.h"
#include "editor/core/OptionsManager.h"

// Hands over the addresses of this object's fields, so the object must stay in place until the
// manager has finished its Read or Write.
void TEditorSettings::Register(TOptionsManager& o) {
  const QString render = QStringLiteral("Render"), view = QStringLiteral("View"),
                movement = QStringLiteral("Movement"), printer = QStringLiteral("Printer");
  o.Register(&PrintQuality, render, QStringLiteral("PrintQuality"));
  o.Register(&RenderDPI, render, QStringLiteral("RenderDPI"));
  o.Register(&ResampleMethod, render, QStringLiteral("ResampleMethod"));
  o.Register(&RenderAtScreenRes, render, QStringLiteral("RenderAtScreenRes"));
  o.Register(&GridSize, view, QStringLiteral("GridSize"));
  o.Register(&GridColor, view, QStringLiteral("GridColor"));
  o.Register(&SnapSize, movement, QStringLiteral("SnapSize"));
  o.Register(&StepAngle, movement, QStringLiteral("StepAngle"));
  o.Register(&Wert1, printer, QStringLiteral("Wert1"));
  o.Register(&Wert2, printer, QStringLiteral("Wert2"));
  o.Register(&Wert3, printer, QStringLiteral("Wert3"));
  o.Register(&Wert4, printer, QStringLiteral("Wert4"));
  o.Register(&Offset1, printer, QStringLiteral("Offset1"));
  o.Register(&Offset2, printer, QStringLiteral("Offset2"));
  o.Register(&Offset3, printer, QStringLiteral("Offset3"));
  o.Register(&Offset4, printer, QStringLiteral("Offset4"));
}

namespace {
void Clamp(std::int32_t& v, std::int32_t lo, std::int32_t hi) { v = std::clamp(v, lo, hi); }
void Clamp(float& v, TSettingRange r) { v = std::clamp(v, static_cast<float>(r.Lo), static_cast<float>(r.Hi)); }
}  // namespace

void TEditorSettings::Sanitize() {
  Clamp(PrintQuality, 0, 3);
  Clamp(RenderDPI, kRenderDpiMin, kRenderDpiMax);
  Clamp(ResampleMethod, 0, 3);
  // A colour has no range to clamp to, so the bits above the low 24 are dropped: 0x01123456
  // becomes 0x00123456.
  GridColor &= 0x00FFFFFF;
  Clamp(GridSize, kGridSizeRange);
  Clamp(SnapSize, kSnapSizeRange);
  Clamp(StepAngle, kStepAngleRange);
  Clamp(Wert1, kVertSpaceRange);
  for (float* w : {&Wert2, &Wert3, &Wert4}) Clamp(*w, kHorzSpaceRange);
  for (float* o : {&Offset1, &Offset2, &Offset3, &Offset4}) Clamp(*o, kOffsetRange);
  // Printer offsets sit outside the sixteen fields and need their own pass, with the same limits
  // of -15 to 15.
  for (auto& offsets : PrinterOffsets)
    for (float& o : offsets) Clamp(o, kOffsetRange);
}

std::array<float, 4> TEditorSettings::OffsetsFor(const QString& printer) const {
  const auto it = PrinterOffsets.find(printer);
  // An empty name means the shared offsets, even if the map should hold an entry under that name.
  if (printer.isEmpty() || it == PrinterOffsets.end()) return {Offset1, Offset2, Offset3, Offset4};
  return *it;
}

void TEditorSettings::SetOffsetsFor(const QString& printer, const std::array<float, 4>& o) {
  if (printer.isEmpty()) {
    Offset1 = o[0], Offset2 = o[1], Offset3 = o[2], Offset4 = o[3];
  } else {
    PrinterOffsets[printer] = o;
  }
}

TSlotPositions TEditorSettings::SlotPositions(const QString& printer) const {
  const std::array<float, 4> o = OffsetsFor(printer);
  // One y serves all three slots, since they stand in a row. With the defaults y is 69 - 1 + 0 =
  // 68 and the X values are 11, 81 and 151; an Offset1 of 0.5 moves the whole row to 68.5.
  const float y = Wert1 - 1 + o[0];
  return {TSlotPosition{Wert2 - 1 + o[1], y}, TSlotPosition{Wert3 - 1 + o[2], y}, TSlotPosition{Wert4 - 1 + o[3], y}};
}

namespace {
const QString kPrinterSection = QStringLiteral("Printer:");
}

TEditorSettings TEditorSettings::Load(const QString& fileName) {
  TEditorSettings s;
  TOptionsManager options;
  s.Register(options);
  TIniFile file;
  file.Load(fileName);
  options.Read(file);
  for (const QString& section : file.Sections()) {
    // A bare "Printer:" is skipped because its empty name stands for the shared offsets; plain
    // "Printer" lacks the colon and does not match.
    if (!section.startsWith(kPrinterSection, Qt::CaseInsensitive) || section.size() == kPrinterSection.size()) continue;
    // Starts from the shared offsets, which must therefore be read already: a section holding just
    // Offset2 takes the other three from them.
    std::array<float, 4> o{s.Offset1, s.Offset2, s.Offset3, s.Offset4};
    TOptionsManager printer;
    for (int i = 0; i < 4; ++i) printer.Register(&o[static_cast<std::size_t>(i)], section, QStringLiteral("Offset%1").arg(i + 1));
    printer.Read(file);
    s.PrinterOffsets[section.mid(kPrinterSection.size())] = o;
  }
  // Comes last so that the printers' offsets are clamped along with the rest.
  s.Sanitize();
  return s;
}

bool TEditorSettings::Save(const QString& fileName) const {
  // Register needs fields it may write to, which a const object cannot give.
  TEditorSettings copy = *this;
  TOptionsManager options;
  copy.Register(options);
  // The manager is given addresses inside the copy's map, so the map must not change before Write
  // is done.
  for (auto it = copy.PrinterOffsets.begin(); it != copy.PrinterOffsets.end(); ++it)
    for (int i = 0; i < 4; ++i)
      options.Register(&(*it)[static_cast<std::size_t>(i)], okSingle, QStringLiteral("Offset%1").arg(i + 1),
                       kPrinterSection + it.key());
  return options.Write(fileName);
}
