// Every method of the table against what vekcli prints and writes: the defaults in its start
// line, the limits it runs at, its passes and their dots, the scale of what it writes, and its
// letter in either case.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>

#include "methods/method_table.h"
#include "tests/support/fixtures.h"

namespace {

constexpr int kW = 11, kH = 81;  // dot step 2: 41 dots a pass

// The numbers of the start line (the first line), in order.
std::vector<int> StartLineNumbers(const std::string& out) {
    std::vector<int> numbers;
    const std::string line = out.substr(0, out.find('\n'));
    for (std::size_t i = 0; i < line.size();) {
        if (std::isdigit(static_cast<unsigned char>(line[i]))) {
            const std::size_t end = line.find_first_not_of("0123456789", i);
            numbers.push_back(std::stoi(line.substr(i, end - i)));
            i = end == std::string::npos ? line.size() : end;
        } else {
            ++i;
        }
    }
    return numbers;
}

struct Progress {
    int headers = 0;  // "Pass N:" at the start of a line
    int dots = 0;     // on lines of dots only, after a header if there is one
};

Progress ReadProgress(const std::string& out) {
    Progress p;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(kPassHeader, 0) == 0 && line.find(':') != std::string::npos) {
            ++p.headers;
            line.erase(0, line.find(':') + 1);
        }
        if (!line.empty() && line.find_first_not_of('.') == std::string::npos) p.dots += static_cast<int>(line.size());
    }
    return p;
}

class MethodTable : public testing::Test {
protected:
    void SetUp() override {
        Raster photo(static_cast<std::size_t>(kW) * kH * 3);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) SetPixel(photo, kW, x, y, 30 + 9 * x, 20 + 2 * y, 200 - 5 * x - y);
        WriteTestJpeg(dir / "in.jpg", kW, kH, 3, photo);
    }

    // Runs the method with the given parameters (none: its defaults) and checks what the table
    // says of it; the values the start line must show.
    void Check(const MethodEntry& m, const std::string& word, const std::vector<int>& values,
               const std::vector<int>& shown) {
        const std::string what = word + " with " + std::to_string(values.size()) + " values";
        std::vector<std::string> args = {(dir / "in.jpg").string(), (dir / "out.jpg").string(), word};
        Slots given = OmittedSlots();
        for (std::size_t i = 0; i < values.size(); ++i) {
            args.push_back(std::to_string(values[i]));
            given[i] = static_cast<std::uint8_t>(values[i]);
        }
        const RunResult r = RunVekcli(args);
        ASSERT_EQ(r.status, 0) << what;
        EXPECT_EQ(StartLineNumbers(r.out), shown) << what << ": " << r.out.substr(0, r.out.find('\n'));
        const int passes = m.passes(given);
        const Progress progress = ReadProgress(r.out);
        EXPECT_EQ(progress.headers, m.passHeaders ? passes : 0) << what;
        EXPECT_EQ(progress.dots, passes * DotsPerPass(kH)) << what;
        int w = 0, h = 0;
        Raster pixels;
        ASSERT_TRUE(ReadTestJpeg(dir / "out.jpg", w, h, pixels)) << what;
        EXPECT_EQ(w, m.scale * kW) << what;
        EXPECT_EQ(h, m.scale * kH) << what;
    }

    TempDir dir;
};

}  // namespace

TEST_F(MethodTable, EveryMethodRunsAsItsEntrySays) {
    for (const MethodEntry& m : kMethods) {
        std::vector<int> defaults, maxima;
        for (const ParamLimits& p : m.params) {
            defaults.push_back(p.defaultValue);
            maxima.push_back(p.max);
        }
        // The start line shows every parameter, the defaults when none is given.
        Check(m, m.word, {}, defaults);
        // The largest values the front end offers are run as given.
        Check(m, m.word, maxima, maxima);
        // The letter alone, in upper case, names the same method.
        Check(m, std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(m.letter)))), {}, defaults);
        EXPECT_EQ(MethodOfWord(m.word), &m);
        EXPECT_EQ(MethodOfDriver(m.driver), &m);
    }
}

TEST_F(MethodTable, AWordOfNoMethodReencodesTheInputSilently) {
    EXPECT_EQ(MethodOfWord("x"), nullptr);
    EXPECT_EQ(MethodOfWord(""), nullptr);
    EXPECT_EQ(MethodOfDriver(StreamUnchanged), nullptr);
    const RunResult r = RunVekcli({(dir / "in.jpg").string(), (dir / "out.jpg").string(), "x"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    int w = 0, h = 0;
    Raster pixels;
    ASSERT_TRUE(ReadTestJpeg(dir / "out.jpg", w, h, pixels));
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
}

// A method that limits a count (SmartBlur's passes) runs and shows the limit for more.
TEST_F(MethodTable, APassCountAboveTheLimitRunsTheLimit) {
    const MethodEntry& blur = *MethodOfWord("SmartBlur");
    Check(blur, "SmartBlur", {16, 50, 50, 9}, {16, 50, 50, kSmartBlurMaxPasses});
    Check(blur, "SmartBlur", {16, 50, 50, 0}, {16, 50, 50, 0});
}
