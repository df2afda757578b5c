// The memory check of a run: what the decoder asks before anything large is allocated, and
// what a run of each method is counted to need.
#include <gtest/gtest.h>

#include "methods/drivers.h"
#include "cli/enhance_file.h"
#include "cli/jpeg_decoder.h"
#include "tests/support/fixtures.h"

namespace {

struct Asked {
    bool called = false;
    std::int32_t width = 0, height = 0;
    std::uint64_t libraryBytes = 0;
};

// Opens path with a check that records what it was asked and answers `fits`.
std::optional<RunFailure> OpenWith(JpegDecoder& decoder, const std::filesystem::path& path, bool fits, Asked& asked) {
    return decoder.Open(path.c_str(), [&](std::int32_t w, std::int32_t h, std::uint64_t library) {
        asked = Asked{true, w, h, library};
        return fits;
    });
}

}  // namespace

TEST(MemoryBudget, TheDecoderAsksBeforeAllocatingAndCountsTheCoefficientsOfAProgressiveFile) {
    TempDir dir;
    constexpr int kW = 40, kH = 24;
    const Raster pixels = FlatRaster(kW, kH, 30, 140, 220);
    WriteTestJpeg(dir / "baseline.jpg", kW, kH, 3, pixels, 90, "baseline");
    WriteTestJpeg(dir / "progressive.jpg", kW, kH, 3, pixels, 90, "progressive");
    Asked baseline, progressive;
    for (auto [name, asked] : {std::pair{"baseline.jpg", &baseline}, std::pair{"progressive.jpg", &progressive}}) {
        JpegDecoder refused;
        const std::optional<RunFailure> failure = OpenWith(refused, dir / name, false, *asked);
        ASSERT_TRUE(failure) << name;
        EXPECT_EQ(failure->kind, RunFailure::Kind::kLoad) << name;
        EXPECT_EQ(failure->message, "") << name;
        EXPECT_EQ(refused.Height(), 0) << name << ": the refused input was opened for decoding";
        EXPECT_TRUE(asked->called && asked->width == kW && asked->height == kH) << name;

        JpegDecoder accepted;
        Asked again;
        ASSERT_FALSE(OpenWith(accepted, dir / name, true, again)) << name;
        EXPECT_EQ(accepted.Height(), kH) << name;
        EXPECT_TRUE(accepted.ReadToEnd()) << name;
    }
    // 4:2:0 in 16 x 16 squares of pixels: 3 x 2 of them, each 4 luma and 2 chroma blocks of
    // 64 coefficients of 2 bytes each, which a file of several scans keeps until the end.
    EXPECT_EQ(progressive.libraryBytes - baseline.libraryBytes, std::uint64_t{((kW + 15) / 16) * ((kH + 15) / 16) * 6 * 128});
}

TEST(MemoryBudget, ARunCountsTheRastersItHoldsAndAtMostTheRingsAndTheCodecs) {
    constexpr std::int32_t kW = 4000, kH = 3000;
    constexpr std::uint64_t kRaster = std::uint64_t{kW} * kH * 3;
    constexpr std::uint64_t kLibrary = 12345;
    // Rings are at most 16 MiB, the codecs' buffers a few MiB.
    constexpr std::uint64_t kSlack = std::uint64_t{24} << 20;
    struct Case {
        const char* what;
        MethodDriver driver;
        Slots slots;
        std::uint64_t rasters;
    };
    const Case cases[] = {
        // The methods that work in place read the source through a ring of rows.
        {"HCleanup", StreamHCleanup, MakeSlots({}), 0},
        {"VCleanup", StreamVCleanup, MakeSlots({}), 0},
        {"SmartBlur, 1 pass", StreamSmartBlur, MakeSlots({16, 50, 50, 1}), 0},
        {"SmartBlur, no pass", StreamSmartBlur, MakeSlots({16, 50, 50, 0}), 0},
        {"SmartBlur, 3 passes", StreamSmartBlur, MakeSlots({16, 50, 50, 3}), 2},
        {"ResDouble", StreamResDouble, MakeSlots({}), 1},
        {"none", StreamUnchanged, MakeSlots({}), 0},
    };
    for (const Case& c : cases) {
        for (int threads : {1, 8}) {
            const std::uint64_t need = RunMemoryNeed(c.driver, c.slots, kW, kH, kLibrary, threads);
            EXPECT_GT(need, c.rasters * kRaster + kLibrary) << c.what << ", " << threads << " threads";
            EXPECT_LE(need, c.rasters * kRaster + kLibrary + kSlack) << c.what << ", " << threads << " threads";
        }
    }
}
