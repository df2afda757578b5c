#include "cli/vekcli_command.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <optional>
#include <string_view>

#include "methods/method_table.h"
#include "cli/enhance_file.h"
#include "cli/help_text.h"
#include "cli/output_options.h"
#include "cli/params.h"
#include "cli/warnings.h"
#include "memory/memory_budget.h"
#include "output/run_signals.h"
#include "methods/thread_count.h"
#include "vek_version.h"

namespace {

// The methods in the order the usage text lists them: the table's order is the Process menu's.
constexpr char kUsageOrder[] = {'h', 'v', 's', 'r', 'd'};
static_assert(
    [] {
        // Every method of the table once, and no other letter.
        if (std::size(kUsageOrder) != kMethods.size()) return false;
        for (const MethodEntry& m : kMethods)
            if (std::count(std::begin(kUsageOrder), std::end(kUsageOrder), m.letter) != 1) return false;
        return true;
    }(),
    "the usage text lists every method of the table once");

// A method's line: its word, then its parameters as the usage names them.
std::string UsageLine(const MethodEntry& m) {
    std::string line = "  " + std::string(m.word);
    line.resize(std::max<std::size_t>(line.size() + 1, 12), ' ');
    line += "(";
    for (std::size_t i = 0; i < m.params.size(); ++i)
        line += std::string(i > 0 ? ", " : "") + (m.params[i].usage ? m.params[i].usage : m.params[i].name);
    return line + ")\n";
}

void PrintUsage() {
    std::string text =
        "\n"
        "Vek - JPEG file enhancement program\n"
        "\n"
        "  This software is based in part on the work of the Independent JPEG Group.\n"
        "  This software is provided as is; you assume all risk of using it.\n"
        "\n"
        " Usage: Vek infile outfile method [parameters]\n"
        " The infile and outfile are 24-bit RGB JPEGs. \n"
        " Omitted parameters will be replaced with their defaults.\n"
        " Each parameter may be an integer from 0 to 127.\n"
        " Methods & parameters currently supported: \n"
        "\n";
    for (const char letter : kUsageOrder) text += UsageLine(*MethodOfWord(std::string(1, letter).c_str()));
    std::fputs(text.c_str(), stdout);
}

// A flag alone on the command line: its exit status once handled, nothing for a usual run.
std::optional<int> RunFlag(int argc, char** argv) {
    // Flags count only when they stand alone. "vekcli --help x" has argc 3, so it falls through to
    // the usage text and status 1.
    if (argc != 2) return std::nullopt;
    const std::string_view flag = argv[1];
    if (flag == "--help" || flag == "-h") {
        std::fputs(HelpText().c_str(), stdout);
        return 0;
    }
    if (flag == "--version") {
        std::printf("vekcli %s\n", VEK_VERSION);
        return 0;
    }
    return std::nullopt;
}

}  // namespace

int VekcliMain(int argc, char** argv) {
    FitAllocatorToAddressSpace();
    InstallRunSignals();
    if (const std::optional<int> status = RunFlag(argc, argv)) return *status;
    // The options of the output come ahead of INFILE; the rest is the command line as it always was.
    ParsedOptions parsed = ParseOutputOptions(argc, argv);
    if (parsed.refusal) {
        std::fprintf(stderr, "vekcli: %s\n", parsed.refusal->c_str());
        return 1;
    }
    argc = static_cast<int>(parsed.rest.size());
    argv = parsed.rest.data();
    if (argc < 4) {
        PrintUsage();
        return 1;
    }
    PrintCommandLineWarnings(argc, argv);
    const OutputChoice& choice = parsed.choice;
    if (choice.png && choice.qualityGiven)
        std::fprintf(stderr, "vekcli: warning: a PNG is lossless: the quality %d is not used\n", choice.quality);
    const std::optional<RunFailure> failure =
        EnhanceFile(argv[1], argv[2], MethodOfWord(argv[3]), SlotsFromArguments(argc, argv), ThreadCount(), choice);
    if (!failure) return 0;
    Report(*failure);
    return 1;
}
