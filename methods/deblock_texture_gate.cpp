#include "methods/deblock_texture_gate.h"

#include <algorithm>

namespace {

// A neighbourhood holding up to kTextureFree coefficients a block is not gated; each one more
// divides the step by one more (the quality benchmark chose the values).
constexpr float kTextureFree = 6.0f;
constexpr float kGateFullScale = 2.2f;
constexpr float kGateRamp = 0.8f;

}  // namespace

std::vector<float> NeighbourhoodTexture(const std::vector<std::int32_t>& held, std::int32_t blocksWide,
                                        std::int32_t blocksHigh) {
    std::vector<float> texture(held.size(), 0.0f);
    const auto index = [&](std::int32_t i, std::int32_t j) {
        return static_cast<std::size_t>(j) * static_cast<std::size_t>(blocksWide) + static_cast<std::size_t>(i);
    };
    for (std::int32_t by = 0; by < blocksHigh; ++by)
        for (std::int32_t bx = 0; bx < blocksWide; ++bx) {
            std::int32_t sum = 0, n = 0;
            for (std::int32_t j = std::max(by - 1, 0); j <= std::min(by + 1, blocksHigh - 1); ++j)
                for (std::int32_t i = std::max(bx - 1, 0); i <= std::min(bx + 1, blocksWide - 1); ++i) {
                    sum += held[index(i, j)];
                    ++n;
                }
            texture[index(bx, by)] = static_cast<float>(sum) / static_cast<float>(n);
        }
    return texture;
}

float ChromaGateStrength(bool subsampled, float quantiserScale) {
    if (!subsampled) return 1.0f;
    return std::clamp((kGateFullScale + kGateRamp - quantiserScale) / kGateRamp, 0.0f, 1.0f);
}

float TextureGate(float texture, float strength) {
    return 1.0f / (1.0f + strength * std::max(texture - kTextureFree, 0.0f));
}
