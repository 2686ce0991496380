#pragma once
// Counts the bytes that operator new hands out, to report the peak extra
// memory of a piece of work (bitmaps and caches are allocated through it).

#include <cstddef>

namespace allocmeter {
// Starts a measurement: the peak becomes the bytes in use now.
void Reset();
// Peak bytes in use since Reset, minus those in use at Reset.
std::size_t PeakExtra();
}  // namespace allocmeter
