#pragma once
// The drivers of the methods as vekcli streams them: each prints its start line, pass headers,
// dots and closing line (the texts of its entry in the method table) through the run's
// Progress, computes row bands on the run's threads as soon as the source rows they reach have
// arrived, and gives the result rows to the sink in order through a ring of one band per
// thread. The methods that work in place (and none) read the source through a ring of rows;
// ResDouble and SmartBlur with passes keep it whole. The bytes and the text are the same for
// every number of threads.
#include "methods/row_streams.h"
#include "methods/slots.h"

using MethodDriver = MethodOutcome (*)(const Slots& given, const MethodStreams& run);

MethodOutcome StreamHCleanup(const Slots& given, const MethodStreams& run);
MethodOutcome StreamVCleanup(const Slots& given, const MethodStreams& run);
MethodOutcome StreamSmartBlur(const Slots& given, const MethodStreams& run);
// The result is twice as wide and twice as high as the source.
MethodOutcome StreamResDouble(const Slots& given, const MethodStreams& run);

// Source rows and columns around a part of the result that its pixels depend on, with the
// values in use: a band of rows that the drivers stream reads no further, and a rectangle that
// the live preview cuts from the picture gives every pixel as the whole picture would. For
// ResDouble in source pixels, what its searches read (its preview computes a part's own
// columns and rows from the whole picture, so it cuts nothing).
struct PartReach {
    std::int32_t rows;
    std::int32_t columns;
};
PartReach HCleanupReach(const Slots& given);
PartReach VCleanupReach(const Slots& given);
PartReach SmartBlurReach(const Slots& given);
PartReach ResDoubleReach(const Slots& given);

// What a driver holds for a width x height source on `threads` threads: the source's ring of
// rows or its whole raster, the ring of result rows and a scratch raster where it needs one.
// Each method's own is in the method table (methods/method_table.h); StreamUnchanged holds the
// source's ring alone.
std::uint64_t StreamFootprint(MethodDriver driver, const Slots& given, std::int32_t width, std::int32_t height,
                              int threads);
std::uint64_t CleanupFootprint(const Slots& given, std::int32_t width, std::int32_t height, int threads);
std::uint64_t SmartBlurFootprint(const Slots& given, std::int32_t width, std::int32_t height, int threads);
std::uint64_t ResDoubleFootprint(const Slots& given, std::int32_t width, std::int32_t height, int threads);

// No method: the source rows go to the sink as they are, and nothing is printed.
MethodOutcome StreamUnchanged(const Slots& given, const MethodStreams& run);
