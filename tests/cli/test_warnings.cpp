// vekcli's warnings on standard error, and its --help: each warning tells what the command
// line does without changing it, and the front end's exact command lines give none.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/help_text.h"
#include "cli/param_names.h"
#include "cli/warnings.h"
#include "methods/method_table.h"
#include "tests/support/fixtures.h"

namespace {

// Expected texts are built as this prefix, the message and a newline, then compared with the whole
// of standard error.
const std::string kWarn = "vekcli: warning: ";

// SetUp writes one small colour JPEG that vekcli accepts, so what differs between runs is the
// output name and the method arguments given to Run. Tests compare a run's standard error with the
// exact warnings, and its text and file with those of a second run.
class Warnings : public testing::Test {
protected:
    void SetUp() override {
        Raster colour(static_cast<std::size_t>(kW) * kH * 3);
        // The remainder is at most 240, so each value fits a byte.
        for (std::size_t i = 0; i < colour.size(); ++i) colour[i] = static_cast<std::uint8_t>(i * 13 % 241);
        WriteTestJpeg(dir / "in.jpg", kW, kH, 3, colour);
    }

    // The output name is taken relative to the test's directory and may include a folder. Method
    // arguments go through unchanged, with no $ expansion, so an empty word reaches the program as
    // an empty argument.
    RunResult Run(const std::string& out, const std::vector<std::string>& method) const {
        std::vector<std::string> args = {(dir / "in.jpg").string(), (dir / out).string()};
        args.insert(args.end(), method.begin(), method.end());
        return RunVekcli(args);
    }

    static constexpr int kW = 16, kH = 10;
    TempDir dir;
};

}  // namespace

TEST_F(Warnings, EachSurpriseIsToldAndTheRunStaysAsItWas) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> warnings;  // without the prefix
        // Empty for rows that expect no warning and for those that name no equivalent command
        // line.
        std::vector<std::string> same;      // the exact command line that runs the same, if any
    };
    // 129 and -127 are the same byte and select the default, while 300 is read as 300 - 256 = 44.
    // VCleanup uses 200 as it stands, so its warning names only the range. The escape character in
    // the 'q' row must come out as the visible text \x1b. Surplus arguments share one warning, but
    // each value out of range gets its own.
    const Case cases[] = {
        {{"Sharpen", "5"}, {"'Sharpen' is taken as SmartBlur, by its first letter"}, {"SmartBlur", "5"}},
        {{"blur", "20"},
         {"'blur' is no method: the photo is only re-encoded", "a re-encode reads no parameters: '20' is ignored"},
         {"x"}},
        {{"", "1"},
         {"'' is no method: the photo is only re-encoded", "a re-encode reads no parameters: '1' is ignored"},
         {"x"}},
        {{"q\x1b[2J"}, {"'q\\x1b[2J' is no method: the photo is only re-encoded"}, {"x"}},
        {{"SmartBlur", "high"}, {"'high' is not a number: Threshold is 0"}, {"SmartBlur", "0"}},
        {{"SmartBlur", "12.5"}, {"'12.5' is not a whole number: Threshold is 12"}, {"SmartBlur", "12"}},
        {{"HCleanup", "300"},
         {"'300' is outside the range of Threshold, 0 to 127: it is read modulo 256, as 44"},
         {"HCleanup", "44"}},
        {{"HCleanup", "16", "-1"},
         {"'-1' is outside the range of Speed, 0 to 127: it is read modulo 256, as 255"},
         {"HCleanup", "16", "255"}},
        {{"VCleanup", "129"},
         {"'129' is outside the range of Threshold, 0 to 127: Threshold takes its default, 16"},
         {"VCleanup"}},
        {{"SmartBlur", "16", "30", "-127"},
         {"'-127' is outside the range of Horizontal Weight, 0 to 127: Horizontal Weight takes its default, the "
          "Vertical Weight"},
         {"SmartBlur", "16", "30"}},
        {{"VCleanup", "200"}, {"'200' is outside the range of Threshold, 0 to 127"}, {}},
        // Pixel Max is read as a signed byte: -1 stays -1, and 200 becomes -56.
        {{"ResDouble", "-1"}, {"'-1' is outside the range of Pixel Max, 0 to 127"}, {}},
        {{"ResDouble", "200"},
         {"'200' is outside the range of Pixel Max, 0 to 127: it is read as a signed 8-bit number, as -56"},
         {"ResDouble", "-56"}},
        {{"SmartBlur", "16", "50", "50", "9"}, {"'9' is outside the range of Number of Passes, 0 to 8"}, {}},
        {{"ResDouble", "10", "40", "10", "20", "3", "2"},
         {"'3' is outside the range of Depth, 0 to 2", "'2' is outside the range of Gamma, 0 to 1"},
         {}},
        {{"h", "1", "2", "3", "4", "5", "6", "7", "8", "9"},
         {"HCleanup reads 3 parameters: '4', '5', '6', '7', '8', '9' are ignored"},
         {"HCleanup", "1", "2", "3"}},
        {{"SmartBlur", "16", "50", "50", "1", "x"}, {"SmartBlur reads 4 parameters: 'x' is ignored"}, {"SmartBlur"}},
        {{"x", "5"}, {"a re-encode reads no parameters: '5' is ignored"}, {"x"}},
        // The names and letters a user is meant to type, and values in range.
        {{"HCleanup", "16", "64", "12"}, {}, {}},
        {{"hcleanup"}, {}, {}},
        {{"V"}, {}, {}},
        {{"x"}, {}, {}},
        {{"X"}, {}, {}},
        {{"SmartBlur", "0", "127", "0", "8"}, {}, {}},
        {{"s", " 7", "+9"}, {}, {}},
    };
    for (const Case& c : cases) {
        const std::string what = testing::PrintToString(c.args);
        const RunResult r = Run("out.jpg", c.args);
        std::string err;
        // Several warnings must appear in the row's order, each on its own line.
        for (const std::string& w : c.warnings) err += kWarn + w + "\n";
        EXPECT_EQ(r.status, 0) << what;
        EXPECT_EQ(r.err, err) << what;
        if (c.same.empty()) continue;
        // Written to another file so that both results exist for the comparison. This run's own
        // warnings are not checked: "-56", for example, is itself out of range.
        const RunResult same = Run("same.jpg", c.same);
        EXPECT_EQ(r.out, same.out) << what;
        EXPECT_EQ(FileBytes(dir / "out.jpg"), FileBytes(dir / "same.jpg")) << what;
    }
}

TEST_F(Warnings, AnOutputNameThatDoesNotSayJpeg) {
    const RunResult jpg = Run("out.jpg", {"h"});
    for (const std::string name : {"out.gif", "out", "out.jpg.bak", "jpg", "a.jpeg/out.tif"}) {
        std::filesystem::create_directories(dir / "a.jpeg");
        const RunResult r = Run(name, {"h"});
        EXPECT_EQ(r.status, 0) << name;
        EXPECT_EQ(r.err, kWarn + (dir / name).string() + " will hold JPEG data\n") << name;
        EXPECT_EQ(r.out, jpg.out) << name;
        EXPECT_EQ(FileBytes(dir / name), FileBytes(dir / "out.jpg")) << name;
    }
    // A name ending in .png gets a PNG (tests/cli/test_output_choice.cpp).
    for (const std::string name : {"OUT.JPG", "out.Jpeg", "my.photo.jpeg", "out.png", "OUT.PNG"})
        EXPECT_EQ(Run(name, {"h"}).err, "") << name;
    // A folder is no place for a result at all: the run says so, and nothing else is said.
    const RunResult folder = Run("a.jpeg", {"h"});
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.err.find(kWarn), std::string::npos) << folder.err;
}

// What the front end sends: a method's full word with every parameter it reads, each at its
// default, its least or its largest value.
TEST_F(Warnings, TheFrontEndsCommandLinesGiveNone) {
    // Going through the table covers a method added to it without a change here.
    for (const MethodEntry& m : kMethods) {
        std::vector<std::string> defaults = {m.word}, least = {m.word}, largest = {m.word};
        for (std::size_t i = 0; i < m.params.size(); ++i) {
            defaults.push_back(std::to_string(m.params[i].defaultValue));
            least.push_back(std::to_string(m.params[i].min));
            largest.push_back(std::to_string(m.params[i].max));
        }
        for (const auto& args : {defaults, least, largest}) {
            // The name ends in .jpg, so a warning could come only from the method or its
            // parameters.
            const RunResult r = Run("vek-cur.jpg", args);
            EXPECT_EQ(r.status, 0) << testing::PrintToString(args);
            EXPECT_EQ(r.err, "") << testing::PrintToString(args);
        }
    }
}

TEST(Help, NamesEveryMethodWithItsParametersRangesAndDefaults) {
    const RunResult r = RunVekcli({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("Usage: vekcli [-q QUALITY] INFILE OUTFILE METHOD [PARAMETER]...\n", 0), 0u) << r.out;
    for (const std::string item :
         {"--suggest INFILE", "-q, --quality=QUALITY", "1 to 100 (default 90)", ".png", "--help", "--version",
          "VEK_THREADS", "VEK_SIMD", "TMPDIR", "Exit status:", "vekcli(1)"})
        EXPECT_NE(r.out.find(item), std::string::npos) << item;
    // Each method's lines: its word, then one line a parameter, in slot order.
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    for (const MethodEntry& m : kMethods) {
        const std::string word = std::string("  ") + m.word + " ";
        std::size_t at = 0;
        while (at < lines.size() && lines[at].rfind(word, 0) != 0) ++at;
        ASSERT_LT(at + m.params.size(), lines.size() + 1) << m.word;
        for (std::size_t i = 0; i < m.params.size(); ++i) {
            const std::string& line = lines[at + i];
            const std::string range = std::to_string(m.params[i].min) + "-" + std::to_string(m.params[i].max);
            const ParamText text = ParamTextOf(m, i);
            // The table's default, but where the method reads an omitted value otherwise.
            if (std::string(m.word) != "SmartBlur" || i != 2) {
                EXPECT_EQ(text.defaultText, std::to_string(m.params[i].defaultValue)) << m.word << " " << i;
            }
            const std::size_t n = line.find(" " + text.name + " "), g = line.find(" " + range + " "),
                              d = line.find(" default: ");
            EXPECT_NE(n, std::string::npos) << m.word << ": " << line;
            EXPECT_TRUE(n < g && g < d && d != std::string::npos) << m.word << ": " << line;
            if (d != std::string::npos) {
                EXPECT_EQ(line.substr(d), " default: " + text.defaultText) << line;
            }
        }
    }
    // Without arguments the historical usage stays, and fails.
    const RunResult usage = RunVekcli({});
    EXPECT_EQ(usage.status, 1);
    EXPECT_NE(usage.out.find(" Usage: Vek infile outfile method [parameters]\n"), std::string::npos);
    EXPECT_EQ(HelpText(), r.out);
}
