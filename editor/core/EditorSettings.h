#pragma once
// The editor's persisted settings (the settings record of the main window),
// with the defaults a settings file that lacks a key leaves in place, and
// the insert slot positions they give.

#include <QMap>
#include <QString>
#include <array>
#include <cstdint>

class TOptionsManager;

struct TSlotPosition {
  float X = 0, Y = 0;  // top-left corner on the A4 sheet, mm
};
using TSlotPositions = std::array<TSlotPosition, 3>;

// The range of each value: what its dialog field allows, and what a
// settings file is brought into.
struct TSettingRange {
  double Lo, Hi;
};
inline constexpr TSettingRange kGridSizeRange{0.1, 50}, kSnapSizeRange{0.01, 10}, kStepAngleRange{0, 90},
    kVertSpaceRange{0.1, 300}, kHorzSpaceRange{0.1, 210}, kOffsetRange{-15, 15};
inline constexpr int kRenderDpiMin = 72, kRenderDpiMax = 600;

struct TEditorSettings {
  // "Render"
  std::int32_t PrintQuality = 2;    // 0 pqLow, 1 pqMedium, 2 pqHigh, 3 pqDevice
  std::int32_t RenderDPI = 600;     // 72 to 600
  std::int32_t ResampleMethod = 2;  // 0 sfNearest, 1 sfDraft, 2 sfLinear, 3 sfCosine
  bool RenderAtScreenRes = false;
  // "View"
  float GridSize = 2.5f;     // mm
  std::int32_t GridColor = 0;  // a colour value, 0 black
  // "Movement"
  float SnapSize = 0.1f;  // keyboard step in mm
  float StepAngle = 5;    // keyboard rotation step in degrees
  // "Printer": where the inserts sit on the sheet, and the fine-tuning
  float Wert1 = 69, Wert2 = 12, Wert3 = 82, Wert4 = 152;
  float Offset1 = 0, Offset2 = 0, Offset3 = 0, Offset4 = 0;

  // Fine-tuning of printers that feed paper differently, by printer name:
  // Offset1..Offset4 each. A printer without its own uses the four above.
  // Kept in sections "Printer:<name>" of the settings file.
  QMap<QString, std::array<float, 4>> PrinterOffsets;
  std::array<float, 4> OffsetsFor(const QString& printer) const;
  void SetOffsetsFor(const QString& printer, const std::array<float, 4>& offsets);

  // Binds the sixteen values to their sections and keys, in file order.
  void Register(TOptionsManager& options);
  // Brings every value into the range its dialog field allows (the file
  // reader has already refused what is no finite number).
  void Sanitize();
  // Y = Wert1 - 1 + Offset1; X of slot n = Wert(n+1) - 1 + Offset(n+1).
  // With a printer name, that printer's offsets.
  TSlotPositions SlotPositions(const QString& printer = {}) const;

  // Reads a settings file over the defaults and sanitizes the result; a
  // missing or damaged file gives what it can and the defaults for the rest.
  static TEditorSettings Load(const QString& fileName);
  // Writes the sixteen keys and the printers' offsets into the file (other
  // keys stay); false on failure.
  bool Save(const QString& fileName) const;
};
