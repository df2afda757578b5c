// The documents a user reads, held against the method table, entry by entry: the manual pages
// as the build writes them (every method with its letter, title, parameters, ranges, defaults
// and words of its own; the front end's menu items), the package's description and the
// AppStream data (every method named, no count of them), the README's method table and
// docs/vekcli.md's table of parameters. A new method or a changed default fails here until the
// documents follow. The --suggest examples the documents print are what vekcli prints.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "cli/param_names.h"
#include "cli/suggest.h"
#include "methods/method_table.h"

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << "cannot read " << path;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines of a manual page's section, from its .SH line to the next.
std::vector<std::string> Section(const std::string& page, const std::string& name) {
    std::vector<std::string> section;
    bool inside = false;
    for (const std::string& line : Lines(page)) {
        if (line.rfind(".SH ", 0) == 0) inside = line == ".SH " + name;
        if (inside) section.push_back(line);
    }
    return section;
}

bool IsNumber(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// "four methods", "five integer methods": a count that goes stale with the next method.
const std::regex kMethodCount(
    "\\b(two|three|four|five|six|seven|eight|nine|ten|[0-9]+) "
    "(integer |enhancement |image )?methods\\b",
    std::regex::icase);

std::string ManPage(const char* name) { return ReadText(std::string(VEK_MAN_DIR) + "/" + name); }

TEST(ManPages, VekcliHasAnEntryForEveryMethodWithItsParametersAndWordsOfItsOwn) {
    const std::vector<std::string> methods = Section(ManPage("vekcli.1"), "METHODS");
    ASSERT_FALSE(methods.empty()) << "no METHODS section";
    // The entries: each .TP with the lines up to the next.
    std::vector<std::vector<std::string>> entries;
    for (const std::string& line : methods) {
        if (line == ".TP")
            entries.emplace_back();
        else if (!entries.empty())
            entries.back().push_back(line);
    }
    ASSERT_EQ(entries.size(), kMethods.size()) << "one entry a method, in the table's order";
    for (std::size_t e = 0; e < kMethods.size(); ++e) {
        const MethodEntry& m = kMethods[e];
        const std::vector<std::string>& entry = entries[e];
        SCOPED_TRACE(m.word);
        ASSERT_GE(entry.size(), 3u);
        std::string heading = "\\fB" + std::string(m.word) + "\\fR";
        for (const MethodParam& p : m.params) heading += " [\\fI" + std::string(p.name) + "\\fR";
        heading += std::string(m.params.size(), ']');
        EXPECT_EQ(entry[0], heading);
        EXPECT_EQ(entry[1], std::string(m.title) + " (letter");
        EXPECT_EQ(entry[2].substr(0, 6), ".BR " + std::string(1, m.letter) + " ");
        // Each parameter: its name, then "MIN to MAX, default D".
        std::size_t at = 3;
        for (std::size_t i = 0; i < m.params.size(); ++i) {
            const ParamText text = ParamTextOf(m, i);
            while (at < entry.size() && entry[at] != ".I " + text.name) ++at;
            ASSERT_LT(at + 1, entry.size()) << "no line for " << text.name;
            const std::string range = std::to_string(m.params[i].min) + " to " + std::to_string(m.params[i].max) +
                                      ", default" + (IsNumber(text.defaultText) ? " " : ": ") + text.defaultText;
            EXPECT_EQ(entry[at + 1].substr(0, range.size()), range) << text.name;
            ++at;
        }
        // What the method does, in words of the page's own after the generated lines.
        while (at < entry.size() && entry[at] != ".br") ++at;
        std::size_t prose = 0;
        for (++at; at < entry.size(); ++at)
            if (entry[at].rfind(".", 0) != 0) prose += entry[at].size();
        EXPECT_GT(prose, 40u) << "no description after the parameters";
    }
}

TEST(ManPages, VekcliGivesEveryLetterAndNoStaleCount) {
    const std::string page = ManPage("vekcli.1");
    std::string description;
    for (const std::string& line : Section(page, "DESCRIPTION")) description += line + "\n";
    for (std::size_t i = 0; i < kMethods.size(); ++i) {
        const std::string letter = ".B " + std::string(1, kMethods[i].letter) + "\n" + (i == 0 ? "runs " : "");
        EXPECT_NE(description.find(letter + kMethods[i].word), std::string::npos) << kMethods[i].word << "'s letter";
    }
    EXPECT_FALSE(std::regex_search(page, kMethodCount));
}

TEST(ManPages, VekNamesEveryMenuItemAndNoStaleCount) {
    const std::string page = ManPage("vek.1");
    std::string process;
    for (const std::string& line : Section(page, "DESCRIPTION")) process += line + "\n";
    const std::size_t menu = process.find(".B Process\n");
    ASSERT_NE(menu, std::string::npos);
    std::size_t at = menu;
    for (const MethodEntry& m : kMethods) {
        const std::size_t item = process.find("\\(lq" + std::string(m.menuItem) + "\\(rq", at);
        EXPECT_NE(item, std::string::npos) << m.menuItem << ", in the menu's order";
        if (item != std::string::npos) at = item;
    }
    EXPECT_FALSE(std::regex_search(page, kMethodCount));
}

// Each method by the name its dialog has: the package's texts speak to people, not scripts.
TEST(PackageTexts, NameEveryMethodWithoutCountingThem) {
    for (const char* file : {"packaging/description.txt", "packaging/vek.metainfo.xml.in"}) {
        SCOPED_TRACE(file);
        std::string text = ReadText(std::string(VEK_SOURCE_DIR) + "/" + file);
        // Wrapped lines joined, so that a name may span two.
        text = std::regex_replace(text, std::regex("\\s+"), " ");
        for (const MethodEntry& m : kMethods) EXPECT_NE(text.find(m.title), std::string::npos) << m.title;
        EXPECT_FALSE(std::regex_search(text, kMethodCount));
        // Block edges are Deblock's work: a text that offers another method for them misleads.
        for (const MethodEntry& m : kMethods) {
            if (m.source == MethodSource::kCoefficients) continue;
            const std::regex sells(std::string(m.title) + "[^.]*block edges", std::regex::icase);
            EXPECT_FALSE(std::regex_search(text, sells)) << m.title << " offered for block edges";
        }
    }
}

TEST(Readme, MethodTableHasARowForEveryMethodAndNoStaleCount) {
    const std::string readme = ReadText(std::string(VEK_SOURCE_DIR) + "/README.md");
    for (const MethodEntry& m : kMethods)
        EXPECT_TRUE(std::regex_search(readme, std::regex("\n\\| `" + std::string(m.word) + "`"))) << m.word;
    EXPECT_FALSE(std::regex_search(readme, kMethodCount));
}

// docs/vekcli.md's table: a row naming each method, with each parameter and its default.
TEST(VekcliGuide, ParameterTableGivesEveryParameterWithItsDefault) {
    const std::vector<std::string> lines = Lines(ReadText(std::string(VEK_SOURCE_DIR) + "/docs/vekcli.md"));
    for (const MethodEntry& m : kMethods) {
        SCOPED_TRACE(m.word);
        const std::string name = "`" + std::string(m.word) + "`";
        const std::string* row = nullptr;
        for (const std::string& line : lines)
            if (line.rfind("| ", 0) == 0 && line.find(name) != std::string::npos && line.find(name) < line.find(" | "))
                row = &line;
        ASSERT_NE(row, nullptr) << "no row";
        std::size_t at = 0;
        for (std::size_t i = 0; i < m.params.size(); ++i) {
            const ParamText text = ParamTextOf(m, i);
            const std::string cell = "| " + text.name + " (" + (IsNumber(text.defaultText) ? text.defaultText : "");
            const std::size_t found = row->find(cell, at);
            EXPECT_NE(found, std::string::npos) << cell;
            if (found != std::string::npos) {
                at = found + cell.size();
                if (IsNumber(text.defaultText)) {
                    EXPECT_NE(std::string_view(",;)").find((*row)[at]), std::string_view::npos) << cell;
                }
            }
        }
    }
}

// An example of --suggest's text in the README or docs/*.md: from its "JPEG quality: about Q"
// line to the end of its block, the steps as vekcli prints them for that quality and noise.
TEST(SuggestExamples, AreWhatVekcliPrintsForTheirQualityAndNoise) {
    std::vector<std::string> files{std::string(VEK_SOURCE_DIR) + "/README.md"};
    for (const auto& entry : std::filesystem::directory_iterator(std::string(VEK_SOURCE_DIR) + "/docs"))
        if (entry.path().extension() == ".md") files.push_back(entry.path().string());
    const std::regex measured("JPEG quality: about ([0-9]+)");
    const std::regex noiseLine("Noise level: ([0-9.]+) .*");
    const std::regex step("vekcli (\\S+) (\\S+) .*");
    int examples = 0;
    for (const std::string& file : files) {
        const std::vector<std::string> lines = Lines(ReadText(file));
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            std::smatch q, n;
            if (!std::regex_match(lines[i], q, measured) || !std::regex_match(lines[i + 1], n, noiseLine)) continue;
            std::string shown = lines[i] + "\n" + lines[i + 1] + "\n", in = "in.jpg", out = "in-1.jpg";
            for (std::size_t j = i + 2; j < lines.size() && !lines[j].empty() && lines[j].rfind("```", 0) != 0; ++j) {
                std::smatch names;
                if (j == i + 2 && std::regex_match(lines[j], names, step)) in = names[1], out = names[2];
                shown += lines[j] + "\n";
            }
            EXPECT_EQ(shown, SuggestionText(in, out, std::stoi(q[1]), std::stod(n[1]))) << file << ":" << i + 1;
            ++examples;
        }
    }
    EXPECT_GT(examples, 0) << "no --suggest example found: the pattern no longer matches the documents";
}

}  // namespace
