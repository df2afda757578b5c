#pragma once
// Each method declared once, for vekcli, the front end, the fuzz targets and the tests: its
// letter and word, the scale of its output, its parameters' limits and defaults, how many
// passes it makes, its driver and what that driver holds. The front end keeps its own labels
// (gui/dialog/method_labels.h) and vekcli's usage text its own wording.
#include <array>
#include <cstdint>
#include <span>

#include "methods/deblock_driver.h"
#include "methods/drivers.h"
#include "methods/method_params.h"
#include "methods/slots.h"
#include "methods/smart_blur.h"

// No parameter here is named "slots": the front end includes this, and Qt takes that word for
// a macro.

struct MethodEntry {
    char letter;       // vekcli picks a method by the first letter of its word, in either case
    const char* word;  // the word the front end sends
    std::int32_t scale;  // output width and height over the input's: 1, or 2 for ResDouble
    std::span<const ParamLimits> params;  // in slot order: the default and the front end's maximum
    // Passes a run makes over the image, each printing one row of dots (DotStep); a method
    // of several passes prints a pass header before each (kPassHeader).
    std::int32_t (*passes)(const Slots& slots);
    bool passHeaders;
    MethodDriver driver;
    // What the driver holds (the source's ring of rows or its raster, its ring of result
    // rows, a scratch raster) for a width x height source on `threads` threads; vekcli's memory
    // check adds it.
    std::uint64_t (*footprint)(const Slots& slots, std::int32_t width, std::int32_t height, int threads);
};

inline constexpr std::array<MethodEntry, 5> kMethods{{
    {'h', "HCleanup", 1, kCleanupParams, [](const Slots&) { return std::int32_t{1}; }, false, StreamHCleanup,
     CleanupFootprint},
    {'v', "VCleanup", 1, kCleanupParams, [](const Slots&) { return std::int32_t{1}; }, false, StreamVCleanup,
     CleanupFootprint},
    {'s', "SmartBlur", 1, kSmartBlurParams,
     [](const Slots& given) { return std::int32_t{SmartBlurSettingsFrom(given).passes}; }, true, StreamSmartBlur,
     SmartBlurFootprint},
    {'r', "ResDouble", 2, kResDoubleParams, [](const Slots&) { return std::int32_t{1}; }, false, StreamResDouble,
     ResDoubleFootprint},
    {'d', "Deblock", 1, kDeblockParams, [](const Slots&) { return std::int32_t{1}; }, false, StreamDeblock,
     DeblockFootprint},
}};

// The progress protocol the front end reads: a pass header is a line break, "Pass ", the pass
// number and ":"; the pass's dots follow on its line.
inline constexpr char kPassHeader[] = "Pass ";

// The method vekcli runs for a word: the one of its first letter, in either case (ASCII);
// null for any other word, which re-encodes the input unchanged.
constexpr const MethodEntry* MethodOfWord(const char* word) {
    const char c = word[0] >= 'A' && word[0] <= 'Z' ? static_cast<char>(word[0] - 'A' + 'a') : word[0];
    for (const MethodEntry& m : kMethods)
        if (m.letter == c) return &m;
    return nullptr;
}

// The method of a driver; null for StreamUnchanged.
constexpr const MethodEntry* MethodOfDriver(MethodDriver driver) {
    for (const MethodEntry& m : kMethods)
        if (m.driver == driver) return &m;
    return nullptr;
}
