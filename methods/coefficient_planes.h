#pragma once
// A JPEG's content before the inverse transform, as plain planes: per component its block
// grid of quantised DCT coefficients (natural order, 64 a block, blocks row after row), its
// quantisation table (natural order) and its sampling. The JPEG reader fills it
// (jpeg/jpeg_coefficients.h); the methods know no file.
#include <array>
#include <cstdint>
#include <vector>

// Classes of neighbourhood a held coefficient's place in its bin depends on.
inline constexpr std::size_t kPlacementClasses = 5;

struct CoefficientPlane {
    std::int32_t blocksWide = 0;  // the stored grid, padded past the picture to whole MCUs
    std::int32_t blocksHigh = 0;
    std::int32_t width = 0;  // samples of this component inside the picture
    std::int32_t height = 0;
    std::int32_t hSampling = 1;  // the component's sampling factors
    std::int32_t vSampling = 1;
    std::array<std::uint16_t, 64> quant{};
    // A coarser earlier save's steps, where the file shows one (methods/earlier_save.h); zero:
    // the file's own bin.
    std::array<std::uint16_t, 64> earlierQuant{};
    // Where a held coefficient starts inside its bin: this share of a step from the bin's centre
    // towards zero, per class of neighbourhood and frequency (methods/bin_placement.h); zero:
    // the centre.
    std::array<std::array<float, 64>, kPlacementClasses> binShift{};
    std::vector<std::int16_t> coefficients;  // blocksWide * blocksHigh * 64

    const std::int16_t* Block(std::int32_t bx, std::int32_t by) const {
        return coefficients.data() +
               (static_cast<std::size_t>(by) * static_cast<std::size_t>(blocksWide) + static_cast<std::size_t>(bx)) *
                   64;
    }
};

// The three components of a YCbCr JPEG, luma first.
struct CoefficientImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t maxHSampling = 1;
    std::int32_t maxVSampling = 1;
    // The decoded picture shows the block edges of an earlier save on another block grid
    // (methods/block_edges.h): a whole-file value, marked with the earlier save's steps.
    bool movedEarlierBlocks = false;
    std::vector<CoefficientPlane> planes;
};
