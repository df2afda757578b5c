#pragma once
// What to run on a photo, from its estimated JPEG quality and noise level: the one table that
// `vekcli --suggest` prints from and the front end's "Suggested" button sets its sliders from.
// The values come from the quality benchmark (bench/quality, 12 photographs): at every level
// the setting that scored best on the mean without taking any photo more than 0.5 points of
// SSIMULACRA2 below re-encoding alone (2 for the cleanup rows, which only the dialogs of
// HCleanup and VCleanup use now), and nothing where no setting did. Levels measured: quality
// 10, 20, 30, 40, 50, 75, 85, 90, 95 (Deblock gains at each, up to 2.1 at 95, where its colour
// is made for the next save; at 100 it changes nothing); noise sigma 5, 10, 20 (estimated 3.3 to 5.6, 6.2 to 7.8 and 9.3 to 12.5); the
// limits lie between them. The noise level alone cannot tell fine texture from
// noise (Path saved at 95 measures 3.5, inside sigma 5's range, and SmartBlur took 4.0 points
// from it): the structure of its finest detail can (bench/suggest_noise_bench.py, 68 clean
// wallpapers at 85, 90 and 95 beside the benchmark's noisy photos: 0.00 to 0.07 on the noisy
// ones but a textured one at sigma 20, 0.12, which SmartBlur 32 50 50 5 took 0.6 from; 0.11 and
// 0.17 on the two clean ones whose level passes 2), so from kFineTexture up no SmartBlur row
// applies.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "methods/method_table.h"

// The methods the rules below are for, by their entries (a word the table does not have stops
// the build).
inline constexpr const MethodEntry& kSuggestedDeblock = *MethodNamed("Deblock");
inline constexpr const MethodEntry& kSuggestedSmartBlur = *MethodNamed("SmartBlur");
inline constexpr std::array<const MethodEntry*, 2> kSuggestedCleanups{MethodNamed("HCleanup"), MethodNamed("VCleanup")};

// Block artefacts: a photo saved at a quality of at most maxQuality gets Deblock with these
// values; a row not `beforeBlur` only for a photo of little noise (at 95 Deblock took 2 to 4
// points from the noisy photos, before the blur or, on the finely textured OneStandsOut at
// sigma 20, alone, while it gains 0.6 at 90 and 2.1 at 95 on clean ones: its colour made for
// the next save). The rows go up in quality; above the last, no
// Deblock.
struct DeblockRule {
    int maxQuality;
    std::uint8_t strength, iterations, texture;
    bool beforeBlur;
};
inline constexpr std::array<DeblockRule, 2> kDeblockRules{{
    {87, 8, 8, 10, true},
    {99, 8, 8, 10, false},
}};

// The best HCleanup and VCleanup settings (both with these values) for a photo saved at a
// quality of at most maxQuality, for those methods' own Suggested button; Deblock beat them at
// every level. The rows go up in quality; above the last, no cleanup.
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
    {3.0, 12, 50, 50, 2},
    {5.9, 20, 50, 50, 3},
    {8.5, 32, 50, 50, 5},
}};

// Fine texture, not noise: where the finest detail of the smoothest parts is correlated between
// neighbours at least this much (NoiseMeasure::structure), it is the photo's own texture, and
// no SmartBlur row applies whatever its level.
inline constexpr double kFineTexture = 0.10;

// Below this noise level a photo has "little noise", from the first SmartBlur row up "some
// noise", from the last "much noise"; from the first row up with the structure of texture,
// "fine texture".
inline constexpr double kLittleNoise = kSmartBlurRules.front().minNoise;
inline constexpr double kMuchNoise = kSmartBlurRules.back().minNoise;

inline const char* NoiseWords(double noise, double structure = 0.0) {
    if (noise < kLittleNoise) return "little noise";
    if (structure >= kFineTexture) return "fine texture";
    if (noise < kMuchNoise) return "some noise";
    return "much noise";
}

// One step: the method (its word is what vekcli takes) and its parameters in slot order.
struct SuggestedStep {
    const MethodEntry* method;
    std::vector<int> values;
};

inline const SmartBlurRule* SmartBlurRuleFor(double noise, double structure = 0.0) {
    const SmartBlurRule* blur = nullptr;
    if (structure >= kFineTexture) return blur;
    for (const SmartBlurRule& rule : kSmartBlurRules)
        if (noise >= rule.minNoise) blur = &rule;
    return blur;
}

// The quality whose blocks a photo shows: that of a coarser earlier save where its file shows
// one (methods/earlier_save.h; 0: none), else the file's own. The rules read this quality.
inline int BlockQuality(int quality, int earlierQuality) {
    return earlierQuality > 0 && earlierQuality < quality ? earlierQuality : quality;
}

// The steps for a photo of this quality, noise level and structure of its finest detail, in the
// order to run them; none when it is best left as it is.
inline std::vector<SuggestedStep> SuggestedSteps(int quality, double noise, double structure = 0.0) {
    std::vector<SuggestedStep> steps;
    const SmartBlurRule* blur = SmartBlurRuleFor(noise, structure);
    for (const DeblockRule& rule : kDeblockRules) {
        if (quality > rule.maxQuality) continue;
        if (rule.beforeBlur || noise < kLittleNoise)
            steps.push_back({&kSuggestedDeblock, {rule.strength, rule.iterations, rule.texture}});
        break;
    }
    if (blur)
        steps.push_back(
            {&kSuggestedSmartBlur, {blur->threshold, blur->verticalWeight, blur->horizontalWeight, blur->passes}});
    return steps;
}

// A method's own suggested values for a photo, for its dialog's Suggested button: the steps'
// values for Deblock and SmartBlur, the cleanup rows for HCleanup and VCleanup; none when the
// table has nothing for that method at this quality and noise.
inline std::vector<int> SuggestedValues(const MethodEntry& method, int quality, double noise, double structure = 0.0) {
    if (std::find(kSuggestedCleanups.begin(), kSuggestedCleanups.end(), &method) != kSuggestedCleanups.end()) {
        for (const CleanupRule& rule : kCleanupRules)
            if (quality <= rule.maxQuality) return {rule.threshold, rule.speed, rule.offset};
        return {};
    }
    for (const SuggestedStep& step : SuggestedSteps(quality, noise, structure))
        if (step.method == &method) return step.values;
    return {};
}
