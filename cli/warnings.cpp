#include "cli/warnings.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <sys/stat.h>

#include "cli/param_names.h"
#include "methods/slots.h"
#include "png/png_name.h"

namespace {

// A word as the user typed it, control characters shown as \xHH so that the terminal shows
// the word and nothing else.
std::string Shown(const char* word) {
    std::string shown;
    for (const unsigned char ch : std::string_view(word)) {
        if (ch < 0x20 || ch == 0x7f) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", ch);
            shown += hex;
        } else {
            shown += static_cast<char>(ch);
        }
    }
    return shown;
}

std::string Quoted(const char* word) { return "'" + Shown(word) + "'"; }

bool SameWord(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

// A parameter read as the slots read it, but whole: how far the reading went and the value
// before it is cut to 8 bits (held at a trillion, far past any range).
struct Reading {
    bool digits = false;  // any digit at all
    bool whole = false;   // nothing but white space, a sign and digits
    long long value = 0;
};

Reading ReadParam(const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (std::isspace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    Reading r;
    for (; std::isdigit(*p); ++p) {
        r.digits = true;
        if (r.value < 1'000'000'000'000LL) r.value = r.value * 10 + (*p - '0');
    }
    r.whole = r.digits && *p == '\0';
    if (negative) r.value = -r.value;
    return r;
}

// The warning for one parameter the method reads, or none.
std::optional<std::string> ParamWarning(const MethodEntry& method, std::size_t slot, const char* text) {
    const ParamText param = ParamTextOf(method, slot);
    const Reading r = ReadParam(text);
    const long long low = method.params[slot].min, high = method.params[slot].max;
    const bool inRange = r.value >= low && r.value <= high;
    if (!r.whole && inRange)
        return Quoted(text) + (r.digits ? " is not a whole number: " : " is not a number: ") + param.name + " is " +
               std::to_string(r.value);
    if (inRange) return std::nullopt;
    std::string line = Quoted(text) + " is outside the range of " + param.name + ", " + std::to_string(low) + " to " +
                       std::to_string(high);
    const long long bits = ((r.value % 256) + 256) % 256;
    if (bits == kOmitted) return line + ": " + param.name + " takes its default, " + param.defaultText;
    if (method.params[slot].readSigned) {
        const long long read = bits >= 128 ? bits - 256 : bits;
        if (read != r.value) return line + ": it is read as a signed 8-bit number, as " + std::to_string(read);
        return line;
    }
    if (bits != r.value) return line + ": it is read modulo 256, as " + std::to_string(bits);
    return line;
}

bool JpegExtension(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    const std::string_view base = name.substr(slash == std::string_view::npos ? 0 : slash + 1);
    const std::size_t dot = base.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string extension(base.substr(dot + 1));
    return SameWord(extension.c_str(), "jpg") || SameWord(extension.c_str(), "jpeg");
}

}  // namespace


std::vector<std::string> CommandLineWarnings(int argc, const char* const* argv) {
    std::vector<std::string> lines;
    const char* word = argv[3];
    const MethodEntry* method = MethodOfWord(word);
    // The method's own word in any case, and its letter alone, are how it is meant to be named.
    if (method && !SameWord(word, method->word) && std::strlen(word) != 1)
        lines.push_back(Quoted(word) + " is taken as " + method->word + ", by its first letter");
    if (!method && !SameWord(word, "x")) lines.push_back(Quoted(word) + " is no method: the photo is only re-encoded");

    const std::size_t given = static_cast<std::size_t>(argc - 4);
    const std::size_t reads = method ? method->params.size() : 0;
    for (std::size_t i = 0; i < given && i < reads; ++i)
        if (std::optional<std::string> line = ParamWarning(*method, i, argv[4 + i])) lines.push_back(*line);
    if (given > reads) {
        std::string line = method ? std::string(method->word) + " reads " + std::to_string(reads) +
                                        (reads == 1 ? " parameter: " : " parameters: ")
                                  : std::string("a re-encode reads no parameters: ");
        for (std::size_t i = reads; i < given; ++i) line += (i > reads ? ", " : "") + Quoted(argv[4 + i]);
        lines.push_back(line + (given - reads == 1 ? " is ignored" : " are ignored"));
    }

    // A folder cannot hold the result at all; the run says so itself. A name ending in .png
    // gets a PNG.
    struct stat st;
    const bool folder = stat(argv[2], &st) == 0 && S_ISDIR(st.st_mode);
    if (!folder && !JpegExtension(argv[2]) && !HasPngExtension(argv[2]))
        lines.push_back(Shown(argv[2]) + " will hold JPEG data");
    return lines;
}

void PrintCommandLineWarnings(int argc, const char* const* argv) {
    for (const std::string& line : CommandLineWarnings(argc, argv))
        std::fprintf(stderr, "vekcli: warning: %s\n", line.c_str());
}
