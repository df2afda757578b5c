#include "methods/block_edges.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "methods/block_dct.h"

namespace {

// Strips of two rows of blocks (so that the grid's phase 0 lies inside them both ways) read
// from the picture: enough samples for the means, a small share of a large picture's time.
constexpr std::int32_t kMostStrips = 48;
// Below this many samples across or down, one sharp edge of a drawing outweighs a phase's mean.
constexpr std::int32_t kLeastSamples = 128;
// Camera photos saved once stay under 1.45 at every phase but the grid's own; crops of blocky
// saves moved by 3 samples and saved again at 85 reach 1.46 to 2.6.
constexpr float kMovedBlocks = 1.5f;

// Phase sums of one direction: the absolute steps and their count at each of the 8 phases.
struct PhaseSums {
    std::array<double, 8> steps{};
    std::array<double, 8> count{};
    // The largest mean at a phase other than the file's own grid's (phase 0) over the median
    // of the eight means; 1 where a phase saw nothing.
    float Contrast() const {
        std::array<double, 8> mean{};
        for (std::size_t p = 0; p < 8; ++p) {
            if (count[p] == 0.0) return 1.0f;
            mean[p] = steps[p] / count[p];
        }
        std::array<double, 8> sorted = mean;
        std::sort(sorted.begin(), sorted.end());
        const double median = 0.5 * (sorted[3] + sorted[4]);
        if (!(median > 0.0)) return 1.0f;
        return static_cast<float>(*std::max_element(mean.begin() + 1, mean.end()) / median);
    }
};

}  // namespace

float MovedBlockEdgeContrast(const CoefficientImage& image) {
    if (image.planes.empty()) return 1.0f;
    const CoefficientPlane& luma = image.planes[0];
    const std::int32_t w = std::min(luma.width, luma.blocksWide * 8);
    const std::int32_t blockRows = std::min((luma.height + 7) / 8, luma.blocksHigh);
    if (w < kLeastSamples || luma.height < kLeastSamples || blockRows < 2 ||
        luma.coefficients.size() <
            static_cast<std::size_t>(luma.blocksWide) * static_cast<std::size_t>(luma.blocksHigh) * 64)
        return 1.0f;
    const std::int32_t pairs = blockRows / 2;
    const std::int32_t strips = std::min(pairs, kMostStrips);
    const std::size_t stride = static_cast<std::size_t>(luma.blocksWide) * 8;
    std::vector<float> coefficients(static_cast<std::size_t>(luma.blocksWide) * 64);
    std::vector<float> blocks(coefficients.size());
    std::vector<float> strip(stride * 16);
    PhaseSums across, down;
    for (std::int32_t s = 0; s < strips; ++s) {
        // Evenly spread pairs of block rows, the first at the top.
        const std::int32_t by = static_cast<std::int32_t>(static_cast<std::int64_t>(s) * pairs / strips) * 2;
        const std::int32_t rows = std::min(16, luma.height - by * 8);
        for (std::int32_t half = 0; half < 2; ++half) {
            for (std::int32_t bx = 0; bx < luma.blocksWide; ++bx) {
                const std::int16_t* k = luma.Block(bx, by + half);
                float* c = coefficients.data() + static_cast<std::size_t>(bx) * 64;
                for (std::size_t i = 0; i < 64; ++i)
                    c[i] = static_cast<float>(k[i]) * static_cast<float>(luma.quant[i]);
            }
            TransformBlocks(coefficients.data(), blocks.data(), luma.blocksWide, true);
            for (std::int32_t bx = 0; bx < luma.blocksWide; ++bx)
                for (std::size_t y = 0; y < 8; ++y)
                    std::copy_n(blocks.data() + static_cast<std::size_t>(bx) * 64 + y * 8, 8,
                                strip.data() + (static_cast<std::size_t>(half) * 8 + y) * stride +
                                    static_cast<std::size_t>(bx) * 8);
        }
        for (std::int32_t y = 0; y < rows; ++y) {
            const float* row = strip.data() + static_cast<std::size_t>(y) * stride;
            for (std::int32_t x = 1; x < w; ++x) {
                across.steps[static_cast<std::size_t>(x % 8)] += std::fabs(row[x] - row[x - 1]);
                across.count[static_cast<std::size_t>(x % 8)] += 1.0;
            }
            if (y == 0) continue;
            const float* above = row - stride;
            double sum = 0.0;
            for (std::int32_t x = 0; x < w; ++x) sum += std::fabs(row[x] - above[x]);
            down.steps[static_cast<std::size_t>(y % 8)] += sum;
            down.count[static_cast<std::size_t>(y % 8)] += static_cast<double>(w);
        }
    }
    return std::max(across.Contrast(), down.Contrast());
}

bool ShowsMovedBlocks(const CoefficientImage& image) { return MovedBlockEdgeContrast(image) > kMovedBlocks; }
