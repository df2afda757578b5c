// One SmartBlur pass one pixel at a time, each neighbour tested and added on its own.
#include <cstddef>

#include "methods/reference/kernels_reference.h"
#include "methods/similar_color.h"

namespace {

constexpr std::int32_t kCentreWeight = 100;

// Adds neighbour q with weight to the sums when its colour is close to the centre p.
void MixIn(const std::uint8_t* q, const std::uint8_t* p, std::uint8_t threshold, std::int32_t weight,
           std::int32_t sum[3], std::int32_t& total) {
    if (!SimilarColor(q, p, threshold)) return;
    sum[0] += weight * q[0];
    sum[1] += weight * q[1];
    sum[2] += weight * q[2];
    total += weight;
}

}  // namespace

void SmartBlurRowsReference(const SmartBlurSettings& settings, const RowsView& src, std::int32_t first,
                            std::int32_t last, RowPointers dst) {
    const std::int32_t width = src.width;
    const std::int32_t height = src.height;
    const std::size_t stride = src.RowBytes();
    const std::int32_t vw = settings.verticalWeight;    // left and right neighbours
    const std::int32_t hw = settings.horizontalWeight;  // upper and lower neighbours
    const std::uint8_t threshold = settings.threshold;
    for (std::int32_t r = first; r < last; ++r) {
        const std::uint8_t* row = src.Row(r);
        std::uint8_t* out = dst[r - first];
        for (std::int32_t c = 0; c < width; ++c) {
            const std::uint8_t* p = row + 3u * static_cast<std::size_t>(c);
            std::int32_t sum[3] = {kCentreWeight * p[0], kCentreWeight * p[1], kCentreWeight * p[2]};
            std::int32_t total = kCentreWeight;
            if (c > 0) MixIn(p - 3, p, threshold, vw, sum, total);
            if (c < width - 1) MixIn(p + 3, p, threshold, vw, sum, total);
            if (r > 0) MixIn(p - stride, p, threshold, hw, sum, total);
            if (r < height - 1) MixIn(p + stride, p, threshold, hw, sum, total);
            std::uint8_t* d = out + 3u * static_cast<std::size_t>(c);
            d[0] = static_cast<std::uint8_t>(sum[0] / total);
            d[1] = static_cast<std::uint8_t>(sum[1] / total);
            d[2] = static_cast<std::uint8_t>(sum[2] / total);
        }
    }
}
