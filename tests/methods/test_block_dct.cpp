// The 8 x 8 transforms of Deblock's projection against the DCT computed in double precision
// from its definition, within a stated tolerance; every build of the kernels the processor
// runs gives the same floats; and the inverse undoes the forward transform.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "methods/block_dct.h"
#include "methods/simd_dispatch.h"

namespace {

constexpr std::int32_t kBlocks = 200;

// Samples of blocks in the range a JPEG's decoding gives and beyond (the coefficients' bins
// allow it): flat, ramps, checkers, noise.
std::vector<float> SampleBlocks() {
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> any(-300.0f, 600.0f), small(-3.0f, 3.0f);
    std::vector<float> s(static_cast<std::size_t>(kBlocks) * 64);
    for (std::int32_t b = 0; b < kBlocks; ++b)
        for (int i = 0; i < 64; ++i) {
            const int x = i % 8, y = i / 8;
            float v = 0.0f;
            switch (b % 4) {
                case 0:
                    v = 128.0f;
                    break;
                case 1:
                    v = 20.0f * static_cast<float>(x) + 9.0f * static_cast<float>(y) + small(gen);
                    break;
                case 2:
                    v = (x + y) % 2 ? 255.0f : 0.0f;
                    break;
                default:
                    v = any(gen);
            }
            s[static_cast<std::size_t>(b) * 64 + static_cast<std::size_t>(i)] = v;
        }
    return s;
}

// The orthonormal DCT-II of one block from its definition, in double precision.
void ReferenceForward(const float* in, double out[64]) {
    const double pi = std::acos(-1.0);
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            double sum = 0.0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    sum += in[y * 8 + x] * std::cos((2 * x + 1) * u * pi / 16) * std::cos((2 * y + 1) * v * pi / 16);
            out[v * 8 + u] = sum * (u ? 0.5 : std::sqrt(0.125)) * (v ? 0.5 : std::sqrt(0.125));
        }
}

// The largest difference allowed to the reference, for samples within 1000: the rounding of
// float sums of terms up to a few thousand (1.6e-4 at most here, in either direction).
constexpr double kTolerance = 1e-3;

}  // namespace

TEST(BlockDct, EqualsTheDefinitionAndItsInverseInEveryBuildWithTheSameFloats) {
    const std::vector<float> samples = SampleBlocks();
    std::vector<float> first, firstBack;  // the first build's results
    const SimdBuild before = ActiveBuild();
    for (SimdBuild build : kSimdBuilds) {
        if (!UseBuild(build)) continue;
        std::vector<float> coefficients(samples.size()), back(samples.size());
        TransformBlocks(samples.data(), coefficients.data(), kBlocks, false);
        TransformBlocks(coefficients.data(), back.data(), kBlocks, true);
        double worst = 0.0, worstBack = 0.0;
        for (std::int32_t b = 0; b < kBlocks; ++b) {
            double reference[64];
            const std::size_t at = static_cast<std::size_t>(b) * 64;
            ReferenceForward(samples.data() + at, reference);
            for (std::size_t i = 0; i < 64; ++i) {
                worst = std::max(worst, std::abs(coefficients[at + i] - reference[i]));
                worstBack = std::max(worstBack, std::abs(static_cast<double>(back[at + i]) - samples[at + i]));
            }
        }
        EXPECT_LT(worst, kTolerance) << SimdBuildName(build);
        EXPECT_LT(worstBack, kTolerance) << SimdBuildName(build);
        if (first.empty()) {
            first = coefficients;
            firstBack = back;
        } else {
            EXPECT_EQ(std::memcmp(first.data(), coefficients.data(), first.size() * sizeof(float)), 0)
                << SimdBuildName(build);
            EXPECT_EQ(std::memcmp(firstBack.data(), back.data(), back.size() * sizeof(float)), 0)
                << SimdBuildName(build);
        }
    }
    UseBuild(before);
}
