// SmartBlur: in up to eight passes, mixes every pixel with those of its four direct
// neighbours whose colour is close to its own, so noise softens while edges stay sharp.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "methods.h"
#include "progress.h"
#include "similar_color.h"

namespace {

constexpr std::int32_t kCentreWeight = 100;

// Adds neighbour q with weight to the sums when its colour is close to the centre p.
inline void MixIn(const std::uint8_t* q, const std::uint8_t* p, std::uint8_t threshold,
                  std::int32_t weight, std::int32_t sum[3], std::int32_t& total) {
    if (!SimilarColor(q, p, threshold)) return;
    sum[0] += weight * q[0];
    sum[1] += weight * q[1];
    sum[2] += weight * q[2];
    total += weight;
}

}  // namespace

bool RunSmartBlur(std::uint8_t* image, std::int32_t width, std::int32_t height, const Slots& slots) {
    const std::uint8_t threshold = SlotOr(slots, 1, 16);
    const std::uint8_t verticalWeight = SlotOr(slots, 2, 50);
    const std::uint8_t horizontalWeight = SlotOr(slots, 3, verticalWeight);
    std::uint8_t passes = SlotOr(slots, 4, 1);
    if (passes > 8) passes = 8;

    Say("SmartBlur Started, parameters %d %d %d %d\n", threshold, verticalWeight,
        horizontalWeight, passes);

    const std::size_t bytes = ImageBytes(width, height);
    ImageBuffer scratch = AllocateImage(bytes);
    if (!scratch) return false;

    const std::size_t stride = 3u * static_cast<std::size_t>(width);
    const std::int32_t dotStep = DotStep(height);
    const std::int32_t vw = verticalWeight;  // left and right neighbours
    const std::int32_t hw = horizontalWeight;  // upper and lower neighbours

    for (std::int32_t pass = 1; pass <= passes; ++pass) {
        Say("\nPass %d:", pass);
        for (std::int32_t r = 0; r < height; ++r) {
            DotForRow(r, dotStep);
            const std::uint8_t* row = image + static_cast<std::size_t>(r) * stride;
            std::uint8_t* dst = scratch.get() + static_cast<std::size_t>(r) * stride;
            const bool hasUp = r > 0;
            const bool hasDown = r < height - 1;
            for (std::int32_t c = 0; c < width; ++c) {
                const std::uint8_t* p = row + 3u * static_cast<std::size_t>(c);
                std::int32_t sum[3] = {kCentreWeight * p[0], kCentreWeight * p[1], kCentreWeight * p[2]};
                std::int32_t total = kCentreWeight;
                if (c > 0) MixIn(p - 3, p, threshold, vw, sum, total);
                if (c < width - 1) MixIn(p + 3, p, threshold, vw, sum, total);
                if (hasUp) MixIn(p - stride, p, threshold, hw, sum, total);
                if (hasDown) MixIn(p + stride, p, threshold, hw, sum, total);
                std::uint8_t* d = dst + 3u * static_cast<std::size_t>(c);
                d[0] = static_cast<std::uint8_t>(sum[0] / total);
                d[1] = static_cast<std::uint8_t>(sum[1] / total);
                d[2] = static_cast<std::uint8_t>(sum[2] / total);
            }
        }
        std::memcpy(image, scratch.get(), bytes);
    }

    scratch.reset();
    Say("\nSmartBlur Concluded.\n");
    return true;
}
