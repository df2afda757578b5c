#pragma once
// SmartBlur as a kernel: one pass over a range of rows from a read-only source, printing
// nothing. The driver (drivers.h, and methods.h for a whole image in memory) runs the passes
// and owns progress and scheduling.
#include <cstdint>

#include "methods/image.h"
#include "methods/slots.h"

// What a run of SmartBlur uses, read from the slots (passes already limited to 8).
struct SmartBlurSettings {
    std::uint8_t threshold;
    std::uint8_t verticalWeight;    // left and right neighbours
    std::uint8_t horizontalWeight;  // upper and lower neighbours
    std::uint8_t passes;
};
SmartBlurSettings SmartBlurSettingsFrom(const Slots& given);

// Rows of the pass before that an output row reads on either side of its own.
inline constexpr std::int32_t kSmartBlurReach = 1;

// One pass: output rows [first, last) computed from src (the image as the pass before left
// it), written to dst[0 .. last - first - 1]. dst must not alias src.
void SmartBlurRows(const SmartBlurSettings& settings, const RowsView& src, std::int32_t first, std::int32_t last,
                   RowPointers dst);
