#include "cli/enhance_file.h"

#include "cli/jpeg_decoder.h"
#include "cli/jpeg_encoder.h"
#include "cli/jpeg_io.h"
#include "cli/memory_budget.h"
#include "cli/output_file.h"

namespace {

constexpr int kQuality = 90;

}  // namespace

std::uint64_t RunMemoryNeed(MethodDriver driver, const Slots& slots, std::int32_t width, std::int32_t height,
                            std::uint64_t libraryBytes, int threads) {
    return ImageBytes(width, height) + libraryBytes + StreamFootprint(driver, slots, width, height, threads) +
           EncoderLibraryBytes(2 * width);
}

std::optional<RunFailure> EnhanceFile(const char* infile, const char* outfile, MethodDriver driver,
                                      const Slots& slots, int threads) {
    const MemoryCheck fits = [&](std::int32_t width, std::int32_t height, std::uint64_t libraryBytes) {
        return FitsAvailableMemory(RunMemoryNeed(driver, slots, width, height, libraryBytes, threads));
    };
    JpegDecoder decoder;
    if (std::optional<RunFailure> failure = decoder.Open(infile, fits)) return failure;
    // The method's text waits until the whole input is decoded; a failed decode drops it.
    Progress progress(Progress::Start::kHeld);
    decoder.OnComplete([&progress] { progress.Release(); });
    PendingOutput output(outfile);
    JpegEncoder encoder(output.File(), kQuality, &decoder.Metadata());
    const MethodOutcome outcome = driver(slots, MethodStreams{decoder, encoder, progress, threads});
    // A driver that could not get its memory stopped early: the input still decides first.
    if (!decoder.Reach(decoder.Raster().height))
        return RunFailure{RunFailure::Kind::kLibrary, decoder.FatalMessage()};
    if (outcome == MethodOutcome::kNoMemory) return RunFailure{RunFailure::Kind::kWrite, ""};
    return FinishJpegFile(encoder, output);
}
