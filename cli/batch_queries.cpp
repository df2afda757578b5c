#include "cli/batch_queries.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string_view>
#include <vector>

#include "cli/enhance_file.h"
#include "cli/output_options.h"
#include "cli/params.h"
#include "jpeg/jpeg_decoder.h"
#include "memory/memory_budget.h"
#include "methods/image.h"
#include "methods/method_table.h"
#include "suggest/suggestion_table.h"
#include "methods/thread_count.h"
#include "base/run_failure.h"

namespace {

int PrintMethods() {
    for (const MethodEntry& m : kMethods) std::printf("%s %c\n", m.word, m.letter);
    return 0;
}

// The most the run needs whatever it writes: a JPEG of any quality, or a PNG.
std::uint64_t NeedOfAnyOutput(const MethodEntry* method, const Slots& given, std::int32_t width, std::int32_t height,
                              std::uint64_t libraryBytes, int threads) {
    std::uint64_t need = RunMemoryNeed(method, given, width, height, libraryBytes, threads, {.png = true});
    for (int quality = kMinQuality; quality <= kMaxQuality; ++quality)
        need = std::max(need, RunMemoryNeed(method, given, width, height, libraryBytes, threads, {.quality = quality}));
    return need;
}

// The most any step --suggest can print needs, and the estimate itself (the whole raster).
std::uint64_t SuggestionNeed(std::int32_t width, std::int32_t height, std::uint64_t libraryBytes, int threads) {
    std::uint64_t need = ImageBytes(width, height) + libraryBytes;
    const auto step = [&](const MethodEntry& method, const std::vector<int>& values) {
        need = std::max(need, NeedOfAnyOutput(&method, SlotsOf(values), width, height, libraryBytes, threads));
    };
    for (const DeblockRule& rule : kDeblockRules)
        step(kSuggestedDeblock, {rule.strength, rule.iterations, rule.texture});
    for (const SmartBlurRule& rule : kSmartBlurRules)
        step(kSuggestedSmartBlur, {rule.threshold, rule.verticalWeight, rule.horizontalWeight, rule.passes});
    return need;
}

// Reads the header only: the decoder stops before the decompression starts.
int PrintFootprint(int argc, char** argv) {
    if (argc < 4) {
        std::printf(" Usage: vekcli --footprint infile method [parameters]\n");
        return 1;
    }
    const char* path = argv[2];
    std::int32_t width = 0, height = 0;
    std::uint64_t libraryBytes = 0;
    bool measured = false;
    const MemoryCheck measure = [&](std::int32_t w, std::int32_t h, std::uint64_t library) {
        width = w, height = h, libraryBytes = library;
        return true;
    };
    const BeforeDecoding stop = [&](std::int32_t, std::int32_t) -> std::optional<RunFailure> {
        measured = true;
        return RunFailure{RunFailure::Kind::kLoad, ""};
    };
    JpegDecoder decoder;
    const std::optional<RunFailure> failure = decoder.Open(path, measure, stop);
    if (!measured) {
        Report(failure.value_or(RunFailure{RunFailure::Kind::kLoad, ""}));
        return 1;
    }
    const int threads = ThreadCount();
    const std::string_view word = argv[3];
    const std::uint64_t need = word == "--suggest"
                                   ? SuggestionNeed(width, height, libraryBytes, threads)
                                   : NeedOfAnyOutput(MethodOfWord(argv[3]), SlotsFromArguments(argc, argv), width,
                                                     height, libraryBytes, threads);
    std::printf("%" PRIu64 "\n", need);
    return 0;
}

int PrintAvailableMemory() {
    const std::optional<std::uint64_t> bytes = AvailableMemory();
    if (!bytes) {
        std::fprintf(stderr, "vekcli: the system does not tell the memory available\n");
        return 1;
    }
    std::printf("%" PRIu64 "\n", *bytes);
    return 0;
}

}  // namespace

std::optional<int> RunBatchQuery(int argc, char** argv) {
    if (argc < 2) return std::nullopt;
    const std::string_view query = argv[1];
    if (query == "--footprint") return PrintFootprint(argc, argv);
    if (argc != 2) return std::nullopt;
    if (query == "--methods") return PrintMethods();
    if (query == "--available-memory") return PrintAvailableMemory();
    return std::nullopt;
}
