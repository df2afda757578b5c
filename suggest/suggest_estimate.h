#pragma once
// Estimates of what a JPEG photo suffers from, for `vekcli --suggest` and the front end: the
// quality it was saved at, read from its luminance quantisation table, and its noise level,
// measured in the decoded picture.
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>

#include <jpeglib.h>

#include "methods/image.h"

// A quantisation table in natural (row by row) order.
using QuantTable = std::array<std::uint16_t, 64>;

// The luminance table libjpeg writes at this quality (1 to 100, baseline).
QuantTable StandardLuminanceTable(int quality);

// The quality whose libjpeg table is closest to table (least sum of absolute differences; a
// table libjpeg wrote gives its own quality back, the lowest of several equally close).
int EstimateJpegQuality(const QuantTable& table);

// The table the first component of a decompression whose header is read is quantised with,
// or nothing when the header names none.
std::optional<QuantTable> LuminanceTable(const jpeg_decompress_struct& cinfo);

// The table the first component of the JPEG file at path is quantised with, or nothing when
// the file cannot be read as a JPEG (nothing is printed).
std::optional<QuantTable> ReadLuminanceTable(const char* path);

// What the finest detail of a picture's smoothest parts says about its noise.
struct NoiseMeasure {
    // The standard deviation of the white noise in an RGB image, in 8-bit steps. In tiles of
    // 32 x 32 pixels (those not too dark or bright to show it), the RMS of the finest diagonal
    // Haar detail over all three channels: the typical level is that of the smoothest tenth of
    // the tiles, and the share that is noise comes from how the detail of the smoothest fifth
    // changes at the next coarser level (noise halves, texture does not). A flat, smooth or
    // evenly textured picture gives 0, as does one smaller than a tile.
    double level = 0.0;
    // How much that finest detail (of the luma, in the smoothest fifth of the tiles) is
    // correlated between neighbouring 2 x 2 blocks, along rows plus along columns (0 to 2):
    // near 0 for white noise, which is independent from pixel to pixel; higher for the fine
    // texture of grass, foliage, fabric or hair, which the level alone may take for noise.
    double structure = 0.0;
};

NoiseMeasure MeasureNoise(const Image& image);

// MeasureNoise's level alone.
double EstimateNoise(const Image& image);
