// HCleanup and VCleanup on small rasters built in the test.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "methods/artifact_removal.h"
#include "methods/methods.h"
#include "tests/support/fixtures.h"

namespace {

using Method = bool (*)(Image&, const Slots&);

struct Named {
    const char* name;
    Method run;
};
const Named kBoth[] = {{"HCleanup", RunHCleanup}, {"VCleanup", RunVCleanup}};

Raster Apply(Method method, Raster raster, int width, int height, const Slots& slots) {
    Image image = ToImage(raster, width, height);
    CaptureOut([&] { EXPECT_TRUE(method(image, slots)); });
    return ToRaster(image);
}

// Pixels that vary a little around a grey, so neighbours are similar but rarely equal.
Raster Noisy(int width, int height, int spread) {
    std::mt19937 gen(7);
    std::uniform_int_distribution<int> d(-spread, spread);
    Raster r(static_cast<std::size_t>(width) * height * 3);
    for (auto& v : r) v = static_cast<std::uint8_t>(120 + d(gen));
    return r;
}

// A grey column (HCleanup) or row (VCleanup) of the given values.
Raster Line(const std::vector<int>& values) {
    Raster r;
    for (int v : values) r.insert(r.end(), 3, static_cast<std::uint8_t>(v));
    return r;
}

std::vector<int> Reds(const Raster& r) {
    std::vector<int> out;
    for (std::size_t i = 0; i < r.size(); i += 3) out.push_back(r[i]);
    return out;
}

}  // namespace

TEST(StepWeights, TablesForKnownParameters) {
    const auto defaults = StepWeights(64, 12);
    const std::array<std::uint8_t, 24> expected = {255, 182, 148, 129, 115, 105, 97, 91, 86, 81, 77, 74,
                                                   71,  69,  66,  64,  62,  60,  59, 57, 56, 54, 53, 0};
    EXPECT_EQ(defaults, expected);

    const auto steep = StepWeights(127, 0);
    const std::uint8_t steepStart[] = {255, 12, 6, 4, 3, 2, 2, 1};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(steep[k], steepStart[k]) << "k=" << k;

    const auto flat = StepWeights(0, 12);
    for (int k = 0; k < 23; ++k) EXPECT_EQ(flat[k], 255) << "k=" << k;
    EXPECT_EQ(flat[23], 0);
}

TEST(ArtifactRemoval, LeavesImageUnchanged) {
    struct Case {
        const char* what;
        Raster image;
        Slots slots;
    };
    const Case cases[] = {
        {"flat, threshold 1", FlatRaster(9, 7, 30, 140, 220), MakeSlots({1})},
        {"flat, defaults", FlatRaster(9, 7, 30, 140, 220), MakeSlots({})},
        {"flat, threshold 200", FlatRaster(9, 7, 30, 140, 220), MakeSlots({200})},
        {"noisy, threshold 1", Noisy(9, 7, 3), MakeSlots({1})},
        {"noisy, speed 255 offset 0", Noisy(9, 7, 3), MakeSlots({16, 255, 0})},
        {"noisy, threshold 0", Noisy(9, 7, 3), MakeSlots({0})},
    };
    for (const auto& m : kBoth)
        for (const auto& c : cases)
            EXPECT_EQ(Apply(m.run, c.image, 9, 7, c.slots), c.image) << m.name << ": " << c.what;
}

TEST(ArtifactRemoval, ThinLineStaysSharpAcrossAndSmoothsAlong) {
    // A one-pixel vertical line (column 2) of slightly varying red on a white background.
    const int w = 5, h = 6;
    Raster image = FlatRaster(w, h, 255, 255, 255);
    for (int y = 0; y < h; ++y) SetPixel(image, w, 2, y, y % 2 ? 104 : 100, 0, 0);

    const Raster v = Apply(RunVCleanup, image, w, h, MakeSlots({}));
    EXPECT_EQ(v, image) << "VCleanup mixes only along rows, where the line has no similar neighbour";

    const Raster hc = Apply(RunHCleanup, image, w, h, MakeSlots({}));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = PixelAt(hc, w, x, y);
            if (x == 2) {
                EXPECT_GE(p[0], 100);
                EXPECT_LE(p[0], 104);
                EXPECT_EQ(p[1], 0);
            } else {
                EXPECT_EQ(p[0], 255) << x << "," << y;
            }
        }
    }
    EXPECT_NE(Reds(hc), Reds(image)) << "HCleanup smooths the line along its length";
}

TEST(ArtifactRemoval, BoundaryAcrossTheRunsStaysSharp) {
    // Top half dark, bottom half light: HCleanup runs up and down and must stop at the edge.
    const int w = 4, h = 8;
    Raster image = FlatRaster(w, h, 20, 20, 20);
    for (int y = 4; y < h; ++y)
        for (int x = 0; x < w; ++x) SetPixel(image, w, x, y, 20, 60, 20);
    EXPECT_EQ(Apply(RunHCleanup, image, w, h, MakeSlots({})), image);
}

TEST(ArtifactRemoval, SpeedZeroGivesPlainMeansWithCentreTwiceExceptAtTheStart) {
    // Threshold 200 is read as 200 (not -56), so all four values are similar.
    const std::vector<int> values = {0, 60, 120, 180};
    // Index 0: (0+60+120+180)/4; index 1: 60+120+180 down, 60 up; and so on.
    const std::vector<int> expected = {90, 105, 120, 135};
    const Slots slots = MakeSlots({200, 0, 12});
    EXPECT_EQ(Reds(Apply(RunHCleanup, Line(values), 1, 4, slots)), expected);
    EXPECT_EQ(Reds(Apply(RunVCleanup, Line(values), 4, 1, slots)), expected);
}

TEST(ArtifactRemoval, RunStopsAtFirstDissimilarPixel) {
    // From index 0 the run takes 10 and 12, then stops at 200 and never sees 14.
    const Slots slots = MakeSlots({16, 0, 12});
    EXPECT_EQ(Reds(Apply(RunHCleanup, Line({10, 12, 200, 14}), 1, 4, slots))[0], 11);
    EXPECT_EQ(Reds(Apply(RunVCleanup, Line({10, 12, 200, 14}), 4, 1, slots))[0], 11);
}

TEST(ArtifactRemoval, RunsReachTwentyTwoStepsAndNoFurther) {
    // All 100 but index 23 (255, similar at threshold 200): from index 0 it lies 23 steps away,
    // where the weight is 0; from index 1 it is 22 steps away and pulls the mean up.
    std::vector<int> values(30, 100);
    values[23] = 255;
    for (const auto& m : kBoth) {
        const bool column = m.run == RunHCleanup;
        const auto out = Reds(Apply(m.run, Line(values), column ? 1 : 30, column ? 30 : 1, MakeSlots({200})));
        EXPECT_EQ(out[0], 100) << m.name;
        EXPECT_GT(out[1], 100) << m.name;
    }
}

TEST(ArtifactRemoval, PrintsStartLineOneDotPerStepAndClosingLine) {
    struct Case {
        int height;
        int dots;
    };
    for (const Case c : {Case{80, 40}, Case{30, 30}, Case{100, 50}}) {
        Image image = ToImage(FlatRaster(2, c.height, 1, 2, 3), 2, c.height);
        const std::string h = CaptureOut([&] { RunHCleanup(image, MakeSlots({200, 1})); });
        EXPECT_EQ(h, "Starting Horizontal Artifact Removal, parameters: 200 1 12\n" + std::string(c.dots, '.') +
                         "\nHorizontal Artifact Removal Concluded.\n");
        const std::string v = CaptureOut([&] { RunVCleanup(image, MakeSlots({})); });
        EXPECT_EQ(v, "Starting Vertical Artifact Removal, parameters: 16 64 12\n" + std::string(c.dots, '.') +
                         "\nVertical Artifact Removal Concluded.\n");
    }
}
