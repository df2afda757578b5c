#include "cli/help_text.h"

#include <algorithm>

#include "cli/param_names.h"
#include "jpeg/jpeg_quality.h"
#include "methods/method_table.h"

namespace {

// The + 1 leaves at least one space after a text that fills its column, and no text is ever cut.
// At width 8, "0-100" gets three spaces, while the nine characters of "1000-2000" get one and push
// the rest of the line right.
std::string Padded(std::string text, std::size_t width) {
    text.resize(std::max(width, text.size() + 1), ' ');
    return text;
}

std::string MethodLines() {
    std::size_t wordWidth = 0, nameWidth = 0;
    for (const MethodEntry& m : kMethods) {
        wordWidth = std::max(wordWidth, std::string(m.word).size());
        // The names are measured through the same ParamTextOf call that prints them below, so the
        // width fits what is shown.
        for (std::size_t i = 0; i < m.params.size(); ++i)
            nameWidth = std::max(nameWidth, ParamTextOf(m, i).name.size());
    }
    std::string text;
    for (const MethodEntry& m : kMethods) {
        text += "  " + Padded(m.word, wordWidth + 2);
        // The parameter loop does not run for such a method, so its line is ended here.
        if (m.params.empty()) text += "(no parameters)\n";
        for (std::size_t i = 0; i < m.params.size(); ++i) {
            const ParamText p = ParamTextOf(m, i);
            // Later parameters line up under the first: two leading spaces and a word cell of
            // wordWidth + 2 make wordWidth + 4, or 11 spaces for a longest word of 7 letters.
            if (i > 0) text += std::string(wordWidth + 4, ' ');
            text += Padded(p.name, nameWidth + 2) +
                    Padded(std::to_string(m.params[i].min) + "-" + std::to_string(m.params[i].max), 8) +
                    "default: " + p.defaultText + "\n";
        }
    }
    return text;
}

}  // namespace

std::string HelpText() {
    std::string letters;
    for (const MethodEntry& m : kMethods) letters += std::string(letters.empty() ? "" : ", ") + m.letter;
    const std::string quality = std::to_string(kDefaultQuality);
    const std::string range = std::to_string(kMinQuality) + " to " + std::to_string(kMaxQuality);
    return "Usage: vekcli [-q QUALITY] INFILE OUTFILE METHOD [PARAMETER]...\n"
           "  or:  vekcli --suggest INFILE\n"
           "  or:  vekcli --help | --version\n"
           "Decode the colour JPEG INFILE, run one enhancement METHOD on it and write the\n"
           "result to OUTFILE: a baseline JPEG of quality " +
           quality +
           " (or QUALITY), or a PNG when\n"
           "OUTFILE ends in .png (8-bit RGB, with the ICC profile, EXIF and XMP). OUTFILE\n"
           "may be INFILE; it is replaced only once the new file is complete.\n"
           "\n"
           "METHOD is picked by its first letter, in either case (" +
           letters +
           "); any other\n"
           "word, such as x, writes the photo again unchanged. The PARAMETERs are whole\n"
           "numbers in the order below; one left out, or given as 129, takes its default.\n"
           "A word other than a method's name or letter (or x), a parameter out of range\n"
           "and the like are run all the same, with a warning on standard error.\n"
           "\n"
           "Methods and their parameters (range, default):\n" +
           MethodLines() +
           "\n"
           "Options ahead of INFILE:\n"
           "  -q, --quality=QUALITY  the JPEG's quality, " +
           range + " (default " + quality +
           ")\n"
           "\n"
           "Options (each alone on the command line):\n"
           "  --suggest INFILE  estimate the photo's JPEG quality and noise and print the\n"
           "                    vekcli command lines that would help it most\n"
           "  --footprint INFILE METHOD [PARAMETER]...\n"
           "                    print the bytes of memory that run would hold at its peak,\n"
           "                    writing a JPEG of any quality or a PNG (METHOD --suggest:\n"
           "                    the most any suggested step holds)\n"
           "  --methods         print each method's name and letter, one a line\n"
           "  --available-memory\n"
           "                    print the bytes of memory a run could have now\n"
           "  -h, --help        display this help and exit\n"
           "      --version     output version information and exit\n"
           "\n"
           "Environment:\n"
           "  VEK_THREADS  threads that compute the method, 1 to 256; unset or anything\n"
           "               else: one per processor vekcli may run on\n"
           "  VEK_SIMD     the kernels' build: baseline, avx2 or avx512; unset: the widest\n"
           "               this processor runs (every build writes the same bytes)\n"
           "  TMPDIR       not used: the new file is made beside OUTFILE\n"
           "\n"
           "Exit status:\n"
           "  0  OUTFILE was written (a damaged input the library can still read included),\n"
           "     or --suggest, --help or --version did their work\n"
           "  1  too few arguments, a QUALITY out of range, INFILE could not be read,\n"
           "     OUTFILE could not be written, or the JPEG library stopped on a fatal\n"
           "     error; OUTFILE is left as it was\n"
           "  SIGINT, SIGTERM and SIGHUP end a run by that signal (a shell shows 128 + its\n"
           "  number); OUTFILE is left as it was\n"
           "\n"
           "Full documentation: man vekcli, that is vekcli(1).\n";
}
