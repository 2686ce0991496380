#pragma once
// The insert print page: up to three KX graphics at their slots on one A4
// page, with silver placeholders and white slot numbers that never print;
// and the calibration page that shows where the slots land on paper.

#include <QString>

#include "editor/core/EditorSettings.h"

class TdtpDocument;

namespace insertsheet {

inline constexpr float kSheetWidth = 210, kSheetHeight = 297;
// The placeholder is 2 mm narrower and lower than an insert page.
inline constexpr float kPlaceholderWidth = 46, kPlaceholderHeight = 160;

// One A4 page, the print document's defaults.
void SetUpDocument(TdtpDocument& doc);
// Removes the first shape with the tag from the print page; errors while
// looking or removing are ignored.
void ClearSlot(TdtpDocument& doc, int tag);
// Empties slots 1 to 3 and puts placeholders (tags -1..-3) and slot numbers
// (tags -4..-6) at the slots.
void Prepare(TdtpDocument& doc, const TSlotPositions& at);
// Puts a copy of the graphic's current page into slot 1..3 (tag = slot),
// replacing what was there; the slot stays empty when the file cannot be
// read (the load error is raised).
void LoadGraphic(TdtpDocument& doc, int slot, const QString& fileName, const TSlotPositions& at);
// Moves graphics, placeholders and numbers to the slot positions.
void MoveToSlots(TdtpDocument& doc, const TSlotPositions& at);
// Shows or hides every shape with a negative tag (hiding also deselects).
void SetPlaceholdersVisible(TdtpDocument& doc, bool visible);
// The calibration page: fine crosses at the four corners of each slot's
// 48 x 162 mm insert, and millimetre scales across the slot's left edge (at
// half its height) and across its top edge (at half its width), each from
// -5 to +5 mm with 0 on the edge; the sheet says how to read them.
void BuildCalibration(TdtpDocument& doc, const TSlotPositions& at);

}  // namespace insertsheet
