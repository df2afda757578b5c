#pragma once
// The four enhancement methods. Each prints its own start line, dots and closing line.
// A method returns false only when its scratch or output raster could not be allocated;
// the image is then left as it was.
#include <cstdint>

#include "image.h"
#include "slots.h"

bool RunHCleanup(std::uint8_t* image, std::int32_t width, std::int32_t height, const Slots& slots);
bool RunVCleanup(std::uint8_t* image, std::int32_t width, std::int32_t height, const Slots& slots);
bool RunSmartBlur(std::uint8_t* image, std::int32_t width, std::int32_t height, const Slots& slots);

// Doubles width and height. Takes the source raster and releases it; returns the new raster
// and sets width and height to the new size, or returns an empty buffer (width and height
// unchanged) when the output raster could not be allocated.
ImageBuffer RunResDouble(ImageBuffer source, std::int32_t& width, std::int32_t& height,
                         const Slots& slots);
