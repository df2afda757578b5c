#pragma once
// Each method declared once, whole, for vekcli, the front end, the benches, the fuzz targets
// and the tests: its letter and word, its captions and console lines, the scale of its output,
// its parameters and what it reads from each slot, how many passes it makes, what it reads,
// its driver, its one region computation (runs and the live preview alike), its reach and what
// that driver holds. The table's order is the Process menu's. vekcli's usage text lists the
// methods in an order of its own; a compile-time check holds it against this table.
#include <array>
#include <cinttypes>
#include <cstdint>
#include <span>
#include <string_view>

#include "methods/artifact_removal.h"
#include "methods/deblock.h"
#include "methods/deblock_driver.h"
#include "methods/deblock_region.h"
#include "methods/drivers.h"
#include "methods/method_params.h"
#include "methods/param_values.h"
#include "methods/region.h"
#include "methods/res_double.h"
#include "methods/row_regions.h"
#include "methods/slots.h"
#include "methods/smart_blur.h"

// What a method's driver reads: the decoded rows of the photo, and for kCoefficients also the
// file's quantised coefficients (the run's MethodStreams::coefficients, the region's
// RegionSource::coefficients).
enum class MethodSource { kRows, kCoefficients };

struct MethodEntry {
    char letter;              // vekcli picks a method by the first letter of its word, in either case
    const char* word;         // the word the front end sends, and its menu item's object name
    const char* menuItem;     // the caption of its item in the Process menu
    const char* title;        // the processing dialog's title
    const char* startLine;    // printf format: a %d for each parameter, in slot order, given the values in use
    const char* closingLine;  // printf format, beginning with a line break
    std::int32_t scale;       // output width and height over the input's: 1, or 2 for ResDouble
    std::span<const MethodParam> params;  // in slot order: what each slot means (param_values.h reads them)
    // The parameters the kernel's settings hold (SettingsFields of its settings type): the
    // table holds it against params, so neither can be added without the other.
    std::size_t settingsFields;
    // Passes a run makes over the image, each printing one row of dots (DotStep); a method
    // of several passes prints a pass header before each (kPassHeader).
    std::int32_t (*passes)(const ParamValues& values);
    bool passHeaders;
    MethodSource source;
    // vekcli's streaming of the method, handed this entry.
    MethodDriver driver;
    // The one computation of a region of the result, for the driver and the live preview.
    RegionCompute region;
    PartReach (*reach)(const ParamValues& values);
    // What the driver holds (the source's ring of rows or its raster, its ring of result
    // rows, a scratch raster) for a width x height source on `threads` threads; vekcli's memory
    // check adds it.
    std::uint64_t (*footprint)(const ParamValues& values, std::int32_t width, std::int32_t height, int threads);
    // On a photo shown turned a quarter by its orientation tag the stored grid's rows are the
    // columns the user sees: the method that does on the stored grid what this one does to the
    // picture as shown (null: this one), and two slots whose values change places (-1: none).
    const char* turnedWord = nullptr;
    std::array<std::int8_t, 2> turnedSwap{-1, -1};
};

constexpr std::int32_t SinglePass(const ParamValues&) { return 1; }
inline std::int32_t SmartBlurPasses(const ParamValues& values) {
    return SettingsFrom<SmartBlurSettings>(values).passes;
}

inline constexpr auto kMethods = std::to_array<MethodEntry>({
    {.letter = 'd',
     .word = "Deblock",
     .menuItem = "JPEG Deblocking",
     .title = "JPEG Deblocking",
     .startLine = "Deblock Started, parameters: %d %d %d\n",
     .closingLine = "\nDeblock Concluded.\n",
     .scale = 1,
     .params = kDeblockParams,
     .settingsFields = SettingsFields<DeblockSettings>(),
     .passes = SinglePass,
     .passHeaders = false,
     .source = MethodSource::kCoefficients,
     .driver = StreamDeblock,
     .region = DeblockRegion,
     .reach = DeblockReach,
     .footprint = DeblockFootprint},
    {.letter = 'h',
     .word = "HCleanup",
     .menuItem = "Horizontal Artifact Removal",
     .title = "Horizontal Artifact Removal",
     .startLine = "Starting Horizontal Artifact Removal, parameters: %d %d %d\n",
     .closingLine = "\nHorizontal Artifact Removal Concluded.\n",
     .scale = 1,
     .params = kCleanupParams,
     .settingsFields = SettingsFields<CleanupSettings>(),
     .passes = SinglePass,
     .passHeaders = false,
     .source = MethodSource::kRows,
     .driver = StreamRowsInPlace,
     .region = HCleanupRegion,
     .reach = HCleanupReach,
     .footprint = CleanupFootprint,
     .turnedWord = "VCleanup"},
    {.letter = 'v',
     .word = "VCleanup",
     .menuItem = "Vertical Artifact Removal",
     .title = "Vertical Artifact Removal",
     .startLine = "Starting Vertical Artifact Removal, parameters: %d %d %d\n",
     .closingLine = "\nVertical Artifact Removal Concluded.\n",
     .scale = 1,
     .params = kCleanupParams,
     .settingsFields = SettingsFields<CleanupSettings>(),
     .passes = SinglePass,
     .passHeaders = false,
     .source = MethodSource::kRows,
     .driver = StreamRowsInPlace,
     .region = VCleanupRegion,
     .reach = VCleanupReach,
     .footprint = CleanupFootprint,
     .turnedWord = "HCleanup"},
    {.letter = 's',
     .word = "SmartBlur",
     .menuItem = "Smart Blur",
     .title = "Smart Blur",
     .startLine = "SmartBlur Started, parameters %d %d %d %d\n",
     .closingLine = "\nSmartBlur Concluded.\n",
     .scale = 1,
     .params = kSmartBlurParams,
     .settingsFields = SettingsFields<SmartBlurSettings>(),
     .passes = SmartBlurPasses,
     .passHeaders = true,
     .source = MethodSource::kRows,
     .driver = StreamSmartBlur,
     .region = SmartBlurRegion,
     .reach = SmartBlurReach,
     .footprint = SmartBlurFootprint,
     .turnedSwap = {1, 2}},  // the vertical and the horizontal weight
    {.letter = 'r',
     .word = "ResDouble",
     .menuItem = "Enhance Resolution",
     .title = "Enhance Resolution",
     .startLine = "ResDouble Started, parameters: %d %d %d %d %d %d\n",
     // The coverage in percent and the mismatch (both 64-bit: on large photos they outgrow
     // 32 bits), then a debug count of 0 on the same line.
     .closingLine = "\nResDouble Concluded, %" PRId64 "%% coverage.  Mismatch: %" PRId64 "Debug count: %d\n",
     .scale = 2,
     .params = kResDoubleParams,
     .settingsFields = SettingsFields<ResDoubleSettings>(),
     .passes = SinglePass,
     .passHeaders = false,
     .source = MethodSource::kRows,
     .driver = StreamResDouble,
     .region = ResDoubleRegion,
     .reach = ResDoubleReach,
     .footprint = ResDoubleFootprint},
});

// The progress protocol the front end reads: a pass header is a line break, "Pass ", the pass
// number and ":"; the pass's dots follow on its line.
inline constexpr char kPassHeader[] = "Pass ";

constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The method vekcli runs for a word: the one of its first letter, in either case (ASCII);
// null for any other word, which re-encodes the input unchanged.
constexpr const MethodEntry* MethodOfWord(const char* word) {
    for (const MethodEntry& m : kMethods)
        if (m.letter == LowerAscii(word[0])) return &m;
    return nullptr;
}

// The method of exactly this word, as the front end names it; null for any other.
constexpr const MethodEntry* MethodNamed(std::string_view word) {
    for (const MethodEntry& m : kMethods)
        if (word == m.word) return &m;
    return nullptr;
}

// printf conversions in a format ("%%" is none).
constexpr int FormatFields(std::string_view format) {
    int n = 0;
    for (std::size_t i = 0; i + 1 < format.size(); ++i)
        if (format[i] == '%') {
            if (format[i + 1] != '%') ++n;
            ++i;
        }
    return n;
}

// What an entry must hold whatever table it is in: every place a run and the preview read
// filled in, its parameters and its kernel's settings and start line agreeing in number, and
// each parameter's rules consistent.
constexpr bool EntryIsComplete(const MethodEntry& m) {
    if (!m.word || !m.menuItem || !m.title || !m.startLine || !m.closingLine) return false;
    if (m.letter < 'a' || m.letter > 'z' || LowerAscii(m.word[0]) != m.letter) return false;
    if (m.params.size() > Slots().size() || FormatFields(m.startLine) != static_cast<int>(m.params.size()) ||
        m.settingsFields != m.params.size())
        return false;
    if (!m.passes || !m.driver || !m.region || !m.reach || !m.footprint) return false;
    if (m.closingLine[0] != '\n' || m.scale < 1) return false;
    if (m.turnedWord && !MethodNamed(m.turnedWord)) return false;
    for (const std::int8_t slot : m.turnedSwap)
        if (slot >= static_cast<int>(m.params.size())) return false;
    bool checkBoxes = false;
    for (std::size_t i = 0; i < m.params.size(); ++i) {
        const MethodParam& p = m.params[i];
        if (p.min > p.defaultValue || p.defaultValue > p.max) return false;
        // An omitted slot takes an earlier parameter's value, which is known by then.
        if (p.omittedTakes >= static_cast<int>(i)) return false;
        if (p.control == ParamControl::kSlider && checkBoxes) return false;
        checkBoxes = checkBoxes || p.control == ParamControl::kCheckBox;
    }
    return true;
}

// What every entry of the table must hold for vekcli and the front end to agree on it: complete,
// and the word names its own method by its first letter, which no other method has.
constexpr bool EntryIsSound(const MethodEntry& m) { return EntryIsComplete(m) && MethodOfWord(m.word) == &m; }
static_assert([] {
    for (const MethodEntry& m : kMethods)
        if (!EntryIsSound(m)) return false;
    return true;
}());
