#pragma once
// One enhancement step from file to file, streamed: the decoder hands the input's rows to the
// method's driver as they are decoded, the driver hands its result rows to the encoder, and
// the encoder writes a new file beside the output, which replaces the output once complete.
// What is printed, and in which order, is what the steps print when run one after the other:
// the decoder's messages, the method's text, then the output's.
#include <cstdint>
#include <optional>

#include "methods/drivers.h"
#include "cli/run_failure.h"

// The memory a run holds at its peak for a width x height input when the JPEG library needs
// libraryBytes to decode it: the raster, the method's ring of result rows and scratch raster,
// and the encoder's buffers for a result up to twice as wide.
std::uint64_t RunMemoryNeed(MethodDriver driver, const Slots& slots, std::int32_t width, std::int32_t height,
                            std::uint64_t libraryBytes, int threads);

// The failure, if any, for main to report. A run whose need does not fit in the memory
// available fails at once, as when the raster cannot be allocated.
std::optional<RunFailure> EnhanceFile(const char* infile, const char* outfile, MethodDriver driver,
                                      const Slots& slots, int threads);
