#include "cli/vekcli_command.h"

#include <cstdio>
#include <optional>
#include <string_view>

#include "methods/method_table.h"
#include "cli/enhance_file.h"
#include "cli/help_text.h"
#include "cli/params.h"
#include "cli/warnings.h"
#include "memory/memory_budget.h"
#include "output/run_signals.h"
#include "methods/thread_count.h"
#include "vek_version.h"

namespace {

void PrintUsage() {
    std::printf(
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
        "\n"
        "  HCleanup  (Threshold, Speed, Offset)\n"
        "  VCleanup  (Threshold, Speed, Offset)\n"
        "  SmartBlur (Threshold, Vertical Weight, Horizontal Weight, Number ofPasses)\n"
        "  ResDouble (Pixel Max, Group Max, Extent, Sample Size, Depth 0-2, Gamma 0-1)\n"
        "  Deblock   (Strength, Iterations 1-16, Texture)\n");
}

// The method named by the word's first letter; any other word re-encodes the input unchanged.
MethodDriver DriverFor(const char* word) {
    const MethodEntry* method = MethodOfWord(word);
    return method ? method->driver : StreamUnchanged;
}

// A flag alone on the command line: its exit status once handled, nothing for a usual run.
std::optional<int> RunFlag(int argc, char** argv) {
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
    if (argc < 4) {
        PrintUsage();
        return 1;
    }
    PrintCommandLineWarnings(argc, argv);
    const std::optional<RunFailure> failure =
        EnhanceFile(argv[1], argv[2], DriverFor(argv[3]), SlotsFromArguments(argc, argv), ThreadCount());
    if (!failure) return 0;
    Report(*failure);
    return 1;
}
