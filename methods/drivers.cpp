// The drivers of the methods that read rows, HCleanup, VCleanup, SmartBlur and ResDouble (and
// of none; Deblock's is deblock_driver.cpp): start line, the entry's region computation over
// row bands on every thread with the dots in row order, closing line; the lines are the method
// table's. A band runs once the source rows it reaches have arrived; its result goes to the sink
// from a ring slot of its thread, and the source rows no later band reads go back to the
// source's ring.
#include "methods/drivers.h"

#include <algorithm>
#include <cinttypes>
#include <functional>
#include <vector>

#include "methods/artifact_removal.h"
#include "methods/bands.h"
#include "methods/method_lines.h"
#include "methods/method_params.h"
#include "methods/method_table.h"
#include "methods/res_double.h"
#include "methods/res_double_scoring.h"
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

// Reading the source through a ring. A band of result rows [first, last) whose rows read
// `reach` rows either side sees the window of source rows from WindowFirst to last + reach:
// one row more above than it reads, so that each of its rows has as many rows above it in the
// window as in the whole image wherever that is not the image's top, and the kernels' tests
// for the first row and the rows below give the same answers in the window as in the image.
std::int32_t WindowFirst(std::int32_t first, std::int32_t reach) {
    return reach > 0 ? std::max(0, first - reach - 1) : first;
}
std::int32_t WindowRows(std::int32_t bandRows, std::int32_t reach) {
    return bandRows + 2 * reach + (reach > 0 ? 1 : 0);
}
// The bands in flight (one per thread) with their windows, and one band more for the decoder
// to fill meanwhile.
std::int32_t RingRows(std::int32_t bandRows, int threads, std::int32_t reach) {
    return (std::max(threads, 1) + 1) * bandRows + WindowRows(bandRows, reach);
}
// Rows per band of a method read through a ring: the source's ring and the ring of result rows
// share the room of one.
std::int32_t RingBandRows(std::int32_t height, int threads, std::size_t rowBytes) {
    return RowsPerBand(height, threads, 2 * rowBytes);
}

// Rows per band of SmartBlur: through a ring for one pass or none, over whole rasters for more.
std::int32_t SmartBlurBandRows(bool ringed, std::int32_t height, int threads, std::size_t rowBytes) {
    return ringed ? RingBandRows(height, threads, rowBytes) : RowsPerBand(height, threads, rowBytes);
}

// Source rows per band of ResDouble, each of which gives two result rows of twice the width.
std::int32_t ResDoubleBandRows(std::int32_t width, std::int32_t height, int threads) {
    return RowsPerBand(height, threads, 2 * ImageBytes(2 * width, 1));
}

// The bytes of a ResultRing of one slot per thread.
std::uint64_t ResultRingBytes(int threads, std::int32_t rowsPerSlot, std::size_t rowBytes) {
    return static_cast<std::uint64_t>(threads) * static_cast<std::uint64_t>(rowsPerSlot) * rowBytes;
}

// Keeps the source in a ring for bands of bandRows rows that read `reach` rows either side.
bool KeepRing(RowSource& source, std::int32_t bandRows, int threads, std::int32_t reach) {
    return source.Keep(RingRows(bandRows, threads, reach), WindowRows(bandRows, reach));
}

// A computation of one band from its window of source rows (the whole width).
using WindowKernel = std::function<void(const RegionSource& window, const Band& band)>;

// One pass over the source through its ring: each band waits for its rows, computes from its
// window, is published, then gives the source rows only it still read back to the ring.
bool RingPass(const MethodStreams& run, std::int32_t bandRows, std::int32_t reach, const WindowKernel& kernel,
              const std::function<void(const Band&)>& publish) {
    const std::int32_t h = run.source.Height();
    return RunBands(
        h, bandRows, run.threads,
        [&](const Band& b) {
            const std::int32_t top = std::min(h, b.last + reach);
            if (!run.source.Reach(top)) return false;
            const std::int32_t from = WindowFirst(b.first, reach);
            const std::int32_t w = run.source.Width();
            kernel(RegionSource{run.source.Window(from, top), PixelRect{0, from, w, top}, w, h}, b);
            return true;
        },
        [&](const Band& b) {
            publish(b);
            run.source.Release(WindowFirst(b.last, reach));
        });
}

// The source rows as they are, band after band, to the sink; the source is kept in a ring.
bool StreamSource(const MethodStreams& run, std::int32_t bandRows) {
    // The bands are published one at a time: one set of row pointers serves them all.
    std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(bandRows));
    return RingPass(
        run, bandRows, 0, [](const RegionSource&, const Band&) {},
        [&](const Band& b) {
            const RowsView window = run.source.Window(b.first, b.last);
            for (std::int32_t r = 0; r < window.height; ++r) rows[static_cast<std::size_t>(r)] = window.Row(r);
            run.sink.Put(rows.data(), window.height);
        });
}

// The whole raster kept by the source (rows not yet reached hold no pixels yet).
RegionSource RasterSource(const Image& raster) {
    return RegionSource{raster, PixelRect{0, 0, raster.width, raster.height}, raster.width, raster.height};
}

// A band's rows of the result, the whole width of a result `width` wide.
PixelRect BandRegion(const Band& b, std::int32_t width, std::int32_t scale = 1) {
    return PixelRect{0, scale * b.first, width, scale * b.last};
}

// One pass of a method's region computation over the source through its ring, band by band,
// each band's rows to the sink as soon as its turn comes, with the dots.
bool RingRegionPass(const MethodEntry& method, const ParamValues& values, const MethodStreams& run,
                    std::int32_t bandRows, std::int32_t reach, const ResultRing& ring) {
    const std::int32_t w = run.source.Width();
    const std::int32_t step = DotStep(run.source.Height());
    return RingPass(
        run, bandRows, reach,
        [&](const RegionSource& window, const Band& b) {
            method.region(values, window, BandRegion(b, w), ring.Rows(b.slot), RegionWork{});
        },
        [&](const Band& b) {
            run.progress.Dots(b.first, b.last, step);
            run.sink.Put(ring.Rows(b.slot), b.last - b.first);
        });
}

}  // namespace

// The cleanups' second run never reaches the picture's first row (column), so a part one step
// further from a cut edge sees every pixel as the whole picture would.
PartReach HCleanupReach(const ParamValues&) { return {kHCleanupReach + 1, 0}; }
PartReach VCleanupReach(const ParamValues&) { return {0, kHCleanupReach + 1}; }

// Each pass reaches one pixel further.
PartReach SmartBlurReach(const ParamValues& values) {
    const std::int32_t passes = SettingsFrom<SmartBlurSettings>(values).passes;
    return {kSmartBlurReach * passes, kSmartBlurReach * passes};
}

// A pixel's blocks lie within its window, and each sample drawn around the focus of an
// accepted block may move that focus 3 further; a block is 3 pixels wide.
PartReach ResDoubleReach(const ParamValues& values) {
    const ResDoubleSettings s = SettingsFrom<ResDoubleSettings>(values);
    const std::int32_t reach = s.radius + 3 * s.sampleSize + 3;
    return {reach, reach};
}

MethodOutcome StreamRowsInPlace(const MethodEntry& method, const Slots& given, const MethodStreams& run) {
    const ParamValues values = ValuesInUse(method.params, given);
    const std::int32_t reach = method.reach(values).rows;
    const std::int32_t w = run.source.Width();
    const std::int32_t h = run.source.Height();
    const std::size_t rowBytes = ImageBytes(w, 1);
    const std::int32_t bandRows = RingBandRows(h, run.threads, rowBytes);
    if (!KeepRing(run.source, bandRows, run.threads, reach)) return MethodOutcome::kNoSourceMemory;
    SayStartLine(method, values, run.progress);
    const ResultRing ring(run.threads, bandRows, rowBytes);
    if (!ring || !run.sink.Start(w, h)) return MethodOutcome::kNoMemory;
    if (!RingRegionPass(method, values, run, bandRows, reach, ring)) return MethodOutcome::kSourceFailed;
    SayClosingLine(method, run.progress);
    return MethodOutcome::kDone;
}

MethodOutcome StreamSmartBlur(const MethodEntry& method, const Slots& given, const MethodStreams& run) {
    const ParamValues values = ValuesInUse(method.params, given);
    const SmartBlurSettings settings = SettingsFrom<SmartBlurSettings>(values);
    const std::int32_t w = run.source.Width();
    const std::int32_t h = run.source.Height();
    const std::size_t rowBytes = ImageBytes(w, 1);
    // One pass (or none) reads the source through a ring; more passes keep it whole, to reuse
    // it as a second scratch raster.
    const bool ringed = settings.passes <= 1;
    const std::int32_t reach = method.reach(values).rows;
    const std::int32_t bandRows = SmartBlurBandRows(ringed, h, run.threads, rowBytes);
    if (!(ringed ? KeepRing(run.source, bandRows, run.threads, reach) : run.source.Keep(0, 0)))
        return MethodOutcome::kNoSourceMemory;
    SayStartLine(method, values, run.progress);
    if (settings.passes == 0) {
        if (!run.sink.Start(w, h)) return MethodOutcome::kNoMemory;
        if (!StreamSource(run, bandRows)) return MethodOutcome::kSourceFailed;
        SayClosingLine(method, run.progress);
        return MethodOutcome::kDone;
    }
    const ResultRing ring(run.threads, bandRows, rowBytes);
    Image scratch;
    if (!ringed) scratch = AllocateImage(w, h);
    if (!ring || (!ringed && !scratch) || !run.sink.Start(w, h)) return MethodOutcome::kNoMemory;
    const std::int32_t step = DotStep(h);
    if (ringed) {
        SayPassHeader(1, run.progress);
        if (!RingRegionPass(method, values, run, bandRows, reach, ring)) return MethodOutcome::kSourceFailed;
        SayClosingLine(method, run.progress);
        return MethodOutcome::kDone;
    }
    // The last pass writes into the ring; passes before it go from raster to raster, the first
    // from the source into the scratch, later ones back and forth between the two. The first
    // reads the source as it arrives, each band its rows and the kernel's reach of one pass.
    // Each pass is the region computation of one pass over the raster before it.
    const ParamValues onePass = SmartBlurOnePass(values);
    Image& src = run.source.Raster();
    RasterRows rasterRows(run.threads, bandRows);
    Image* from = &src;
    Image* to = &scratch;
    for (std::int32_t pass = 1; pass <= settings.passes; ++pass) {
        SayPassHeader(pass, run.progress);
        const bool streamIn = pass == 1;
        const bool streamOut = pass == settings.passes;
        const bool done = RunBands(
            h, bandRows, run.threads,
            [&](const Band& b) {
                if (streamIn && !run.source.Reach(std::min(h, b.last + kSmartBlurReach))) return false;
                method.region(onePass, RasterSource(*from), BandRegion(b, w),
                              streamOut ? ring.Rows(b.slot) : rasterRows.Of(*to, b), RegionWork{});
                return true;
            },
            [&](const Band& b) {
                run.progress.Dots(b.first, b.last, step);
                if (streamOut) run.sink.Put(ring.Rows(b.slot), b.last - b.first);
            });
        if (!done) return MethodOutcome::kSourceFailed;
        std::swap(from, to);
    }
    SayClosingLine(method, run.progress);
    return MethodOutcome::kDone;
}

MethodOutcome StreamResDouble(const MethodEntry& method, const Slots& given, const MethodStreams& run) {
    const ParamValues values = ValuesInUse(method.params, given);
    // The search reads far around each pixel: the source is kept whole.
    if (!run.source.Keep(0, 0)) return MethodOutcome::kNoSourceMemory;
    SayStartLine(method, values, run.progress);
    const Image& src = run.source.Raster();
    const std::int32_t w = src.width;
    const std::int32_t h = src.height;
    // A size whose double does not fit a 32-bit width or height cannot be had either.
    if (w > INT32_MAX / 2 || h > INT32_MAX / 2) return MethodOutcome::kNoMemory;
    // Source row y gives result rows 2y and 2y + 1.
    const std::size_t outRowBytes = ImageBytes(2 * w, 1);
    const std::int32_t bandRows = ResDoubleBandRows(w, h, run.threads);
    const ResultRing ring(run.threads, 2 * bandRows, outRowBytes);
    if (!ring || !run.sink.Start(2 * w, 2 * h)) return MethodOutcome::kNoMemory;
    const std::int32_t reach = method.reach(values).rows;
    const std::int32_t step = DotStep(h);
    std::vector<RegionSums> bandSums(static_cast<std::size_t>(run.threads));
    RegionSums sums;
    const bool done = RunBands(
        h, bandRows, run.threads,
        [&](const Band& b) {
            if (!run.source.Reach(static_cast<std::int32_t>(std::min<std::int64_t>(h, std::int64_t{b.last} + reach))))
                return false;
            RegionSums& own = bandSums[static_cast<std::size_t>(b.slot)];
            own = RegionSums{};
            RegionWork work;
            work.sums = &own;
            method.region(values, RasterSource(src), BandRegion(b, 2 * w, 2), ring.Rows(b.slot), work);
            return true;
        },
        [&](const Band& b) {
            run.progress.Dots(b.first, b.last, step);
            const RegionSums& t = bandSums[static_cast<std::size_t>(b.slot)];
            sums.matched += t.matched;
            sums.mismatch += t.mismatch;
            run.sink.Put(ring.Rows(b.slot), 2 * (b.last - b.first));
        });
    if (!done) return MethodOutcome::kSourceFailed;
    SayClosingLine(method, run.progress, {CoveragePercent(sums.matched, std::int64_t{w} * h), sums.mismatch, 0});
    return MethodOutcome::kDone;
}

MethodOutcome StreamUnchanged(const MethodStreams& run) {
    const std::int32_t h = run.source.Height();
    const std::int32_t bandRows = RingBandRows(h, run.threads, ImageBytes(run.source.Width(), 1));
    if (!KeepRing(run.source, bandRows, run.threads, 0)) return MethodOutcome::kNoSourceMemory;
    if (!run.sink.Start(run.source.Width(), h)) return MethodOutcome::kNoMemory;
    return StreamSource(run, bandRows) ? MethodOutcome::kDone : MethodOutcome::kSourceFailed;
}

MethodOutcome RunMethod(const MethodEntry* method, const Slots& given, const MethodStreams& run) {
    return method ? method->driver(*method, given, run) : StreamUnchanged(run);
}

namespace {

// A source read through a ring by bands that read `reach` rows either side: the ring, or the
// raster where the ring would be as deep; and the ring of result rows when there is one.
std::uint64_t RingFootprint(std::int32_t width, std::int32_t height, int threads, std::int32_t reach, bool results) {
    const std::size_t rowBytes = ImageBytes(width, 1);
    const std::int32_t bandRows = RingBandRows(height, threads, rowBytes);
    const std::int32_t ringRows = RingRows(bandRows, threads, reach);
    const std::uint64_t source = ringRows >= height
                                     ? ImageBytes(width, height)
                                     : ImageBytes(width, RingStorageRows(ringRows, WindowRows(bandRows, reach)));
    return source + (results ? ResultRingBytes(threads, bandRows, rowBytes) : 0);
}

}  // namespace

// HCleanup's reach, the deeper of the two.
std::uint64_t CleanupFootprint(const ParamValues& values, std::int32_t width, std::int32_t height, int threads) {
    return RingFootprint(width, height, threads, HCleanupReach(values).rows, true);
}

std::uint64_t SmartBlurFootprint(const ParamValues& values, std::int32_t width, std::int32_t height, int threads) {
    const int passes = SettingsFrom<SmartBlurSettings>(values).passes;
    const std::int32_t reach = SmartBlurReach(values).rows;
    if (passes == 0) return RingFootprint(width, height, threads, reach, false);
    if (passes == 1) return RingFootprint(width, height, threads, reach, true);
    const std::size_t rowBytes = ImageBytes(width, 1);
    return 2 * ImageBytes(width, height) +
           ResultRingBytes(threads, SmartBlurBandRows(false, height, threads, rowBytes), rowBytes);
}

std::uint64_t ResDoubleFootprint(const ParamValues&, std::int32_t width, std::int32_t height, int threads) {
    // Two result rows of twice the width for every source row of a band.
    return ImageBytes(width, height) +
           ResultRingBytes(threads, 2 * ResDoubleBandRows(width, height, threads), ImageBytes(2 * width, 1));
}

std::uint64_t StreamFootprint(const MethodEntry* method, const Slots& given, std::int32_t width, std::int32_t height,
                              int threads) {
    return method ? method->footprint(ValuesInUse(method->params, given), width, height, threads)
                  : RingFootprint(width, height, threads, 0, false);
}
