#pragma once
// Deblock: a JPEG rebuilt from its own quantised coefficients. Each component starts as the
// library decodes it; then, a few rounds over, the picture is smoothed along its structure (a diffusion steered by the structure
// tensor, its strength set by the file's quantisers) and projected back onto the set of
// pictures whose blocks quantise to the file's integers. What comes out is a correction per
// component sample, to be added to the library's own decoding: where nothing moved the result
// is the decoding itself. The operations run in a fixed order on every thread count and build.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "methods/coefficient_planes.h"
#include "methods/param_values.h"

// Its parameters in slot order (SettingsFrom makes them from the values in use).
struct DeblockSettings {
    std::int32_t strength;    // the smoothing's edge threshold, in sixteenths of the quantiser scale
    std::int32_t iterations;  // rounds of smoothing and projection at the reference quantiser scale, 1 to 16
    std::int32_t texture;     // how much less textured blocks are smoothed, in tenths per coefficient
};

// An allocator whose vectors grow without zeroing their values: every value of Deblock's planes
// is written before it is read, and the first writes come from the threads that use them.
template <typename T>
struct UnzeroedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UnzeroedAllocator<U>;
    };
    UnzeroedAllocator() = default;
    template <typename U>
    UnzeroedAllocator(const UnzeroedAllocator<U>&) noexcept {}
    template <typename U, typename... A>
    void construct(U* p, A&&... args) {
        if constexpr (sizeof...(A) == 0)
            ::new (static_cast<void*>(p)) U;
        else
            ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
    }
};

using UnzeroedFloats = std::vector<float, UnzeroedAllocator<float>>;

// A component's corrections on its stored block grid (8 * blocksWide wide, 8 * blocksHigh high).
struct CorrectionPlane {
    std::int32_t width = 0;
    std::int32_t height = 0;
    UnzeroedFloats values;
};

// Called after each of `steps` steps with the number done, from the calling thread.
using DeblockStep = std::function<void(std::int32_t done, std::int32_t steps)>;

// Steps DeblockCorrections makes for an image: one per round and component (see DeblockMostRounds).
std::int32_t DeblockSteps(const DeblockSettings& settings, const CoefficientImage& image);

// The most rounds DeblockCorrections makes on any file for this Iterations setting: a plane
// with coarse quantisers makes more rounds than the count.
std::int32_t DeblockMostRounds(std::int32_t iterations);

// The corrections of every component, in the image's component order; false when the memory
// for them cannot be had, or once cancel is true: it is looked at before each component and
// each round, so at most one step is made after it turns.
bool DeblockCorrections(const CoefficientImage& image, const DeblockSettings& settings, int threads,
                        std::vector<CorrectionPlane>& corrections, const DeblockStep& step = {},
                        const std::atomic<bool>* cancel = nullptr);

// A plane's quantiser scale: the mean of its DC and two lowest AC steps per sample (an earlier
// save's where coarser), which sets its smoothing's threshold and its rounds.
float DeblockQuantiserScale(const CoefficientPlane& plane);

// Block rows [first, last) of a plane as its coefficients decode (each its quantised value times
// its step), before the library's rounding: rows of 8 * blocksWide samples, row 8 * first first.
void DeblockDecodedRows(const CoefficientPlane& plane, std::int32_t first, std::int32_t last, float* samples);

// Bytes DeblockCorrections holds beyond the coefficients for a width x height picture, at most:
// a correction plane for each of three full-size components (4:4:4; the chroma of 4:2:0 takes a
// quarter of that) and the two work planes, floats over the picture rounded up to whole
// 16-pixel MCUs, and each block's levels (text and line art); the per-block weights and the
// threads' rows are small beside them. The chroma remade afterwards (deblock_chroma.h) holds two
// planes of a half-resolution component's size, once the work planes are gone.
std::uint64_t DeblockWorkBytes(std::int32_t width, std::int32_t height);
