#pragma once
// One enhancement step from file to file, streamed: the decoder decodes the input's rows on a
// thread of its own, ahead of the method's driver, into a ring of rows or the whole raster as
// the method needs; the driver hands its result rows to the encoder, and the encoder writes a
// new file beside the output, which replaces the output once complete. The method's text comes
// as it is computed; the library's warnings on standard error come when the decoder meets the
// damage. A decode that stops half way may leave part of the method's text printed; the output
// is then left as it was.
#include <cstdint>
#include <optional>

#include "base/run_failure.h"
#include "cli/output_options.h"
#include "methods/method_table.h"

// The memory a run holds at its peak for a width x height input when the JPEG library needs
// libraryBytes to decode it: the source's raster or ring, the method's ring of result rows and
// scratch raster, and the encoder's (or the PNG writer's) buffers for a result up to twice as wide.
// A null method re-encodes the input unchanged.
std::uint64_t RunMemoryNeed(const MethodEntry* method, const Slots& slots, std::int32_t width, std::int32_t height,
                            std::uint64_t libraryBytes, int threads, const OutputChoice& choice = {});

class JpegDecoder;

// One line on standard error ("vekcli: warning: ...") when the opened input declares far more
// pixels than its file can hold (declared_size.h); the run goes on.
void WarnOfDeclaredSize(const JpegDecoder& decoder, const char* infile);

// The failure, if any, for main to report. A run whose need does not fit in the memory
// available fails at once, as when the raster cannot be allocated. The result is a JPEG at the
// choice's quality, or a PNG.
std::optional<RunFailure> EnhanceFile(const char* infile, const char* outfile, const MethodEntry* method,
                                      const Slots& slots, int threads, const OutputChoice& choice = {});
