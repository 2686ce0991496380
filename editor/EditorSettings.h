#pragma once
// The editor's persisted settings (the settings record of the main window),
// with the defaults a settings file that lacks a key leaves in place.

struct TEditorSettings {
  // "Render"
  int PrintQuality = 2;    // 0 pqLow, 1 pqMedium, 2 pqHigh, 3 pqDevice
  int RenderDPI = 600;     // 72 to 600
  int ResampleMethod = 2;  // 0 sfNearest, 1 sfDraft, 2 sfLinear, 3 sfCosine
  bool RenderAtScreenRes = false;
  // "View"
  float GridSize = 2.5f;  // mm
  int GridColor = 0;      // a colour value, 0 black
  // "Movement"
  float SnapSize = 0.1f;  // keyboard step in mm
  float StepAngle = 5;    // keyboard rotation step in degrees
  // "Printer": where the inserts sit on the sheet, and the fine-tuning
  float Wert1 = 69, Wert2 = 12, Wert3 = 82, Wert4 = 152;
  float Offset1 = 0, Offset2 = 0, Offset3 = 0, Offset4 = 0;
};
