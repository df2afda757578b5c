// HCleanup and VCleanup: every pixel becomes the weighted mean of the unbroken run of similar
// pixels through it, along its column (HCleanup) or its row (VCleanup).
#include "artifact_removal.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "methods.h"
#include "progress.h"
#include "similar_color.h"

std::array<std::uint8_t, 24> StepWeights(std::uint8_t speed, std::uint8_t offset) {
    std::array<std::uint8_t, 24> w{};
    const double a = offset / 12.0;
    const double e = speed / 127.0;
    for (int k = 0; k < 23; ++k) w[k] = static_cast<std::uint8_t>(255.0 * std::pow((a + 0.05) / (k + a + 0.05), e));
    w[23] = 0;
    return w;
}

namespace {

struct Sums {
    std::int32_t total = 0, r = 0, g = 0, b = 0;
};

// Adds the run that leaves the centre in steps of `stride` bytes for at most `steps` more
// pixels beyond it; it ends at the first dissimilar pixel or after a weight below 3.
inline void AddRun(const std::uint8_t* centre, std::ptrdiff_t stride, std::int32_t steps,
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

bool RunCleanup(std::uint8_t* image, std::int32_t width, std::int32_t height, const Slots& slots,
                bool alongColumns, const char* name) {
    const std::uint8_t threshold = SlotOr(slots, 1, 16);
    const std::uint8_t speed = SlotOr(slots, 2, 64);
    const std::uint8_t offset = SlotOr(slots, 3, 12);
    Say("Starting %s, parameters: %d %d %d\n", name, threshold, speed, offset);

    const std::size_t bytes = ImageBytes(width, height);
    ImageBuffer scratch = AllocateImage(bytes);
    if (!scratch) return false;
    const std::array<std::uint8_t, 24> w = StepWeights(speed, offset);

    const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(width) * 3;
    const std::ptrdiff_t stride = alongColumns ? rowBytes : 3;
    const std::int32_t step = DotStep(height);
    for (std::int32_t r = 0; r < height; ++r) {
        DotForRow(r, step);
        const std::uint8_t* in = image + r * rowBytes;
        std::uint8_t* out = scratch.get() + r * rowBytes;
        for (std::int32_t c = 0; c < width; ++c, in += 3, out += 3) {
            const std::int32_t pos = alongColumns ? r : c;
            const std::int32_t length = alongColumns ? height : width;
            Sums s;
            // Forward while pos + k < length; backward while pos - k > 0, so index 0 is
            // never reached going back and there the centre counts only once.
            AddRun(in, stride, length - 1 - pos, w, threshold, s);
            if (pos > 0) AddRun(in, -stride, pos - 1, w, threshold, s);
            if (s.total == 0) {
                // Threshold 0: nothing is similar, not even the centre; keep the pixel.
                std::memcpy(out, in, 3);
            } else {
                out[0] = static_cast<std::uint8_t>(s.r / s.total);
                out[1] = static_cast<std::uint8_t>(s.g / s.total);
                out[2] = static_cast<std::uint8_t>(s.b / s.total);
            }
        }
    }
    std::memcpy(image, scratch.get(), bytes);
    Say("\n%s Concluded.\n", name);
    return true;
}

}  // namespace

bool RunHCleanup(std::uint8_t* image, std::int32_t width, std::int32_t height, const Slots& slots) {
    return RunCleanup(image, width, height, slots, true, "Horizontal Artifact Removal");
}

bool RunVCleanup(std::uint8_t* image, std::int32_t width, std::int32_t height, const Slots& slots) {
    return RunCleanup(image, width, height, slots, false, "Vertical Artifact Removal");
}
