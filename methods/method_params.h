#pragma once
// Each method's parameters, declared once for vekcli and the front end: the default a method
// substitutes for an omitted slot and the largest value the front end offers, in slot order.
// The front end keeps its own labels; the usage text keeps its own wording. The method table
// (method_table.h) gives each method its own of these.
#include <array>
#include <cstdint>

struct ParamLimits {
    std::uint8_t defaultValue;
    std::uint8_t max;
};

// HCleanup and VCleanup: Threshold, Speed, Offset.
inline constexpr std::array<ParamLimits, 3> kCleanupParams{{{16, 127}, {64, 127}, {12, 127}}};

// Passes SmartBlur runs at most; a larger count is lowered to this.
inline constexpr std::uint8_t kSmartBlurMaxPasses = 8;
// SmartBlur: Threshold, Vertical Weight, Horizontal Weight, Number of Passes. An omitted
// Horizontal Weight takes the Vertical Weight in use; its default here is for the front end.
inline constexpr std::array<ParamLimits, 4> kSmartBlurParams{
    {{16, 127}, {50, 127}, {50, 127}, {1, kSmartBlurMaxPasses}}};

// Orientations ResDouble tries at most: Depth is lowered to this.
inline constexpr std::uint8_t kResDoubleMaxDepth = 2;
// ResDouble: Pixel Max (read as signed), Group Max, Extent, Sample Size, Depth, Gamma (on/off).
inline constexpr std::array<ParamLimits, 6> kResDoubleParams{
    {{10, 127}, {40, 127}, {10, 127}, {20, 127}, {0, kResDoubleMaxDepth}, {0, 1}}};

// Deblock: Strength, Iterations, Texture. The defaults are the quality benchmark's.
inline constexpr std::array<ParamLimits, 3> kDeblockParams{{{12, 127}, {8, 16}, {20, 127}}};

// Progress: a method prints about this many dots per pass, one before every row divisible
// by the dot step.
inline constexpr std::int32_t kDotsPerPass = 40;

// Rows between two progress dots: height / 40, but at least 1.
constexpr std::int32_t DotStep(std::int32_t height) {
    return height / kDotsPerPass < 1 ? 1 : height / kDotsPerPass;
}

// Dots one pass over an image this many rows high prints.
constexpr std::int32_t DotsPerPass(std::int32_t height) {
    return height <= 0 ? 0 : (height - 1) / DotStep(height) + 1;
}
