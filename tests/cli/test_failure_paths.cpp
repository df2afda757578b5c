// vekcli's failure paths while it streams: what it prints, on which stream and in which order
// (standard output and error merged, as the front end reads them), its status, and that an
// existing output stays as it was with nothing left beside it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/default_acl.h"
#include "tests/support/fixtures.h"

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

TEST_F(FailurePaths, CorruptDataHalfWayEndsWithTheLibrarysMessagesAndLeavesTheOutput) {
    // A second frame header in the middle of the data: the decoder warns when it meets it and
    // stops with a fatal error once the rows are read, while the method has long started. What
    // the method printed by then stays; the rest of its text never comes.
    const std::string corrupt = Damaged("corrupt.jpg", "\xff\xc0", false);
    for (const auto& m : kMethods) {
        const std::string text = TextOf(In(), m, dir);
        const RunResult r = RunVekcli(Args(corrupt, Out(), m));
        EXPECT_EQ(r.status, 1) << m.args[0];
        // The library's lines as they always came, then the path with the reason.
        EXPECT_EQ(r.err,
                  "Corrupt JPEG data: premature end of data segment\n"
                  "Invalid JPEG file structure: two SOF markers\n"
                  "vekcli: cannot read '" +
                      corrupt + "': invalid JPEG file structure: two SOF markers\n")
            << m.args[0];
        EXPECT_EQ(text.rfind(r.out, 0), 0u) << m.args[0] << ": not the beginning of the method's text: " << r.out;
        if (!m.startLine.empty()) {
            EXPECT_LT(r.out.size(), text.size()) << m.args[0] << ": the method's text ran to its end";
            EXPECT_EQ(r.out.rfind(m.startLine, 0), 0u) << m.args[0] << ": the start line comes at once";
        }
        ExpectOutputUntouched(dir / "out", m.args[0]);
    }
}

TEST_F(FailurePaths, WarningsOfTheDecoderGoToStandardErrorWhileTheMethodsTextGoesOn) {
    const std::string cut = Damaged("cut.jpg", "", true);
    for (const auto& m : kMethods) {
        const RunResult r = RunVekcli(Args(cut, Out(), m));
        EXPECT_EQ(r.status, 0) << m.args[0];
        EXPECT_EQ(r.out, TextOf(cut, m, dir)) << m.args[0];
        EXPECT_EQ(r.err, "Premature end of JPEG file\n") << m.args[0];
        // Merged, as the front end reads them: the warning once, somewhere in the method's text.
        const RunResult merged = RunVekcli(Args(cut, Out(), m), RunOptions{{}, true});
        std::string rest = merged.out;
        const std::size_t at = rest.find("Premature end of JPEG file\n");
        ASSERT_NE(at, std::string::npos) << m.args[0] << merged.out;
        rest.erase(at, std::string("Premature end of JPEG file\n").size());
        EXPECT_EQ(rest, r.out) << m.args[0];
    }
}

TEST_F(FailurePaths, AResultTooLargeToEncodeIsRefusedBeforeTheMethod) {
    // Doubling a 40000-pixel-wide photo gives a width no JPEG can hold: the library's message
    // at once, before the start line, nothing decoded (the photo is cut: a decode would warn)
    // and nothing written.
    WriteTestJpeg(dir / "wide.jpg", 40000, 1, 3, std::vector<std::uint8_t>(40000 * 3, 100));
    const std::string jpeg = FileBytes(dir / "wide.jpg");
    std::ofstream(dir / "wide-cut.jpg", std::ios::binary) << jpeg.substr(0, jpeg.size() - 40);
    for (const char* input : {"wide.jpg", "wide-cut.jpg"}) {
        const RunResult r =
            RunVekcli({(dir / input).string(), Out(), "ResDouble", "10", "40", "10", "0"}, RunOptions{{}, true});
        EXPECT_EQ(r.status, 1) << input;
        EXPECT_EQ(r.out, "Maximum supported image dimension is 65500 pixels\n") << input;
        ExpectOutputUntouched(dir / "out", input);
    }
    // The same photo as it is still re-encodes.
    EXPECT_EQ(RunVekcli({(dir / "wide.jpg").string(), (dir / "same.jpg").string(), "x"}).status, 0);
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
        EXPECT_EQ(r.out, text + "Output file write error --- out of disk space?\n" + "vekcli: cannot write '" + Out() +
                             "': File too large\n")
            << m.args[0];
        ExpectOutputUntouched(dir / "out", m.args[0]);
    }
}

TEST_F(FailurePaths, AnOutputThatCannotBeMadeIsReportedBeforeTheMethod) {
    // The new output file is made before anything is decoded: the failure comes at once,
    // before the start line, for a cut input too (a decode would warn), and nothing is made.
    const std::string cut = Damaged("cut.jpg", "", true);
    struct Case {
        std::string out;
        std::string reason;
    };
    const Case cases[] = {
        {(dir / "no-dir" / "out.jpg").string(), "No such file or directory"},
        {(dir / "out" / (std::string(252, 'n') + ".jpg")).string(), "File name too long"},
    };
    for (const auto& m : kMethods) {
        for (const Case& c : cases) {
            for (const std::string& in : {In(), cut}) {
                const RunResult r = RunVekcli(Args(in, c.out, m), RunOptions{{}, true});
                EXPECT_EQ(r.status, 1) << m.args[0];
                EXPECT_EQ(r.out,
                          "Cannot open output file.\nUnable to write outfile data.\n"
                          "vekcli: cannot write '" +
                              c.out + "': " + c.reason + "\n")
                    << m.args[0] << " " << in;
            }
        }
        EXPECT_FALSE(std::filesystem::exists(dir / "no-dir"));
        ExpectOutputUntouched(dir / "out", m.args[0]);
    }
}

TEST_F(FailurePaths, ANewOutputGetsWhatTheFoldersDefaultAclGivesAReplacedOneKeepsItsOwn) {
    const std::string folder = (dir / "out").string();
    ASSERT_EQ(chmod(Out().c_str(), 0604), 0);
    if (const std::string why = SetGroupOnlyDefaultAcl(folder); !why.empty()) GTEST_SKIP() << why;
    // The replaced file's own ACL: one more user may read it.
    ASSERT_EQ(std::system(("setfacl -m u:65534:r '" + Out() + "'").c_str()), 0);
    const std::string acl = AccessAclOf(Out());
    ASSERT_FALSE(acl.empty());
    // What the shell gives a new file there under umask 022: -rw-rw----, not -rw-r--r--.
    ASSERT_EQ(std::system(("umask 022; : > '" + folder + "/shell.jpg'").c_str()), 0);
    ASSERT_EQ(ModeOf(folder + "/shell.jpg"), 0660);
    RunOptions options;
    options.umask = 022;
    for (const auto& m : kMethods) {
        const std::string fresh = folder + "/new-" + m.args[0] + ".jpg";
        const RunResult made = RunVekcli(Args(In(), fresh, m), options);
        EXPECT_EQ(made.status, 0) << m.args[0];
        EXPECT_EQ(ModeOf(fresh), 0660) << m.args[0];
        const RunResult replaced = RunVekcli(Args(In(), Out(), m), options);
        EXPECT_EQ(replaced.status, 0) << m.args[0];
        EXPECT_EQ(ModeOf(Out()), 0644) << m.args[0];  // the ACL's mask (r) as the group's bits
        EXPECT_EQ(AccessAclOf(Out()), acl) << m.args[0];
    }
}

TEST_F(FailurePaths, A250ByteNameIsReplacedInPlace) {
    // Its hidden temporary name is cut to fit the 255-byte limit.
    const std::string name = (dir / "out" / (std::string(246, 'n') + ".jpg")).string();
    std::filesystem::copy_file(In(), name);
    for (const auto& m : kMethods) {
        const RunResult r = RunVekcli(Args(name, name, m), RunOptions{{}, true});
        EXPECT_EQ(r.status, 0) << m.args[0] << r.out;
        int w = 0, h = 0;
        Raster pixels;
        EXPECT_TRUE(ReadTestJpeg(name, w, h, pixels)) << m.args[0];
    }
    EXPECT_EQ(FileNames(dir / "out"), (std::vector<std::string>{std::string(246, 'n') + ".jpg", "out.jpg"}));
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
    EXPECT_EQ(r.out, TextOf(In(), slow, dir) + "Cannot open output file.\nUnable to write outfile data.\n" +
                         "vekcli: cannot write '" + Out() + "': No such file or directory\n");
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

TEST_F(FailurePaths, AnEndingSignalDuringTheRunLeavesTheOldOutputAndNothingElse) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        VekcliProcess run(Args(In(), Out(), kSlow), RunOptions{{"VEK_THREADS=1"}});
        // After the first dot the encoder has taken result rows.
        ASSERT_TRUE(run.WaitFor(kSlow.startLine) && run.WaitFor("\n.")) << run.Output();
        run.Signal(signal);
        const RunResult r = run.Finish();
        EXPECT_EQ(r.signal, signal) << "ended by its own default action, status " << r.status;
        ExpectOutputUntouched(dir / "out", strsignal(signal));
    }
}

TEST_F(FailurePaths, AClosedStandardOutputStopsNothing) {
    for (const auto& m : kMethods) {
        RunOptions options;
        options.closedOutput = true;
        const RunResult r = RunVekcli(Args(In(), Out(), m), options);
        EXPECT_EQ(r.status, 0) << m.args[0] << ", signal " << r.signal;
        int w = 0, h = 0;
        Raster pixels;
        EXPECT_TRUE(ReadTestJpeg(Out(), w, h, pixels)) << m.args[0];
        const int scale = m.args[0] == "ResDouble" ? 2 : 1;
        EXPECT_EQ(w, scale * kW) << m.args[0];
        EXPECT_EQ(h, scale * kH) << m.args[0];
    }
}

TEST_F(FailurePaths, AProgressiveFileOfMoreThan500ScansIsRefusedAsCorrupt) {
    const std::string empty = "Corrupt JPEG data: premature end of data segment\n";
    struct Case {
        int scans;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {500, 0, empty},
        {501, 1, empty + "Corrupt JPEG data: more than 500 scans\n"},
        {600, 1, empty + "Corrupt JPEG data: more than 500 scans\n"},
    };
    for (const Case& c : cases) {
        const std::string in = ProgressiveWithScans(dir, c.scans);
        const bool good = c.status == 0;
        const RunResult r = RunVekcli({in, good ? (dir / "good.jpg").string() : Out(), "HCleanup"});
        EXPECT_EQ(r.status, c.status) << c.scans;
        EXPECT_EQ(r.err,
                  c.err + (good ? "" : "vekcli: cannot read '" + in + "': corrupt JPEG data: more than 500 scans\n"))
            << c.scans;
        if (good) continue;
        EXPECT_EQ(r.out, "") << c.scans;
        ExpectOutputUntouched(dir / "out", std::to_string(c.scans) + " scans");
    }
}

namespace {

// What the system says is available, as vekcli reads it (0 when unknown).
std::uint64_t MemAvailable() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    std::uint64_t kib = 0;
    while (in >> key >> kib) {
        if (key == "MemAvailable:") return kib * 1024;
        in.ignore(1000, '\n');
    }
    return 0;
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VEK_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VEK_SANITIZED 1
#endif

}  // namespace

TEST_F(FailurePaths, AHeaderWhoseImageCannotFitInMemoryIsRefusedAtOnce) {
    // A progressive 4:4:4 header claiming 65500 x 65500 pixels: the library's coefficients take
    // 6 bytes a pixel, more than any run needs beside them (a ring of rows, or rasters).
    constexpr std::uint64_t kSide = 65500;
    const std::uint64_t need = 6 * kSide * kSide;
    if (const std::uint64_t available = MemAvailable(); available == 0 || available >= need)
        GTEST_SKIP() << "this machine has room for " << need << " bytes";
    WriteTestJpeg(dir / "small.jpg", 16, 16, 3, FlatRaster(16, 16, 10, 200, 30), 90, "progressive");
    std::string jpeg = FileBytes(dir / "small.jpg");
    const std::size_t sof = jpeg.find("\xff\xc2");
    ASSERT_NE(sof, std::string::npos);
    for (int i : {5, 7}) {
        jpeg[sof + i] = static_cast<char>(kSide >> 8);
        jpeg[sof + i + 1] = static_cast<char>(kSide & 0xff);
    }
    jpeg[sof + 11] = 0x11;  // the luma's sampling: as the chroma's
    std::ofstream(dir / "huge.jpg", std::ios::binary) << jpeg;
    RunOptions options;
    // Should the check go, the library's first allocation fails in this address space at once
    // with its own message, instead of paging; sanitizers need far more address space.
#ifndef VEK_SANITIZED
    options.addressSpaceLimit = 4L << 30;
#endif
    options.cpuSeconds = 60;
    for (const auto& m : kMethods) {
        const RunResult r = RunVekcli(Args((dir / "huge.jpg").string(), Out(), m), options);
        EXPECT_EQ(r.status, 1) << m.args[0] << ", signal " << r.signal;
        EXPECT_EQ(r.out, "Unable to load infile data.\n") << m.args[0];
        EXPECT_EQ(r.err, "vekcli: cannot read '" + (dir / "huge.jpg").string() +
                             "': not enough memory for a photo of 65500 x 65500 pixels\n")
            << m.args[0];
        ExpectOutputUntouched(dir / "out", m.args[0]);
    }
}

TEST_F(FailurePaths, AnAddressSpaceTooSmallForTheRunIsRefusedAsTheMemoryCheckRefuses) {
#ifdef VEK_SANITIZED
    GTEST_SKIP() << "the sanitizers need more address space than the limits leave";
#endif
    // A 2-megapixel photo under address-space limits from far too small to enough, on one
    // thread and on four: each run either ends as the memory check's refusal ends (the same
    // lines, status 1, the old output kept) or writes what the run without a limit writes.
    // Deblock's coefficients used to fail to fit where its rows still did, and the run went on
    // without them (status 0, the picture as the method "x" writes it); elsewhere the failure
    // came as a failure to write, or as a crash.
    constexpr int w = 1600, h = 1200;
    Raster photo(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            SetPixel(photo, w, x, y, x * 255 / w, (x * y) % 200, (x / 8 + y / 8) % 2 ? 220 : 30);
    WriteTestJpeg(dir / "big.jpg", w, h, 3, photo, 40);
    const std::string big = (dir / "big.jpg").string();
    const std::string refusal =
        "vekcli: cannot read '" + big + "': not enough memory for a photo of 1600 x 1200 pixels\n";
    for (const Method& m : {Method{{"Deblock"}, ""}, Method{{"HCleanup"}, ""}}) {
        const std::string text = TextOf(big, m, dir);
        const std::string reference = FileBytes(dir / "reference.jpg");
        for (const char* threads : {"VEK_THREADS=1", "VEK_THREADS=4"}) {
            int refused = 0, done = 0;
            for (long mib = 8; mib <= 320; mib += mib / 4) {
                RunOptions options{{threads}};
                options.addressSpaceLimit = mib << 20;
                const RunResult r = RunVekcli(Args(big, Out(), m), options);
                const std::string what = m.args[0] + ", " + threads + ", " + std::to_string(mib) + " MiB";
                if (r.status == 0) {
                    ++done;
                    EXPECT_EQ(r.out, text) << what;
                    EXPECT_TRUE(FileBytes(Out()) == reference) << what << ": not the result of the run without a limit";
                    std::ofstream(Out()) << kPrecious;
                    continue;
                }
                ++refused;
                EXPECT_EQ(r.status, 1) << what << ", signal " << r.signal;
                EXPECT_EQ(r.out, "Unable to load infile data.\n") << what;
                EXPECT_EQ(r.err, refusal) << what;
                ExpectOutputUntouched(dir / "out", what);
            }
            // Both ends of the range were reached.
            EXPECT_GT(refused, 0) << m.args[0] << ", " << threads;
            EXPECT_GT(done, 0) << m.args[0] << ", " << threads;
        }
    }
}

TEST_F(FailurePaths, AHeaderFarLargerThanItsFileIsWarnedOfAndStillProcessed) {
    // A few hundred bytes claiming 4000 x 4000 pixels: the rows the file lacks decode grey.
    WriteTestJpeg(dir / "small.jpg", 16, 16, 3, FlatRaster(16, 16, 10, 200, 30), 90);
    std::string jpeg = FileBytes(dir / "small.jpg");
    const std::size_t sof = jpeg.find("\xff\xc0");
    ASSERT_NE(sof, std::string::npos);
    for (int i : {5, 7}) {
        jpeg[sof + i] = static_cast<char>(4000 >> 8);
        jpeg[sof + i + 1] = static_cast<char>(4000 & 0xff);
    }
    std::ofstream(dir / "claims.jpg", std::ios::binary) << jpeg;
    const std::string claims = (dir / "claims.jpg").string();
    const std::string warning = "vekcli: warning: " + claims + " declares 4000 x 4000 pixels in only " +
                                std::to_string(jpeg.size()) + " bytes; most of the picture is not in the file\n";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{claims, Out(), "HCleanup"}, std::vector<std::string>{"--suggest", claims}}) {
        const RunResult r = RunVekcli(args);
        EXPECT_EQ(r.status, 0) << args[0] << r.err;
        // Once, before the library's own warnings about the missing data.
        EXPECT_EQ(r.err.substr(0, warning.size()), warning) << r.err;
        EXPECT_EQ(r.err.find("vekcli: warning:", 1), std::string::npos) << r.err;
    }
    // A photo of ordinary size says nothing of the kind.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{In(), Out(), "HCleanup"}, std::vector<std::string>{"--suggest", In()}}) {
        const RunResult r = RunVekcli(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "") << args[0];
    }
}

TEST_F(FailurePaths, ThreadsTheSystemCannotCreateLeaveTheRunToFewer) {
#ifdef VEK_SANITIZED
    GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#endif
    // Each new thread takes a stack of the stack limit's size: within 3 GiB of address space
    // only the first few threads of eight can be made, as under ulimit -u.
    RunOptions starved{{"VEK_THREADS=8"}, true};
    starved.stackLimit = 1L << 30;
    starved.addressSpaceLimit = 3L << 30;
    for (const auto& m : kMethods) {
        const std::string text = TextOf(In(), m, dir);
        const RunResult r = RunVekcli(Args(In(), Out(), m), starved);
        EXPECT_EQ(r.status, 0) << m.args[0] << ", signal " << r.signal << ": " << r.out;
        EXPECT_EQ(r.out, text) << m.args[0];
        EXPECT_TRUE(FileBytes(Out()) == FileBytes(dir / "reference.jpg")) << m.args[0] << ": not the same result";
        EXPECT_EQ(FileNames(dir / "out"), std::vector<std::string>{"out.jpg"}) << m.args[0];
    }
}

TEST_F(FailurePaths, AReplacedOutputKeepsItsOwnerGroupAndMode) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    struct Case {
        uid_t owner;
        gid_t group;
        mode_t mode;
    };
    const Case cases[] = {{12345, 23456, 0640}, {0, 23456, 02750}, {12345, 0, 0604}};
    for (const Case& c : cases) {
        std::ofstream(Out()) << kPrecious;
        ASSERT_EQ(chown(Out().c_str(), c.owner, c.group), 0);
        ASSERT_EQ(chmod(Out().c_str(), c.mode), 0);
        ASSERT_EQ(RunVekcli(Args(In(), Out(), kMethods[4])).status, 0);
        struct stat st;
        ASSERT_EQ(stat(Out().c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, c.owner);
        EXPECT_EQ(st.st_gid, c.group);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_NE(FileBytes(Out()), kPrecious);
        EXPECT_EQ(FileNames(dir / "out"), std::vector<std::string>{"out.jpg"});
    }
}
