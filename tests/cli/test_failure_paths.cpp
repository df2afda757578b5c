// vekcli's failure paths while it streams: what it prints, on which stream and in which order
// (standard output and error merged, as the front end reads them), its status, and that an
// existing output stays as it was with nothing left beside it.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <unistd.h>

#include "support/fixtures.h"

namespace {

const std::string kPrecious = "precious";

class FailurePaths : public testing::Test {
protected:
    void SetUp() override {
        Raster photo(static_cast<std::size_t>(kW) * kH * 3);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) SetPixel(photo, kW, x, y, x * 255 / kW, (x * y) % 200, y * 255 / kH);
        WriteTestJpeg(dir / "in.jpg", kW, kH, 3, photo, 95);
        std::filesystem::create_directory(dir / "out");
        std::ofstream(dir / "out" / "out.jpg") << kPrecious;
    }

    std::string In() const { return (dir / "in.jpg").string(); }
    std::string Out() const { return (dir / "out" / "out.jpg").string(); }

    // The input with bytes inserted half way through its compressed data, or cut there.
    std::string Damaged(const std::string& name, const std::string& inserted, bool cut) const {
        const std::string jpeg = FileBytes(dir / "in.jpg");
        std::size_t at = jpeg.find("\xff\xda") + (jpeg.size() - jpeg.find("\xff\xda")) / 2;
        while (static_cast<unsigned char>(jpeg[at - 1]) == 0xff) ++at;  // not inside a stuffed 0xff
        std::ofstream(dir / name, std::ios::binary) << jpeg.substr(0, at) + inserted + (cut ? "" : jpeg.substr(at));
        return (dir / name).string();
    }

    // The output folder holds the untouched output and nothing else.
    void ExpectOutputUntouched(const std::filesystem::path& folder, const std::string& what) const {
        EXPECT_TRUE(FileBytes(folder / "out.jpg") == kPrecious) << what << ": the output was replaced";
        EXPECT_EQ(FileNames(folder), std::vector<std::string>{"out.jpg"}) << what;
    }

    static constexpr int kW = 640, kH = 480;
    TempDir dir;
};

// A method word with parameters, and the first line it prints.
struct Method {
    std::vector<std::string> args;
    std::string startLine;
};
const Method kMethods[] = {
    {{"HCleanup"}, "Starting Horizontal Artifact Removal, parameters: 16 64 12\n"},
    {{"VCleanup"}, "Starting Vertical Artifact Removal, parameters: 16 64 12\n"},
    {{"SmartBlur", "16", "50", "50", "3"}, "SmartBlur Started, parameters 16 50 50 3\n"},
    {{"ResDouble"}, "ResDouble Started, parameters: 10 40 10 20 0 0\n"},
    {{"x"}, ""},
};

std::vector<std::string> Args(const std::string& in, const std::string& out, const Method& m) {
    std::vector<std::string> args = {in, out};
    args.insert(args.end(), m.args.begin(), m.args.end());
    return args;
}

// What a successful run of the method prints on standard output; its result is reference.jpg.
std::string TextOf(const std::string& in, const Method& m, const TempDir& dir) {
    const RunResult r = RunVekcli(Args(in, (dir / "reference.jpg").string(), m));
    EXPECT_EQ(r.status, 0);
    return r.out;
}

}  // namespace

TEST_F(FailurePaths, CorruptDataHalfWayPrintsOnlyTheLibrarysMessages) {
    // A second frame header in the middle of the data: the decoder warns when it meets it and
    // stops with a fatal error once the rows are read, while the method has long started.
    const std::string corrupt = Damaged("corrupt.jpg", "\xff\xc0", false);
    for (const auto& m : kMethods) {
        const RunResult r = RunVekcli(Args(corrupt, Out(), m), RunOptions{{}, true});
        EXPECT_EQ(r.status, 1) << m.args[0];
        EXPECT_EQ(r.out,
                  "Corrupt JPEG data: premature end of data segment\n"
                  "Invalid JPEG file structure: two SOF markers\n")
            << m.args[0];
        ExpectOutputUntouched(dir / "out", m.args[0]);
    }
}

TEST_F(FailurePaths, WarningsOfTheDecoderComeBeforeTheMethodsText) {
    const std::string cut = Damaged("cut.jpg", "", true);
    for (const auto& m : kMethods) {
        const RunResult r = RunVekcli(Args(cut, Out(), m), RunOptions{{}, true});
        EXPECT_EQ(r.status, 0) << m.args[0];
        EXPECT_EQ(r.out, "Premature end of JPEG file\n" + TextOf(cut, m, dir)) << m.args[0];
    }
}

TEST_F(FailurePaths, AnEncodeThatFailsOnSizeReportsAfterTheMethod) {
    // Doubling a 40000-pixel-wide photo gives a width no JPEG can hold; the encoder finds out
    // at once, but says so only after the method's closing line, as when it started after it.
    WriteTestJpeg(dir / "wide.jpg", 40000, 1, 3, std::vector<std::uint8_t>(40000 * 3, 100));
    const RunResult r = RunVekcli({(dir / "wide.jpg").string(), Out(), "ResDouble", "10", "40", "10", "0"},
                                  RunOptions{{}, true});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "ResDouble Started, parameters: 10 40 10 0 0 0\n"
              ".\n"
              "ResDouble Concluded, 0% coverage.  Mismatch: 0Debug count: 0\n"
              "Maximum supported image dimension is 65500 pixels\n");
    ExpectOutputUntouched(dir / "out", "too wide");
}

TEST_F(FailurePaths, AFullDiskReportsAfterTheMethod) {
    // Files may not grow past the limit, as on a full disk. The limit stays above half a
    // megabyte, which ThreadSanitizer's own file needs; noise makes results larger than it.
    const long limit = 600 * 1024;
    std::mt19937 gen(5);
    Raster noise(1200 * 900 * 3);
    for (auto& v : noise) v = static_cast<std::uint8_t>(gen());
    WriteTestJpeg(dir / "noise.jpg", 1200, 900, 3, noise, 95);
    const std::string in = (dir / "noise.jpg").string();
    for (const auto& m : kMethods) {
        const std::string text = TextOf(in, m, dir);
        ASSERT_GT(std::filesystem::file_size(dir / "reference.jpg"), static_cast<std::uintmax_t>(limit)) << m.args[0];
        const RunResult r = RunVekcli(Args(in, Out(), m), RunOptions{{}, true, limit});
        EXPECT_EQ(r.status, 1) << m.args[0];
        EXPECT_EQ(r.out, text + "Output file write error --- out of disk space?\n") << m.args[0];
        ExpectOutputUntouched(dir / "out", m.args[0]);
    }
}

TEST_F(FailurePaths, AnOutputThatCannotBeOpenedIsReportedAfterTheMethod) {
    for (const auto& m : kMethods) {
        const RunResult r = RunVekcli(Args(In(), (dir / "no-dir" / "out.jpg").string(), m), RunOptions{{}, true});
        EXPECT_EQ(r.status, 1) << m.args[0];
        EXPECT_EQ(r.out, TextOf(In(), m, dir) + "Cannot open output file.\nUnable to write outfile data.\n")
            << m.args[0];
        EXPECT_FALSE(std::filesystem::exists(dir / "no-dir"));
    }
}

// One thread and a deep search keep the method busy long after its first line.
const Method kSlow{{"ResDouble", "10", "40", "10", "127", "2"}, "ResDouble Started"};

TEST_F(FailurePaths, AnOutputFolderThatGoesAwayDuringTheRunIsReportedAfterTheMethod) {
    const Method& slow = kSlow;
    VekcliProcess run(Args(In(), Out(), slow), RunOptions{{"VEK_THREADS=1"}, true});
    ASSERT_TRUE(run.WaitFor(slow.startLine)) << run.Output();
    run.Signal(SIGSTOP);
    std::filesystem::rename(dir / "out", dir / "moved");
    run.Signal(SIGCONT);
    const RunResult r = run.Finish();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, TextOf(In(), slow, dir) + "Cannot open output file.\nUnable to write outfile data.\n");
    ExpectOutputUntouched(dir / "moved", "moved away");
}

TEST_F(FailurePaths, AKilledRunLeavesNothingBehind) {
    const int probe = open((dir / "out").c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (probe < 0) GTEST_SKIP() << "this file system makes no unnamed files; a killed run leaves its .vek file";
    close(probe);
    VekcliProcess run(Args(In(), Out(), kSlow), RunOptions{{"VEK_THREADS=1"}});
    ASSERT_TRUE(run.WaitFor(kSlow.startLine));
    run.Signal(SIGKILL);
    EXPECT_EQ(run.Finish().status, -1);
    ExpectOutputUntouched(dir / "out", "killed");
}
