#pragma once
// The RGB raster every method works on: width x height pixels, 3 bytes each (R, G, B),
// rows top to bottom without gaps. The buffer owns its bytes; width and height travel beside it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

using ImageBuffer = std::unique_ptr<std::uint8_t[]>;

// Bytes of a width x height RGB raster, computed in size_t so large photos cannot overflow.
inline std::size_t ImageBytes(std::int32_t width, std::int32_t height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3u;
}

// Allocates a raster without throwing: an empty buffer means the memory could not be had.
inline ImageBuffer AllocateImage(std::size_t bytes) {
    return ImageBuffer(new (std::nothrow) std::uint8_t[bytes == 0 ? 1 : bytes]);
}
