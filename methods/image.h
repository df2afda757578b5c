#pragma once
// The RGB raster every method works on: width x height pixels, 3 bytes each (R, G, B),
// rows top to bottom without gaps. It owns its bytes and carries its size.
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
inline ImageBuffer AllocateBuffer(std::size_t bytes) {
    return ImageBuffer(new (std::nothrow) std::uint8_t[bytes == 0 ? 1 : bytes]);
}

// Rows of an RGB raster that someone else owns, read-only: a kernel's source. Row 0 is the
// first row seen; the view must not outlive the pixels.
struct RowsView {
    const std::uint8_t* pixels = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;

    std::size_t RowBytes() const { return static_cast<std::size_t>(width) * 3u; }
    std::size_t Bytes() const { return ImageBytes(width, height); }
    const std::uint8_t* Row(std::int32_t r) const { return pixels + static_cast<std::size_t>(r) * RowBytes(); }
};

// A raster that owns its pixels; seen read-only as a whole, it is a RowsView.
struct Image {
    ImageBuffer pixels;
    std::int32_t width = 0;
    std::int32_t height = 0;

    explicit operator bool() const { return pixels != nullptr; }
    std::size_t RowBytes() const { return static_cast<std::size_t>(width) * 3u; }
    std::size_t Bytes() const { return ImageBytes(width, height); }
    std::uint8_t* Row(std::int32_t r) { return pixels.get() + static_cast<std::size_t>(r) * RowBytes(); }
    const std::uint8_t* Row(std::int32_t r) const { return pixels.get() + static_cast<std::size_t>(r) * RowBytes(); }
    operator RowsView() const { return RowsView{pixels.get(), width, height}; }
};

// A width x height raster with uninitialised pixels, or an empty one when the memory could
// not be had.
inline Image AllocateImage(std::int32_t width, std::int32_t height) {
    Image image;
    image.pixels = AllocateBuffer(ImageBytes(width, height));
    if (image.pixels) {
        image.width = width;
        image.height = height;
    }
    return image;
}

// Where a kernel writes: one pointer per output row, the first for the first row it computes.
// A driver can point them into a whole raster, a band or a ring of rows.
using RowPointers = std::uint8_t* const*;
// What a sink reads: one read-only pointer per row.
using SourceRowPointers = const std::uint8_t* const*;
