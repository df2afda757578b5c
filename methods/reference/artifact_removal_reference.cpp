// HCleanup and VCleanup one pixel at a time: each run walks from the centre until a pixel is
// not similar, exactly as the method is described.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "methods/reference/kernels_reference.h"
#include "methods/similar_color.h"

namespace {

struct Sums {
    std::int32_t total = 0, r = 0, g = 0, b = 0;
};

// Adds the run that leaves the centre in steps of `stride` bytes for at most `steps` more
// pixels beyond it; it ends at the first dissimilar pixel or after a weight below 3.
void AddRun(const std::uint8_t* centre, std::ptrdiff_t stride, std::int32_t steps,
            const std::array<std::uint8_t, 24>& w, std::uint8_t threshold, Sums& s) {
    const std::uint8_t* q = centre;
    for (std::int32_t k = 0; k <= steps; ++k, q += stride) {
        if (!SimilarColor(q, centre, threshold)) return;
        const std::int32_t wk = w[static_cast<std::size_t>(k)];
        s.total += wk;
        s.r += wk * q[0];
        s.g += wk * q[1];
        s.b += wk * q[2];
        if (wk < 3) return;
    }
}

void CleanupRows(const CleanupSettings& settings, const RowsView& src, std::int32_t first, std::int32_t last,
                 RowPointers dst, bool alongColumns) {
    const std::int32_t width = src.width;
    const std::int32_t height = src.height;
    const std::ptrdiff_t stride = alongColumns ? static_cast<std::ptrdiff_t>(src.RowBytes()) : 3;
    const std::int32_t length = alongColumns ? height : width;
    for (std::int32_t r = first; r < last; ++r) {
        const std::uint8_t* in = src.Row(r);
        std::uint8_t* out = dst[r - first];
        for (std::int32_t c = 0; c < width; ++c, in += 3, out += 3) {
            const std::int32_t pos = alongColumns ? r : c;
            Sums s;
            // Forward while pos + k < length; backward while pos - k > 0.
            AddRun(in, stride, std::min(length - 1 - pos, kHCleanupReach), settings.weights, settings.threshold, s);
            if (pos > 0)
                AddRun(in, -stride, std::min(pos - 1, kHCleanupReach), settings.weights, settings.threshold, s);
            if (s.total == 0) {
                std::memcpy(out, in, 3);  // threshold 0: nothing is similar; keep the pixel
            } else {
                out[0] = static_cast<std::uint8_t>(s.r / s.total);
                out[1] = static_cast<std::uint8_t>(s.g / s.total);
                out[2] = static_cast<std::uint8_t>(s.b / s.total);
            }
        }
    }
}

}  // namespace

void HCleanupRowsReference(const CleanupSettings& settings, const RowsView& src, std::int32_t first, std::int32_t last,
                           RowPointers dst) {
    CleanupRows(settings, src, first, last, dst, true);
}

void VCleanupRowsReference(const CleanupSettings& settings, const RowsView& src, std::int32_t first, std::int32_t last,
                           RowPointers dst) {
    CleanupRows(settings, src, first, last, dst, false);
}
