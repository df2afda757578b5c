// Deblock's texture gate: a chroma block over finely textured luma keeps the colour its
// coefficients give it, where the same chroma over flat luma is smoothed; for subsampled chroma
// only at fine quantisers (at coarse ones the 16-pixel blocks' edges are smoothed as before).
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "methods/deblock.h"
#include "methods/method_params.h"
#include "methods/method_table.h"

namespace {

constexpr int kBlocksWide = 8, kBlocksHigh = 4;  // luma blocks; the left half is textured

CoefficientPlane Plane(int blocksWide, int blocksHigh, int sampling[2], std::uint16_t step) {
    CoefficientPlane p;
    p.blocksWide = blocksWide;
    p.blocksHigh = blocksHigh;
    p.width = blocksWide * 8;
    p.height = blocksHigh * 8;
    p.hSampling = sampling[0];
    p.vSampling = sampling[1];
    p.quant.fill(step);
    p.coefficients.assign(static_cast<std::size_t>(blocksWide) * static_cast<std::size_t>(blocksHigh) * 64, 0);
    return p;
}

// Luma: the left half's blocks hold 24 AC coefficients of +-1 each (a fine texture), the right
// half's a DC alone; each chroma block a DC of +-3 in a chequerboard, no AC.
CoefficientImage Fixture(int luma[2], std::uint16_t chromaStep) {
    CoefficientImage image;
    image.maxHSampling = luma[0];
    image.maxVSampling = luma[1];
    image.width = kBlocksWide * 8;
    image.height = kBlocksHigh * 8;
    int one[2] = {1, 1};
    image.planes.push_back(Plane(kBlocksWide, kBlocksHigh, luma, 10));
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> index(1, 63), sign(0, 1);
    CoefficientPlane& y = image.planes[0];
    for (int by = 0; by < kBlocksHigh; ++by)
        for (int bx = 0; bx < kBlocksWide; ++bx) {
            std::int16_t* k = y.coefficients.data() + (static_cast<std::size_t>(by) * kBlocksWide + bx) * 64;
            k[0] = 8;
            if (bx < kBlocksWide / 2)
                for (int n = 0; n < 24; ++n) k[index(rng)] = static_cast<std::int16_t>(sign(rng) ? 1 : -1);
        }
    for (int c = 1; c < 3; ++c) {
        const int w = kBlocksWide / luma[0], h = kBlocksHigh / luma[1];
        image.planes.push_back(Plane(w, h, one, chromaStep));
        CoefficientPlane& p = image.planes.back();
        for (int by = 0; by < h; ++by)
            for (int bx = 0; bx < w; ++bx)
                p.coefficients[(static_cast<std::size_t>(by) * static_cast<std::size_t>(w) + bx) * 64] =
                    static_cast<std::int16_t>((bx + by) % 2 ? 3 : -3);
    }
    return image;
}

// The root mean square of the Cb corrections over the left (textured) or the right half.
double CbCorrection(const CorrectionPlane& cb, bool left) {
    double s = 0;
    int n = 0;
    for (int y = 0; y < cb.height; ++y)
        for (int x = left ? 0 : cb.width / 2; x < (left ? cb.width / 2 : cb.width); ++x) {
            const double v = cb.values[static_cast<std::size_t>(y) * static_cast<std::size_t>(cb.width) +
                                       static_cast<std::size_t>(x)];
            s += v * v;
            ++n;
        }
    return std::sqrt(s / n);
}

}  // namespace

TEST(DeblockTextureGate, ChromaOverFineTextureKeepsItsBlocksColours) {
    struct Case {
        const char* name;
        int luma[2];
        std::uint16_t chromaStep;
        bool gated;
    };
    const Case cases[] = {
        {"4:4:4, coarse chroma steps", {1, 1}, 40, true},
        {"4:2:0, fine chroma steps", {2, 2}, 16, true},
        {"4:2:0, coarse chroma steps", {2, 2}, 40, false},
    };
    const DeblockSettings settings = SettingsFrom<DeblockSettings>(kDeblockParams, OmittedSlots());
    for (const Case& c : cases) {
        int luma[2] = {c.luma[0], c.luma[1]};
        const CoefficientImage image = Fixture(luma, c.chromaStep);
        std::vector<CorrectionPlane> corrections;
        ASSERT_TRUE(DeblockCorrections(image, settings, 2, corrections)) << c.name;
        const double textured = CbCorrection(corrections[1], true), flat = CbCorrection(corrections[1], false);
        // The flat half's chroma blocks are smoothed into each other either way.
        EXPECT_GT(flat, 0.5) << c.name;
        if (c.gated) {
            EXPECT_LT(textured, 0.01 * flat) << c.name;
        } else {
            EXPECT_GT(textured, 0.02 * flat) << c.name;
        }
    }
}
