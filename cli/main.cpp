// vekcli: one enhancement step on one JPEG file.
#include "vek_version.h"
#include "cli/vekcli_command.h"
#include "cli/suggest.h"
#include "cli/batch_queries.h"

#include <cstring>

// The usage text stays as it is, so the version lives in the binary as a string that
// `strings vekcli | grep version` (and the package check) finds.
[[gnu::used]] static const char kVersionTag[] = "vekcli version " VEK_VERSION;

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--suggest") == 0) return SuggestMain(argc, argv);
    if (const std::optional<int> status = RunBatchQuery(argc, argv)) return *status;
    return VekcliMain(argc, argv);
}
