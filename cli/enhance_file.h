#pragma once
// One enhancement step from file to file, streamed: the decoder hands the input's rows to the
// method's driver as they are decoded, the driver hands its result rows to the encoder, and
// the encoder writes a new file beside the output, which replaces the output once complete.
// What is printed, and in which order, is what the steps print when run one after the other:
// the decoder's messages, the method's text, then the output's.
#include <optional>

#include "drivers.h"
#include "run_failure.h"

// The failure, if any, for main to report.
std::optional<RunFailure> EnhanceFile(const char* infile, const char* outfile, MethodDriver driver,
                                      const Slots& slots, int threads);
