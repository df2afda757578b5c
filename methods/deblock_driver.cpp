#include "methods/deblock_driver.h"

#include <algorithm>
#include <cmath>

#include "methods/bands.h"
#include "methods/deblock_chroma.h"
#include "methods/method_lines.h"
#include "methods/method_params.h"
#include "methods/method_table.h"
#include "methods/simd_dispatch.h"

namespace {

// The corrections of a component on one row of pixels, brought to the pixel grid as the
// library brings the component's samples: at twice across or down its triangular filter (3/4
// of the nearest sample, 1/4 of the next), at other ratios each sample repeated over its
// pixels, at full resolution the sample itself.
struct Sampler {
    const CorrectionPlane& c;
    ComponentUpsampling how;
    std::int32_t lastX, lastY;  // the component's last sample inside the picture

    const float* Samples(std::int32_t sy) const {
        return c.values.data() + static_cast<std::size_t>(sy) * static_cast<std::size_t>(c.width);
    }
    // Sample row sy across `width` pixels; the row itself at full resolution, else in `to`.
    const float* Row(std::int32_t sy, std::int32_t width, float* to) const {
        const float* row = Samples(sy);
        if (how.across == 1) return row;
        if (how.across != 2 || !how.triangular) {
            for (std::int32_t x = 0; x < width; ++x) to[x] = row[std::min(x / how.across, lastX)];
            return to;
        }
        // Pixels 2i and 2i + 1 lie on sample i, the one beside it taken from the left and the
        // right, the edge samples repeated.
        const std::int32_t pairs = width / 2;
        const auto pair = [&](std::int32_t i, std::int32_t l, std::int32_t r) {
            to[2 * i] = 0.75f * row[i] + 0.25f * row[l];
            to[2 * i + 1] = 0.75f * row[i] + 0.25f * row[r];
        };
        const std::int32_t inner = std::min(pairs, lastX);
        if (pairs > 0) pair(0, 0, std::min(1, lastX));
#pragma omp simd
        for (std::int32_t i = 1; i < inner; ++i) pair(i, i - 1, i + 1);
        for (std::int32_t i = std::max(inner, 1); i < pairs; ++i) pair(i, i - 1, std::min(i + 1, lastX));
        if (width % 2) {
            const std::int32_t i = pairs;
            to[2 * i] = 0.75f * row[i] + 0.25f * row[std::max(i - 1, 0)];
        }
        return to;
    }
    // Pixel row y; scratch holds 3 * width.
    const float* At(std::int32_t y, std::int32_t width, float* scratch) const {
        if (how.down == 1) return Row(y, width, scratch);
        if (how.down != 2 || !how.triangular) return Row(std::min(y / how.down, lastY), width, scratch);
        const std::int32_t i = y / 2;
        const std::int32_t j = std::clamp(y % 2 ? i + 1 : i - 1, 0, lastY);
        const float* a = Row(i, width, scratch);
        const float* b = Row(j, width, scratch + width);
        float* to = scratch + 2 * static_cast<std::size_t>(width);
#pragma omp simd
        for (std::int32_t x = 0; x < width; ++x) to[x] = 0.75f * a[x] + 0.25f * b[x];
        return to;
    }
};

std::uint8_t Clamped(float v) {
    const float r = std::floor(v + 0.5f);
    return static_cast<std::uint8_t>(std::clamp(r, 0.0f, 255.0f));
}

// One row of pixels with its corrections added. A pixel whose three corrections are zero
// keeps its value without a test: adding zero and rounding gives it back.
struct AddRowArgs {
    const float* dy;
    const float* db;
    const float* dr;
    std::uint8_t* px;
    std::int32_t width;
};

void AddRow(const AddRowArgs& a) {
    const float* __restrict dy = a.dy;
    const float* __restrict db = a.db;
    const float* __restrict dr = a.dr;
    std::uint8_t* __restrict px = a.px;
#pragma omp simd
    for (std::int32_t x = 0; x < a.width; ++x) {
        std::uint8_t* p = px + 3 * static_cast<std::size_t>(x);
        const float r = static_cast<float>(p[0]), g = static_cast<float>(p[1]), b = static_cast<float>(p[2]);
        p[0] = Clamped(r + dy[x] + 1.402f * dr[x]);
        p[1] = Clamped(g + dy[x] - 0.344136286f * db[x] - 0.714136286f * dr[x]);
        p[2] = Clamped(b + dy[x] + 1.772f * db[x]);
    }
}

}  // namespace

std::vector<ComponentUpsampling> DeblockUpsampling(const CoefficientImage& image) {
    std::vector<ComponentUpsampling> how;
    if (image.planes.size() != 3 || image.width < 1 || image.height < 1) return how;
    for (const CoefficientPlane& p : image.planes) {
        // The library decodes whole ratios of 1 to 4 only; planes that hold every sample.
        if (p.hSampling < 1 || p.vSampling < 1 || image.maxHSampling % p.hSampling ||
            image.maxVSampling % p.vSampling || p.width < 1 || p.height < 1 || p.width > 8 * p.blocksWide ||
            p.height > 8 * p.blocksHigh)
            return {};
        const std::int32_t across = image.maxHSampling / p.hSampling, down = image.maxVSampling / p.vSampling;
        // Its triangular filter at 2 x 1 and 2 x 2 needs more than two samples across.
        const bool triangular = (across == 2 && down <= 2 && p.width > 2) || (across == 1 && down == 2);
        how.push_back(ComponentUpsampling{across, down, triangular});
    }
    return how;
}

void AddCorrections(const CoefficientImage& image, const std::vector<ComponentUpsampling>& how,
                    const std::vector<CorrectionPlane>& corrections, RowPointers rows, std::int32_t first,
                    std::int32_t last, std::int32_t width) {
    if (corrections.size() != 3 || how.size() != 3 || image.planes.size() != 3) return;
    std::vector<Sampler> s;
    for (std::size_t c = 0; c < 3; ++c) {
        const CoefficientPlane& p = image.planes[c];
        const CorrectionPlane& cp = corrections[c];
        // Every sample a pixel row can reach lies inside the plane of corrections.
        if (cp.width < p.width || cp.height < p.height || (last - 1) / how[c].down >= p.height ||
            (width - 1) / how[c].across >= p.width)
            return;
        s.push_back(Sampler{cp, how[c], p.width - 1, p.height - 1});
    }
    const std::size_t n = static_cast<std::size_t>(std::max(width, 0));
    std::vector<float> scratch(9 * n);
    for (std::int32_t y = first; y < last; ++y)
        Dispatch<AddRow>(AddRowArgs{s[0].At(y, width, scratch.data()), s[1].At(y, width, scratch.data() + 3 * n),
                                    s[2].At(y, width, scratch.data() + 6 * n), rows[y - first], width});
}

void AddCorrections(const CoefficientImage& image, const std::vector<CorrectionPlane>& corrections, RowPointers rows,
                    std::int32_t first, std::int32_t last, std::int32_t width) {
    AddCorrections(image, DeblockUpsampling(image), corrections, rows, first, last, width);
}

PartReach DeblockReach(const ParamValues& values) {
    // The chroma remade at full resolution reads its samples' neighbours too (two pixels each).
    const std::int32_t reach =
        (DeblockMostRounds(SettingsFrom<DeblockSettings>(values).iterations) + 1) * 16 + 2 * kChromaReachSamples;
    return {reach, reach};
}

// The region computation once over the whole picture, in place in the source's raster: the
// corrections while the decoder fills the rows, the dots of the one pass following their steps.
MethodOutcome StreamDeblock(const MethodEntry& method, const Slots& given, const MethodStreams& run) {
    const ParamValues values = ValuesInUse(method.params, given);
    const std::int32_t w = run.source.Width(), h = run.source.Height();
    if (!run.source.Keep(0, 0)) return MethodOutcome::kNoSourceMemory;
    SayStartLine(method, values, run.progress);
    const std::int32_t step = DotStep(h);
    std::int32_t dotted = 0;
    Image& raster = run.source.Raster();
    std::vector<std::uint8_t*> pointers(static_cast<std::size_t>(h));
    for (std::int32_t r = 0; r < h; ++r) pointers[static_cast<std::size_t>(r)] = raster.Row(r);
    const CoefficientImage* image = run.coefficients;
    // Without coefficients of the picture in a sampling the library decodes, the rows pass as
    // they are.
    if (image && !DeblockUpsampling(*image).empty() && image->width == w && image->height == h) {
        bool sourceFailed = false;
        RegionSource whole{raster, PixelRect{0, 0, w, h}, w, h, image};
        whole.resultChroma = run.sink.HalvesChroma() ? ResultChroma::kHalved : ResultChroma::kWhole;
        whole.arrive = [&](std::int32_t rows) { return !(sourceFailed = !run.source.Reach(rows)); };
        RegionWork work;
        work.threads = run.threads;
        work.step = [&](std::int32_t done, std::int32_t steps) {
            const auto row = static_cast<std::int32_t>(static_cast<std::int64_t>(h) * done / steps);
            run.progress.Dots(dotted, row, step);
            dotted = row;
        };
        if (!method.region(values, whole, PixelRect{0, 0, w, h}, pointers.data(), work))
            return sourceFailed ? MethodOutcome::kSourceFailed : MethodOutcome::kNoMemory;
    } else if (!run.source.Reach(h)) {
        return MethodOutcome::kSourceFailed;
    }
    run.progress.Dots(dotted, h, step);
    if (!run.sink.Start(w, h)) return MethodOutcome::kNoMemory;
    constexpr std::int32_t kBand = 64;
    for (std::int32_t r = 0; r < h; r += kBand) run.sink.Put(pointers.data() + r, std::min(kBand, h - r));
    SayClosingLine(method, run.progress);
    return MethodOutcome::kDone;
}

std::uint64_t DeblockFootprint(const ParamValues&, std::int32_t width, std::int32_t height, int) {
    // The raster, the work planes and the coefficients twice (the library's and ours).
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    return ImageBytes(width, height) + DeblockWorkBytes(width, height) + pixels * 12;
}
