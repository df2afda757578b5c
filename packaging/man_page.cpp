// vek-man-page IN OUT: writes a manual page from its source, with the lines that name the
// methods made from the method table, as --help is. A source line
//   .\" vek-method WORD            becomes that method's entry: its word, letter, title and
//                                  parameters with their ranges and defaults (the prose that
//                                  follows is the page's own);
//   .\" vek-method-letters         every method's letter and word ("d runs Deblock, h
//                                  HCleanup, ..."), ending in a comma;
//   .\" vek-menu-items             the Process menu's items, quoted, in the menu's order, each
//                                  followed by a comma;
//   .\" vek-suggest-example FILE QUALITY NOISE
//                                  what vekcli --suggest prints for such a photo.
// Every method must have its vek-method line in a page that has any, in the table's order;
// otherwise nothing is written and the status is 1, so the build stops until the page follows.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/param_names.h"
#include "cli/suggest.h"
#include "methods/method_table.h"

namespace {

// Text as roff prints it: backslashes and hyphens escaped, a leading dot or quote made text.
std::string Roff(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

bool IsNumber(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

std::string MethodEntryLines(const MethodEntry& m) {
    std::string heading = "\\fB" + Roff(m.word) + "\\fR";
    for (std::size_t i = 0; i < m.params.size(); ++i) heading += " [\\fI" + Roff(m.params[i].name) + "\\fR";
    heading += std::string(m.params.size(), ']');
    std::string text = ".TP\n" + heading + "\n" + Roff(m.title) + " (letter\n.BR " + m.letter + " )";
    text += m.params.empty() ? ", no parameters.\n" : ":\n";
    for (std::size_t i = 0; i < m.params.size(); ++i) {
        const ParamText p = ParamTextOf(m, i);
        text += ".I " + Roff(p.name) + "\n" + std::to_string(m.params[i].min) + " to " +
                std::to_string(m.params[i].max) + ", default" + (IsNumber(p.defaultText) ? " " : ": ") +
                Roff(p.defaultText) + (i + 1 < m.params.size() ? ";\n" : ".\n");
    }
    return text + ".br\n";
}

std::string LetterLines() {
    std::string text;
    for (std::size_t i = 0; i < kMethods.size(); ++i) {
        const MethodEntry& m = kMethods[i];
        text += ".B " + std::string(1, m.letter) + "\n";
        const char* after = i + 2 == kMethods.size() ? " and" : ",";
        text += (i == 0 ? "runs " : "") + Roff(m.word) + after + "\n";
    }
    return text;
}

std::string MenuItemLines() {
    std::string text;
    for (const MethodEntry& m : kMethods) text += "\\(lq" + Roff(m.menuItem) + "\\(rq,\n";
    return text;
}

std::string SuggestExampleLines(const std::string& file, int quality, double noise) {
    std::istringstream lines(SuggestionText(file, SuggestedOutputName(file), quality, noise));
    std::string text = ".RS\n.nf\n", line;
    while (std::getline(lines, line)) text += Roff(line) + "\n";
    return text + ".fi\n.RE\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: vek-man-page IN OUT\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "vek-man-page: cannot read " << argv[1] << "\n";
        return 1;
    }
    const std::string marker = ".\\\" vek-";
    std::string page, line;
    std::size_t nextMethod = 0;
    bool anyMethod = false;
    while (std::getline(in, line)) {
        if (line.rfind(marker, 0) != 0) {
            page += line + "\n";
            continue;
        }
        std::istringstream words(line.substr(marker.size()));
        std::string what;
        words >> what;
        if (what == "method") {
            std::string word;
            words >> word;
            anyMethod = true;
            if (nextMethod == kMethods.size() || word != kMethods[nextMethod].word) {
                std::cerr << argv[1] << ": '" << word << "' is not the method the table has next ("
                          << (nextMethod < kMethods.size() ? kMethods[nextMethod].word : "none") << ")\n";
                return 1;
            }
            page += MethodEntryLines(kMethods[nextMethod++]);
        } else if (what == "method-letters") {
            page += LetterLines();
        } else if (what == "menu-items") {
            page += MenuItemLines();
        } else if (what == "suggest-example") {
            std::string file;
            int quality = 0;
            double noise = 0;
            if (!(words >> file >> quality >> noise)) {
                std::cerr << argv[1] << ": vek-suggest-example wants FILE QUALITY NOISE\n";
                return 1;
            }
            page += SuggestExampleLines(file, quality, noise);
        } else {
            std::cerr << argv[1] << ": unknown line: " << line << "\n";
            return 1;
        }
    }
    if (anyMethod && nextMethod != kMethods.size()) {
        std::cerr << argv[1] << ": no entry for the method " << kMethods[nextMethod].word << "\n";
        return 1;
    }
    const std::string temporary = std::string(argv[2]) + ".new";
    std::ofstream out(temporary);
    out << page;
    out.close();
    if (!out || std::rename(temporary.c_str(), argv[2]) != 0) {
        std::cerr << "vek-man-page: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
