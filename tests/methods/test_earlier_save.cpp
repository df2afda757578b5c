// A photo saved blocky and saved again at a higher quality: the first save's quality is found
// from the second file's coefficients, declined where nothing shows it (one save, a grid moved
// by a crop, a first save no coarser), and Deblock on the twice-saved file comes about as close
// to the photo as on the first file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "jpeg/jpeg_coefficients.h"
#include "methods/block_edges.h"
#include "methods/deblock_chroma.h"
#include "methods/earlier_save.h"
#include "tests/support/fixtures.h"

namespace {

constexpr int kW = 256, kH = 192;  // 768 luma blocks: enough values to tell a save

double MeanError(const Raster& a, const Raster& b) {
    double s = 0;
    for (std::size_t i = 0; i < a.size(); ++i) s += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    return s / static_cast<double>(a.size());
}

// The mean error against the scene of a file run through vekcli with a method.
double ErrorAfter(const TempDir& dir, const std::filesystem::path& in, const char* method,
                  const std::vector<std::string>& env = {}) {
    const std::filesystem::path out = dir / (std::string(method) + "-out.jpg");
    const RunResult r = RunVekcli({in.string(), out.string(), method}, RunOptions{env});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    int w = 0, h = 0;
    Raster pixels;
    EXPECT_TRUE(ReadTestJpeg(out, w, h, pixels));
    return MeanError(pixels, BlockyScene(kW, kH));
}

// A painting of soft gradients with the faintest waves on them: saved at 95, most of its
// non-zero low-frequency coefficients are 1 or 2 steps of 1 or 2, which lie near zero, a
// multiple of every coarser step.
Raster SoftPainting(int width, int height) {
    Raster r(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            SetPixel(r, width, x, y, static_cast<std::uint8_t>(60.5 + 0.1 * x + std::sin(x / 7.0) * std::cos(y / 5.0)),
                     static_cast<std::uint8_t>(90.5 + 0.1 * y + std::sin(y / 6.0)),
                     static_cast<std::uint8_t>(150.5 + std::cos(x / 9.0 + y / 11.0)));
    return r;
}

// A photo of smooth shading, whose steps from sample to sample a blocky save's edges outweigh.
Raster SmoothShading(int width, int height) {
    Raster r(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            SetPixel(r, width, x, y,
                     static_cast<std::uint8_t>(120.5 + 60 * std::sin(x / 19.0) * std::cos(y / 23.0) + 0.15 * x),
                     static_cast<std::uint8_t>(100.5 + 40 * std::cos(x / 29.0 + y / 31.0)),
                     static_cast<std::uint8_t>(140.5 + 50 * std::sin(y / 17.0 - x / 41.0)));
    return r;
}

// Moss on dark soil: saturated green patches on near-black ground, whose blocky save decodes to
// colours past 0 in about half its blocks, so its pixels are clipped before the second save.
Raster DarkMoss(int width, int height) {
    Raster r(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double leaf = std::sin(x / 14.0 + std::sin(y / 18.2)) * std::cos(y / 15.4 - x / 29.4);
            const double g = std::clamp(15 + 60 * leaf, 0.0, 255.0);
            SetPixel(r, width, x, y, static_cast<std::uint8_t>(g * 0.35), static_cast<std::uint8_t>(g),
                     static_cast<std::uint8_t>(g * 0.1));
        }
    return r;
}

// The smooth shading saved at `first`, cropped by `shift` samples each way and saved at
// `second` (0: saved once).
std::filesystem::path ShadingSaved(const TempDir& dir, int first, int second, int shift) {
    const std::filesystem::path once = dir / "shading.jpg";
    WriteTestJpeg(once, kW, kH, 3, SmoothShading(kW, kH), first);
    if (!second) return once;
    Raster all, cut;
    int w = 0, h = 0;
    EXPECT_TRUE(ReadTestJpeg(once, w, h, all));
    for (int y = shift; y < h; ++y)
        cut.insert(cut.end(), all.begin() + (static_cast<std::ptrdiff_t>(y) * w + shift) * 3,
                   all.begin() + (static_cast<std::ptrdiff_t>(y) * w + w) * 3);
    const std::filesystem::path twice = dir / "shading-twice.jpg";
    WriteTestJpeg(twice, w - shift, h - shift, 3, cut, second);
    return twice;
}

}  // namespace

// The quality is found exactly, and the luma steps it gives are that quality's table.
TEST(EarlierSave, FirstSaveFoundOnATwiceSavedFile) {
    struct Case {
        int first, second;
    };
    for (const Case c : {Case{20, 85}, Case{15, 85}, Case{35, 92}}) {
        TempDir dir;
        CoefficientImage image = ReadJpegCoefficients(SavedTwice(dir, kW, kH, c.first, c.second).c_str());
        ASSERT_EQ(image.planes.size(), 3u);
        EXPECT_EQ(EarlierSaveQuality(image), c.first) << c.first << " then " << c.second;
        ASSERT_EQ(MarkEarlierSave(image), c.first);
        const auto table = StandardQuant(false, c.first, true);
        for (const int k : {0, 1, 8, 9, 16})
            EXPECT_EQ(image.planes[0].earlierQuant[static_cast<std::size_t>(k)], table[static_cast<std::size_t>(k)])
                << c.first << " then " << c.second << ", coefficient " << k;
    }
}

// A dark, saturated photo whose blocky save clips on decoding: about half its values keep near
// the first save's multiples, and the first save is still found; saved once, or moved by 3
// pixels before its second save, it shows none.
TEST(EarlierSave, FirstSaveFoundWhereItsDecodingClipped) {
    struct Case {
        int first, second, shift, found;
    };
    for (const Case c :
         {Case{15, 85, 0, 15}, Case{25, 85, 0, 25}, Case{15, 0, 0, 0}, Case{85, 0, 0, 0}, Case{15, 85, 3, 0}}) {
        TempDir dir;
        std::filesystem::path file = dir / "first.jpg";
        WriteTestJpeg(file, kW, kH, 3, DarkMoss(kW, kH), c.first);
        if (c.second) {
            Raster all, cut;
            int w = 0, h = 0;
            ASSERT_TRUE(ReadTestJpeg(file, w, h, all));
            for (int y = c.shift; y < h; ++y)
                cut.insert(cut.end(), all.begin() + (static_cast<std::ptrdiff_t>(y) * w + c.shift) * 3,
                           all.begin() + (static_cast<std::ptrdiff_t>(y) * w + w) * 3);
            file = dir / "twice.jpg";
            WriteTestJpeg(file, w - c.shift, h - c.shift, 3, cut, c.second);
        }
        CoefficientImage image = ReadJpegCoefficients(file.c_str());
        ASSERT_EQ(image.planes.size(), 3u);
        EXPECT_EQ(MarkEarlierSave(image), c.found) << c.first << " then " << c.second << ", moved " << c.shift;
        if (!c.found) continue;
        const auto table = StandardQuant(false, c.first, true);
        for (const int k : {0, 1, 8})
            EXPECT_EQ(image.planes[0].earlierQuant[static_cast<std::size_t>(k)], table[static_cast<std::size_t>(k)])
                << c.first << " then " << c.second << ", coefficient " << k;
    }
}

// Nothing is found where the file shows no coarser save on its own grid; every plane keeps
// the file's bins.
TEST(EarlierSave, DeclinedWithoutACoarserSaveOnTheSameGrid) {
    struct Case {
        const char* name;
        int first, second, shift;  // second 0: saved once; shift -1: the soft painting
    };
    for (const Case c : {Case{"once at 20", 20, 0, 0}, Case{"once at 85", 85, 0, 0}, Case{"once at 95", 95, 0, 0},
                         Case{"moved by 3 pixels", 20, 85, 3}, Case{"moved by 8 pixels and 4", 20, 85, 4},
                         Case{"85 then 85", 85, 85, 0}, Case{"a soft painting once at 95", 95, 0, -1},
                         Case{"a soft painting once at 90", 90, 0, -1}}) {
        TempDir dir;
        std::filesystem::path file = dir / "first.jpg";
        if (c.second)
            file = SavedTwice(dir, kW, kH, c.first, c.second, c.shift);
        else
            WriteTestJpeg(file, kW, kH, 3, c.shift < 0 ? SoftPainting(kW, kH) : BlockyScene(kW, kH), c.first);
        CoefficientImage image = ReadJpegCoefficients(file.c_str());
        ASSERT_EQ(image.planes.size(), 3u) << c.name;
        EXPECT_EQ(MarkEarlierSave(image), 0) << c.name;
        for (const CoefficientPlane& p : image.planes)
            for (const std::uint16_t q : p.earlierQuant) ASSERT_EQ(q, 0) << c.name;
    }
}

// A blocky save cropped off its grid and saved again is marked (its block edges show at
// another phase of the grid), and its chroma is then left as Deblock made it; a file saved once,
// or twice on the same grid (whose earlier steps are found instead), is not marked.
TEST(EarlierSave, ABlockySaveCroppedOffItsGridIsMarked) {
    struct Case {
        const char* name;
        int first, second, shift;  // second 0: saved once
        bool marked;
    };
    for (const Case c : {Case{"20 then 85, moved by 3", 20, 85, 3, true},
                         Case{"15 then 85, moved by 5", 15, 85, 5, true}, Case{"20 then 85", 20, 85, 0, false},
                         Case{"85 then 85, moved by 3", 85, 85, 3, false}, Case{"once at 85", 85, 0, 0, false},
                         Case{"once at 95", 95, 0, 0, false}, Case{"once at 20", 20, 0, 0, false}}) {
        TempDir dir;
        CoefficientImage image = ReadJpegCoefficients(ShadingSaved(dir, c.first, c.second, c.shift).c_str());
        ASSERT_EQ(image.planes.size(), 3u) << c.name;
        MarkEarlierSave(image);
        EXPECT_EQ(image.movedEarlierBlocks, c.marked) << c.name << ": contrast " << MovedBlockEdgeContrast(image);
        if (!c.marked || c.second != 85) continue;
        // The chroma's corrections stay as they are on the marked file and are remade on the
        // same file unmarked (4:2:0, quality 85: sharpened at full strength).
        std::vector<CorrectionPlane> made(image.planes.size());
        for (std::size_t p = 0; p < image.planes.size(); ++p) {
            made[p].width = image.planes[p].blocksWide * 8;
            made[p].height = image.planes[p].blocksHigh * 8;
            made[p].values.assign(static_cast<std::size_t>(made[p].width) * made[p].height, 0.0f);
        }
        const std::vector<ComponentUpsampling> how = DeblockUpsampling(image);
        std::vector<CorrectionPlane> marked = made, unmarked = made;
        ASSERT_TRUE(RemakeChroma(image, how, ResultChroma::kHalved, marked, 1));
        image.movedEarlierBlocks = false;
        ASSERT_TRUE(RemakeChroma(image, how, ResultChroma::kHalved, unmarked, 1));
        EXPECT_EQ(marked[1].values, made[1].values) << c.name;
        EXPECT_NE(unmarked[1].values, made[1].values) << c.name;
    }
}

// Deblock gains on the twice-saved file at least nine tenths of what it gains on the first
// file (mean error against the scene, each against its file re-encoded), with the same bytes
// on every thread count.
TEST(EarlierSave, DeblockGainsOnTheTwiceSavedFileAsOnTheFirst) {
    TempDir dir;
    const std::filesystem::path twice = SavedTwice(dir, kW, kH, 20, 85);
    const double firstGain = ErrorAfter(dir, dir / "first.jpg", "x") - ErrorAfter(dir, dir / "first.jpg", "Deblock");
    ASSERT_GT(firstGain, 0.1);
    const double twiceGain = ErrorAfter(dir, twice, "x") - ErrorAfter(dir, twice, "Deblock", {"VEK_THREADS=1"});
    EXPECT_GE(twiceGain, 0.9 * firstGain) << "first file " << firstGain << ", twice saved " << twiceGain;
    const std::string one = FileBytes(dir / "Deblock-out.jpg");
    ErrorAfter(dir, twice, "Deblock", {"VEK_THREADS=7"});
    EXPECT_EQ(FileBytes(dir / "Deblock-out.jpg"), one);
}
