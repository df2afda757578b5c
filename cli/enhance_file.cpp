#include "cli/enhance_file.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <jerror.h>

#include "jpeg/declared_size.h"
#include "jpeg/jpeg_coefficients.h"
#include "methods/bin_placement.h"
#include "methods/earlier_save.h"
#include "jpeg/jpeg_decoder.h"
#include "jpeg/jpeg_encoder.h"
#include "jpeg/jpeg_io.h"
#include "jpeg/jpeg_size_limit.h"
#include "memory/memory_budget.h"
#include "methods/method_table.h"
#include "output/output_file.h"
#include "methods/row_feed.h"
#include "png/png_metadata.h"
#include "png/png_writer.h"

namespace {

// Why the output cannot be written: a link not followed, else as opening it for writing would
// find: the error seen when the failure happened if there was one, else what the path and its
// folder show now.
std::string WriteReason(const char* path, const PendingOutput& output) {
    if (!output.Refusal().empty()) return output.Refusal();
    const int seen = output.Error();
    struct stat st;
    if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) return SystemReason(EISDIR);
    std::filesystem::path dir = std::filesystem::path(path).parent_path();
    if (dir.empty()) dir = ".";
    if (stat(dir.c_str(), &st) != 0) return SystemReason(errno);
    if (!S_ISDIR(st.st_mode)) return SystemReason(ENOTDIR);
    if (access(dir.c_str(), W_OK | X_OK) != 0) return SystemReason(errno);
    if (access(path, F_OK) == 0 && access(path, W_OK) != 0) return SystemReason(errno);
    return SystemReason(seen != 0 ? seen : EIO);
}

// An output failure with its cause.
RunFailure WithCause(RunFailure failure, const char* outfile, const PendingOutput& output) {
    if (failure.kind == RunFailure::Kind::kWrite) failure.cause = CannotWrite(outfile, WriteReason(outfile, output));
    return failure;
}

// The threads a run starts beside its own: the decoding thread, then with several threads the
// bands' team beside the calling thread and the encoder's workers.
int RunThreadsStarted(int threads) { return threads <= 1 ? 1 : 2 * threads; }

// What the memory check says when a run's memory cannot be had.
RunFailure NoMemoryFor(const char* infile, std::int32_t width, std::int32_t height) {
    return RunFailure{RunFailure::Kind::kLoad, "",
                      CannotRead(infile, "not enough memory for a photo of " + std::to_string(width) + " x " +
                                             std::to_string(height) + " pixels")};
}

}  // namespace

void WarnOfDeclaredSize(const JpegDecoder& decoder, const char* infile) {
    if (!DeclaresFarTooMuch(decoder.Width(), decoder.Height(), decoder.FileBytes())) return;
    std::fprintf(stderr, "vekcli: warning: %s %s; most of the picture is not in the file\n", infile,
                 DeclaredSizeWords(decoder.Width(), decoder.Height(), decoder.FileBytes()).c_str());
}

std::uint64_t RunMemoryNeed(const MethodEntry* method, const Slots& slots, std::int32_t width, std::int32_t height,
                            std::uint64_t libraryBytes, int threads, const OutputChoice& choice) {
    const std::uint64_t sink = choice.png ? PngWriter::Footprint(2 * width, threads)
                                          : JpegEncoder::Footprint(2 * width, threads, choice.quality);
    return libraryBytes + StreamFootprint(method, slots, width, height, threads) + sink;
}

namespace {

// The end of a PNG: its last data, then the new file in the output's place.
std::optional<RunFailure> FinishPngFile(PngWriter& writer, PendingOutput& output, const char* outfile) {
    if (!output.File()) return RunFailure{RunFailure::Kind::kWrite, "Cannot open output file."};
    if (!writer.Finish()) {
        const std::string reason =
            writer.WriteError() != 0 ? SystemReason(writer.WriteError()) : writer.FailureMessage();
        return RunFailure{RunFailure::Kind::kWrite, "Cannot write output file.", CannotWrite(outfile, reason)};
    }
    return output.Commit();
}

}  // namespace

std::optional<RunFailure> EnhanceFile(const char* infile, const char* outfile, const MethodEntry* method,
                                      const Slots& slots, int threads, const OutputChoice& choice) {
    const bool readsCoefficients = method && method->source == MethodSource::kCoefficients;
    JpegDecoder decoder;
    // A method that reads the coefficients too reads them from the decoder's own input, whose
    // bytes are kept for it: the input is opened and read once, whatever it is.
    if (readsCoefficients) decoder.KeepInput();
    const MemoryCheck fits = [&](std::int32_t width, std::int32_t height, std::uint64_t libraryBytes) {
        const std::uint64_t kept = readsCoefficients ? decoder.FileBytes() : 0;
        const std::uint64_t need = RunMemoryNeed(method, slots, width, height, libraryBytes, threads, choice) + kept;
        return FitsAvailableMemory(need, need + ThreadStacksBytes(RunThreadsStarted(threads)));
    };
    // Before anything is decoded: the new output file exists beside the output (and is kept for
    // the result), and the result is a size a JPEG can have. Either failure comes at once.
    std::optional<PendingOutput> output;
    const BeforeDecoding prepare = [&](std::int32_t width, std::int32_t height) -> std::optional<RunFailure> {
        output.emplace(outfile);
        if (!output->File())
            return RunFailure{RunFailure::Kind::kWrite, "Cannot open output file.",
                              CannotWrite(outfile, WriteReason(outfile, *output))};
        if (choice.png) return std::nullopt;  // any size a JPEG has, and twice that, fits a PNG
        const std::int64_t scale = method ? method->scale : 1;
        return EncodableSize(scale * width, scale * height);
    };
    // Memory that ran out anywhere in the run ends it as the memory check's refusal does.
    const auto noMemory = [&] { return NoMemoryFor(infile, decoder.Declared().width, decoder.Declared().height); };
    const auto decoderFailure = [&] { return decoder.OutOfMemory() ? noMemory() : decoder.Failure(); };
    if (std::optional<RunFailure> failure = decoder.Open(infile, fits, prepare))
        return failure->kind == RunFailure::Kind::kLibrary && decoder.OutOfMemory() ? noMemory() : *failure;
    WarnOfDeclaredSize(decoder, infile);
    if (!output) output.emplace(outfile);
    Progress progress;
    // The result's sink: a JPEG at the quality chosen, or a PNG with the metadata in its chunks.
    std::optional<JpegEncoder> encoder;
    std::optional<PngWriter> pngWriter;
    PngMetadata pngMetadata;
    if (choice.png) {
        pngMetadata = PngMetadataOf(decoder.Metadata());
        pngWriter.emplace(output->File(), &pngMetadata, threads);
    } else {
        encoder.emplace(output->File(), choice.quality, &decoder.Metadata(), threads);
    }
    RowSink& sink = choice.png ? static_cast<RowSink&>(*pngWriter) : static_cast<RowSink&>(*encoder);
    MethodOutcome outcome;
    CoefficientRead coefficients;
    {
        if (readsCoefficients) {
            coefficients = ReadCoefficients(*decoder.Input(), threads);
            if (coefficients.status == CoefficientRead::Status::kNoMemory) return noMemory();
            if (coefficients.status == CoefficientRead::Status::kRead) {
                MarkEarlierSave(coefficients.image);
                MarkBinPlacement(coefficients.image);
            }
        }
        // A file with nothing to deblock passes unchanged; one the library stops on goes on
        // so that its decoding reports the damage as it meets it.
        const CoefficientImage* planes =
            coefficients.status == CoefficientRead::Status::kRead ? &coefficients.image : nullptr;
        RowFeed feed(decoder);
        outcome = RunMethod(method, slots, MethodStreams{feed, sink, progress, threads, planes});
    }
    // As when the raster could not be had before the decoding began.
    if (outcome == MethodOutcome::kNoSourceMemory) return noMemory();
    // A driver that stopped early: the input still decides first.
    if (!decoder.ReadToEnd()) return decoderFailure();
    if (outcome == MethodOutcome::kNoMemory) return noMemory();
    // The coefficients' read stopped where the decoding did not.
    if (readsCoefficients && coefficients.status == CoefficientRead::Status::kFailed)
        return RunFailure{RunFailure::Kind::kLibrary, coefficients.message,
                          CannotRead(infile, LibraryReason(coefficients.message))};
    if (pngWriter) {
        std::optional<RunFailure> failure = FinishPngFile(*pngWriter, *output, outfile);
        if (pngWriter->ProfileLeftOut())
            std::fprintf(stderr, "vekcli: warning: the ICC profile of %s is not valid: %s is written without it\n",
                         infile, outfile);
        if (!failure || !failure->cause.empty()) return failure;
        return WithCause(*failure, outfile, *output);
    }
    std::optional<RunFailure> failure = FinishJpegFile(*encoder, *output);
    if (!failure) return std::nullopt;
    if (failure->kind == RunFailure::Kind::kLibrary && encoder->FatalCode() == JERR_OUT_OF_MEMORY) return noMemory();
    if (failure->kind == RunFailure::Kind::kLibrary && encoder->WriteError() != 0)
        failure->cause = CannotWrite(outfile, SystemReason(encoder->WriteError()));
    return WithCause(*failure, outfile, *output);
}
