// What scripts/batch asks vekcli: the methods it knows, the memory a run would hold (what the
// run's own memory check asks for, for its largest output: the library's buffers from the
// header, the method's footprint for its parameters and threads, the encoder's or the PNG
// writer's), and the memory left.
#include <gtest/gtest.h>

#include <fstream>

#include "cli/enhance_file.h"
#include "cli/output_options.h"
#include "jpeg/jpeg_decoder.h"
#include "methods/method_table.h"
#include "suggest/suggestion_table.h"
#include "tests/support/fixtures.h"

namespace {

constexpr int kW = 96, kH = 64;

class BatchQueries : public testing::Test {
protected:
    void SetUp() override {
        Raster photo(static_cast<std::size_t>(kW) * kH * 3);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) SetPixel(photo, kW, x, y, 20 + 2 * x, 40 + 3 * y, 200 - x - y);
        WriteTestJpeg(dir / "in.jpg", kW, kH, 3, photo);
        WriteTestJpeg(dir / "progressive.jpg", kW, kH, 3, photo, 95, "progressive");
    }

    // The need of a run, as the memory check of vekcli's run computes it from the header, for
    // the output that needs the most: a JPEG of some quality, or a PNG.
    static std::uint64_t RunNeed(const std::filesystem::path& path, const MethodEntry* method, const Slots& given,
                                 int threads) {
        std::uint64_t need = 0;
        JpegDecoder decoder;
        const MemoryCheck measure = [&](std::int32_t width, std::int32_t height, std::uint64_t library) {
            std::vector<OutputChoice> choices = {{.png = true}};
            for (int q = kMinQuality; q <= kMaxQuality; ++q) choices.push_back({.quality = q});
            for (const OutputChoice& choice : choices)
                need = std::max(need, RunMemoryNeed(method, given, width, height, library, threads, choice));
            return true;
        };
        EXPECT_FALSE(decoder.Open(path.c_str(), measure).has_value()) << path;
        return need;
    }

    // The footprint vekcli prints for these arguments with VEK_THREADS=threads.
    std::uint64_t Footprint(const std::vector<std::string>& args, int threads) {
        const RunResult r = RunVekcli(args, RunOptions{.env = {"VEK_THREADS=" + std::to_string(threads)}});
        EXPECT_EQ(r.status, 0) << testing::PrintToString(args) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.find_first_not_of("0123456789"), r.out.size() - 1) << r.out;
        return std::stoull(r.out);
    }

    TempDir dir;
};

}  // namespace

TEST_F(BatchQueries, MethodsListsEveryWordAndLetterOfTheTable) {
    const RunResult r = RunVekcli({"--methods"});
    EXPECT_EQ(r.status, 0);
    std::string expected;
    for (const MethodEntry& m : kMethods) expected += std::string(m.word) + " " + m.letter + "\n";
    EXPECT_EQ(r.out, expected);
    // Beside other arguments the word is a path, as before.
    EXPECT_EQ(RunVekcli({"--methods", "x"}).status, 1);
}

// Each method by word or letter, with its parameters, on 1 and 3 threads, and on a progressive
// file (whose library holds every coefficient): what the run's memory check would ask for.
TEST_F(BatchQueries, FootprintIsWhatTheRunsMemoryCheckAsks) {
    const std::string in = (dir / "in.jpg").string(), progressive = (dir / "progressive.jpg").string();
    for (const MethodEntry& m : kMethods) {
        for (const int threads : {1, 3}) {
            EXPECT_EQ(Footprint({"--footprint", in, m.word}, threads), RunNeed(in, &m, OmittedSlots(), threads))
                << m.word << " on " << threads;
            EXPECT_EQ(Footprint({"--footprint", in, std::string(1, m.letter), "3", "9"}, threads),
                      RunNeed(in, &m, MakeSlots({3, 9}), threads))
                << m.letter << " on " << threads;
        }
        EXPECT_EQ(Footprint({"--footprint", progressive, m.word}, 1), RunNeed(progressive, &m, OmittedSlots(), 1))
            << m.word;
    }
    EXPECT_GT(Footprint({"--footprint", progressive, "x"}, 1), Footprint({"--footprint", in, "x"}, 1));
    EXPECT_EQ(Footprint({"--footprint", in, "x"}, 1), RunNeed(in, nullptr, OmittedSlots(), 1));
    // SmartBlur holds more for more passes: the parameters are read.
    EXPECT_GT(Footprint({"--footprint", in, "SmartBlur", "20", "50", "50", "5"}, 1),
              Footprint({"--footprint", in, "SmartBlur", "20", "50", "50", "0"}, 1));
}

// --suggest: no less than any step the suggestion can print, nor than its estimate's raster.
TEST_F(BatchQueries, FootprintOfASuggestionHoldsEveryStepItCanPrint) {
    const std::string in = (dir / "in.jpg").string();
    const std::uint64_t suggestion = Footprint({"--footprint", in, "--suggest"}, 2);
    for (const int quality : {10, 50, 95})
        for (const double noise : {0.0, 4.0, 7.0, 20.0})
            for (const SuggestedStep& step : SuggestedSteps(quality, noise)) {
                Slots given = OmittedSlots();
                for (std::size_t i = 0; i < step.values.size(); ++i)
                    given[i] = static_cast<std::uint8_t>(step.values[i]);
                EXPECT_GE(suggestion, RunNeed(in, step.method, given, 2)) << step.method->word;
            }
    EXPECT_GE(suggestion, ImageBytes(kW, kH));
}

// A file that is no JPEG, or none at all: the reason, status 1, no number.
TEST_F(BatchQueries, FootprintOfWhatCannotBeReadFails) {
    const std::filesystem::path broken = dir / "broken.jpg";
    { std::ofstream(broken) << "not a photo"; }
    for (const std::string& path : {broken.string(), (dir / "none.jpg").string()}) {
        const RunResult r = RunVekcli({"--footprint", path, "Deblock"});
        EXPECT_EQ(r.status, 1) << path;
        EXPECT_EQ(r.out.find_first_of("0123456789"), std::string::npos) << r.out;
        EXPECT_NE(r.err, "") << path;
    }
    EXPECT_EQ(RunVekcli({"--footprint", broken.string()}).status, 1);
}

TEST_F(BatchQueries, AvailableMemoryIsANumber) {
    const RunResult r = RunVekcli({"--available-memory"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find_first_not_of("0123456789"), r.out.size() - 1) << r.out;
    EXPECT_GT(std::stoull(r.out), 0u);
}
