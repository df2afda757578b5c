// The drivers of the four methods (and of none): start line, the kernel over row bands on
// every thread with the dots in row order, closing line. A band runs once the source rows it
// reaches have arrived; its result goes to the sink from a ring slot of its thread.
#include "methods/drivers.h"

#include <algorithm>
#include <cinttypes>
#include <vector>

#include "methods/artifact_removal.h"
#include "methods/bands.h"
#include "methods/res_double_scoring.h"
#include "methods/method_params.h"
#include "methods/method_table.h"
#include "methods/res_double.h"
#include "methods/smart_blur.h"

namespace {

// Result rows of the bands in flight: one slot per thread, each rowsPerSlot rows.
class ResultRing {
public:
    ResultRing(int slots, std::int32_t rowsPerSlot, std::size_t rowBytes)
        : rowsPerSlot_(rowsPerSlot),
          buffer_(AllocateBuffer(static_cast<std::size_t>(slots) * static_cast<std::size_t>(rowsPerSlot) * rowBytes)) {
        if (!buffer_) return;
        pointers_.resize(static_cast<std::size_t>(slots) * static_cast<std::size_t>(rowsPerSlot));
        for (std::size_t i = 0; i < pointers_.size(); ++i) pointers_[i] = buffer_.get() + i * rowBytes;
    }
    explicit operator bool() const { return buffer_ != nullptr; }
    RowPointers Rows(int slot) const {
        return pointers_.data() + static_cast<std::size_t>(slot) * static_cast<std::size_t>(rowsPerSlot_);
    }

private:
    std::int32_t rowsPerSlot_;
    ImageBuffer buffer_;
    std::vector<std::uint8_t*> pointers_;
};

// Pointers to rows [first, last) of a raster, kept in one slot's array of a band's length.
class RasterRows {
public:
    RasterRows(int slots, std::int32_t bandRows)
        : bandRows_(bandRows), pointers_(static_cast<std::size_t>(slots) * static_cast<std::size_t>(bandRows)) {}
    RowPointers Of(Image& raster, const Band& band) {
        std::uint8_t** p = pointers_.data() + static_cast<std::size_t>(band.slot) * static_cast<std::size_t>(bandRows_);
        for (std::int32_t r = band.first; r < band.last; ++r) p[r - band.first] = raster.Row(r);
        return p;
    }

private:
    std::int32_t bandRows_;
    std::vector<std::uint8_t*> pointers_;
};

// The source rows as they are, band after band, to the sink.
bool StreamSource(const MethodStreams& run) {
    Image& src = run.source.Raster();
    const std::int32_t bandRows = RowsPerBand(src.height, run.threads, 0);
    RasterRows rows(1, bandRows);
    return RunBands(
        src.height, bandRows, run.threads, [&](const Band& b) { return run.source.Reach(b.last); },
        [&](const Band& b) { run.sink.Put(rows.Of(src, Band{b.first, b.last, 0}), b.last - b.first); });
}

using CleanupKernel = void (*)(const CleanupSettings&, const Image&, std::int32_t, std::int32_t,
                               RowPointers);

MethodOutcome StreamCleanup(const Slots& slots, const MethodStreams& run, CleanupKernel kernel,
                            std::int32_t reach, const char* name) {
    const CleanupSettings settings = CleanupSettingsFrom(slots);
    run.progress.Say("Starting %s, parameters: %d %d %d\n", name, settings.threshold,
                     settings.speed, settings.offset);
    const Image& src = run.source.Raster();
    const std::int32_t h = src.height;
    const std::int32_t bandRows = RowsPerBand(h, run.threads, src.RowBytes());
    const ResultRing ring(run.threads, bandRows, src.RowBytes());
    if (!ring || !run.sink.Start(src.width, h)) return MethodOutcome::kNoMemory;
    const std::int32_t step = DotStep(h);
    const bool done = RunBands(
        h, bandRows, run.threads,
        [&](const Band& b) {
            if (!run.source.Reach(std::min(h, b.last + reach))) return false;
            kernel(settings, src, b.first, b.last, ring.Rows(b.slot));
            return true;
        },
        [&](const Band& b) {
            run.progress.Dots(b.first, b.last, step);
            run.sink.Put(ring.Rows(b.slot), b.last - b.first);
        });
    if (!done) return MethodOutcome::kSourceFailed;
    run.progress.Say("\n%s Concluded.\n", name);
    return MethodOutcome::kDone;
}

// Source rows below its last that a band of ResDouble may read: the window radius, then three
// rows for each focused draw after the first sample, and the two further rows of a block below
// its corner (which covers the row below the quad too).
std::int32_t ResDoubleReach(const ResDoubleSettings& s) { return s.radius + 3 * s.sampleSize + 2; }

}  // namespace

MethodOutcome StreamHCleanup(const Slots& slots, const MethodStreams& run) {
    return StreamCleanup(slots, run, HCleanupRows, kHCleanupReach, "Horizontal Artifact Removal");
}

MethodOutcome StreamVCleanup(const Slots& slots, const MethodStreams& run) {
    return StreamCleanup(slots, run, VCleanupRows, 0, "Vertical Artifact Removal");
}

MethodOutcome StreamSmartBlur(const Slots& slots, const MethodStreams& run) {
    const SmartBlurSettings settings = SmartBlurSettingsFrom(slots);
    run.progress.Say("SmartBlur Started, parameters %d %d %d %d\n", settings.threshold,
                     settings.verticalWeight, settings.horizontalWeight, settings.passes);
    Image& src = run.source.Raster();
    const std::int32_t h = src.height;
    if (settings.passes == 0) {
        if (!run.sink.Start(src.width, h)) return MethodOutcome::kNoMemory;
        if (!StreamSource(run)) return MethodOutcome::kSourceFailed;
        run.progress.Say("\nSmartBlur Concluded.\n");
        return MethodOutcome::kDone;
    }
    // The last pass writes into the ring; passes before it go from raster to raster, the first
    // from the source into the scratch, later ones back and forth between the two.
    const std::int32_t bandRows = RowsPerBand(h, run.threads, src.RowBytes());
    const ResultRing ring(run.threads, bandRows, src.RowBytes());
    Image scratch;
    if (settings.passes > 1) scratch = AllocateImage(src.width, h);
    if (!ring || (settings.passes > 1 && !scratch) || !run.sink.Start(src.width, h))
        return MethodOutcome::kNoMemory;
    RasterRows rasterRows(run.threads, bandRows);
    const std::int32_t step = DotStep(h);
    Image* from = &src;
    Image* to = &scratch;
    for (std::int32_t pass = 1; pass <= settings.passes; ++pass) {
        run.progress.Say("\n%s%d:", kPassHeader, pass);
        const bool streamIn = pass == 1;
        const bool streamOut = pass == settings.passes;
        const bool done = RunBands(
            h, bandRows, run.threads,
            [&](const Band& b) {
                if (streamIn && !run.source.Reach(std::min(h, b.last + kSmartBlurReach))) return false;
                SmartBlurRows(settings, *from, b.first, b.last,
                              streamOut ? ring.Rows(b.slot) : rasterRows.Of(*to, b));
                return true;
            },
            [&](const Band& b) {
                run.progress.Dots(b.first, b.last, step);
                if (streamOut) run.sink.Put(ring.Rows(b.slot), b.last - b.first);
            });
        if (!done) return MethodOutcome::kSourceFailed;
        std::swap(from, to);
    }
    run.progress.Say("\nSmartBlur Concluded.\n");
    return MethodOutcome::kDone;
}

MethodOutcome StreamResDouble(const Slots& slots, const MethodStreams& run) {
    const ResDoubleSettings settings = ResDoubleSettingsFrom(slots);
    run.progress.Say("ResDouble Started, parameters: %d %d %d %d %d %d\n", settings.pixelMax,
                     settings.groupMax, settings.extent, settings.sampleSize, settings.depth,
                     settings.gamma);
    const Image& src = run.source.Raster();
    const std::int32_t w = src.width;
    const std::int32_t h = src.height;
    // A size whose double does not fit a 32-bit width or height cannot be had either.
    if (w > INT32_MAX / 2 || h > INT32_MAX / 2) return MethodOutcome::kNoMemory;
    // Source row y gives result rows 2y and 2y + 1.
    const std::size_t outRowBytes = ImageBytes(2 * w, 1);
    const std::int32_t bandRows = RowsPerBand(h, run.threads, 2 * outRowBytes);
    const ResultRing ring(run.threads, 2 * bandRows, outRowBytes);
    if (!ring || !run.sink.Start(2 * w, 2 * h)) return MethodOutcome::kNoMemory;
    const std::int32_t reach = ResDoubleReach(settings);
    const std::int32_t step = DotStep(h);
    std::vector<ResDoubleTally> bandTally(static_cast<std::size_t>(run.threads));
    ResDoubleTally tally;
    const bool done = RunBands(
        h, bandRows, run.threads,
        [&](const Band& b) {
            if (!run.source.Reach(static_cast<std::int32_t>(std::min<std::int64_t>(h, std::int64_t{b.last} + reach))))
                return false;
            bandTally[static_cast<std::size_t>(b.slot)] =
                ResDoubleRows(settings, src, b.first, b.last, ring.Rows(b.slot));
            return true;
        },
        [&](const Band& b) {
            run.progress.Dots(b.first, b.last, step);
            const ResDoubleTally& t = bandTally[static_cast<std::size_t>(b.slot)];
            tally.matchedCount += t.matchedCount;
            tally.mismatchTotal += t.mismatchTotal;
            run.sink.Put(ring.Rows(b.slot), 2 * (b.last - b.first));
        });
    if (!done) return MethodOutcome::kSourceFailed;
    // Both statistics are 64-bit: on large photos they outgrow 32 bits.
    run.progress.Say("\nResDouble Concluded, %" PRId64 "%% coverage.  Mismatch: %" PRId64,
                     CoveragePercent(tally.matchedCount, std::int64_t{w} * h), tally.mismatchTotal);
    run.progress.Say("Debug count: %d\n", 0);
    return MethodOutcome::kDone;
}

MethodOutcome StreamUnchanged(const Slots&, const MethodStreams& run) {
    const Image& src = run.source.Raster();
    if (!run.sink.Start(src.width, src.height)) return MethodOutcome::kNoMemory;
    return StreamSource(run) ? MethodOutcome::kDone : MethodOutcome::kSourceFailed;
}

namespace {

// A ring of one band per thread, bandRowBytes for every row of a band, as the drivers size it.
std::uint64_t RingBytes(std::int32_t height, int threads, std::size_t bandRowBytes) {
    return static_cast<std::uint64_t>(threads) * static_cast<std::uint64_t>(RowsPerBand(height, threads, bandRowBytes)) *
           bandRowBytes;
}

}  // namespace

std::uint64_t CleanupFootprint(const Slots&, std::int32_t width, std::int32_t height, int threads) {
    return RingBytes(height, threads, ImageBytes(width, 1));
}

std::uint64_t SmartBlurFootprint(const Slots& slots, std::int32_t width, std::int32_t height, int threads) {
    const int passes = SmartBlurSettingsFrom(slots).passes;
    if (passes == 0) return 0;
    return RingBytes(height, threads, ImageBytes(width, 1)) + (passes > 1 ? ImageBytes(width, height) : 0);
}

std::uint64_t ResDoubleFootprint(const Slots&, std::int32_t width, std::int32_t height, int threads) {
    return RingBytes(height, threads, 4 * ImageBytes(width, 1));
}

std::uint64_t StreamFootprint(MethodDriver driver, const Slots& slots, std::int32_t width, std::int32_t height,
                              int threads) {
    const MethodEntry* method = MethodOfDriver(driver);
    return method ? method->footprint(slots, width, height, threads) : 0;
}
