#pragma once
// A method's one computation of a region of its result, for vekcli's drivers (band by band, or
// once over the whole picture) and the live preview (its part) alike: given the source over
// the region and the method's reach around it, the values in use, a cancel flag and threads,
// it fills the region and prints nothing. Every pixel is the one the whole picture gives.
#include <atomic>
#include <cstdint>
#include <functional>

#include "methods/coefficient_planes.h"
#include "methods/image.h"
#include "methods/param_values.h"

struct PixelRect {
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // [x0, x1) x [y0, y1)

    std::int32_t Width() const { return x1 - x0; }
    std::int32_t Height() const { return y1 - y0; }
    bool Empty() const { return x1 <= x0 || y1 <= y0; }
    bool operator==(const PixelRect&) const = default;
};

// What becomes of the result's chroma: halved both ways by the JPEG vekcli writes (4:2:0, as the
// front end's working files are), or kept whole (a PNG).
enum class ResultChroma { kHalved, kWhole };

// What a region is computed from: the picture's pixels over `area` (row 0 and column 0 of the
// view are area's first), within a picture of the given size. Pixels of the area beyond the
// region and its reach are never read (a driver's rows there may not have arrived).
struct RegionSource {
    RowsView pixels;
    PixelRect area;
    std::int32_t pictureWidth = 0;
    std::int32_t pictureHeight = 0;
    // The file's quantised coefficients, whole, for a method that reads them (Deblock): what a
    // method derives from the whole file (its quantisation tables) comes with them, so a part
    // and the whole agree.
    const CoefficientImage* coefficients = nullptr;
    // Where the pixels may still be arriving (vekcli's Deblock, which works out its corrections
    // from the coefficients while the rows are decoded): blocks until rows [0, rows) of the area
    // hold theirs, false once the source has failed. Null: every pixel is there.
    std::function<bool(std::int32_t rows)> arrive = nullptr;
    // What the result's chroma becomes (Deblock makes its chroma for it).
    ResultChroma resultChroma = ResultChroma::kHalved;
};

// Source rows and columns around a region that its pixels depend on (each method's reach
// function, drivers.h, deblock_driver.h).
struct PartReach {
    std::int32_t rows;
    std::int32_t columns;
};

// Sums a computation adds to over the pixels of its region, for a closing line (ResDouble's
// matched pixels and their mismatch).
struct RegionSums {
    std::int64_t matched = 0;
    std::int64_t mismatch = 0;
};

// How a computation may run. It stops at the next band (or step) once cancel is true.
struct RegionWork {
    int threads = 1;
    const std::atomic<bool>* cancel = nullptr;
    // Called after each of a long computation's steps (Deblock's rounds) with the number done,
    // from the calling thread.
    std::function<void(std::int32_t done, std::int32_t steps)> step;
    RegionSums* sums = nullptr;  // added to where not null

    bool Cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
};

// Computes `region` (in result pixels, inside the result) from source, whose area holds the
// region's source pixels and the method's reach around them (within the picture; a method that
// reads the whole picture, ResDouble and Deblock, takes the whole picture), into
// out[0 .. region.Height() - 1], region.Width() pixels each. out does not alias the source
// (but Deblock's may be the source's own rows, which it then adds to).
// False when cancelled, when the memory for it cannot be had, or when the source is not what
// the method reads (Deblock without coefficients); what out holds then is undefined.
using RegionCompute = bool (*)(const ParamValues& values, const RegionSource& source, PixelRect region, RowPointers out,
                               const RegionWork& work);

// body(first, last) over rows [0, rows) in bands spread over work's threads; false (with the
// bands not yet begun left undone) once cancelled.
bool InRegionBands(std::int32_t rows, const RegionWork& work,
                   const std::function<void(std::int32_t first, std::int32_t last)>& body);
