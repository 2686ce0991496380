#pragma once
// TdtpPolygonFont: the outlines of a text's characters from the system's
// font engine (QRawFont), flattened into lines of fixed-point millimetres.

#include <cstdint>
#include <string>
#include <vector>

#include "dtp/base/sdGR32_Polygons.h"
#include "dtp/document/dtpShape.h"

// One character's part of a text outline: its lines and their bounds (fixed mm).
struct TGlyphProps {
  int LineCount = 0;
  int FirstLine = 0;
  TFixed Left = 0, Top = 0, Right = 0, Bottom = 0;
};
using TGlyphList = std::vector<TGlyphProps>;
using TFixedLines = TArrayOfArrayOfFixedPoint;

// Outlines wider than this (mm) stop: beyond it 16.16 millimetres would
// wrap, and no insert is ten metres long.
inline constexpr double kMaxOutlineExtent = 10000;

class TdtpPolygonFont {
 public:
  std::string FontName = "Arial";
  float FontHeight = 12;  // mm; a cell of 100 font pixels becomes 1.33 x FontHeight mm
  bool SubdivideLines = false;
  TFontStyles FontStyle = 0;

  // Appends the outline of every character of text to lines (one line per
  // closed contour, y growing downward). With glyphs, it is sized to the
  // text and every character's FirstLine and LineCount are recorded.
  // Characters the font has no glyph for are skipped without advance.
  void TextToPolygon(const std::u16string& text, TFixedLines& lines, bool subdivide, TGlyphList* glyphs) const;
};
