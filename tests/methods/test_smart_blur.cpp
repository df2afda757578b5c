// SmartBlur: the mean over similar direct neighbours, its parameters, passes and output.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "methods/methods.h"
#include "tests/support/fixtures.h"

namespace {

using Pixels = Raster;

Pixels Grey(int width, int height, std::uint8_t v) { return FlatRaster(width, height, v, v, v); }
void SetGrey(Pixels& p, int width, int x, int y, std::uint8_t v) { SetPixel(p, width, x, y, v, v, v); }
std::uint8_t GreyAt(const Pixels& p, int width, int x, int y) { return PixelAt(p, width, x, y)[0]; }

// A textured image whose neighbours differ by a few levels, so a default blur changes it.
Pixels Noisy(int width, int height) {
    Pixels p(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(100 + (i * 7919 % 11));
    return p;
}

std::string Blur(Pixels& image, int width, int height, const Slots& slots) {
    Image img = ToImage(image, width, height);
    bool ok = false;
    const std::string out = CaptureOut([&] { ok = RunSmartBlur(img, slots); });
    EXPECT_TRUE(ok);
    image = ToRaster(img);
    return out;
}

int Count(const std::string& text, const std::string& piece) {
    int n = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

TEST(SmartBlur, CentreBetweenFourSimilarNeighboursTakesTheWeightedMean) {
    Pixels image = Grey(3, 3, 110);
    SetGrey(image, 3, 1, 1, 100);
    Blur(image, 3, 3, OmittedSlots());
    // (100 x 100 + 50 x 440) / 300 = 106.67, truncated; the neighbours are read as they were.
    EXPECT_EQ(GreyAt(image, 3, 1, 1), 106);
    // The top middle sees the old centre 100 and corners 110: (100 x 110 + 50 x 320) / 250.
    EXPECT_EQ(GreyAt(image, 3, 1, 0), 108);
    // The bottom middle too: a result written in place would give it (11000 + 11000 + 5300) / 250.
    EXPECT_EQ(GreyAt(image, 3, 1, 2), 108);
}

TEST(SmartBlur, DefaultRunPrintsStartLinePassHeaderDotsAndClosingLine) {
    Pixels image = Noisy(4, 3);
    EXPECT_EQ(Blur(image, 4, 3, OmittedSlots()),
              "SmartBlur Started, parameters 16 50 50 1\n\nPass 1:...\nSmartBlur Concluded.\n");
    Pixels twice = Noisy(4, 3);
    EXPECT_EQ(Blur(twice, 4, 3, MakeSlots({16, 50, 50, 2})),
              "SmartBlur Started, parameters 16 50 50 2\n\nPass 1:...\nPass 2:...\nSmartBlur Concluded.\n");
}

TEST(SmartBlur, NumberOfPassesIsCappedAtEight) {
    struct Case {
        int slot;
        int shown;
    };
    for (const Case c : {Case{0, 0}, Case{3, 3}, Case{8, 8}, Case{9, 8}, Case{100, 8}, Case{255, 8}}) {
        SCOPED_TRACE(c.slot);
        Pixels image = Noisy(5, 80);
        const Pixels before = image;
        const std::string out = Blur(image, 5, 80, MakeSlots({16, 50, 50, c.slot}));
        EXPECT_EQ(out.rfind("SmartBlur Started, parameters 16 50 50 " + std::to_string(c.shown) + "\n", 0), 0u);
        EXPECT_EQ(Count(out, "\nPass "), c.shown);
        if (c.shown > 0) {
            EXPECT_NE(out.find("\nPass " + std::to_string(c.shown) + ":"), std::string::npos);
        }
        EXPECT_EQ(Count(out, "."), 40 * c.shown + 1);  // 80 rows: a dot every second row, and "Concluded."
        EXPECT_EQ(out.substr(out.size() - 22), "\nSmartBlur Concluded.\n");
        if (c.shown == 0) {
            EXPECT_EQ(image, before);
        } else {
            EXPECT_NE(image, before);
        }
    }
}

TEST(SmartBlur, ThresholdBelowTwoOrZeroWeightsLeaveTheImageUnchanged) {
    for (const Slots& slots : {MakeSlots({0}), MakeSlots({1}), MakeSlots({16, 0, 0}), MakeSlots({0, 50, 50, 8})}) {
        Pixels image = Noisy(6, 5);
        const Pixels before = image;
        const std::string out = Blur(image, 6, 5, slots);
        EXPECT_EQ(image, before);
        EXPECT_EQ(Count(out, "."), 5 * SlotOr(slots, 4, 1) + 1);  // passes and dots still run
    }
    Pixels control = Noisy(6, 5);
    const Pixels before = control;
    Blur(control, 6, 5, OmittedSlots());
    EXPECT_NE(control, before);
}

TEST(SmartBlur, HorizontalWeightFollowsTheVerticalWeightInUse) {
    struct Case {
        Slots slots;
        const char* line;
    };
    const Case cases[] = {
        {MakeSlots({16, 30}), "SmartBlur Started, parameters 16 30 30 1\n"},
        {MakeSlots({16, 30, 129}), "SmartBlur Started, parameters 16 30 30 1\n"},
        {MakeSlots({}), "SmartBlur Started, parameters 16 50 50 1\n"},
        {MakeSlots({16, 129, 70}), "SmartBlur Started, parameters 16 50 70 1\n"},
        {MakeSlots({200, 255, 0}), "SmartBlur Started, parameters 200 255 0 1\n"},
    };
    for (const Case& c : cases) {
        Pixels image = Noisy(4, 4);
        EXPECT_EQ(Blur(image, 4, 4, c.slots).rfind(c.line, 0), 0u) << c.line;
    }
    Pixels followed = Noisy(7, 6), given = Noisy(7, 6);
    Blur(followed, 7, 6, MakeSlots({16, 30}));
    Blur(given, 7, 6, MakeSlots({16, 30, 30}));
    EXPECT_EQ(followed, given);
}

// Columns 0-2 at about 50, columns 3-5 at about 200, each row slightly different.
Pixels VerticalEdge() {
    Pixels p = Grey(6, 4, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) SetGrey(p, 6, x, y, static_cast<std::uint8_t>((x < 3 ? 50 : 200) + 3 * y));
    return p;
}

TEST(SmartBlur, VerticalEdgeStaysSharpAndWeightsActOnTheirOwnNeighbours) {
    Pixels image = VerticalEdge();
    Blur(image, 6, 4, OmittedSlots());
    for (int y = 0; y < 4; ++y) {
        // Only the upper and lower neighbours differ, so the left side never sees the right.
        EXPECT_LT(GreyAt(image, 6, 2, y), 70);
        EXPECT_GT(GreyAt(image, 6, 3, y), 190);
        EXPECT_EQ(GreyAt(image, 6, 2, y), GreyAt(image, 6, 0, y));
    }
    EXPECT_EQ(GreyAt(image, 6, 2, 0), (100 * 50 + 50 * 50 + 50 * 53) / 200);
    EXPECT_EQ(GreyAt(image, 6, 2, 3), (100 * 59 + 50 * 59 + 50 * 56) / 200);

    // Vertical Weight 0: rows never mix sideways, so equal rows stay as they are...
    Pixels rows = VerticalEdge();
    const Pixels before = rows;
    Blur(rows, 6, 4, MakeSlots({16, 0, 0}));
    EXPECT_EQ(rows, before);
    // ...and a large Horizontal Weight mixes only the pixels above and below.
    Blur(rows, 6, 4, MakeSlots({16, 0, 200}));
    EXPECT_EQ(GreyAt(rows, 6, 0, 3), (100 * 59 + 200 * 56) / 300);
    EXPECT_EQ(GreyAt(rows, 6, 4, 0), (100 * 200 + 200 * 203) / 300);
}

TEST(SmartBlur, OnePixelWideImageHasNoSideNeighbours) {
    Pixels column = Grey(1, 3, 100);
    SetGrey(column, 1, 0, 1, 110);
    Blur(column, 1, 3, OmittedSlots());
    EXPECT_EQ(GreyAt(column, 1, 0, 0), (100 * 100 + 50 * 110) / 150);
    EXPECT_EQ(GreyAt(column, 1, 0, 1), (100 * 110 + 50 * 200) / 200);
    EXPECT_EQ(GreyAt(column, 1, 0, 2), (100 * 100 + 50 * 110) / 150);

    // In a 2 x 2 image every pixel is a corner with one side and one vertical neighbour.
    Pixels square = Grey(2, 2, 100);
    SetGrey(square, 2, 0, 0, 115);
    Blur(square, 2, 2, MakeSlots({16, 20, 40}));
    EXPECT_EQ(GreyAt(square, 2, 0, 0), (100 * 115 + 20 * 100 + 40 * 100) / 160);
    EXPECT_EQ(GreyAt(square, 2, 1, 1), 100);
    EXPECT_EQ(GreyAt(square, 2, 1, 0), (100 * 100 + 20 * 115 + 40 * 100) / 160);
}

TEST(SmartBlur, TwoPassesEqualTwoRunsOfOnePass) {
    Pixels twoPasses = Noisy(9, 7), twoRuns = Noisy(9, 7);
    Blur(twoPasses, 9, 7, MakeSlots({16, 50, 30, 2}));
    Blur(twoRuns, 9, 7, MakeSlots({16, 50, 30, 1}));
    Pixels afterOne = twoRuns;
    Blur(twoRuns, 9, 7, MakeSlots({16, 50, 30, 1}));
    EXPECT_EQ(twoPasses, twoRuns);
    EXPECT_NE(twoRuns, afterOne);
}

TEST(SmartBlur, ScratchThatCannotBeHadLeavesTheImageAndReportsFailure) {
    Pixels image = Noisy(2, 2);
    const Pixels before = image;
    // The size claimed is far beyond any memory, so the scratch image is refused.
    Image huge = ToImage(image, 2, 2);
    huge.width = huge.height = 1 << 30;
    bool ok = true;
    const std::string out = CaptureOut([&] { ok = RunSmartBlur(huge, OmittedSlots()); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "SmartBlur Started, parameters 16 50 50 1\n");
    EXPECT_TRUE(std::equal(before.begin(), before.end(), huge.pixels.get()));
}

}  // namespace
