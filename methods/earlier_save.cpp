#include "methods/earlier_save.h"

#include "methods/block_edges.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// The tables of the JPEG standard's annex, natural order.
constexpr std::array<std::uint16_t, 64> kLuma = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                                 14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                                 18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                                 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<std::uint16_t, 64> kChroma = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                                   24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                                   99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                                   99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// The lowest frequencies, natural order: the DC and the first nine AC of the zigzag. They hold
// most non-zero coefficients of a blocky save, so the quality is judged on them.
constexpr std::array<int, 10> kLow = {0, 1, 8, 16, 9, 2, 3, 10, 17, 24};

// Quantised values kept per frequency: -kSpan to kSpan - 1 (larger ones are too rare to count).
constexpr int kSpan = 2048;

// How far a dequantised value may lie from a multiple of the earlier step and still come from
// it: half the file's own step, and one for the rounding of the pixels between the two saves.
int Tolerance(int fileStep) { return fileStep / 2 + 1; }

// A component's count of each quantised value, per frequency, and the values that occur.
struct Histograms {
    std::vector<std::uint32_t> counts = std::vector<std::uint32_t>(64 * 2 * kSpan, 0);
    std::array<std::vector<int>, 64> seen;
    std::uint32_t At(int k, int value) const { return counts[static_cast<std::size_t>(k * 2 * kSpan + value + kSpan)]; }
};

// The low frequencies alone (all that judging a quality reads), or every frequency. Judging a
// quality leaves out the values within the tolerance of zero too: they lie near a multiple of
// every step (the smallest values of a smooth picture saved at 95, steps 1 and 2, would make
// any coarser table fit), so they tell nothing of an earlier one.
Histograms Count(const CoefficientPlane& plane, bool all) {
    Histograms h;
    const std::size_t blocks = static_cast<std::size_t>(plane.blocksWide) * static_cast<std::size_t>(plane.blocksHigh);
    const auto add = [&](const std::int16_t* block, int k) {
        const int v = block[k];
        const int step = plane.quant[static_cast<std::size_t>(k)];
        if (!all && std::abs(v) * step <= Tolerance(step)) return;
        if (v != 0 && v >= -kSpan && v < kSpan) ++h.counts[static_cast<std::size_t>(k * 2 * kSpan + v + kSpan)];
    };
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::int16_t* block = plane.coefficients.data() + b * 64;
        if (all)
            for (int k = 0; k < 64; ++k) add(block, k);
        else
            for (const int k : kLow) add(block, k);
    }
    for (int k = 0; k < 64; ++k)
        for (int v = -kSpan; v < kSpan; ++v)
            if (h.At(k, v)) h.seen[static_cast<std::size_t>(k)].push_back(v);
    return h;
}

bool NearMultiple(int value, int step, int tolerance) {
    const int r = std::abs(value) % step;
    return std::min(r, step - r) <= tolerance;
}

// Of the values a frequency's coefficients take, how many lie near a multiple of `step`, and how
// many would by chance (the file's multiples spread evenly over the earlier step).
struct Fit {
    double near = 0, chance = 0, count = 0;
    void Add(const Fit& f) {
        near += f.near;
        chance += f.chance;
        count += f.count;
    }
};

Fit FitOf(const Histograms& h, int k, int fileStep, int step) {
    Fit f;
    const int tolerance = Tolerance(fileStep);
    for (const int v : h.seen[static_cast<std::size_t>(k)]) {
        const std::uint32_t n = h.At(k, v);
        f.count += n;
        if (NearMultiple(v * fileStep, step, tolerance)) f.near += n;
    }
    int even = 0;
    for (int j = 0; j < step; ++j) even += NearMultiple(j * fileStep, step, tolerance);
    f.chance = f.count * even / step;
    return f;
}

// The fit of a candidate table over the low frequencies where it is at least twice as coarse as
// the file's (finer steps say nothing: every value fits them).
Fit LowFit(const Histograms& h, const CoefficientPlane& plane, const std::array<std::uint16_t, 64>& candidate) {
    Fit total;
    int used = 0;
    for (const int k : kLow) {
        if (candidate[static_cast<std::size_t>(k)] < 2 * plane.quant[static_cast<std::size_t>(k)]) continue;
        total.Add(FitOf(h, k, plane.quant[static_cast<std::size_t>(k)], candidate[static_cast<std::size_t>(k)]));
        ++used;
    }
    if (used < 3) return Fit{};
    return total;
}

// A fit that shows an earlier save: most values near the candidate's multiples, far more than chance.
bool Shows(const Fit& f, double least, double most, double beyondChance) {
    return f.count >= least && f.near >= most * f.count && f.near - f.chance >= beyondChance * f.count;
}

constexpr double kLeastValues = 200;  // non-zero low-frequency values a luma plane needs to tell
constexpr double kLeastChromaValues = 50;
// The luma's share of values near a candidate's multiples, and that share beyond chance, that
// show an earlier save. A dark or saturated photo's blocky save decodes to colours past 0 and
// 255 in most blocks; clipped before the second save, they keep only about half the values
// near the multiples (0.52, 0.40 beyond chance, on the benchmark's moss at 15 then 85), while
// files saved once, or moved off the grid, stay within 0.03 of chance.
constexpr double kMostNear = 0.45, kBeyondChance = 0.3;

double Score(const Fit& f) { return f.count > 0 ? (f.near - f.chance) / f.count : 0; }

int BestQuality(const Histograms& h, const CoefficientPlane& luma) {
    int best = 0;
    double bestScore = 0;
    for (int q = 1; q <= 100; ++q) {
        const Fit f = LowFit(h, luma, StandardQuant(false, q, true));
        if (!Shows(f, kLeastValues, kMostNear, kBeyondChance)) continue;
        if (Score(f) > bestScore) {
            best = q;
            bestScore = Score(f);
        }
    }
    return best;
}

// The earlier steps of one plane: where coarser than the file's and, when the frequency has
// values enough to tell, where at least `most` of them agree with it. A step the baseline limit cut to 255 is
// told from its uncut value by the same fit.
std::array<std::uint16_t, 64> PlaneSteps(const Histograms& h, const CoefficientPlane& plane, bool chroma, int quality,
                                         double most) {
    const std::array<std::uint16_t, 64> cut = StandardQuant(chroma, quality, true);
    const std::array<std::uint16_t, 64> uncut = StandardQuant(chroma, quality, false);
    std::array<std::uint16_t, 64> steps{};
    for (std::size_t k = 0; k < 64; ++k) {
        const int file = plane.quant[k];
        std::uint16_t step = cut[k];
        Fit f = FitOf(h, static_cast<int>(k), file, step);
        if (uncut[k] != cut[k]) {
            const Fit g = FitOf(h, static_cast<int>(k), file, uncut[k]);
            if (g.near >= f.near) {
                step = uncut[k];
                f = g;
            }
        }
        if (step <= file) continue;
        if (f.count >= 20 && f.near < most * f.count) continue;
        steps[k] = step;
    }
    return steps;
}

}  // namespace

std::array<std::uint16_t, 64> StandardQuant(bool chroma, int quality, bool baseline) {
    quality = std::clamp(quality, 1, 100);
    const long scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    std::array<std::uint16_t, 64> table{};
    const std::array<std::uint16_t, 64>& base = chroma ? kChroma : kLuma;
    for (std::size_t k = 0; k < 64; ++k) {
        const long v = std::clamp((base[k] * scale + 50) / 100, 1L, baseline ? 255L : 32767L);
        table[k] = static_cast<std::uint16_t>(v);
    }
    return table;
}

int EarlierSaveQuality(const CoefficientImage& image) {
    if (image.planes.empty()) return 0;
    return BestQuality(Count(image.planes[0], false), image.planes[0]);
}

int MarkEarlierSave(CoefficientImage& image) {
    image.movedEarlierBlocks = ShowsMovedBlocks(image);
    const int quality = EarlierSaveQuality(image);
    if (quality == 0) return 0;
    image.planes[0].earlierQuant = PlaneSteps(Count(image.planes[0], true), image.planes[0], false, quality, kMostNear);
    // Chroma follows where its own coefficients show the same save, if more loosely: its
    // upsampling and the second save's downsampling blur the multiples. Where the chroma's
    // sampling or grid changed between the saves they show nothing and it keeps its own bins.
    for (std::size_t c = 1; c < image.planes.size(); ++c) {
        CoefficientPlane& plane = image.planes[c];
        const Histograms h = Count(plane, true);
        if (Shows(LowFit(h, plane, StandardQuant(true, quality, true)), kLeastChromaValues, 0.4, 0.25))
            plane.earlierQuant = PlaneSteps(h, plane, true, quality, 0.0);
    }
    return quality;
}
