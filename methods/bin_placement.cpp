#include "methods/bin_placement.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace {

// The classes' lower limits of the neighbourhood's mean count of held AC coefficients.
constexpr float kClassFrom[kPlacementClasses] = {0.0f, 2.0f, 6.0f, 16.0f, 32.0f};
// A class holding fewer non-zero values of a frequency takes the whole plane's rate there.
constexpr std::int64_t kFewest = 32;
// The share of the way to the Laplacian's mean a held coefficient starts at; the whole way
// smooths fine texture away. A quarter from a luma quantiser scale of 0.8 (about quality 75),
// rising to 0.4 at 0.35 (about quality 90) and finer: the quality benchmark chose the values
// (0.35 at quality 85 +0.03, 0.4 at 95 +0.09; more than a quarter at 75 lost 0.02).
constexpr float kShare = 0.25f;
constexpr float kShareScale = 0.8f;
constexpr float kFineShare = 0.4f;
constexpr float kFineShareScale = 0.35f;
// The quantiser scale (the mean of the DC and the two lowest AC steps, per sample) up to which
// the placement is made in full, and from which not at all.
constexpr float kFullScale = 1.0f;
constexpr float kNoneScale = 1.4f;

struct Counts {
    std::array<std::int64_t, 64> zeros{}, held{}, magnitudes{};
    void Add(const std::int16_t* k) {
        for (std::size_t i = 1; i < 64; ++i) {
            const std::int64_t m = std::abs(static_cast<std::int32_t>(k[i]));
            zeros[i] += m == 0;
            held[i] += m != 0;
            magnitudes[i] += m;
        }
    }
};

bool HasEarlierSave(const CoefficientPlane& plane) {
    return std::any_of(plane.earlierQuant.begin(), plane.earlierQuant.end(), [](std::uint16_t q) { return q != 0; });
}

}  // namespace

float LaplacianBinShift(double t) {
    if (!(t > 1e-3)) return static_cast<float>(std::max(t, 0.0) / 12.0);
    return static_cast<float>(std::clamp(0.5 - 1.0 / t + 1.0 / std::expm1(t), 0.0, 0.5));
}

double LaplacianRate(std::int64_t zeros, std::int64_t held, std::int64_t magnitudes) {
    if (held <= 0) return 0.0;
    // The log-likelihood of rate t: zeros * log(1 - e^(-t/2)) - t * (magnitudes - held / 2)
    // + held * log(1 - e^(-t)), on a fixed grid of rates from 0.01 to 20 (every build the same).
    const double z = static_cast<double>(zeros), h = static_cast<double>(held);
    const double above = static_cast<double>(magnitudes) - 0.5 * h;
    double best = 0.0, bestL = -1e300;
    for (int i = 0; i <= 400; ++i) {
        const double t = 0.01 * std::pow(2000.0, i / 400.0);
        const double l =
            (z > 0 ? z * std::log(-std::expm1(-0.5 * t)) : 0.0) - t * above + h * std::log(-std::expm1(-t));
        if (l > bestL) {
            bestL = l;
            best = t;
        }
    }
    return best;
}

std::vector<std::uint8_t> PlacementClasses(const CoefficientPlane& plane) {
    const std::size_t w = static_cast<std::size_t>(std::max(plane.blocksWide, 0));
    const std::size_t h = static_cast<std::size_t>(std::max(plane.blocksHigh, 0));
    std::vector<std::int32_t> held(w * h, 0);
    for (std::size_t b = 0; b < w * h; ++b) {
        const std::int16_t* k = plane.coefficients.data() + b * 64;
        for (std::size_t i = 1; i < 64; ++i) held[b] += k[i] != 0;
    }
    std::vector<std::uint8_t> classes(w * h, 0);
    for (std::size_t by = 0; by < h; ++by)
        for (std::size_t bx = 0; bx < w; ++bx) {
            std::int32_t sum = 0, n = 0;
            for (std::size_t j = by ? by - 1 : 0; j <= std::min(by + 1, h - 1); ++j)
                for (std::size_t i = bx ? bx - 1 : 0; i <= std::min(bx + 1, w - 1); ++i) {
                    sum += held[j * w + i];
                    ++n;
                }
            const float mean = static_cast<float>(sum) / static_cast<float>(n);
            std::size_t c = 0;
            while (c + 1 < kPlacementClasses && mean >= kClassFrom[c + 1]) ++c;
            classes[by * w + bx] = static_cast<std::uint8_t>(c);
        }
    return classes;
}

bool HasBinShift(const CoefficientPlane& plane) {
    return std::any_of(plane.binShift.begin(), plane.binShift.end(), [](const std::array<float, 64>& shifts) {
        return std::any_of(shifts.begin(), shifts.end(), [](float s) { return s != 0.0f; });
    });
}

void MarkBinPlacement(CoefficientImage& image) {
    for (CoefficientPlane& plane : image.planes)
        for (auto& shifts : plane.binShift) shifts.fill(0.0f);
    if (image.planes.empty()) return;
    CoefficientPlane& luma = image.planes[0];
    const float scale =
        (static_cast<float>(luma.quant[0]) + static_cast<float>(luma.quant[1]) + static_cast<float>(luma.quant[8])) /
        24.0f;
    const float fine = std::clamp((kShareScale - scale) / (kShareScale - kFineShareScale), 0.0f, 1.0f);
    const float share = kShare + (kFineShare - kShare) * fine;
    const float strength = share * std::clamp((kNoneScale - scale) / (kNoneScale - kFullScale), 0.0f, 1.0f);
    if (strength <= 0.0f || HasEarlierSave(luma)) return;
    const std::vector<std::uint8_t> classes = PlacementClasses(luma);
    std::array<Counts, kPlacementClasses> counts{};
    Counts all;
    for (std::size_t b = 0; b < classes.size(); ++b) {
        counts[classes[b]].Add(luma.coefficients.data() + b * 64);
        all.Add(luma.coefficients.data() + b * 64);
    }
    for (std::size_t i = 1; i < 64; ++i) {
        if (luma.quant[i] <= 1) continue;
        const float whole = LaplacianBinShift(LaplacianRate(all.zeros[i], all.held[i], all.magnitudes[i]));
        for (std::size_t c = 0; c < kPlacementClasses; ++c) {
            const Counts& n = counts[c];
            luma.binShift[c][i] =
                strength * (n.held[i] < kFewest
                                ? whole
                                : LaplacianBinShift(LaplacianRate(n.zeros[i], n.held[i], n.magnitudes[i])));
        }
    }
}
