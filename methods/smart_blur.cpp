// SmartBlur: in up to eight passes, mixes every pixel with those of its four direct
// neighbours whose colour is close to its own, so noise softens while edges stay sharp.
#include "methods/smart_blur.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "methods/method_params.h"
#include "methods/planes.h"
#include "methods/simd_dispatch.h"

namespace {

constexpr std::int32_t kCentreWeight = 100;

// Rows are worked in strips of kStrip columns, kLanes pixels at a time, on float planes: the
// rows above, at and below in a small ring, so each source row is converted once per strip.
constexpr std::int32_t kStrip = 256;
constexpr std::int32_t kRing = 4;

void SmartBlurStrips(const SmartBlurSettings& settings, const RowsView& src, std::int32_t first, std::int32_t last,
                     RowPointers dst) {
    const std::int32_t width = src.width;
    const std::int32_t height = src.height;
    const float vw = settings.verticalWeight;    // left and right neighbours
    const float hw = settings.horizontalWeight;  // upper and lower neighbours
    const float threshold = settings.threshold;
    StripRing ring(kStrip, 1, kRing);
    const std::size_t plane = ring.Plane();
    for (std::int32_t x0 = 0; x0 < width; x0 += kStrip) {
        const std::int32_t n = std::min(kStrip, width - x0);
        std::int32_t next = std::max(0, first - 1);  // the next row to convert
        for (std::int32_t r = first; r < last; ++r) {
            for (; next <= std::min(height - 1, r + 1); ++next) ring.Load(src, next, x0, n);
            const float* row = ring.At(r);
            const float* above = r > 0 ? ring.At(r - 1) : ring.Never();
            const float* below = r < height - 1 ? ring.At(r + 1) : ring.Never();
            std::uint8_t* out = dst[r - first] + 3 * x0;
            for (std::int32_t c = 0; c < n; c += kLanes) {
                float mean[3][kLanes];
                for (int i = 0; i < kLanes; ++i) {
                    const float* p = row + c + i;
                    const float pr = p[0], pg = p[plane], pb = p[2 * plane];
                    float total = kCentreWeight;
                    float sr = kCentreWeight * pr, sg = kCentreWeight * pg, sb = kCentreWeight * pb;
                    // A neighbour takes part when every channel is within the threshold;
                    // outside the image its planes hold kNever, which never is.
                    const float* q[4] = {p - 1, p + 1, above + c + i, below + c + i};
                    const float weight[4] = {vw, vw, hw, hw};
                    for (int j = 0; j < 4; ++j) {
                        const float qr = q[j][0], qg = q[j][plane], qb = q[j][2 * plane];
                        const float d = std::max(std::max(std::fabs(qr - pr), std::fabs(qg - pg)), std::fabs(qb - pb));
                        const std::int32_t similar = -static_cast<std::int32_t>(d < threshold);
                        const float wi = similar ? weight[j] : 0.0f;
                        total += wi;
                        sr += wi * qr;
                        sg += wi * qg;
                        sb += wi * qb;
                    }
                    // Both sides are integers below 2^24, so the float quotient truncates
                    // to the integer quotient.
                    mean[0][i] = sr / total;
                    mean[1][i] = sg / total;
                    mean[2][i] = sb / total;
                }
                const std::int32_t m = std::min(kLanes, n - c);
                for (int i = 0; i < m; ++i)
                    for (int ch = 0; ch < 3; ++ch) out[3 * (c + i) + ch] = static_cast<std::uint8_t>(mean[ch][i]);
            }
        }
    }
}

}  // namespace

void SmartBlurRows(const SmartBlurSettings& settings, const RowsView& src, std::int32_t first, std::int32_t last,
                   RowPointers dst) {
    Dispatch<SmartBlurStrips>(settings, src, first, last, dst);
}
