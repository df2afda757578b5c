// Every method of the table against what vekcli prints and writes: the defaults in its start
// line, the limits it runs at, its passes and their dots, every byte of its output against the
// start and closing lines of its entry, the scale of what it writes, and its letter in either
// case; and vekcli's usage text against the table.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <regex>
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

// A pattern for what a printf format prints: the values given for its conversions in turn, or
// any whole number for each when none are given.
std::string FormatPattern(std::string_view format, const std::vector<int>* values) {
    std::string pattern;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c == '%' && i + 1 < format.size() && format[i + 1] == '%') {
            pattern += '%';
            ++i;
        } else if (c == '%') {
            i = format.find_first_of("diu", i);  // past the length modifiers
            if (!values)
                pattern += "-?[0-9]+";
            else if (next < values->size())
                pattern += std::to_string((*values)[next++]);
            else
                pattern += "(a value too many)";
        } else {
            if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos) pattern += '\\';
            pattern += c;
        }
    }
    return pattern;
}

// What a whole run prints, with the values the start line shows: the start line, a pass
// header before each pass's dots where the method prints them, the closing line.
std::string OutputPattern(const MethodEntry& m, const std::vector<int>& shown, int passes, int height) {
    std::string pattern = FormatPattern(m.startLine, &shown);
    const std::string dots = "(\\.){" + std::to_string(DotsPerPass(height)) + "}";
    for (int pass = 1; pass <= passes; ++pass)
        pattern += (m.passHeaders ? "\\n" + std::string(kPassHeader) + std::to_string(pass) + ":" : "") + dots;
    return pattern + FormatPattern(m.closingLine, nullptr);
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
        const int passes = m.passes(ValuesInUse(m.params, given));
        const Progress progress = ReadProgress(r.out);
        EXPECT_EQ(progress.headers, m.passHeaders ? passes : 0) << what;
        EXPECT_EQ(progress.dots, passes * DotsPerPass(kH)) << what;
        EXPECT_TRUE(std::regex_match(r.out, std::regex(OutputPattern(m, shown, passes, kH)))) << what << ":\n" << r.out;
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
        for (const MethodParam& p : m.params) {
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
    }
}

TEST_F(MethodTable, AWordOfNoMethodReencodesTheInputSilently) {
    EXPECT_EQ(MethodOfWord("x"), nullptr);
    EXPECT_EQ(MethodOfWord(""), nullptr);
    const RunResult r = RunVekcli({(dir / "in.jpg").string(), (dir / "out.jpg").string(), "x"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    int w = 0, h = 0;
    Raster pixels;
    ASSERT_TRUE(ReadTestJpeg(dir / "out.jpg", w, h, pixels));
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
}

// The check the table makes of every entry at compile time (EntryIsSound) turns down an entry
// that leaves out a place a run or the preview reads, or whose parameters, kernel settings and
// start line do not agree in number: shown on a copy of each entry with one place left out.
TEST(MethodTableEntries, AnEntryThatLeavesOutAPlaceIsTurnedDown) {
    struct Omission {
        const char* what;
        void (*leaveOut)(MethodEntry& entry);
    };
    const Omission omissions[] = {
        {"region computation", [](MethodEntry& e) { e.region = nullptr; }},
        {"driver", [](MethodEntry& e) { e.driver = nullptr; }},
        {"reach", [](MethodEntry& e) { e.reach = nullptr; }},
        {"footprint", [](MethodEntry& e) { e.footprint = nullptr; }},
        {"passes", [](MethodEntry& e) { e.passes = nullptr; }},
        {"a parameter without its settings member", [](MethodEntry& e) { e.settingsFields -= 1; }},
        {"a settings member without its parameter", [](MethodEntry& e) { e.settingsFields += 1; }},
        {"the start line's values", [](MethodEntry& e) { e.startLine = "Started\n"; }},
        {"the closing line's line break", [](MethodEntry& e) { e.closingLine = "Concluded.\n"; }},
        {"a letter of its own", [](MethodEntry& e) { e.letter = 'A'; }},
    };
    for (const MethodEntry& m : kMethods) {
        EXPECT_TRUE(EntryIsComplete(m)) << m.word;
        for (const Omission& o : omissions) {
            MethodEntry broken = m;
            o.leaveOut(broken);
            EXPECT_FALSE(EntryIsComplete(broken)) << m.word << " without " << o.what;
        }
    }
    // An omitted slot may take only an earlier parameter's value.
    MethodEntry blur = *MethodNamed("SmartBlur");
    std::array<MethodParam, 4> params;
    std::copy(blur.params.begin(), blur.params.end(), params.begin());
    params[1].omittedTakes = 2;
    blur.params = params;
    EXPECT_FALSE(EntryIsComplete(blur));
}

// A method that limits a count (SmartBlur's passes) runs and shows the limit for more.
TEST_F(MethodTable, APassCountAboveTheLimitRunsTheLimit) {
    const MethodEntry& blur = *MethodOfWord("SmartBlur");
    Check(blur, "SmartBlur", {16, 50, 50, 9}, {16, 50, 50, kSmartBlurMaxPasses});
    Check(blur, "SmartBlur", {16, 50, 50, 0}, {16, 50, 50, 0});
}

// The texts the table gives vekcli's run are those the drivers print, byte for byte: shown here
// on a method's defaults, with what FormatPattern makes of a format.
TEST(MethodTableLines, APatternHoldsAFormatsTextAndNothingElse) {
    const std::vector<int> shown = {16, 64, 12};
    const MethodEntry& h = *MethodNamed("HCleanup");
    const std::string dots(static_cast<std::size_t>(DotsPerPass(kH)), '.');
    const std::regex whole(OutputPattern(h, shown, 1, kH));
    EXPECT_TRUE(std::regex_match("Starting Horizontal Artifact Removal, parameters: 16 64 12\n" + dots +
                                     "\nHorizontal Artifact Removal Concluded.\n",
                                 whole));
    EXPECT_FALSE(std::regex_match("Starting Horizontal Artifact Removal, parameters: 16 64 13\n" + dots +
                                      "\nHorizontal Artifact Removal Concluded.\n",
                                  whole));
    EXPECT_FALSE(std::regex_match("Starting Horizontal Artifact Removal, parameters: 16 64 12\n" + dots +
                                      ".\nHorizontal Artifact Removal Concluded.\n",
                                  whole));
    const std::regex closing(FormatPattern(MethodNamed("ResDouble")->closingLine, nullptr));
    EXPECT_TRUE(
        std::regex_match("\nResDouble Concluded, 93% coverage.  Mismatch: 123456789012Debug count: 0\n", closing));
    EXPECT_FALSE(std::regex_match("\nResDouble Concluded, 93% coverage. Mismatch: 1Debug count: 0\n", closing));
}

// The usage text is vekcli's own wording; it names every method of the table, and each
// method's parameters in slot order, with the range where it says one and within the range
// it gives all of them.
TEST(MethodTableUsage, TheUsageTextNamesEveryMethodAndItsParameters) {
    // The usage text comes with too few arguments (--help has a text of its own).
    const RunResult r = RunVekcli({});
    ASSERT_EQ(r.status, 1);
    // Names compared without blanks or case: the usage text writes "Number ofPasses".
    const auto squeezed = [](std::string_view text) {
        std::string out;
        for (char c : text)
            if (c != ' ') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    std::map<std::string, std::string> listed;  // method word -> its parameters' text
    int lowest = -1, highest = -1;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_match(line, m, std::regex("  ([A-Za-z]+) +\\((.*)\\)"))) listed[m[1].str()] = m[2].str();
        if (std::regex_match(line, m, std::regex(" Each parameter may be an integer from ([0-9]+) to ([0-9]+)\\.")))
            lowest = std::stoi(m[1].str()), highest = std::stoi(m[2].str());
    }
    EXPECT_EQ(listed.size(), kMethods.size()) << r.out;
    ASSERT_GE(lowest, 0) << r.out;
    for (const MethodEntry& method : kMethods) {
        ASSERT_TRUE(listed.count(method.word)) << method.word << " is not in the usage text:\n" << r.out;
        std::vector<std::string> items;
        std::istringstream list(listed[method.word]);
        for (std::string item; std::getline(list, item, ',');) items.push_back(item);
        ASSERT_EQ(items.size(), method.params.size()) << method.word;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const MethodParam& p = method.params[i];
            const std::string name = squeezed(p.name);
            const std::string said = squeezed(items[i]);
            EXPECT_EQ(said.substr(0, name.size()), name) << method.word << ": " << items[i] << " is not " << p.name;
            const std::string range = said.substr(std::min(name.size(), said.size()));
            if (!range.empty()) {
                EXPECT_EQ(range, std::to_string(p.min) + "-" + std::to_string(p.max))
                    << method.word << ": " << items[i];
            }
            EXPECT_GE(p.min, lowest) << method.word << ": " << p.name;
            EXPECT_LE(p.max, highest) << method.word << ": " << p.name;
        }
    }
}
