#pragma once
// Each method's parameters, declared once for vekcli, the front end and vekcli's --help: in
// slot order (the first is slot 1), each with its name, the dialog's label, its range, the
// default a method substitutes for an omitted slot, the control the dialog gives it and how the
// method reads its slot (param_values.h turns slots into the values in use by these rules). The
// method table (method_table.h) gives each method its own of these.
#include <array>
#include <cstdint>

// The dialog's control of a parameter: a labelled slider row, or the check box (0 or 1). A
// method's check boxes come after its sliders, as the dialog sends the sliders' values first.
enum class ParamControl { kSlider, kCheckBox };

struct MethodParam {
    const char* name;   // as vekcli's usage names it
    const char* label;  // the dialog's label of its slider, or the check box's caption
    std::uint8_t min;   // the range the front end offers
    std::uint8_t max;
    std::uint8_t defaultValue;
    ParamControl control;
    bool readSigned = false;  // the slot's 8 bits are read as a signed number (-128 to 127)
    bool held = false;        // a value outside [min, max] is held to the nearer limit
    // An omitted slot takes the value in use of this earlier parameter (its index) instead of
    // the default; -1: the default.
    std::int8_t omittedTakes = -1;
    // How vekcli's usage text names it (null: its name).
    const char* usage = nullptr;
};

// HCleanup and VCleanup.
inline constexpr std::array<MethodParam, 3> kCleanupParams{{
    {"Threshold", "Threshold:", 0, 127, 16, ParamControl::kSlider},
    {"Speed", "Speed:", 0, 127, 64, ParamControl::kSlider},
    {"Offset", "Offset:", 0, 127, 12, ParamControl::kSlider},
}};

// Passes SmartBlur runs at most; a larger count is lowered to this.
inline constexpr std::uint8_t kSmartBlurMaxPasses = 8;
// SmartBlur. An omitted Horizontal Weight takes the Vertical Weight in use; its default here
// is for the front end.
inline constexpr std::array<MethodParam, 4> kSmartBlurParams{{
    {"Threshold", "Threshold:", 0, 127, 16, ParamControl::kSlider},
    {"Vertical Weight", "Vertical Weight:", 0, 127, 50, ParamControl::kSlider},
    {"Horizontal Weight", "Horizontal Weight:", 0, 127, 50, ParamControl::kSlider, false, false, 1},
    {"Number of Passes", "Number of Passes:", 0, kSmartBlurMaxPasses, 1, ParamControl::kSlider, false, true, -1,
     "Number ofPasses"},
}};

// Orientations ResDouble tries at most: Depth is lowered to this.
inline constexpr std::uint8_t kResDoubleMaxDepth = 2;
// ResDouble. Pixel Max is read as signed; Gamma turns brightness correction on.
inline constexpr std::array<MethodParam, 6> kResDoubleParams{{
    {"Pixel Max", "Pixel Threshold:", 0, 127, 10, ParamControl::kSlider, true},
    {"Group Max", "Group Threshold:", 0, 127, 40, ParamControl::kSlider},
    {"Extent", "Neighborhood Size:", 0, 127, 10, ParamControl::kSlider},
    {"Sample Size", "Sample Size:", 0, 127, 20, ParamControl::kSlider},
    {"Depth", "Search Depth:", 0, kResDoubleMaxDepth, 0, ParamControl::kSlider, false, true, -1, "Depth 0-2"},
    {"Gamma", "Brightness Correction", 0, 1, 0, ParamControl::kCheckBox, false, false, -1, "Gamma 0-1"},
}};

// The largest Iterations count; a larger one is lowered to this.
inline constexpr std::uint8_t kDeblockMaxIterations = 16;
// Deblock. The defaults are the quality benchmark's. Strength: the smoothing's edge threshold
// in sixteenths of the file's quantiser scale; Iterations: rounds of smoothing and projection
// (0 runs 1) where the quantisers are as fine as about quality 27's, more where they are
// coarser, up to twice the count; Texture: how much less the blocks the file keeps texture in
// are smoothed.
inline constexpr std::array<MethodParam, 3> kDeblockParams{{
    {"Strength", "Strength:", 0, 127, 8, ParamControl::kSlider},
    {"Iterations", "Iterations:", 1, kDeblockMaxIterations, 8, ParamControl::kSlider, false, true, -1,
     "Iterations 1-16"},
    {"Texture", "Texture:", 0, 127, 10, ParamControl::kSlider},
}};

// Progress: a method prints about this many dots per pass, one before every row divisible
// by the dot step.
inline constexpr std::int32_t kDotsPerPass = 40;

// Rows between two progress dots: height / 40, but at least 1.
constexpr std::int32_t DotStep(std::int32_t height) { return height / kDotsPerPass < 1 ? 1 : height / kDotsPerPass; }

// Dots one pass over an image this many rows high prints.
constexpr std::int32_t DotsPerPass(std::int32_t height) { return height <= 0 ? 0 : (height - 1) / DotStep(height) + 1; }
