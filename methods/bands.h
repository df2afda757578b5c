#pragma once
// Row bands on several threads. Each band is computed by one thread into that thread's slot,
// many bands at once and in any order, then published one at a time in row order; a thread
// takes its next band only once its last one is published, so a ring of one slot per thread
// bounds what is in flight. The threads take the bands in row order, one at a time; the
// publishing takes turns in row order. Threads the system cannot create leave their bands to
// the others (thread_start.h): the result is the same.
#include <cstddef>
#include <cstdint>
#include <functional>

struct Band {
    std::int32_t first;  // rows [first, last)
    std::int32_t last;
    int slot;  // the computing thread's slot, 0 to threads - 1
};

// Rows per band at most, and the bytes all slots of a ring may hold together.
inline constexpr std::int32_t kMaxBandRows = 64;
inline constexpr std::size_t kRingBytes = std::size_t{16} << 20;

// Rows per band for rows [0, rows) on `threads` threads whose slots take slotRowBytes for
// every row of a band (0: no slots): about four bands per thread so that all stay busy to the
// end, at most kMaxBandRows, and one slot per thread within kRingBytes; at least 1.
std::int32_t RowsPerBand(std::int32_t rows, int threads, std::size_t slotRowBytes);

// Runs rows [0, rows) in bands of bandRows rows on `threads` threads. compute gets every band
// (and may wait in it for its input); returning false stops the run, after which no band is
// computed or published any more. publish gets the computed bands in row order, one at a time.
// Returns false when the run was stopped.
bool RunBands(std::int32_t rows, std::int32_t bandRows, int threads, const std::function<bool(const Band&)>& compute,
              const std::function<void(const Band&)>& publish);

// Runs body(first, last, slot) over [0, count) in chunks of at least chunk indices on `threads`
// threads (fewer when the system refuses some, or when there are fewer chunks), each index
// exactly once, slot being the running thread's (0 to threads - 1); a thread takes the next
// chunk as soon as it is done with its last. For loops whose iterations are independent of
// each other. What body throws stops the loop and is thrown again here.
void ParallelFor(std::int32_t count, int threads, std::int32_t chunk,
                 const std::function<void(std::int32_t first, std::int32_t last, int slot)>& body);
