#pragma once
// Where a method's driver takes its source rows from and where it gives its result rows. vekcli
// decodes the source on a thread of its own (row_feed.h) and streams the result to the JPEG
// encoder; the whole-image forms of the methods (methods.h) use rasters in memory.
#include <cstdint>

#include "methods/coefficient_planes.h"
#include "methods/image.h"
#include "methods/progress.h"

// Rows a source keeps for a driver that reads through a ring of ringRows rows, no window of
// which spans more than windowRows: the ring and a copy of its first windowRows - 1 rows
// after its end, so that every window lies in one piece.
inline std::int32_t RingStorageRows(std::int32_t ringRows, std::int32_t windowRows) {
    return ringRows + windowRows - 1;
}

// The source image as it arrives, top row first. The driver first says how it reads (Keep):
// all rows in one raster, or a ring of rows that it releases as it goes.
class RowSource {
public:
    virtual ~RowSource() = default;

    virtual std::int32_t Width() const = 0;
    virtual std::int32_t Height() const = 0;

    // Readies the storage: the whole raster (ringRows 0), or a ring of ringRows rows read in
    // windows of at most windowRows rows. False when its memory cannot be had. Called once.
    virtual bool Keep(std::int32_t ringRows, std::int32_t windowRows) = 0;

    // Blocks until rows [0, rows) hold their pixels; false once the source has failed (the run
    // then stops and prints nothing more). Through a ring a row can only arrive once the row
    // ringRows above it is released. Safe to call from several threads.
    virtual bool Reach(std::int32_t rows) = 0;

    // Through a ring: rows [first, last), reached and not released, in one piece; row 0 of
    // the view is row `first`.
    virtual RowsView Window(std::int32_t first, std::int32_t last) = 0;

    // Through a ring: rows [0, rows) are read no more; their places may take new rows.
    virtual void Release(std::int32_t rows) = 0;

    // With all rows kept: the whole raster. Rows not yet reached hold no pixels yet. Once
    // every row has been reached the driver owns the raster and may reuse it as scratch.
    virtual Image& Raster() = 0;
};

// Decodes the source rows in order, on one thread at a time.
class RowReader {
public:
    virtual ~RowReader() = default;
    virtual std::int32_t Width() const = 0;
    virtual std::int32_t Height() const = 0;
    // The next count rows into rows[0 .. count - 1]; false once the reader has failed.
    virtual bool Read(RowPointers rows, std::int32_t count) = 0;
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
    virtual void Put(SourceRowPointers rows, std::int32_t count) = 0;

    // Whether the sink halves the chroma both ways (a JPEG encoder's 4:2:0) rather than keeping
    // the rows' colours whole.
    virtual bool HalvesChroma() const { return false; }
};

// What one run of a driver works with.
struct MethodStreams {
    RowSource& source;
    RowSink& sink;
    Progress& progress;
    int threads;
    // The source file's quantised coefficients, for the methods that read them (Deblock);
    // null when the file has none to give (its colours are not YCbCr). A read that failed
    // never comes here: the run ends with its failure.
    const CoefficientImage* coefficients = nullptr;
};

enum class MethodOutcome {
    kDone,
    kNoSourceMemory,  // the source's raster or ring could not be had: nothing was printed
    kNoMemory,        // a scratch raster, the ring of result rows or the sink's room could not be had
    kSourceFailed,    // the source stopped: nothing more was printed or given to the sink
};
