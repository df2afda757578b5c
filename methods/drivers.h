#pragma once
// The drivers of the methods as vekcli streams them: each prints its start line, pass headers,
// dots and closing line through the run's Progress, computes row bands on the run's threads
// as soon as the source rows they reach have arrived, and gives the result rows to the sink in
// order through a ring of one band per thread. The bytes and the text are the same for every
// number of threads.
#include "methods/row_streams.h"
#include "methods/slots.h"

using MethodDriver = MethodOutcome (*)(const Slots& slots, const MethodStreams& run);

MethodOutcome StreamHCleanup(const Slots& slots, const MethodStreams& run);
MethodOutcome StreamVCleanup(const Slots& slots, const MethodStreams& run);
MethodOutcome StreamSmartBlur(const Slots& slots, const MethodStreams& run);
// The result is twice as wide and twice as high as the source.
MethodOutcome StreamResDouble(const Slots& slots, const MethodStreams& run);

// What a driver holds beside the source raster for a width x height source on `threads`
// threads: its ring of result rows and a scratch raster where it needs one. Each method's
// own is in the method table (methods/method_table.h); StreamUnchanged holds nothing.
std::uint64_t StreamFootprint(MethodDriver driver, const Slots& slots, std::int32_t width, std::int32_t height,
                              int threads);
std::uint64_t CleanupFootprint(const Slots& slots, std::int32_t width, std::int32_t height, int threads);
std::uint64_t SmartBlurFootprint(const Slots& slots, std::int32_t width, std::int32_t height, int threads);
std::uint64_t ResDoubleFootprint(const Slots& slots, std::int32_t width, std::int32_t height, int threads);

// No method: the source rows go to the sink as they are, and nothing is printed.
MethodOutcome StreamUnchanged(const Slots& slots, const MethodStreams& run);
