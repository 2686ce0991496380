#pragma once
// Counts the bytes that malloc hands out (operator new, Qt's images and
// zlib's state all come from it), to report the peak extra memory of a piece
// of work. Linked into the suites that report it (bench/CMakeLists.txt).

#include <cstddef>

namespace allocmeter {
// Starts a measurement: the peak becomes the bytes in use now.
void Reset();
// Peak bytes in use since Reset, minus those in use at Reset.
std::size_t PeakExtra();
}  // namespace allocmeter
