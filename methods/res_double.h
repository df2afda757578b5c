#pragma once
// ResDouble as a kernel: the doubled rows of a range of source rows, printing nothing. The
// driver (drivers.h, and methods.h for a whole image in memory) owns progress, scheduling
// and the closing statistics.
#include <cstdint>

#include "methods/image.h"
#include "methods/param_values.h"

// What a run of ResDouble uses: its parameters in slot order (SettingsFrom makes them from the
// values in use), with the per-pixel starting values derived from them.
struct ResDoubleParams {
    std::int32_t pixelMax;  // read as signed
    std::int32_t groupMax;
    std::int32_t extent;
    std::int32_t sampleSize;
    std::int32_t depth;  // at most 2
    std::int32_t gamma;  // as read; non-zero turns brightness correction on
};
struct ResDoubleSettings : ResDoubleParams {
    using Params = ResDoubleParams;
    std::int32_t pixelStart = pixelMax + 1;
    std::int32_t groupStart = (groupMax + 1) % 256;
    std::int32_t radius = (extent + 1) % 256;
};

// Sums over the pixels of a range; a run adds those of all its ranges.
struct ResDoubleTally {
    std::int64_t matchedCount = 0;   // pixels whose new pixels came from an accepted block
    std::int64_t mismatchTotal = 0;  // their final bestTotal, summed
};

// Source rows [first, last) of src (the whole source image): source row y gives output rows
// 2y and 2y + 1 of the 2w x 2h result, written to dst[2 (y - first)] and dst[2 (y - first) + 1].
ResDoubleTally ResDoubleRows(const ResDoubleSettings& settings, const RowsView& src, std::int32_t first,
                             std::int32_t last, RowPointers dst);
// The same for source columns [left, right) only (clipped to the picture), for a part of the
// result: each pixel's search depends on its position and the whole source alone, so its new
// pixels are those of the whole rows. Output pixels 2 left .. 2 right - 1 of rows 2y and 2y + 1
// go to dst[2 (y - first)] and dst[2 (y - first) + 1] from their start; the tally is the
// columns' own.
ResDoubleTally ResDoubleColumns(const ResDoubleSettings& settings, const RowsView& src, std::int32_t first,
                                std::int32_t last, std::int32_t left, std::int32_t right, RowPointers dst);
