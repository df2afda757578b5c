// The fast kernels against the plain reference kernels, byte for byte, over textured images of
// awkward sizes and tables of parameters; and any split of the rows gives the same bytes. Each
// test runs once for every build of the kernels (baseline, AVX2, AVX-512) this processor can
// run, so the code other processors get is checked here too.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "methods/artifact_removal.h"
#include "methods/reference/kernels_reference.h"
#include "methods/res_double.h"
#include "methods/res_double_lanes.h"
#include "methods/simd_dispatch.h"
#include "methods/smart_blur.h"
#include "tests/support/fixtures.h"

// A build by its name in test output.
void PrintTo(SimdBuild build, std::ostream* os) { *os << SimdBuildName(build); }

namespace {

// Flat patches, gentle ramps with a little noise, hard edges and a few lone pixels, so runs
// and searches end at every kind of place and for every reason.
Raster Textured(int width, int height, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> noise(-4, 4), coin(0, 99), any(0, 255);
    Raster raster(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &raster[(static_cast<std::size_t>(y) * width + x) * 3];
            const int zone = (x / 7 + y / 5) % 4;
            for (int ch = 0; ch < 3; ++ch) {
                int v = 0;
                if (zone == 0) v = 90 + 40 * ch;                               // flat patch
                if (zone == 1) v = 20 + 3 * x + 2 * y + 30 * ch + noise(gen);  // ramp with noise
                if (zone == 2) v = ((x + y) % 9 < 4 ? 40 : 200) + ch;          // stripes
                if (zone == 3) v = 128 + 12 * noise(gen);                      // coarse noise
                if (coin(gen) == 0) v = any(gen);                              // lone pixel
                p[ch] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
            }
        }
    return raster;
}

// A kernel over rows [first, last) of src into the matching rows of dst, and its tally
// (ResDouble's; nothing for the other methods).
using Kernel = std::function<ResDoubleTally(const Image& src, std::int32_t first, std::int32_t last, RowPointers dst)>;

// What a run of a kernel gave: the bytes, and the tally summed over its calls.
struct Output {
    Raster bytes;
    std::int64_t matchedCount = 0, mismatchTotal = 0;
    bool operator==(const Output&) const = default;
};

void PrintTo(const Output& o, std::ostream* os) {
    *os << o.bytes.size() << " bytes, matched " << o.matchedCount << ", mismatch " << o.mismatchTotal;
}

// The whole output, computed by one kernel call per range (a split point list 0 < s1 < ... < h).
Output RunSplit(const Kernel& kernel, const Image& src, int outScale, const std::vector<int>& splits) {
    Image out = AllocateImage(outScale * src.width, outScale * src.height);
    std::fill(out.pixels.get(), out.pixels.get() + out.Bytes(), std::uint8_t{0xA5});
    std::vector<std::uint8_t*> rows;
    for (std::int32_t r = 0; r < out.height; ++r) rows.push_back(out.Row(r));
    Output result;
    int from = 0;
    std::vector<int> ends = splits;
    ends.push_back(src.height);
    for (int to : ends) {
        if (to <= from) continue;
        const ResDoubleTally tally = kernel(src, from, to, rows.data() + static_cast<std::ptrdiff_t>(outScale) * from);
        result.matchedCount += tally.matchedCount;
        result.mismatchTotal += tally.mismatchTotal;
        from = to;
    }
    result.bytes = ToRaster(out);
    return result;
}

struct Method {
    const char* name;
    std::function<Kernel(const Slots&)> fast, reference;
    int outScale;
    std::vector<Slots> slotTable;
};

template <typename Settings, typename K>
Kernel Bind(Settings settings, K kernel) {
    return [settings, kernel](const Image& src, std::int32_t first, std::int32_t last, RowPointers dst) {
        if constexpr (std::is_void_v<decltype(kernel(settings, src, first, last, dst))>) {
            kernel(settings, src, first, last, dst);
            return ResDoubleTally{};
        } else {
            return kernel(settings, src, first, last, dst);
        }
    };
}

const std::vector<Slots> kCleanupSlots = {
    MakeSlots({}),          MakeSlots({0}),          MakeSlots({1}),         MakeSlots({200}),
    MakeSlots({16, 0, 12}), MakeSlots({16, 255, 0}), MakeSlots({16, 64, 0}), MakeSlots({255, 127, 127}),
    MakeSlots({40, 30, 2}), MakeSlots({25, 200, 1}),
};

const Method kMethods[] = {
    {"HCleanup", [](const Slots& s) { return Bind(SettingsFrom<CleanupSettings>(kCleanupParams, s), HCleanupRows); },
     [](const Slots& s) { return Bind(SettingsFrom<CleanupSettings>(kCleanupParams, s), HCleanupRowsReference); }, 1,
     kCleanupSlots},
    {"VCleanup", [](const Slots& s) { return Bind(SettingsFrom<CleanupSettings>(kCleanupParams, s), VCleanupRows); },
     [](const Slots& s) { return Bind(SettingsFrom<CleanupSettings>(kCleanupParams, s), VCleanupRowsReference); }, 1,
     kCleanupSlots},
    {"SmartBlur",
     [](const Slots& s) { return Bind(SettingsFrom<SmartBlurSettings>(kSmartBlurParams, s), SmartBlurRows); },
     [](const Slots& s) { return Bind(SettingsFrom<SmartBlurSettings>(kSmartBlurParams, s), SmartBlurRowsReference); },
     1,
     {MakeSlots({}), MakeSlots({0}), MakeSlots({1}), MakeSlots({200}), MakeSlots({16, 0, 0}), MakeSlots({16, 0, 200}),
      MakeSlots({255, 255, 255}), MakeSlots({30, 127, 3})}},
    {"ResDouble",
     [](const Slots& s) { return Bind(SettingsFrom<ResDoubleSettings>(kResDoubleParams, s), ResDoubleRows); },
     [](const Slots& s) { return Bind(SettingsFrom<ResDoubleSettings>(kResDoubleParams, s), ResDoubleRowsReference); },
     2,
     {MakeSlots({}), MakeSlots({10, 40, 10, 20, 2, 1}), MakeSlots({10, 40, 10, 20, 1}),
      MakeSlots({127, 127, 0, 127, 2, 1}), MakeSlots({200}), MakeSlots({10, 255}), MakeSlots({10, 40, 255}),
      MakeSlots({10, 40, 10, 0}), MakeSlots({0}), MakeSlots({60, 200, 3, 50, 2}), MakeSlots({5, 5, 30, 255, 2, 1}),
      MakeSlots({127, 0, 1, 9, 2}),
      // Sample sizes around the eight searches run side by side; one sample only.
      MakeSlots({10, 40, 10, 1}), MakeSlots({10, 40, 10, 7}), MakeSlots({10, 40, 10, 8, 1}),
      MakeSlots({10, 40, 10, 9, 2}),
      // Long searches with many acceptances, where later calls and samples replace earlier ones.
      MakeSlots({40, 120, 2, 255, 1}), MakeSlots({80, 254, 4, 200, 2}), MakeSlots({127, 127, 127, 30, 2, 1}),
      // Windows 1, 3 and 511 (the widest) wide with every depth; Pixel Max -1 and -128.
      MakeSlots({60, 200, 254, 30, 2}), MakeSlots({20, 60, 255, 40, 2}), MakeSlots({20, 60, 0, 40, 2, 7}),
      MakeSlots({255}), MakeSlots({128, 40, 10, 20, 2})}},
};

// Runs its tests with the kernels forced to one build, and skips a build this processor
// cannot run.
class FastKernels : public testing::TestWithParam<SimdBuild> {
protected:
    void SetUp() override {
        if (!UseBuild(GetParam()))
            GTEST_SKIP() << "this processor cannot run the " << SimdBuildName(GetParam()) << " build";
    }
    void TearDown() override { UseBuild(before_); }

private:
    SimdBuild before_ = ActiveBuild();
};

INSTANTIATE_TEST_SUITE_P(EveryBuild, FastKernels, testing::ValuesIn(kSimdBuilds),
                         [](const testing::TestParamInfo<SimdBuild>& info) { return SimdBuildName(info.param); });

TEST_P(FastKernels, RunTheBuildAskedFor) { EXPECT_EQ(ActiveBuild(), GetParam()); }

TEST_P(FastKernels, MatchTheReferenceForEverySizeAndParameterSet) {
    const int widths[] = {1, 2, 3, 4, 7, 8, 9, 16, 17, 33, 50};
    const int heights[] = {1, 2, 3, 4, 23, 24, 45, 46, 47};
    for (const Method& m : kMethods)
        for (int w : widths)
            for (int h : heights) {
                const Image src = ToImage(Textured(w, h, static_cast<unsigned>(w * 100 + h)), w, h);
                for (std::size_t n = 0; n < m.slotTable.size(); ++n) {
                    SCOPED_TRACE(testing::Message() << m.name << " " << w << " x " << h << ", slot set " << n);
                    const Output expected = RunSplit(m.reference(m.slotTable[n]), src, m.outScale, {});
                    ASSERT_EQ(RunSplit(m.fast(m.slotTable[n]), src, m.outScale, {}), expected);
                }
            }
}

TEST_P(FastKernels, AnySplitOfTheRowsGivesTheSameBytes) {
    const int w = 37, h = 61;  // not a multiple of any group or band size
    const Image src = ToImage(Textured(w, h, 5), w, h);
    for (const Method& m : kMethods)
        for (const Slots& slots : {m.slotTable[0], m.slotTable[3]}) {
            SCOPED_TRACE(m.name);
            const Kernel kernel = m.fast(slots);
            const Output whole = RunSplit(kernel, src, m.outScale, {});
            EXPECT_EQ(RunSplit(kernel, src, m.outScale, {1}), whole);
            EXPECT_EQ(RunSplit(kernel, src, m.outScale, {h / 2}), whole);
            EXPECT_EQ(RunSplit(kernel, src, m.outScale, {h - 1}), whole);
            EXPECT_EQ(RunSplit(kernel, src, m.outScale, {1, 2, 3, 9, 30, 31, h - 1}), whole);
        }
}

TEST_P(FastKernels, RowsOutsideTheReachDoNotMatter) {
    // Rows [first, last) of HCleanup depend on source rows first - 22 .. last + 21 only, of
    // VCleanup on their own rows, of a SmartBlur pass on one row either side.
    const int w = 29, h = 90, first = 30, last = 41;
    const Raster base = Textured(w, h, 11);
    struct Case {
        int method;
        int reach;
    };
    for (const Case c : {Case{0, kHCleanupReach}, Case{1, 0}, Case{2, kSmartBlurReach}}) {
        const Method& m = kMethods[c.method];
        SCOPED_TRACE(m.name);
        Raster scrambled = base;
        for (int y = 0; y < h; ++y)
            if (y < first - c.reach || y >= last + c.reach)
                for (int x = 0; x < w; ++x) SetPixel(scrambled, w, x, y, 255, static_cast<std::uint8_t>(y), 0);
        const Kernel kernel = m.fast(m.slotTable[3]);  // threshold 200: runs reach as far as they can
        const auto band = [&](const Raster& r) {
            const Raster all = RunSplit(kernel, ToImage(r, w, h), 1, {first, last}).bytes;
            return Raster(all.begin() + first * w * 3, all.begin() + last * w * 3);
        };
        EXPECT_EQ(band(scrambled), band(base));
    }
}

TEST_P(FastKernels, ResDoubleColumnsAreThoseOfTheWholeRows) {
    // Column ranges at both edges, one column wide, narrower and wider than a search's reach,
    // across lane groups and clipped at either side; rows taken from the middle too.
    const int w = 53, h = 31;
    const Image src = ToImage(Textured(w, h, 17), w, h);
    struct Range {
        int left, right;
    };
    const Range ranges[] = {{0, w},  {0, 1},   {w - 1, w}, {26, 27}, {3, 20},     {7, 9},
                            {8, 24}, {15, 33}, {w - 9, w}, {-4, 5},  {40, w + 9}, {-2, w + 2}};
    const Method& m = kMethods[3];
    for (const Slots& slots : {m.slotTable[0], m.slotTable[1], m.slotTable[11], m.slotTable[19]}) {
        const ResDoubleSettings settings = SettingsFrom<ResDoubleSettings>(kResDoubleParams, slots);
        const Output whole = RunSplit(m.fast(slots), src, 2, {});
        for (const auto& [first, last] : {std::pair{0, h}, std::pair{11, 19}, std::pair{h - 1, h}})
            for (const Range range : ranges) {
                SCOPED_TRACE(testing::Message() << "rows " << first << " to " << last << ", columns " << range.left
                                                << " to " << range.right);
                const int left = std::max(0, range.left), right = std::min(w, range.right);
                const int width = 2 * (right - left);
                Raster part(static_cast<std::size_t>(2 * (last - first)) * width * 3, 0xA5);
                std::vector<std::uint8_t*> rows;
                for (int r = 0; r < 2 * (last - first); ++r)
                    rows.push_back(part.data() + static_cast<std::size_t>(r) * width * 3);
                const ResDoubleTally tally =
                    ResDoubleColumns(settings, src, first, last, range.left, range.right, rows.data());
                for (int r = 0; r < 2 * (last - first); ++r)
                    ASSERT_TRUE(std::equal(
                        rows[r], rows[r] + width * 3,
                        whole.bytes.data() + (static_cast<std::size_t>(2 * first + r) * 2 * w + 2 * left) * 3))
                        << "output row " << 2 * first + r;
                // The tallies of a split of the columns add up to the rows' tally.
                const auto tallyOf = [&, first = first, last = last](int a, int b) {
                    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(2 * (last - first)) * 2 * w * 3);
                    std::vector<std::uint8_t*> at;
                    for (int r = 0; r < 2 * (last - first); ++r)
                        at.push_back(scratch.data() + static_cast<std::size_t>(r) * 2 * w * 3);
                    return ResDoubleColumns(settings, src, first, last, a, b, at.data());
                };
                const ResDoubleTally before = tallyOf(0, left), after = tallyOf(right, w), wholeRows = tallyOf(0, w);
                EXPECT_EQ(before.matchedCount + tally.matchedCount + after.matchedCount, wholeRows.matchedCount);
                EXPECT_EQ(before.mismatchTotal + tally.mismatchTotal + after.mismatchTotal, wholeRows.mismatchTotal);
            }
    }
}

// vekcli run with VEK_SIMD naming each build writes the same bytes and text as the widest
// (on one thread: the thread counts are compared elsewhere).
TEST_P(FastKernels, VekcliWritesTheSameBytesAndTextInEveryBuild) {
    const int w = 61, h = 45;
    TempDir dir;
    WriteTestJpeg(dir / "in.jpg", w, h, 3, Textured(w, h, 3), 85);
    const std::vector<std::vector<std::string>> methods = {{"HCleanup"},
                                                           {"VCleanup", "200", "1", "0"},
                                                           {"SmartBlur", "20", "40", "10", "3"},
                                                           {"ResDouble"},
                                                           {"ResDouble", "10", "40", "3", "20", "2", "1"}};
    const std::string widest = std::string("VEK_SIMD=") + SimdBuildName(WidestBuild());
    const std::string asked = std::string("VEK_SIMD=") + SimdBuildName(GetParam());
    for (const auto& method : methods) {
        SCOPED_TRACE(testing::PrintToString(method));
        std::vector<std::string> args = {(dir / "in.jpg").string(), (dir / "widest.jpg").string()};
        args.insert(args.end(), method.begin(), method.end());
        const RunResult expected = RunVekcli(args, RunOptions{{widest, "VEK_THREADS=1"}});
        ASSERT_EQ(expected.status, 0);
        args[1] = (dir / "asked.jpg").string();
        const RunResult run = RunVekcli(args, RunOptions{{asked, "VEK_THREADS=1"}});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, expected.out);
        EXPECT_TRUE(FileBytes(dir / "asked.jpg") == FileBytes(dir / "widest.jpg"));
    }
}

TEST(SimdBuilds, TheEnvironmentNamesABuildTheProcessorCanRun) {
    for (const SimdBuild build : kSimdBuilds) {
        SCOPED_TRACE(SimdBuildName(build));
        EXPECT_EQ(SimdBuildFromName(SimdBuildName(build)), CanRunBuild(build) ? build : WidestBuild());
    }
    EXPECT_TRUE(CanRunBuild(SimdBuild::kBaseline));
    EXPECT_EQ(SimdBuildFromName(nullptr), WidestBuild());
    EXPECT_EQ(SimdBuildFromName(""), WidestBuild());
    EXPECT_EQ(SimdBuildFromName("AVX2x"), WidestBuild());
    EXPECT_EQ(SimdBuildFromName("sse2"), WidestBuild());
}

TEST(SimdBuilds, ABuildTheProcessorCannotRunIsNeverUsed) {
    const SimdBuild before = ActiveBuild();
    for (const SimdBuild build : kSimdBuilds) {
        SCOPED_TRACE(SimdBuildName(build));
        const SimdBuild was = ActiveBuild();
        EXPECT_EQ(UseBuild(build), CanRunBuild(build));
        EXPECT_EQ(ActiveBuild(), CanRunBuild(build) ? build : was);
    }
    UseBuild(before);
}

#if VEK_SIMD_BUILDS
TEST(SimdBuilds, TheLanesFloatQuotientIsExactForEveryDrawAndWindow) {
    // The wide builds take draw mod n as draw - n * trunc(draw * c), c = 1 / n rounded up to a
    // float: exact for every draw (below 2^15) and every window width (1 to 511) and 7.
    for (std::uint32_t n = 1; n <= 511; ++n) {
        const float c = LaneConstants::InverseAbove(n);
        std::uint32_t wrong = 0;
        for (std::uint32_t v = 0; v < 32768; ++v)
            wrong += static_cast<std::uint32_t>(static_cast<float>(v) * c) != v / n;
        ASSERT_EQ(wrong, 0u) << "n = " << n;
    }
}
#endif

}  // namespace
