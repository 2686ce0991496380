#pragma once
// Fonts of the text shapes at physical sizes. A text's character cell
// (ascent + descent) is 4/3 x FontHeight millimetres at every render scale,
// whatever the screen's dots per inch: the cell in render pixels is
// round(round(scale x FontHeight) x 96 / 72), and the font's pixel size is
// chosen so that the family's cell comes out at that height.
//
// Without a Gui application (command-line readers, fuzzing) Qt has no font
// database; measuring then uses a plain estimate and drawing draws nothing,
// so that reading a document never depends on one.

#include <QFont>
#include <QString>
#include <string>

#include "dtp/document/dtpShape.h"

namespace dtptext {

// True when Qt's font engine can be used.
bool Available();
// The cell height in render pixels of a font height in mm at a render scale.
int CellPixels(float fontHeight, float scale);
// A font of the family (a missing family is matched by fontconfig; the
// stored name is kept by the caller) whose cell is `cell` pixels high.
QFont MakeFont(const std::string& family, TFontStyles style, int cell);
// The same family and style at an explicit pixel size (em).
QFont WithPixelSize(QFont font, int pixels);
// Width and height (ascent + descent) of one line in pixels.
double LineWidth(const QFont& font, const QString& text);
double CellHeight(const QFont& font);
double Ascent(const QFont& font);
// x of every character boundary 0 ... length of one line, in pixels, with
// kerning; the last is the line's width.
std::vector<double> Boundaries(const QFont& font, const QString& text);

QString ToQ(const std::u16string& s);
std::u16string FromQ(const QString& s);

}  // namespace dtptext
