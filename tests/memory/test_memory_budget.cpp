// The memory check of a run: what the decoder asks before anything large is allocated, and
// what a run of each method is counted to need.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "methods/drivers.h"
#include "methods/method_table.h"
#include "cli/enhance_file.h"
#include "jpeg/jpeg_decoder.h"
#include "memory/memory_budget.h"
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
    EXPECT_EQ(progressive.libraryBytes - baseline.libraryBytes,
              std::uint64_t{((kW + 15) / 16) * ((kH + 15) / 16) * 6 * 128});
}

TEST(MemoryBudget, ARunCountsTheRastersItHoldsAndAtMostTheRingsAndTheCodecs) {
    constexpr std::int32_t kW = 4000, kH = 3000;
    constexpr std::uint64_t kRaster = std::uint64_t{kW} * kH * 3;
    constexpr std::uint64_t kLibrary = 12345;
    // Rings are at most 16 MiB, the codecs' buffers a few MiB; every thread of the encoder holds
    // about a band of the result (1 MiB) twice and the row buffers of a compress object.
    constexpr std::uint64_t kSlack = std::uint64_t{24} << 20;
    constexpr std::uint64_t kEncoderThread = std::uint64_t{6} << 20;
    struct Case {
        const char* what;
        const MethodEntry* method;  // null: none
        Slots slots;
        std::uint64_t rasters;
    };
    const Case cases[] = {
        // The methods that work in place read the source through a ring of rows.
        {"HCleanup", MethodNamed("HCleanup"), MakeSlots({}), 0},
        {"VCleanup", MethodNamed("VCleanup"), MakeSlots({}), 0},
        {"SmartBlur, 1 pass", MethodNamed("SmartBlur"), MakeSlots({16, 50, 50, 1}), 0},
        {"SmartBlur, no pass", MethodNamed("SmartBlur"), MakeSlots({16, 50, 50, 0}), 0},
        {"SmartBlur, 3 passes", MethodNamed("SmartBlur"), MakeSlots({16, 50, 50, 3}), 2},
        {"ResDouble", MethodNamed("ResDouble"), MakeSlots({}), 1},
        {"none", nullptr, MakeSlots({}), 0},
    };
    for (const Case& c : cases) {
        for (int threads : {1, 8}) {
            const std::uint64_t need = RunMemoryNeed(c.method, c.slots, kW, kH, kLibrary, threads);
            EXPECT_GT(need, c.rasters * kRaster + kLibrary) << c.what << ", " << threads << " threads";
            EXPECT_LE(need, c.rasters * kRaster + kLibrary + kSlack + threads * kEncoderThread)
                << c.what << ", " << threads << " threads";
        }
    }
}

// The control groups' limits over a fake tree: each case a /proc/self/cgroup and the files of
// its levels.
TEST(MemoryBudget, TheLeastThatAnyControlGroupLevelStillAllows) {
    constexpr std::uint64_t MiB = 1 << 20;
    struct File {
        const char* path;  // under the tree: v2/..., v1/...
        std::string text;
    };
    struct Case {
        const char* what;
        const char* self;
        std::vector<File> files;
        std::optional<std::uint64_t> left;
    };
    const auto n = [](std::uint64_t v) { return std::to_string(v) + "\n"; };
    const Case cases[] = {
        {"v2, one level",
         "0::/box\n",
         {{"v2/box/memory.max", n(200 * MiB)}, {"v2/box/memory.current", n(50 * MiB)}},
         150 * MiB},
        {"v2, the parent is tighter",
         "0::/a/b\n",
         {{"v2/a/b/memory.max", "max\n"},
          {"v2/a/b/memory.current", n(5 * MiB)},
          {"v2/a/memory.max", n(100 * MiB)},
          {"v2/a/memory.current", n(90 * MiB)}},
         10 * MiB},
        {"v2, the child is tighter",
         "0::/a/b\n",
         {{"v2/a/b/memory.max", n(20 * MiB)},
          {"v2/a/b/memory.current", n(5 * MiB)},
          {"v2/a/memory.max", n(100 * MiB)},
          {"v2/a/memory.current", n(50 * MiB)}},
         15 * MiB},
        {"v2, file cache the kernel may drop",
         "0::/box\n",
         {{"v2/box/memory.max", n(200 * MiB)},
          {"v2/box/memory.current", n(190 * MiB)},
          {"v2/box/memory.stat", "anon 20971520\nfile 178257920\nactive_file 10485760\ninactive_file 167772160\n"}},
         170 * MiB},
        {"v2, over the limit",
         "0::/box\n",
         {{"v2/box/memory.max", n(100 * MiB)}, {"v2/box/memory.current", n(120 * MiB)}},
         0},
        {"v2, no limit anywhere",
         "0::/box\n",
         {{"v2/box/memory.max", "max\n"}, {"v2/box/memory.current", n(1)}},
         std::nullopt},
        {"v2 seen from inside the container",
         "0::/machine/box\n",
         {{"v2/memory.max", n(300 * MiB)}, {"v2/memory.current", n(100 * MiB)}},
         200 * MiB},
        {"v1 where v2 sets no limit",
         "4:memory,foo:/docker/x\n0::/\n",
         {{"v1/docker/x/memory.limit_in_bytes", n(300 * MiB)},
          {"v1/docker/x/memory.usage_in_bytes", n(100 * MiB)},
          {"v1/memory.limit_in_bytes", "9223372036854771712\n"},
          {"v1/memory.usage_in_bytes", n(4000 * MiB)}},
         200 * MiB},
        {"v1 with file cache, counted below this level too",
         "4:memory:/x\n",
         {{"v1/x/memory.limit_in_bytes", n(300 * MiB)},
          {"v1/x/memory.usage_in_bytes", n(250 * MiB)},
          {"v1/x/memory.stat", "inactive_file 1048576\ntotal_inactive_file 104857600\n"}},
         150 * MiB},
        {"neither", "1:cpu:/x\n", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::filesystem::create_directories(dir / "v2");
        std::filesystem::create_directories(dir / "v1");
        std::ofstream(dir / "self") << c.self;
        for (const File& f : c.files) {
            std::filesystem::create_directories((dir / f.path).parent_path());
            std::ofstream(dir / f.path) << f.text;
        }
        const CgroupPaths paths{(dir / "self").string(), (dir / "v2").string(), (dir / "v1").string()};
        EXPECT_EQ(CgroupMemoryLeft(paths), c.left) << c.what;
    }
}

// Under an address-space limit the check counts what the limit leaves beyond what is mapped:
// in a child given 64 MiB more than it has mapped, what is left is at most that, a need of
// twice that is refused whatever the memory available, and a small one fits. Without a limit
// the address space says nothing.
TEST(MemoryBudget, AnAddressSpaceLimitCountsBeyondWhatIsMappedAlready) {
    if (AddressSpaceLeft()) GTEST_SKIP() << "the test runs under an address-space limit of its own";
    constexpr std::uint64_t MiB = 1 << 20;
    const pid_t child = fork();
    if (child == 0) {
        unsigned long long pages = 0;
        std::FILE* f = std::fopen("/proc/self/statm", "r");
        if (!f || std::fscanf(f, "%llu", &pages) != 1) _exit(10);
        std::fclose(f);
        const std::uint64_t mapped = pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
        const rlimit limit{mapped + 64 * MiB, mapped + 64 * MiB};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(11);
        const std::optional<std::uint64_t> left = AddressSpaceLeft();
        if (!left || *left > 64 * MiB || *left < 32 * MiB) _exit(12);
        if (FitsAvailableMemory(MiB, 128 * MiB)) _exit(13);
        if (!FitsAvailableMemory(MiB, MiB)) _exit(14);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // 12: what is left is not the limit less what is mapped; 13: a need past it fits; 14: a
    // small need is refused.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
