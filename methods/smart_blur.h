#pragma once
// SmartBlur as a kernel: one pass over a range of rows from a read-only source, printing
// nothing. The driver (drivers.h, and methods.h for a whole image in memory) runs the passes
// and owns progress and scheduling.
#include <cstddef>
#include <cstdint>

#include "methods/image.h"
#include "methods/param_values.h"

// What a run of SmartBlur uses: its parameters in slot order (SettingsFrom makes them from the
// values in use; passes already limited to 8).
struct SmartBlurSettings {
    std::int32_t threshold;
    std::int32_t verticalWeight;    // left and right neighbours
    std::int32_t horizontalWeight;  // upper and lower neighbours
    std::int32_t passes;
};

// The values of one pass with the same weights and threshold: n passes are n one-pass runs,
// each over the result of the one before.
inline ParamValues SmartBlurOnePass(ParamValues values) {
    values[offsetof(SmartBlurSettings, passes) / sizeof(std::int32_t)] = 1;
    return values;
}

// Rows of the pass before that an output row reads on either side of its own.
inline constexpr std::int32_t kSmartBlurReach = 1;

// One pass: output rows [first, last) computed from src (the image as the pass before left
// it), written to dst[0 .. last - first - 1]. dst must not alias src.
void SmartBlurRows(const SmartBlurSettings& settings, const RowsView& src, std::int32_t first, std::int32_t last,
                   RowPointers dst);
