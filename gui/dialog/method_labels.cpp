/*
 * Pairs the front end's fixed words and labels with the default and maximum from each method's
 * parameter declarations. Row copies both numbers, so a changed limit reaches the table without an
 * edit here. MethodTable fills one static array on its first call, and FindMethod searches that
 * array and returns a pointer into it.
 */
#include "gui/dialog/method_labels.h"

#include "methods/method_params.h"

namespace {

MethodRow Row(const char* text, ParamLimits limits) { return {QString::fromLatin1(text), limits.defaultValue, limits.max}; }

// Rows a method leaves hidden; their numbers have no effect and are kept as they always were.
const MethodRow kHiddenAfterOffset{{}, 64, 127};
const MethodRow kHidden{{}, 0, 0};

}  // namespace

const std::array<MethodSpec, 5>& MethodTable() {
    // Labels and limits are tied together by index alone: reordering a declaration would put a
    // slider's name on another parameter's numbers. Both cleanup methods read the same limits.
    const auto& d = kDeblockParams;
    const auto& c = kCleanupParams;
    const auto& s = kSmartBlurParams;
    const auto& r = kResDoubleParams;
    static const std::array<MethodSpec, 5> table = {{
        {"Deblock", "JPEG Deblocking", "JPEG Deblocking",
         {{Row("Strength:", d[0]), Row("Iterations:", d[1]), Row("Texture:", d[2]), kHidden, kHidden}},
         false},
        {"HCleanup", "Horizontal Artifact Removal", "Horizontal Artifact Removal",
         {{Row("Threshold:", c[0]), Row("Speed:", c[1]), Row("Offset:", c[2]), kHiddenAfterOffset, kHidden}},
         false},
        {"VCleanup", "Vertical Artfact Removal", "Vertical Artifact Removal",
         {{Row("Threshold:", c[0]), Row("Speed:", c[1]), Row("Offset:", c[2]), kHiddenAfterOffset, kHidden}},
         false},
        {"SmartBlur", "Smart Blur", "Smart Blur",
         {{Row("Threshold:", s[0]), Row("Vertical Weight:", s[1]), Row("Horizontal Weight:", s[2]),
           Row("Number of Passes:", s[3]), kHidden}},
         false},
        {"ResDouble", "Enhance Resolution", "Enhance Resolution",
         {{Row("Pixel Threshold:", r[0]), Row("Group Threshold:", r[1]), Row("Neighborhood Size:", r[2]),
           Row("Sample Size:", r[3]), Row("Search Depth:", r[4])}},
         true},
    }};
    return table;
}

const MethodSpec* FindMethod(const QString& word) {
    // The match is exact, case included, and the pointer stays valid because the table is static.
    for (const MethodSpec& spec : MethodTable())
        if (spec.word == word) return &spec;
    return nullptr;
}
