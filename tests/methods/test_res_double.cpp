// ResDouble: the doubled raster, the block search and its scoring, the generator, the output.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "methods/res_double_scoring.h"
#include "methods/methods.h"
#include "methods/pixel_rand.h"
#include "tests/support/fixtures.h"

namespace {

using Pixels = Raster;
using Px = std::array<std::uint8_t, 3>;

// The shared raster helpers, with a pixel given or taken as one value.
Pixels Flat(int w, int h, Px c) { return FlatRaster(w, h, c[0], c[1], c[2]); }
void Set(Pixels& p, int w, int x, int y, Px c) { SetPixel(p, w, x, y, c[0], c[1], c[2]); }
Px At(const Pixels& p, int w, int x, int y) {
    const std::uint8_t* q = PixelAt(p, w, x, y);
    return Px{q[0], q[1], q[2]};
}

// Smooth ramps with a repeating ripple, so some blocks match and others do not.
Pixels Texture(int w, int h) {
    Pixels p;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.insert(p.end(), {static_cast<std::uint8_t>(x * 3 + y * 2), static_cast<std::uint8_t>(60 + (x * y) % 5),
                               static_cast<std::uint8_t>(200 - y * 3 + (x % 3) * 2)});
    return p;
}

struct Doubled {
    Pixels image;
    std::int32_t width = 0, height = 0;
    std::string out;
};

Doubled Double(const Pixels& source, int w, int h, const Slots& slots) {
    Doubled d;
    Image result;
    d.out = CaptureOut([&] { result = RunResDouble(ToImage(source, w, h), slots); });
    EXPECT_TRUE(result);
    d.width = result.width;
    d.height = result.height;
    if (result) d.image = ToRaster(result);
    return d;
}

std::string Closing(int coverage, long long mismatch) {
    return "\nResDouble Concluded, " + std::to_string(coverage) + "% coverage.  Mismatch: " + std::to_string(mismatch) +
           "Debug count: 0\n";
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

int CoverageOf(const std::string& out) {
    int coverage = -1;
    const auto at = out.find("Concluded, ");
    if (at != std::string::npos) std::sscanf(out.c_str() + at, "Concluded, %d%%", &coverage);
    return coverage;
}

Px Mean(Px a, Px b) {
    return Px{static_cast<std::uint8_t>((a[0] + b[0]) / 2), static_cast<std::uint8_t>((a[1] + b[1]) / 2),
              static_cast<std::uint8_t>((a[2] + b[2]) / 2)};
}

// Checks that every source pixel's three new pixels are averages of its quad.
void ExpectAllAveraged(const Pixels& src, int w, int h, const Doubled& d) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Px t = At(src, w, x, y);
            const Px right = x + 1 < w ? At(src, w, x + 1, y) : t;
            const Px below = y + 1 < h ? At(src, w, x, y + 1) : t;
            const Px diagonal = x + 1 < w && y + 1 < h ? At(src, w, x + 1, y + 1) : t;
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            EXPECT_EQ(At(d.image, 2 * w, 2 * x + 1, 2 * y), Mean(t, right));
            EXPECT_EQ(At(d.image, 2 * w, 2 * x, 2 * y + 1), Mean(t, below));
            EXPECT_EQ(At(d.image, 2 * w, 2 * x + 1, 2 * y + 1), Mean(t, diagonal));
        }
}

// ---- The generator ----

TEST(PixelRand, EachPixelHasItsOwnSequence) {
    struct Case {
        std::int32_t x, y;
        std::array<std::uint32_t, 5> draws;
    };
    for (const Case& c :
         {Case{0, 0, {28944, 14140, 866, 31813, 3484}}, Case{5, 3, {17647, 25676, 12333, 26307, 9646}}}) {
        PixelRand rng(c.x, c.y);
        for (std::uint32_t expected : c.draws) EXPECT_EQ(rng.Next(), expected) << c.x << "," << c.y;
    }
    PixelRand again(0, 0);
    EXPECT_EQ(again.Below(7), 28944 % 7);
    EXPECT_EQ(again.Below(23), 14140 % 23);
}

TEST(PixelRand, DrawModMatchesTheRemainderForEveryWindow) {
    // Every generator value against every window width a radius of 0 to 255 gives.
    for (std::uint32_t n = 1; n <= 511; ++n) {
        const DrawMod mod(n);
        for (std::uint32_t v = 0; v < 32768; ++v)
            if (mod(v) != v % n) FAIL() << v << " mod " << n << " gave " << mod(v);
    }
}

// ---- Scoring one orientation ----

constexpr Rgb kT{100, 100, 100}, kR{60, 160, 90}, kB{180, 40, 120}, kD{30, 200, 220};

MatchState Quad(std::int32_t pixelLimit, std::int32_t bestTotal) {
    MatchState s;
    s.target = kT;
    s.targetRight = kR;
    s.targetBelow = kB;
    s.targetDiagonal = kD;
    s.blockCentre = Rgb{7, 8, 9};
    s.newRight = s.newBelow = s.newDiagonal = Rgb{1, 1, 1};
    s.pixelLimit = pixelLimit;
    s.bestTotal = bestTotal;
    return s;
}

// A pixel whose difference to p is d, spread over two channels with opposite signs.
Px Off(Rgb p, int d) {
    return Px{static_cast<std::uint8_t>(p.r + d / 2), static_cast<std::uint8_t>(p.g - (d - d / 2)), p.b};
}

bool SameRgb(Rgb a, Px b) { return a.r == b[0] && a.g == b[1] && a.b == b[2]; }

TEST(ScoreCandidate, EarlyReturnsAndAcceptance) {
    struct Case {
        int d0, d1, d2, d3, bestTotal;
        bool passed, accepted;
        int pixelLimitAfter;
    };
    const Case cases[] = {
        {11, 0, 0, 0, 41, false, false, 11},    // anchor reaches the limit
        {10, 11, 0, 0, 41, true, false, 11},    // right fails
        {0, 0, 11, 0, 41, true, false, 11},     // diagonal fails
        {0, 0, 0, 11, 41, true, false, 11},     // below fails
        {10, 10, 10, 10, 40, true, false, 11},  // total not below the best
        {10, 10, 10, 10, 41, true, true, 11},   // accepted; total above the pixel limit keeps it
        {1, 2, 3, 0, 41, true, true, 6},        // accepted; the pixel limit drops to the total
        {0, 0, 0, 0, 41, true, true, 0},        // perfect match ends the search
        {0, 0, 0, 0, 0, true, false, 11},       // Group Max 255: nothing is ever accepted
    };
    const Px midRight{11, 12, 13}, midBelow{21, 22, 23};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.d0 << " " << c.d1 << " " << c.d2 << " " << c.d3 << " best "
                                        << c.bestTotal);
        MatchState s = Quad(11, c.bestTotal);
        const Px anchor = Off(kT, c.d0), right = Off(kR, c.d1), diagonal = Off(kD, c.d2), below = Off(kB, c.d3);
        EXPECT_EQ(ScoreCandidate(anchor.data(), right.data(), diagonal.data(), below.data(), midRight.data(),
                                 midBelow.data(), s),
                  c.passed);
        EXPECT_EQ(s.pixelLimit, c.pixelLimitAfter);
        if (c.accepted) {
            EXPECT_EQ(s.bestTotal, c.d0 + c.d1 + c.d2 + c.d3);
            EXPECT_EQ(s.focusCount, 3);
            EXPECT_TRUE(SameRgb(s.newRight, midRight));
            EXPECT_TRUE(SameRgb(s.newBelow, midBelow));
            EXPECT_TRUE(SameRgb(s.newDiagonal, Px{7, 8, 9}));
        } else {
            EXPECT_EQ(s.bestTotal, c.bestTotal);
            EXPECT_EQ(s.focusCount, 0);
            EXPECT_TRUE(SameRgb(s.newRight, Px{1, 1, 1}));
            EXPECT_TRUE(SameRgb(s.newDiagonal, Px{1, 1, 1}));
        }
    }
}

TEST(ScoreCandidate, FirstBlockWithTheLowestTotalWins) {
    MatchState s = Quad(11, 41);
    const Px a = Off(kT, 2), r = Off(kR, 2), d = Off(kD, 0), b = Off(kB, 0);
    const Px first{1, 2, 3}, second{4, 5, 6}, third{7, 7, 7};
    ScoreCandidate(a.data(), r.data(), d.data(), b.data(), first.data(), first.data(), s);
    ASSERT_EQ(s.bestTotal, 4);
    // The same total again keeps the first block.
    ScoreCandidate(a.data(), r.data(), d.data(), b.data(), second.data(), second.data(), s);
    EXPECT_TRUE(SameRgb(s.newRight, first));
    // A lower total replaces it.
    const Px closer = Off(kR, 1);
    ScoreCandidate(a.data(), closer.data(), d.data(), b.data(), third.data(), third.data(), s);
    EXPECT_TRUE(SameRgb(s.newRight, third));
    EXPECT_EQ(s.bestTotal, 3);
    EXPECT_EQ(s.pixelLimit, 3);
}

// ---- The eight orientations ----

struct Offset {
    int dx, dy;
};
struct Orientation {
    int depthNeeded;
    Offset anchor, right, diagonal, below, midRight, midBelow;
};
// anchor, right, diagonal, below, midRight, midBelow of each call, in call order.
constexpr Orientation kOrientations[] = {
    {0, {0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 0}, {0, 1}}, {1, {0, 0}, {0, 2}, {2, 2}, {2, 0}, {0, 1}, {1, 0}},
    {2, {2, 0}, {2, 2}, {0, 2}, {0, 0}, {2, 1}, {1, 0}}, {2, {2, 0}, {0, 0}, {0, 2}, {2, 2}, {1, 0}, {2, 1}},
    {2, {2, 2}, {0, 2}, {0, 0}, {2, 0}, {1, 2}, {2, 1}}, {2, {2, 2}, {2, 0}, {0, 0}, {0, 2}, {2, 1}, {1, 2}},
    {2, {0, 2}, {0, 0}, {2, 0}, {2, 2}, {0, 1}, {1, 2}}, {2, {0, 2}, {2, 2}, {2, 0}, {0, 0}, {1, 2}, {0, 1}},
};

TEST(ScoreOrientations, EachSymmetryIsFoundAtItsDepth) {
    const Px t{40, 40, 40}, r{90, 90, 90}, dg{140, 140, 140}, b{190, 190, 190};
    const Px midRight{1, 2, 3}, midBelow{4, 5, 6}, centre{7, 8, 9}, filler{250, 250, 250};
    for (int n = 0; n < 8; ++n) {
        const Orientation& o = kOrientations[n];
        Pixels block = Flat(3, 3, filler);
        Set(block, 3, o.anchor.dx, o.anchor.dy, t);
        Set(block, 3, o.right.dx, o.right.dy, r);
        Set(block, 3, o.diagonal.dx, o.diagonal.dy, dg);
        Set(block, 3, o.below.dx, o.below.dy, b);
        Set(block, 3, o.midRight.dx, o.midRight.dy, midRight);
        Set(block, 3, o.midBelow.dx, o.midBelow.dy, midBelow);
        Set(block, 3, 1, 1, centre);
        for (int depth = 0; depth <= 2; ++depth) {
            SCOPED_TRACE(testing::Message() << "call " << n + 1 << " depth " << depth);
            MatchState s;
            s.target = Rgb{t[0], t[1], t[2]};
            s.targetRight = Rgb{r[0], r[1], r[2]};
            s.targetDiagonal = Rgb{dg[0], dg[1], dg[2]};
            s.targetBelow = Rgb{b[0], b[1], b[2]};
            s.pixelLimit = 11;
            s.bestTotal = 41;
            ScoreOrientations(block.data(), 9, depth, s);
            if (depth >= o.depthNeeded) {
                EXPECT_EQ(s.bestTotal, 0);
                EXPECT_TRUE(SameRgb(s.newRight, midRight));
                EXPECT_TRUE(SameRgb(s.newBelow, midBelow));
                EXPECT_TRUE(SameRgb(s.newDiagonal, centre));
            } else {
                EXPECT_EQ(s.bestTotal, 41);
            }
        }
    }
}

TEST(ScoreOrientations, LaterOrientationOnlyWinsWithALowerTotal) {
    // The block's right corner q is the quad's below, so the mirror (call 2) matches it
    // perfectly there: with q equal to the quad's right both calls tie and the first stands.
    struct Case {
        Px q;
        Px expectedNewRight;
        int bestTotal;
    };
    const Px x{1, 2, 3}, y{4, 5, 6};
    for (const Case c : {Case{{50, 50, 50}, x, 2}, Case{{52, 50, 50}, y, 2}}) {
        Pixels block = Flat(3, 3, Px{250, 250, 250});
        Set(block, 3, 0, 0, Px{101, 100, 100});
        Set(block, 3, 2, 0, c.q);
        Set(block, 3, 0, 2, Px{50, 50, 50});
        Set(block, 3, 2, 2, Px{150, 150, 151});
        Set(block, 3, 1, 0, x);
        Set(block, 3, 0, 1, y);
        MatchState s;
        s.target = Rgb{100, 100, 100};
        s.targetRight = Rgb{50, 50, 50};
        s.targetBelow = Rgb{c.q[0], c.q[1], c.q[2]};
        s.targetDiagonal = Rgb{150, 150, 150};
        s.pixelLimit = 11;
        s.bestTotal = 41;
        ScoreOrientations(block.data(), 9, 1, s);
        EXPECT_TRUE(SameRgb(s.newRight, c.expectedNewRight));
        EXPECT_EQ(s.bestTotal, c.bestTotal);
    }
}

// ---- Whole runs ----

TEST(ResDouble, SourcePixelsLandOnEvenPositionsOfTheDoubledImage) {
    const Pixels src = Texture(9, 7);
    for (const Slots& slots : {OmittedSlots(), MakeSlots({10, 40, 10, 20, 2, 1}), MakeSlots({10, 40, 10, 0}),
                               MakeSlots({127, 127, 0, 127, 2, 1}), MakeSlots({200})}) {
        const Doubled d = Double(src, 9, 7, slots);
        ASSERT_EQ(d.width, 18);
        ASSERT_EQ(d.height, 14);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x) EXPECT_EQ(At(d.image, 18, 2 * x, 2 * y), At(src, 9, x, y));
    }
}

TEST(ResDouble, SampleSizeZeroAveragesEveryPixel) {
    const Pixels src = Texture(6, 5);
    const Doubled d = Double(src, 6, 5, MakeSlots({10, 40, 10, 0}));
    EXPECT_EQ(d.out, "ResDouble Started, parameters: 10 40 10 0 0 0\n....." + Closing(0, 0));
    ExpectAllAveraged(src, 6, 5, d);
}

TEST(ResDouble, TooSmallImagesAreAveragedAtOnce) {
    // 2 x 2 with 255 and 0 side by side: averages truncate, the last column and row repeat the pixel.
    Pixels square = Flat(2, 2, Px{});
    Set(square, 2, 0, 0, Px{255, 0, 10});
    Set(square, 2, 1, 0, Px{0, 255, 20});
    Set(square, 2, 0, 1, Px{0, 0, 30});
    Set(square, 2, 1, 1, Px{255, 255, 40});
    const Px expected[4][4] = {
        {{255, 0, 10}, {127, 127, 15}, {0, 255, 20}, {0, 255, 20}},
        {{127, 0, 20}, {255, 127, 25}, {127, 255, 30}, {0, 255, 20}},
        {{0, 0, 30}, {127, 127, 35}, {255, 255, 40}, {255, 255, 40}},
        {{0, 0, 30}, {0, 0, 30}, {255, 255, 40}, {255, 255, 40}},
    };
    for (const Slots& slots : {OmittedSlots(), MakeSlots({10, 40, 10, 0})}) {
        const Doubled d = Double(square, 2, 2, slots);
        ASSERT_EQ(d.width, 4);
        ASSERT_EQ(d.height, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) EXPECT_EQ(At(d.image, 4, x, y), expected[y][x]) << x << "," << y;
        EXPECT_TRUE(EndsWith(d.out, Closing(0, 0)));
    }
    // Strips one or two pixels across never hold a whole block, with any window.
    struct Size {
        int w, h;
    };
    for (const Size s : {Size{1, 1}, Size{1, 6}, Size{6, 1}, Size{2, 7}, Size{7, 2}}) {
        for (const Slots& slots : {OmittedSlots(), MakeSlots({10, 40, 0, 255, 2}), MakeSlots({10, 40, 255, 255})}) {
            SCOPED_TRACE(testing::Message() << s.w << " x " << s.h);
            const Pixels src = Texture(s.w, s.h);
            const Doubled d = Double(src, s.w, s.h, slots);
            ASSERT_EQ(d.width, 2 * s.w);
            ASSERT_EQ(d.height, 2 * s.h);
            ExpectAllAveraged(src, s.w, s.h, d);
            EXPECT_TRUE(EndsWith(d.out, Closing(0, 0)));
        }
    }
}

TEST(ResDouble, FlatImageMatchesEverywhereWithoutChange) {
    const Px c{90, 140, 200};
    for (const Slots& slots : {OmittedSlots(), MakeSlots({10, 40, 10, 20, 0, 1}), MakeSlots({10, 40, 10, 20, 2, 1})}) {
        const Doubled d = Double(Flat(5, 4, c), 5, 4, slots);
        EXPECT_EQ(d.image, Flat(10, 8, c));
        EXPECT_TRUE(EndsWith(d.out, Closing(100, 0))) << d.out;
    }
}

TEST(ResDouble, WindowRadiusDecidesWhichPixelsCanSample) {
    // Radius 1 (Extent 0) cannot reach a block from the last column or row, radius 0
    // (Extent 255) from the last two: 16 and 9 of 25 pixels match.
    struct Case {
        int extent;
        int coverage;
    };
    for (const Case c : {Case{0, 64}, Case{255, 36}, Case{10, 100}, Case{1, 100}}) {
        const Doubled d = Double(Flat(5, 5, Px{20, 30, 40}), 5, 5, MakeSlots({10, 40, c.extent}));
        EXPECT_TRUE(EndsWith(d.out, Closing(c.coverage, 0))) << c.extent << ": " << d.out;
    }
}

TEST(ResDouble, NothingMatchesWhenTheLimitsStartAtZero) {
    struct Case {
        Slots slots;
        const char* start;
    };
    const Case cases[] = {
        {MakeSlots({200}), "ResDouble Started, parameters: -56 40 10 20 0 0\n"},
        {MakeSlots({255}), "ResDouble Started, parameters: -1 40 10 20 0 0\n"},
        {MakeSlots({10, 255}), "ResDouble Started, parameters: 10 255 10 20 0 0\n"},
    };
    for (const Case& c : cases) {
        const Doubled d = Double(Flat(4, 4, Px{20, 30, 40}), 4, 4, c.slots);
        EXPECT_EQ(d.out.rfind(c.start, 0), 0u) << d.out;
        EXPECT_TRUE(EndsWith(d.out, Closing(0, 0))) << d.out;
    }
}

// Corners and the right column dark, the other pixels bright: only the three pixels of the
// right column find their quad (all dark) in the one block the image holds.
Pixels ThreeOfNine(Px dark, Px bright) {
    Pixels p = Flat(3, 3, bright);
    for (auto [x, y] : {std::pair{0, 0}, {2, 0}, {2, 1}, {2, 2}, {0, 2}}) Set(p, 3, x, y, dark);
    return p;
}

TEST(ResDouble, MatchedPixelsTakeTheBlockMiddlesAndOptionalBrightnessCorrection) {
    struct Case {
        const char* what;
        Px dark, bright;
        int gamma;
        Px expected;  // each new pixel of the matched source pixel (2, 2)
    };
    const Case cases[] = {
        {"plain copy", {10, 10, 10}, {250, 250, 250}, 0, {250, 250, 250}},
        {"correction darkens", {10, 10, 10}, {250, 250, 250}, 1, {10, 10, 10}},
        // Quad sum 4500 over 2 x 1365: 255 x 1.648 clips, 100 x 1.648 truncates to 164.
        {"correction clips", {250, 250, 250}, {255, 100, 100}, 1, {255, 164, 164}},
        {"any non-zero Gamma", {250, 250, 250}, {255, 100, 100}, 5, {255, 164, 164}},
        {"black stays black", {40, 40, 40}, {0, 0, 0}, 1, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Pixels src = ThreeOfNine(c.dark, c.bright);
        const Doubled d = Double(src, 3, 3, MakeSlots({10, 40, 10, 20, 0, c.gamma}));
        EXPECT_TRUE(EndsWith(d.out, Closing(33, 0))) << d.out;
        EXPECT_EQ(d.out.rfind("ResDouble Started, parameters: 10 40 10 20 0 " + std::to_string(c.gamma) + "\n", 0), 0u);
        EXPECT_EQ(At(d.image, 6, 5, 4), c.expected);
        EXPECT_EQ(At(d.image, 6, 4, 5), c.expected);
        EXPECT_EQ(At(d.image, 6, 5, 5), c.expected);
        // The centre pixel found no block and is averaged with the dark right column.
        EXPECT_EQ(At(d.image, 6, 3, 2), Mean(c.bright, c.dark));
        EXPECT_EQ(At(d.image, 6, 2, 3), c.bright);
    }
}

TEST(ResDouble, MismatchSumsTheBestTotalsOfMatchedPixels) {
    // As above with one pixel of the right column one level off.
    Pixels src = ThreeOfNine(Px{10, 10, 10}, Px{250, 250, 250});
    Set(src, 3, 2, 1, Px{11, 10, 10});
    const Doubled d = Double(src, 3, 3, OmittedSlots());
    // (2,0): only below differs (total 1); (2,1): anchor, right and diagonal differ (total 3);
    // (2,2): all equal (total 0).
    EXPECT_TRUE(EndsWith(d.out, Closing(33, 4))) << d.out;
}

TEST(ResDouble, DrawsSettleTheColumnFirstThenFocusOnTheAcceptedBlock) {
    // 12 x 3: block corners (0..9, 0). Row 0 is a red ramp 100 + x over dark rows, so for
    // source pixel (0, 0) the block at column cx has total 2cx + 1 and gives newRight 101 + cx.
    Pixels src = Flat(12, 3, Px{30, 30, 30});
    for (int x = 0; x < 12; ++x) Set(src, 12, x, 0, Px{static_cast<std::uint8_t>(100 + x), 50, 50});
    // Pixel (0, 0)'s own sequence, window of 23 (radius 11). Column draws mod 23 give 10, 18:
    // cx = -1 is drawn again, then 7 is taken; the row draws 15, 4, 11 until cy = 0 (total 15,
    // accepted). Then focused draws mod 7 around column 7: -2 gives 5 (total 11, accepted);
    // around 5: +1 gives 6 (total 13, not better), then -2 gives 3 (total 7, accepted).
    struct Case {
        int sampleSize;
        std::uint8_t newRightRed;
    };
    for (const Case c : {Case{1, 108}, Case{2, 106}, Case{3, 106}, Case{4, 104}}) {
        const Doubled d = Double(src, 12, 3, MakeSlots({10, 40, 10, c.sampleSize}));
        EXPECT_EQ(At(d.image, 24, 1, 0), (Px{c.newRightRed, 50, 50})) << "samples " << c.sampleSize;
    }
}

TEST(ResDouble, CoverageOfLargePhotosDoesNotOverflow) {
    struct Case {
        std::int64_t matched, pixels, percent;
    };
    for (const Case c :
         {Case{1, 3, 33}, Case{30'000'000, 30'000'000, 100}, Case{22'000'000, 44'000'000, 50}, Case{0, 0, 0}}) {
        EXPECT_EQ(CoveragePercent(c.matched, c.pixels), c.percent) << c.matched << " of " << c.pixels;
    }
}

TEST(ResDouble, DepthAboveTwoActsAsTwo) {
    const Pixels src = Texture(12, 10);
    const Doubled two = Double(src, 12, 10, MakeSlots({10, 40, 10, 20, 2}));
    const Doubled seven = Double(src, 12, 10, MakeSlots({10, 40, 10, 20, 7}));
    EXPECT_EQ(seven.out.rfind("ResDouble Started, parameters: 10 40 10 20 2 0\n", 0), 0u);
    EXPECT_EQ(seven.out, two.out);
    EXPECT_EQ(seven.image, two.image);
}

TEST(ResDouble, OneDotPerRowStep) {
    struct Case {
        int height, dots;
    };
    for (const Case c : {Case{80, 40}, Case{100, 50}, Case{20, 20}, Case{39, 39}}) {
        const Doubled d = Double(Flat(1, c.height, Px{1, 2, 3}), 1, c.height, OmittedSlots());
        const std::string start = "ResDouble Started, parameters: 10 40 10 20 0 0\n";
        ASSERT_EQ(d.out.rfind(start, 0), 0u);
        EXPECT_EQ(d.out.substr(start.size()), std::string(c.dots, '.') + Closing(0, 0));
    }
}

TEST(ResDouble, APixelsSearchDoesNotDependOnTheDrawsOfThePixelBefore) {
    // Pixel (0, 15) follows (39, 14), whose window (columns 28 to 39) is apart from its own
    // (columns 0 to 13). Both images share the left half, a faint texture where many blocks
    // are accepted and the block chosen depends on every draw. In one the right half is flat,
    // so (39, 14) ends at once with a perfect match; in the other it is a coarse texture where
    // (39, 14) matches nothing and takes all its draws. A sequence running on from pixel to
    // pixel would hand (0, 15) other draws in the two images.
    const int w = 40, h = 30;
    std::mt19937 gen(3);
    std::uniform_int_distribution<int> faint(96, 104), coarse(0, 255);
    Pixels flatRight = Flat(w, h, Px{60, 70, 80});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w / 2; ++x)
            Set(flatRight, w, x, y,
                Px{static_cast<std::uint8_t>(faint(gen)), static_cast<std::uint8_t>(faint(gen)),
                   static_cast<std::uint8_t>(faint(gen))});
    Pixels busyRight = flatRight;
    for (int y = 0; y < h; ++y)
        for (int x = w / 2; x < w; ++x)
            Set(busyRight, w, x, y,
                Px{static_cast<std::uint8_t>(coarse(gen)), static_cast<std::uint8_t>(coarse(gen)),
                   static_cast<std::uint8_t>(coarse(gen))});

    const Doubled afterMatch = Double(flatRight, w, h, OmittedSlots());
    const Doubled afterFullSearch = Double(busyRight, w, h, OmittedSlots());
    // The pixel before: a perfect match in one image, averaged after all its draws in the other.
    EXPECT_EQ(At(afterMatch.image, 2 * w, 79, 28), (Px{60, 70, 80}));
    const Px before = At(busyRight, w, 39, 14), beforeBelow = At(busyRight, w, 39, 15);
    EXPECT_EQ(At(afterFullSearch.image, 2 * w, 79, 28), before);
    EXPECT_EQ(At(afterFullSearch.image, 2 * w, 78, 29), Mean(before, beforeBelow));
    // (0, 15) found a block, not by averaging, and the same one in both images.
    const Px t = At(flatRight, w, 0, 15);
    EXPECT_NE(At(afterMatch.image, 2 * w, 1, 30), Mean(t, At(flatRight, w, 1, 15)));
    for (auto [x, y] : {std::pair{1, 30}, {0, 31}, {1, 31}})
        EXPECT_EQ(At(afterMatch.image, 2 * w, x, y), At(afterFullSearch.image, 2 * w, x, y)) << x << "," << y;
}

TEST(ResDouble, RunsAreRepeatable) {
    const Pixels src = Texture(16, 12);
    const Slots slots = MakeSlots({10, 40, 10, 20, 2, 1});
    const Doubled first = Double(src, 16, 12, slots);
    const Doubled second = Double(src, 16, 12, slots);
    const int coverage = CoverageOf(first.out);
    EXPECT_GT(coverage, 0);
    EXPECT_LT(coverage, 100);
    EXPECT_EQ(first.out, second.out);
    EXPECT_EQ(first.image, second.image);
}

TEST(ResDouble, OutputThatCannotBeHadGivesNoImage) {
    Image huge;
    huge.pixels = AllocateBuffer(3);
    huge.width = huge.height = 1 << 29;
    Image result;
    const std::string out = CaptureOut([&] { result = RunResDouble(std::move(huge), OmittedSlots()); });
    EXPECT_FALSE(result);
    EXPECT_EQ(out, "ResDouble Started, parameters: 10 40 10 20 0 0\n");
}

}  // namespace
