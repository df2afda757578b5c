#include "cli/param_names.h"

#include <cstring>

namespace {

struct NamedParams {
    const char* word;
    const char* names[6];
};

constexpr NamedParams kNames[] = {
    {"HCleanup", {"Threshold", "Speed", "Offset"}},
    {"VCleanup", {"Threshold", "Speed", "Offset"}},
    {"SmartBlur", {"Threshold", "Vertical Weight", "Horizontal Weight", "Number of Passes"}},
    {"ResDouble", {"Pixel Max", "Group Max", "Extent", "Sample Size", "Depth", "Gamma"}},
};

}  // namespace

ParamText ParamTextOf(const MethodEntry& method, std::size_t slot) {
    ParamText text{"Parameter " + std::to_string(slot + 1), std::to_string(method.params[slot].defaultValue)};
    for (const NamedParams& n : kNames)
        if (std::strcmp(n.word, method.word) == 0 && n.names[slot] != nullptr) text.name = n.names[slot];
    // An omitted Horizontal Weight takes the Vertical Weight in use.
    if (std::strcmp(method.word, "SmartBlur") == 0 && slot == 2) text.defaultText = "the Vertical Weight";
    return text;
}
