#pragma once
// The per-channel table pass of the look-up table effect: a vector kernel
// where the processor has byte permutes, the scalar loop otherwise (and for
// the tail). Both give the same pixels; the scalar one is there for tests.
#include <cstddef>
#include <cstdint>

#include "dtp/base/dtpColor.h"

void ApplyColorTables(TColor32* p, std::size_t n, const std::uint8_t* r, const std::uint8_t* g, const std::uint8_t* b);
void ApplyColorTablesScalar(TColor32* p, std::size_t n, const std::uint8_t* r, const std::uint8_t* g,
                            const std::uint8_t* b);
