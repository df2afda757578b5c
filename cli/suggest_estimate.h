#pragma once
// Estimates of what a JPEG photo suffers from, for `vekcli --suggest` and the front end: the
// quality it was saved at, read from its luminance quantisation table, and its noise level,
// measured in the decoded picture.
#include <array>
#include <cstdint>
#include <optional>

#include "methods/image.h"

// A quantisation table in natural (row by row) order.
using QuantTable = std::array<std::uint16_t, 64>;

// The luminance table libjpeg writes at this quality (1 to 100, baseline).
QuantTable StandardLuminanceTable(int quality);

// The quality whose libjpeg table is closest to table (least sum of absolute differences; a
// table libjpeg wrote gives its own quality back, the lowest of several equally close).
int EstimateJpegQuality(const QuantTable& table);

// The table the first component of the JPEG file at path is quantised with, or nothing when
// the file cannot be read as a JPEG (nothing is printed).
std::optional<QuantTable> ReadLuminanceTable(const char* path);

// The standard deviation of the noise in an RGB image, in 8-bit steps: the median absolute
// value of the finest diagonal Haar detail over all three channels, divided by 0.6745 (the
// median of |x| for a standard normal x). Texture counts a little; flat pictures give 0.
double EstimateNoise(const Image& image);
