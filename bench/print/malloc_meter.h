#pragma once
// Peak bytes taken from malloc (and so from operator new) by a piece of work.

#include <cstddef>

namespace mallocmeter {
// Starts a measurement: the peak becomes the bytes in use now.
void Reset();
// Peak bytes in use since Reset, minus those in use at Reset.
std::size_t PeakExtra();
}  // namespace mallocmeter
