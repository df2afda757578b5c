#pragma once
// Rows of RGB pixels as three float planes (red, green, blue), the layout the vectorised
// kernels work on: 8 neighbouring pixels of one channel fill one AVX2 register. Pixel values
// and every sum of weighted values the kernels form stay integers below 2^24, so float
// arithmetic on them is exact.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "methods/image.h"

// A plane value no pixel is similar to, whatever the threshold: it stands for pixels
// outside the image.
inline constexpr float kNever = 1000.0f;

// n pixels of an RGB row as three planes `plane` floats apart.
inline void ToPlanes(const std::uint8_t* rgb, std::int32_t n, float* planes, std::size_t plane) {
    for (std::int32_t c = 0; c < n; ++c) {
        planes[c] = rgb[3 * c];
        planes[plane + c] = rgb[3 * c + 1];
        planes[2 * plane + c] = rgb[3 * c + 2];
    }
}

// Source rows of one strip of columns as planes, in a ring of `rows` rows (a power of two),
// each with `halo` columns either side (kNever outside the image) and room for whole groups
// of 8 past the strip's end. Small enough to stay in the first-level cache.
class StripRing {
public:
    StripRing(std::int32_t stripWidth, std::int32_t halo, std::int32_t rows)
        : halo_(halo),
          rows_(rows),
          plane_(static_cast<std::size_t>(stripWidth + 2 * halo + 8)),
          data_((static_cast<std::size_t>(rows) + 1) * 3 * plane_, kNever) {}

    // Row y of src, columns x0 - halo .. x0 + n + halo - 1, into its slot.
    void Load(const RowsView& src, std::int32_t y, std::int32_t x0, std::int32_t n) {
        float* p = Slot(y);
        std::fill(p, p + 3 * plane_, kNever);
        const std::int32_t from = std::max(0, x0 - halo_);
        const std::int32_t to = std::min(src.width, x0 + n + halo_);
        ToPlanes(src.Row(y) + 3 * from, to - from, p + (from - x0 + halo_), plane_);
    }

    // The red plane of row y at the strip's first column.
    const float* At(std::int32_t y) const { return Slot(y) + halo_; }
    // A row of kNever only, for the neighbours of the first and last rows.
    const float* Never() const { return data_.data() + static_cast<std::size_t>(rows_) * 3 * plane_ + halo_; }
    std::size_t Plane() const { return plane_; }

private:
    float* Slot(std::int32_t y) { return data_.data() + static_cast<std::size_t>(y & (rows_ - 1)) * 3 * plane_; }
    const float* Slot(std::int32_t y) const {
        return data_.data() + static_cast<std::size_t>(y & (rows_ - 1)) * 3 * plane_;
    }

    std::int32_t halo_;
    std::int32_t rows_;
    std::size_t plane_;
    std::vector<float> data_;
};
