// The drivers of the four methods: start line, the kernel over every row with its progress
// dots, closing line. They own the scratch and output rasters.
#include <cinttypes>
#include <vector>

#include "artifact_removal.h"
#include "match_state.h"
#include "method_params.h"
#include "methods.h"
#include "progress.h"
#include "res_double.h"
#include "smart_blur.h"

namespace {

// One pointer per row of a whole raster.
std::vector<std::uint8_t*> RowsOf(Image& image, std::int32_t rows) {
    std::vector<std::uint8_t*> p(static_cast<std::size_t>(rows));
    for (std::int32_t r = 0; r < rows; ++r) p[static_cast<std::size_t>(r)] = image.pixels.get() + static_cast<std::size_t>(r) * image.RowBytes();
    return p;
}

using CleanupKernel = void (*)(const CleanupSettings&, const Image&, std::int32_t, std::int32_t,
                               RowPointers);

bool RunCleanup(Image& image, const Slots& slots, CleanupKernel kernel, const char* name) {
    const CleanupSettings settings = CleanupSettingsFrom(slots);
    Say("Starting %s, parameters: %d %d %d\n", name, settings.threshold, settings.speed,
        settings.offset);
    Image scratch = AllocateImage(image.width, image.height);
    if (!scratch) return false;
    const std::vector<std::uint8_t*> rows = RowsOf(scratch, image.height);
    const std::int32_t step = DotStep(image.height);
    for (std::int32_t r = 0; r < image.height; ++r) {
        DotForRow(r, step);
        kernel(settings, image, r, r + 1, rows.data() + r);
    }
    image = std::move(scratch);
    Say("\n%s Concluded.\n", name);
    return true;
}

}  // namespace

bool RunHCleanup(Image& image, const Slots& slots) {
    return RunCleanup(image, slots, HCleanupRows, "Horizontal Artifact Removal");
}

bool RunVCleanup(Image& image, const Slots& slots) {
    return RunCleanup(image, slots, VCleanupRows, "Vertical Artifact Removal");
}

bool RunSmartBlur(Image& image, const Slots& slots) {
    const SmartBlurSettings settings = SmartBlurSettingsFrom(slots);
    Say("SmartBlur Started, parameters %d %d %d %d\n", settings.threshold,
        settings.verticalWeight, settings.horizontalWeight, settings.passes);
    Image scratch = AllocateImage(image.width, image.height);
    if (!scratch) return false;
    const std::int32_t step = DotStep(image.height);
    for (std::int32_t pass = 1; pass <= settings.passes; ++pass) {
        Say("\nPass %d:", pass);
        const std::vector<std::uint8_t*> rows = RowsOf(scratch, image.height);
        for (std::int32_t r = 0; r < image.height; ++r) {
            DotForRow(r, step);
            SmartBlurRows(settings, image, r, r + 1, rows.data() + r);
        }
        std::swap(image, scratch);
    }
    Say("\nSmartBlur Concluded.\n");
    return true;
}

Image RunResDouble(Image source, const Slots& slots) {
    const ResDoubleSettings settings = ResDoubleSettingsFrom(slots);
    Say("ResDouble Started, parameters: %d %d %d %d %d %d\n", settings.pixelMax,
        settings.groupMax, settings.extent, settings.sampleSize, settings.depth, settings.gamma);
    const std::int32_t w = source.width;
    const std::int32_t h = source.height;
    // A size whose double does not fit a 32-bit width or height cannot be had either.
    if (w > INT32_MAX / 2 || h > INT32_MAX / 2) return Image();
    Image output = AllocateImage(2 * w, 2 * h);
    if (!output) return Image();
    const std::vector<std::uint8_t*> rows = RowsOf(output, 2 * h);
    const std::int32_t step = DotStep(h);
    ResDoubleTally tally;
    for (std::int32_t y = 0; y < h; ++y) {
        DotForRow(y, step);
        const ResDoubleTally t = ResDoubleRows(settings, source, y, y + 1, rows.data() + 2 * y);
        tally.matchedCount += t.matchedCount;
        tally.mismatchTotal += t.mismatchTotal;
    }
    // Both statistics are 64-bit: on large photos they outgrow 32 bits.
    Say("\nResDouble Concluded, %" PRId64 "%% coverage.  Mismatch: %" PRId64,
        CoveragePercent(tally.matchedCount, static_cast<std::int64_t>(w) * h), tally.mismatchTotal);
    Say("Debug count: %d\n", 0);
    return output;
}
