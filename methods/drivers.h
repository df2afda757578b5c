#pragma once
// The drivers of the methods as vekcli streams them: each is handed its entry of the method
// table, prints the entry's start line, pass headers, dots and closing line through the run's
// Progress, runs the entry's region computation (region.h) on row bands on the run's threads as
// soon as the source rows they reach have arrived, and gives the result rows to the sink in
// order through a ring of one band per thread. The methods that work in place (and none) read
// the source through a ring of rows; ResDouble and SmartBlur with passes keep it whole. The
// bytes and the text are the same for every number of threads.
#include "methods/param_values.h"
#include "methods/region.h"
#include "methods/row_streams.h"
#include "methods/slots.h"

struct MethodEntry;

using MethodDriver = MethodOutcome (*)(const MethodEntry& method, const Slots& given, const MethodStreams& run);

// HCleanup and VCleanup: the region computation over bands read through a ring.
MethodOutcome StreamRowsInPlace(const MethodEntry& method, const Slots& given, const MethodStreams& run);
MethodOutcome StreamSmartBlur(const MethodEntry& method, const Slots& given, const MethodStreams& run);
// The result is twice as wide and twice as high as the source.
MethodOutcome StreamResDouble(const MethodEntry& method, const Slots& given, const MethodStreams& run);

// No method: the source rows go to the sink as they are, and nothing is printed.
MethodOutcome StreamUnchanged(const MethodStreams& run);

// The method's driver with its own entry, or StreamUnchanged where there is none.
MethodOutcome RunMethod(const MethodEntry* method, const Slots& given, const MethodStreams& run);

// Source rows and columns around a part of the result that its pixels depend on, with the
// values in use: a band of rows that the drivers stream reads no further, and a rectangle that
// a region computation cuts from the picture gives every pixel as the whole picture would. For
// ResDouble in source pixels, what its searches read (its region computation takes the whole
// picture, so it cuts nothing).
PartReach HCleanupReach(const ParamValues& values);
PartReach VCleanupReach(const ParamValues& values);
PartReach SmartBlurReach(const ParamValues& values);
PartReach ResDoubleReach(const ParamValues& values);

// What a driver holds for a width x height source on `threads` threads: the source's ring of
// rows or its whole raster, the ring of result rows and a scratch raster where it needs one.
// Each method's own is in the method table (methods/method_table.h); StreamUnchanged (a null
// method) holds the source's ring alone.
std::uint64_t StreamFootprint(const MethodEntry* method, const Slots& given, std::int32_t width, std::int32_t height,
                              int threads);
std::uint64_t CleanupFootprint(const ParamValues& values, std::int32_t width, std::int32_t height, int threads);
std::uint64_t SmartBlurFootprint(const ParamValues& values, std::int32_t width, std::int32_t height, int threads);
std::uint64_t ResDoubleFootprint(const ParamValues& values, std::int32_t width, std::int32_t height, int threads);
