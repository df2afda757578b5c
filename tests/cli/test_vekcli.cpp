// The vekcli program as a user runs it: arguments, messages, exit statuses and files.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "vek_version.h"

#include "cli/help_text.h"
#include "jpeg/jpeg_io.h"
#include "jpeg/jpeg_kept_input.h"
#include "tests/support/fixtures.h"

namespace {

class Vekcli : public testing::Test {
protected:
    void SetUp() override {
        Raster colour(static_cast<std::size_t>(kW) * kH * 3);
        for (std::size_t i = 0; i < colour.size(); ++i) colour[i] = static_cast<std::uint8_t>(i * 7 % 251);
        WriteTestJpeg(dir / "in.jpg", kW, kH, 3, colour);
        WriteTestJpeg(dir / "grey.jpg", 8, 8, 1, std::vector<std::uint8_t>(64, 90));
        WriteTestJpeg(dir / "cmyk.jpg", 8, 8, 4, std::vector<std::uint8_t>(256, 90));
        std::ofstream(dir / "text.jpg") << "this is not a picture";
        std::ofstream(dir / "photo.png", std::ios::binary) << "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR";
    }

    // Replaces $name by the path of that file in the test's directory.
    std::vector<std::string> Expand(const std::vector<std::string>& args) const {
        std::vector<std::string> out;
        // rfind with position 0 can match only at the first character, so this is a test for a
        // leading '$'. "$in.jpg/out.jpg" becomes a path below in.jpg, while "h" and the empty
        // string pass unchanged.
        for (const auto& a : args) out.push_back(a.rfind('$', 0) == 0 ? (dir / a.substr(1)).string() : a);
        return out;
    }

    // Neither side is a multiple of 8, so the picture ends in partly filled JPEG blocks on the
    // right and at the bottom.
    static constexpr int kW = 20, kH = 12;
    TempDir dir;
};

// Follows the line that gives the reason on standard output. Being a std::string, it can be joined
// to a literal with +, which two literals could not.
const std::string kLoadFail = "Unable to load infile data.\n";

}  // namespace

// Rows run one after another in the same directory and name the same out.jpg, so a file created by
// one row would also fail the rows after it.
TEST_F(Vekcli, FailuresPrintTheirReasonAndCreateNoOutput) {
    struct Case {
        std::vector<std::string> args;
        std::string out;       // exact standard output, or empty to check only the start
        std::string outStart;  // the beginning of standard output
        std::string errHas;    // text the library printed on standard error
    };
    // The first three rows have fewer than three arguments and get the usage text, whose wording
    // UsageText checks. The text.jpg row leaves both output fields empty, so only its status, its
    // standard error and the absent file are checked.
    const Case cases[] = {
        {{}, "", "\n", ""},
        {{"$in.jpg"}, "", "\n", ""},
        {{"$in.jpg", "$out.jpg"}, "", "\n", ""},
        {{"$missing.jpg", "$out.jpg", "h"}, "File Not Found\n" + kLoadFail, "", ""},
        {{"$grey.jpg", "$out.jpg", "h"}, "Not 24-bit RGB file!\n" + kLoadFail, "", ""},
        {{"$cmyk.jpg", "$out.jpg", "h"}, "Unrecognized color model.\n" + kLoadFail, "", ""},
        {{"$text.jpg", "$out.jpg", "h"}, "", "", "Not a JPEG file"},
    };
    for (const auto& c : cases) {
        const RunResult r = RunVekcli(Expand(c.args));
        const std::string what = testing::PrintToString(c.args);
        EXPECT_EQ(r.status, 1) << what;
        // Without this condition the usage rows, whose out is empty, would demand that nothing be
        // printed.
        if (!c.out.empty()) {
            EXPECT_EQ(r.out, c.out) << what;
        }
        if (!c.outStart.empty()) {
            EXPECT_EQ(r.out.rfind(c.outStart, 0), 0u) << what << r.out;
        }
        // An empty errHas is found at position 0, so rows without an expected library message pass
        // here whatever standard error holds.
        EXPECT_NE(r.err.find(c.errHas), std::string::npos) << what << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.jpg")) << what;
    }
}

TEST_F(Vekcli, EveryLoadAndSaveFailureSaysWhyOnStandardError) {
    std::filesystem::create_directory(dir / "folder");
    std::filesystem::create_directory(dir / "locked");
    std::filesystem::permissions(dir / "locked",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    std::filesystem::create_symlink("loop.jpg", dir / "loop.jpg");
    const bool root = geteuid() == 0;  // root may write in any folder
    const std::string kWriteFail = "Cannot open output file.\nUnable to write outfile data.\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;  // exactly as before the cause was told
        std::string err;  // $name is the path of that file
        bool asRoot = true;
    };
    const Case cases[] = {
        {{"$missing.jpg", "$out.jpg", "h"},
         "File Not Found\n" + kLoadFail,
         "vekcli: cannot read '$missing.jpg': No such file or directory\n"},
        {{"$grey.jpg", "$out.jpg", "h"},
         "Not 24-bit RGB file!\n" + kLoadFail,
         "vekcli: cannot read '$grey.jpg': greyscale, not RGB\n"},
        {{"$cmyk.jpg", "$out.jpg", "s"},
         "Unrecognized color model.\n" + kLoadFail,
         "vekcli: cannot read '$cmyk.jpg': CMYK colour, not RGB\n"},
        // The library's own message first, as it always came.
        {{"$folder", "$out.jpg", "x"}, "", "Empty input file\nvekcli: cannot read '$folder': Is a directory\n"},
        // What is no JPEG at all: the library's message, then the path with it.
        {{"$photo.png", "$out.jpg", "h"},
         "",
         "Not a JPEG file: starts with 0x89 0x50\nvekcli: cannot read '$photo.png': not a JPEG file: starts with 0x89 "
         "0x50\n"},
        {{"$text.jpg", "$out.jpg", "x"},
         "",
         "Not a JPEG file: starts with 0x74 0x68\nvekcli: cannot read '$text.jpg': not a JPEG file: starts with 0x74 "
         "0x68\n"},
        {{"$in.jpg", "$no-dir/out.jpg", "x"},
         kWriteFail,
         "vekcli: cannot write '$no-dir/out.jpg': No such file or directory\n"},
        {{"$in.jpg", "$folder", "x"}, kWriteFail, "vekcli: cannot write '$folder': Is a directory\n"},
        {{"$in.jpg", "$in.jpg/out.jpg", "x"}, kWriteFail, "vekcli: cannot write '$in.jpg/out.jpg': Not a directory\n"},
        {{"$in.jpg", "$locked/out.jpg", "x"},
         kWriteFail,
         "vekcli: cannot write '$locked/out.jpg': Permission denied\n",
         false},
        // The reason the output's check found, not "Input/output error".
        {{"$in.jpg", "$loop.jpg", "x"},
         kWriteFail,
         "vekcli: cannot write '$loop.jpg': Too many levels of symbolic links\n"},
        {{"$in.jpg", "/dev/null", "x"},
         kWriteFail,
         "vekcli: warning: /dev/null will hold JPEG data\nvekcli: cannot write '/dev/null': Invalid argument\n"},
    };
    for (const auto& c : cases) {
        if (root && !c.asRoot) continue;
        const RunResult r = RunVekcli(Expand(c.args));
        const std::string what = testing::PrintToString(c.args);
        std::string err = c.err;
        for (std::size_t at; (at = err.find('$')) != std::string::npos;) err.replace(at, 1, dir.path.string() + "/");
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(r.err, err) << what;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.jpg")) << what;
    }
}

TEST_F(Vekcli, HelpAndVersionFlagsAloneEndWell) {
    // Two arguments are too few, so this run supplies the usage text that the later runs must
    // either differ from or repeat.
    const RunResult usage = RunVekcli({"a", "b"});
    for (const std::string flag : {"--help", "-h"}) {
        const RunResult r = RunVekcli({flag});
        EXPECT_EQ(r.status, 0) << flag;
        EXPECT_EQ(r.out, HelpText()) << flag;
        EXPECT_NE(r.out, usage.out) << flag;
        EXPECT_EQ(r.err, "") << flag;
    }
    const RunResult version = RunVekcli({"--version"});
    EXPECT_EQ(version.status, 0);
    // VEK_VERSION must be a string literal, because the compiler joins it to its neighbours.
    EXPECT_EQ(version.out, "vekcli " VEK_VERSION "\n");
    // Anywhere else, or beside other arguments, they are what they always were: too few
    // arguments, or paths and method words.
    const std::vector<std::string> asBefore[] = {{"--help", "x"}, {"-v"}, {"--Version"}, {"help"}, {"--help", "-h"}};
    for (const auto& args : asBefore) {
        const RunResult r = RunVekcli(args);
        EXPECT_EQ(r.status, 1) << testing::PrintToString(args);
        EXPECT_EQ(r.out, usage.out) << testing::PrintToString(args);
    }
    // With three arguments "--help" is an ordinary input path, looked up from the working
    // directory, where no file of that name may exist.
    const RunResult asPath = RunVekcli({"--help", (dir / "out.jpg").string(), "h"});
    EXPECT_EQ(asPath.status, 1);
    EXPECT_EQ(asPath.out, "File Not Found\n" + kLoadFail);
}

TEST_F(Vekcli, UsageText) {
    const RunResult r = RunVekcli({"a", "b"});
    EXPECT_EQ(r.status, 1);
    // Only the end of the text is compared, so what comes before this block is left open apart
    // from its first character.
    const std::string tail =
        "\n"
        " Usage: Vek infile outfile method [parameters]\n"
        " The infile and outfile are 24-bit RGB JPEGs. \n"
        " Omitted parameters will be replaced with their defaults.\n"
        " Each parameter may be an integer from 0 to 127.\n"
        " Methods & parameters currently supported: \n"
        "\n"
        "  HCleanup  (Threshold, Speed, Offset)\n"
        "  VCleanup  (Threshold, Speed, Offset)\n"
        "  SmartBlur (Threshold, Vertical Weight, Horizontal Weight, Number ofPasses)\n"
        "  ResDouble (Pixel Max, Group Max, Extent, Sample Size, Depth 0-2, Gamma 0-1)\n"
        "  Deblock   (Strength, Iterations 1-16, Texture)\n";
    // Has to stop the test: with a shorter output the subtraction below would wrap round and
    // substr would throw. Because the output is strictly longer, the newline checked at its start
    // is not the one that begins tail.
    ASSERT_GT(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    EXPECT_EQ(r.out.rfind("\n", 0), 0u) << "starts with a blank line";
}

// The missing folder must make the run fail and must not be created on the way.
TEST_F(Vekcli, OutputThatCannotBeWritten) {
    const RunResult r = RunVekcli(Expand({"$in.jpg", "$no-dir/out.jpg", "x"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Cannot open output file.\nUnable to write outfile data.\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "no-dir"));
}

// The expected file is made in this process with the same load and save functions at quality 90,
// so the program's output can be compared byte for byte. "Silently" is about standard output:
// standard error is not checked here.
TEST_F(Vekcli, UnknownWordReencodesTheInputSilently) {
    Image decoded;
    CaptureOut([&] { decoded = LoadJpeg((dir / "in.jpg").c_str()); });
    ASSERT_TRUE(decoded);
    ASSERT_EQ(SaveJpeg((dir / "expected.jpg").c_str(), decoded, 90), 1);
    // None of these begins with the letter of a method, and the empty word has no letter at all.
    // The "5" passed after the word must not change the result either.
    for (const std::string word : {"x", "", "Zoom", "1"}) {
        const RunResult r = RunVekcli(Expand({"$in.jpg", "$out.jpg", word, "5"}));
        EXPECT_EQ(r.status, 0) << word;
        EXPECT_EQ(r.out, "") << word;
        EXPECT_EQ(FileBytes(dir / "out.jpg"), FileBytes(dir / "expected.jpg")) << word;
    }
}

TEST_F(Vekcli, FirstLetterChoosesTheMethodAndSlotsFollowTheArguments) {
    struct Case {
        std::vector<std::string> args;
        std::string startLine;
    };
    // Values are reduced modulo 256: 300 gives 44, 4294967296 gives 0, and -1 gives 255. 129, -127
    // and 385 all reduce to 129, which selects the default. ResDouble's first slot is signed, so
    // 200 shows as 200 - 256 = -56, and its fifth is limited to 2, so 7 becomes 2. An omitted
    // third SmartBlur value copies the second, hence 16 30 30.
    const Case cases[] = {
        {{"HCleanup", "16", "64", "12"}, "Starting Horizontal Artifact Removal, parameters: 16 64 12\n"},
        {{"help"}, "Starting Horizontal Artifact Removal, parameters: 16 64 12\n"},
        {{"H", "129", "0"}, "Starting Horizontal Artifact Removal, parameters: 16 0 12\n"},
        {{"vcleanup", "-127", "300", "abc"}, "Starting Vertical Artifact Removal, parameters: 16 44 0\n"},
        {{"V", "385", "-1", "4294967296"}, "Starting Vertical Artifact Removal, parameters: 16 255 0\n"},
        {{"Sharpen", "5"}, "SmartBlur Started, parameters 5 50 50 1\n"},
        {{"smartblur", "16", "30"}, "SmartBlur Started, parameters 16 30 30 1\n"},
        {{"ResDouble", "10", "40", "10", "20", "0", "0", "77"}, "ResDouble Started, parameters: 10 40 10 20 0 0\n"},
        {{"r", "200", "1", "2", "3", "7", "5"}, "ResDouble Started, parameters: -56 1 2 3 2 5\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"$in.jpg", "$out.jpg"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = RunVekcli(Expand(args));
        const std::string what = testing::PrintToString(c.args);
        EXPECT_EQ(r.status, 0) << what;
        // Only the beginning is compared, because more text may follow the start line.
        EXPECT_EQ(r.out.rfind(c.startLine, 0), 0u) << what << "\n" << r.out;
        int w = 0, h = 0;
        Raster out;
        EXPECT_TRUE(ReadTestJpeg(dir / "out.jpg", w, h, out)) << what;
    }
}

// ResDouble has six slots, so the added 0 and 99 must be dropped. The runs write to different
// names, so equal text also requires that the output name not be printed.
TEST_F(Vekcli, SeventhParameterIsIgnored) {
    const RunResult six = RunVekcli(Expand({"$in.jpg", "$six.jpg", "ResDouble", "10", "40", "3", "20", "2", "1"}));
    const RunResult seven =
        RunVekcli(Expand({"$in.jpg", "$seven.jpg", "ResDouble", "10", "40", "3", "20", "2", "1", "0", "99"}));
    EXPECT_EQ(six.out, seven.out);
    EXPECT_EQ(FileBytes(dir / "six.jpg"), FileBytes(dir / "seven.jpg"));
}

TEST_F(Vekcli, ResDoubleWritesTwiceTheSize) {
    const RunResult r = RunVekcli(Expand({"$in.jpg", "$big.jpg", "ResDouble"}));
    EXPECT_EQ(r.status, 0);
    int w = 0, h = 0;
    Raster out;
    // Stops the test on an unreadable file, since w and h would not hold a size to compare.
    ASSERT_TRUE(ReadTestJpeg(dir / "big.jpg", w, h, out));
    EXPECT_EQ(w, 2 * kW);
    EXPECT_EQ(h, 2 * kH);
}

// Reading the input must be finished before its file is replaced. The size check shows that the
// whole picture survived, and the changed bytes show that the result was really written over it.
TEST_F(Vekcli, InputMayBeItsOwnOutput) {
    const std::string before = FileBytes(dir / "in.jpg");
    const RunResult r = RunVekcli(Expand({"$in.jpg", "$in.jpg", "HCleanup", "16", "64", "12"}));
    EXPECT_EQ(r.status, 0);
    int w = 0, h = 0;
    Raster out;
    ASSERT_TRUE(ReadTestJpeg(dir / "in.jpg", w, h, out));
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    EXPECT_NE(FileBytes(dir / "in.jpg"), before);
}

TEST_F(Vekcli, EveryThreadCountWritesTheSameBytesAndText) {
    // 181 rows (a prime): no band size divides the height.
    const int w = 96, h = 181;
    Raster photo(static_cast<std::size_t>(w) * h * 3);
    // All samples stay within a byte: red is at most 60 + 95 + 22 = 177, green at most 90 + 30 =
    // 120, and blue at least 200 - 90 = 110.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) SetPixel(photo, w, x, y, 60 + x + (y * 7) % 23, 90 + (x * y) % 31, 200 - y / 2);
    WriteTestJpeg(dir / "photo.jpg", w, h, 3, photo, 80);
    const std::vector<std::vector<std::string>> methods = {
        {"HCleanup"},  {"HCleanup", "30", "20", "5"},
        {"VCleanup"},  {"VCleanup", "200", "1", "0"},
        {"SmartBlur"}, {"SmartBlur", "20", "40", "10", "8"},
        {"ResDouble"}, {"ResDouble", "10", "40", "3", "20", "2", "1"},
        {"x"},
    };
    for (const auto& method : methods) {
        std::vector<std::string> args = {(dir / "photo.jpg").string(), (dir / "one.jpg").string()};
        args.insert(args.end(), method.begin(), method.end());
        // The run on one thread sets the text and bytes that the runs on 2, 3 and 7 threads must
        // repeat.
        const RunResult one = RunVekcli(args, RunOptions{{"VEK_THREADS=1"}});
        ASSERT_EQ(one.status, 0) << method[0];
        const std::string expected = FileBytes(dir / "one.jpg");
        for (const char* threads : {"2", "3", "7"}) {
            // Only the output path changes, so the reference in one.jpg stays untouched.
            args[1] = (dir / "many.jpg").string();
            const RunResult many = RunVekcli(args, RunOptions{{std::string("VEK_THREADS=") + threads}});
            const std::string what = testing::PrintToString(method) + " on " + threads + " threads";
            EXPECT_EQ(many.status, 0) << what;
            EXPECT_EQ(many.out, one.out) << what;
            // A plain comparison inside EXPECT_TRUE keeps a failure from printing two binary
            // files.
            EXPECT_TRUE(FileBytes(dir / "many.jpg") == expected) << what;
        }
    }
}

TEST_F(Vekcli, TheFirstDotComesBeforeTheLastBandIsComputed) {
    // The input comes through a named pipe, its last part only once the first dot has come: had
    // vekcli computed the last band (which needs the last rows) or held its text until the
    // input was decoded, there would be no dot before it. Should the dot never come, the rest
    // follows after a minute all the same, so that the run ends and the test fails.
    std::signal(SIGPIPE, SIG_IGN);
    const int w = 96, h = 1024;
    // The fixed seed gives the same noise on each run. Noise compresses about equally badly
    // everywhere, so a share of the file's bytes stands for roughly the same share of its rows.
    std::mt19937 gen(3);
    Raster noise(static_cast<std::size_t>(w) * h * 3);
    for (auto& v : noise) v = static_cast<std::uint8_t>(gen());
    WriteTestJpeg(dir / "noise.jpg", w, h, 3, noise, 95);
    const std::string jpeg = FileBytes(dir / "noise.jpg");
    struct Case {
        std::vector<std::string> method;
        // ResDouble's first band needs 64 + 394 = 458 rows. Half the file would hold about 512,
        // which leaves little room, while 0.7 holds about 716 and still keeps the last rows back.
        double head;  // the share of the file given before the first dot
    };
    // ResDouble's search reaches 11 + 3 x 127 + 2 rows below a band of 64.
    const Case cases[] = {{{"HCleanup"}, 0.5}, {{"ResDouble", "10", "40", "10", "127", "2"}, 0.7}};
    for (const Case& c : cases) {
        std::vector<std::string> args = {(dir / "noise.jpg").string(), (dir / "reference.jpg").string()};
        args.insert(args.end(), c.method.begin(), c.method.end());
        const RunResult reference = RunVekcli(args, RunOptions{{"VEK_THREADS=2"}});
        ASSERT_EQ(reference.status, 0) << c.method[0];

        const auto fifo = dir / "pipe.jpg";
        // The second case would otherwise find the first one's pipe, and mkfifo fails on an
        // existing name.
        std::filesystem::remove(fifo);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        args[0] = fifo.string();
        args[1] = (dir / "out.jpg").string();
        VekcliProcess run(args, RunOptions{{"VEK_THREADS=2"}});
        std::mutex mutex;
        std::condition_variable dotCame;
        bool dot = false;
        // Atomic because the writer sets it and the main thread reads it without taking the mutex,
        // which guards only dot.
        std::atomic<bool> restWritten{false};
        const std::size_t head = static_cast<std::size_t>(static_cast<double>(jpeg.size()) * c.head);
        std::thread writer([&] {
            // Opening a pipe for writing blocks until the program opens it for reading, so the two
            // may start in either order.
            const int fd = open(fifo.c_str(), O_WRONLY);
            if (fd < 0) return;
            // A pipe may accept only part of a write, so the pointer and the count move on by what
            // was taken. If the program has gone, write returns an error, as SIGPIPE is ignored,
            // and the rest is dropped.
            const auto put = [fd](const char* p, std::size_t n) {
                while (n > 0) {
                    const ssize_t k = write(fd, p, n);
                    if (k <= 0) return;
                    p += k;
                    n -= static_cast<std::size_t>(k);
                }
            };
            put(jpeg.data(), head);
            {
                // The predicate is tested under the lock before waiting, so a dot reported earlier
                // is not missed and a spurious wake-up does not release the rest.
                std::unique_lock<std::mutex> lock(mutex);
                dotCame.wait_for(lock, std::chrono::minutes(1), [&] { return dot; });
            }
            // Set before the first byte of the rest goes out. Set afterwards, a dot caused by
            // those bytes could still count as early.
            restWritten = true;
            put(jpeg.data() + head, jpeg.size() - head);
            close(fd);
        });
        const bool sawDot = run.WaitFor("\n.");
        // Must be read before dot is set below, as the writer may then set restWritten at once.
        const bool early = sawDot && !restWritten.load();
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Set even if no dot was seen, so that the writer does not sit out its minute.
            dot = true;
        }
        dotCame.notify_all();
        // The program needs the remaining input to end, so the writer is joined before Finish. No
        // ASSERT may stand between the thread's start and this line: returning with the thread
        // unjoined would terminate the whole test program.
        writer.join();
        const RunResult r = run.Finish();
        EXPECT_TRUE(early) << c.method[0] << ": the first dot came only once the whole input was there";
        EXPECT_EQ(r.status, 0) << c.method[0];
        EXPECT_EQ(r.out, reference.out) << c.method[0];
        EXPECT_EQ(FileBytes(dir / "out.jpg"), FileBytes(dir / "reference.jpg")) << c.method[0];
    }
}

TEST_F(Vekcli, AnInputThroughAPipeGivesWhatTheFileGives) {
    // A photo of more than one of the kept input's chunks, baseline and progressive (whose decoding
    // reads every scan before the coefficients are read), given through a named pipe as the
    // input's path and as standard input (/dev/stdin). Deblock reads the input twice over, once
    // for its coefficients; a pipe read a second time gives the second reader only what the
    // first left.
    const int w = 640, h = 480;
    std::mt19937 gen(5);
    Raster photo(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            SetPixel(photo, w, x, y, static_cast<std::uint8_t>((x / 24 % 2 ? 180 : 40) + gen() % 60),
                     static_cast<std::uint8_t>(y * 255 / h + gen() % 40), static_cast<std::uint8_t>(gen() % 256));
    struct Case {
        const char* encoding;
        std::vector<std::string> method;
    };
    const Case cases[] = {
        {"baseline", {"Deblock"}}, {"progressive", {"Deblock", "12", "4", "20"}}, {"baseline", {"HCleanup"}}};
    const auto fifo = dir / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const Case& c : cases) {
        WriteTestJpeg(dir / "photo.jpg", w, h, 3, photo, 75, c.encoding);
        const std::string jpeg = FileBytes(dir / "photo.jpg");
        ASSERT_GT(jpeg.size(), KeptJpegInput::kChunkBytes) << c.encoding;
        std::vector<std::string> args = {(dir / "photo.jpg").string(), (dir / "file.jpg").string()};
        args.insert(args.end(), c.method.begin(), c.method.end());
        const RunResult file = RunVekcli(args);
        ASSERT_EQ(file.status, 0) << c.method[0];
        const std::string expected = FileBytes(dir / "file.jpg");
        // The method changed the picture: the run through the pipe has something to lose.
        ASSERT_TRUE(RunVekcli({args[0], (dir / "x.jpg").string(), "x"}).status == 0);
        ASSERT_TRUE(expected != FileBytes(dir / "x.jpg")) << c.method[0] << ": the same as x";
        for (const bool standardInput : {false, true}) {
            const std::string what = testing::PrintToString(c.method) + " on a " + c.encoding + " file through " +
                                     (standardInput ? "/dev/stdin" : "a named pipe");
            // The writer is a process of its own, ended once vekcli has. Once the photo is
            // written, a reader that opens the pipe again finds it at its end at once instead
            // of waiting for a writer for ever.
            const pid_t writer = fork();
            if (writer == 0) {
                int fd = open(fifo.c_str(), O_WRONLY);
                for (std::size_t at = 0; fd >= 0 && at < jpeg.size();) {
                    const ssize_t n = write(fd, jpeg.data() + at, jpeg.size() - at);
                    if (n <= 0) break;
                    at += static_cast<std::size_t>(n);
                }
                for (;;) {
                    close(fd);
                    fd = open(fifo.c_str(), O_WRONLY);
                }
            }
            ASSERT_GT(writer, 0);
            RunOptions options;
            if (standardInput) options.stdinPath = fifo.string();
            args[0] = standardInput ? "/dev/stdin" : fifo.string();
            args[1] = (dir / "piped.jpg").string();
            const RunResult piped = RunVekcli(args, options);
            kill(writer, SIGKILL);
            waitpid(writer, nullptr, 0);
            EXPECT_EQ(piped.status, 0) << what << ": " << piped.err;
            EXPECT_EQ(piped.out, file.out) << what;
            EXPECT_EQ(piped.err, file.err) << what;
            EXPECT_TRUE(FileBytes(dir / "piped.jpg") == expected) << what << ": not the file's result";
        }
        args[0] = (dir / "photo.jpg").string();
    }
}
