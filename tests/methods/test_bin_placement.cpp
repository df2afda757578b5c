// The Laplacian model of the held coefficients: the rate fitted to quantised samples of a
// Laplacian is the rate they were drawn with, and the shift towards zero is the Laplacian's
// mean over the bin, as integrated numerically.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "methods/bin_placement.h"

TEST(BinPlacement, TheFittedRateIsTheDrawnOne) {
    std::mt19937_64 rng(3);
    for (const double rate : {0.2, 0.7, 1.5, 4.0}) {
        // Samples of a Laplacian of `rate` per step, rounded to whole steps.
        std::exponential_distribution<double> magnitude(rate);
        std::bernoulli_distribution sign(0.5);
        std::int64_t zeros = 0, held = 0, magnitudes = 0;
        for (int n = 0; n < 200000; ++n) {
            const double x = sign(rng) ? magnitude(rng) : -magnitude(rng);
            const std::int64_t k = std::llround(x);
            zeros += k == 0;
            held += k != 0;
            magnitudes += std::abs(k);
        }
        EXPECT_NEAR(LaplacianRate(zeros, held, magnitudes), rate, 0.03 * rate) << rate;
    }
    EXPECT_EQ(LaplacianRate(100, 0, 0), 0.0);
}

TEST(BinPlacement, TheShiftIsTheLaplaciansMeanInTheBin) {
    for (const double t : {0.0005, 0.1, 1.0, 3.0, 10.0}) {
        // The mean of e^(-t x) over the bin [-1/2, 1/2] around its centre, by the midpoint rule.
        double weight = 0, moment = 0;
        constexpr int kSteps = 100000;
        for (int i = 0; i < kSteps; ++i) {
            const double x = -0.5 + (i + 0.5) / kSteps;
            weight += std::exp(-t * x);
            moment += x * std::exp(-t * x);
        }
        EXPECT_NEAR(LaplacianBinShift(t), -moment / weight, 1e-5) << t;
    }
    EXPECT_EQ(LaplacianBinShift(0.0), 0.0f);
}
