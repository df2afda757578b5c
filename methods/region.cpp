#include "methods/region.h"

#include <algorithm>
#include <vector>

#include "methods/bands.h"

bool InRegionBands(std::int32_t rows, const RegionWork& work,
                   const std::function<void(std::int32_t first, std::int32_t last)>& body) {
    if (work.Cancelled()) return false;
    if (rows <= 0) return true;
    // About a quarter of a thread's share, as vekcli's drivers cut bands without a ring, so
    // that all threads stay busy to the end and a cancel is seen soon.
    const std::int32_t bandRows = RowsPerBand(rows, work.threads, 0);
    const std::int32_t bands = (rows - 1) / bandRows + 1;
    ParallelFor(bands, work.threads, 1, [&](std::int32_t first, std::int32_t last, int) {
        for (std::int32_t b = first; b < last; ++b)
            if (!work.Cancelled()) body(b * bandRows, std::min(rows, (b + 1) * bandRows));
    });
    return !work.Cancelled();
}
