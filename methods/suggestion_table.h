#pragma once
// What to run on a photo, from its estimated JPEG quality and noise level: the one table that
// `vekcli --suggest` prints from and the front end's "Suggested" button sets its sliders from.
// The values come from the quality benchmark (bench/quality, 12 photographs): at every level
// the setting that scored best on the mean without taking any photo more than 2 points of
// SSIMULACRA2 below re-encoding alone, and nothing where no setting did (quality 50 and 75).
// Levels measured: quality 10, 20, 30, 50, 75; noise sigma 5, 10, 20 (estimated 3.3 to 5.6,
// 6.2 to 7.8 and 9.3 to 12.5); the limits lie between them.
#include <array>
#include <cstdint>
#include <vector>

// Block artefacts: a photo saved at a quality of at most maxQuality gets HCleanup, then
// VCleanup, both with these values. The rows go up in quality; above the last, no cleanup.
struct CleanupRule {
    int maxQuality;
    std::uint8_t threshold, speed, offset;
};
inline constexpr std::array<CleanupRule, 3> kCleanupRules{{
    {15, 16, 127, 12},
    {25, 8, 127, 12},
    {40, 6, 127, 12},
}};

// Noise: a photo whose noise level (the standard deviation of its white noise, in 8-bit
// steps, as EstimateNoise measures it) is at least minNoise gets SmartBlur with these values. The rows go up in noise; the
// last one whose minNoise is reached applies; below the first, no SmartBlur.
struct SmartBlurRule {
    double minNoise;
    std::uint8_t threshold, verticalWeight, horizontalWeight, passes;
};
inline constexpr std::array<SmartBlurRule, 3> kSmartBlurRules{{
    {2.0, 12, 50, 50, 2},
    {5.9, 20, 50, 50, 3},
    {8.5, 32, 50, 50, 5},
}};

// Below this noise level a photo has "little noise", from the first SmartBlur row up "some
// noise", from the last "much noise".
inline constexpr double kLittleNoise = kSmartBlurRules.front().minNoise;
inline constexpr double kMuchNoise = kSmartBlurRules.back().minNoise;

inline const char* NoiseWords(double noise) {
    if (noise < kLittleNoise) return "little noise";
    if (noise < kMuchNoise) return "some noise";
    return "much noise";
}

// One step: the method word as vekcli takes it and its parameters in slot order.
struct SuggestedStep {
    const char* method;
    std::vector<int> values;
};

// The steps for a photo, in the order to run them; none when it is best left as it is.
inline std::vector<SuggestedStep> SuggestedSteps(int quality, double noise) {
    std::vector<SuggestedStep> steps;
    for (const CleanupRule& rule : kCleanupRules) {
        if (quality > rule.maxQuality) continue;
        steps.push_back({"HCleanup", {rule.threshold, rule.speed, rule.offset}});
        steps.push_back({"VCleanup", {rule.threshold, rule.speed, rule.offset}});
        break;
    }
    const SmartBlurRule* blur = nullptr;
    for (const SmartBlurRule& rule : kSmartBlurRules)
        if (noise >= rule.minNoise) blur = &rule;
    if (blur)
        steps.push_back({"SmartBlur", {blur->threshold, blur->verticalWeight, blur->horizontalWeight, blur->passes}});
    return steps;
}
