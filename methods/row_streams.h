#pragma once
// Where a method's driver takes its source rows from and where it gives its result rows. vekcli
// streams them from the JPEG decoder and to the JPEG encoder; the whole-image forms of the
// methods (methods.h) use rasters in memory.
#include <cstdint>

#include "methods/image.h"
#include "methods/progress.h"

// The source image as it arrives, top row first.
class RowSource {
public:
    virtual ~RowSource() = default;

    // The whole source raster. Rows not yet reached hold no pixels yet. Once every row has been
    // reached the driver owns the raster and may reuse it as scratch.
    virtual Image& Raster() = 0;

    // Blocks until rows [0, rows) hold their pixels; false once the source has failed (the run
    // then stops and prints nothing more). Safe to call from several threads.
    virtual bool Reach(std::int32_t rows) = 0;
};

// Takes the result, row after row.
class RowSink {
public:
    virtual ~RowSink() = default;

    // Called once before the first row with the size of the result; false when there is no
    // room for it (the driver then fails as for lack of memory). A sink that fails later keeps
    // its error to itself and takes the remaining rows without a word.
    virtual bool Start(std::int32_t width, std::int32_t height) = 0;

    // The next count rows of the result, in order, from one thread at a time.
    virtual void Put(RowPointers rows, std::int32_t count) = 0;
};

// What one run of a driver works with.
struct MethodStreams {
    RowSource& source;
    RowSink& sink;
    Progress& progress;
    int threads;
};

enum class MethodOutcome {
    kDone,
    kNoMemory,      // a scratch raster, the ring of result rows or the sink's room could not be had
    kSourceFailed,  // the source stopped: nothing more was printed or given to the sink
};
