#pragma once
// Cursors by the numbers shapes and handles use: the platform's standard
// cursors (0 and below -1 ... -22) and the program's own pictures -30 ...
// -38 ("ROTATION", "SIZECOPY", "CRDTPCROSS" and its insert variants), drawn
// from vector images so they stay crisp at any device pixel ratio.

#include <QCursor>

inline constexpr int crRotation = -30, crSizeCopy = -31, crDtpCross = -32, crDtpCrossLine = -33,
                     crDtpCrossArrow = -34, crDtpCrossRectangle = -35, crDtpCrossEllipse = -36,
                     crDtpCrossText = -37, crDtpCrossImage = -38;

// The cursor of a number; unknown numbers give the arrow.
QCursor CursorById(int id, qreal devicePixelRatio = 1.0);
// The resource name of one of the program's own cursors ("ROTATION"), empty for others.
const char* CustomCursorName(int id);
