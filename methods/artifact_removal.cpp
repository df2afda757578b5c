// HCleanup and VCleanup: every pixel becomes the weighted mean of the unbroken run of similar
// pixels through it, along its column (HCleanup) or its row (VCleanup).
#include "artifact_removal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <cstddef>
#include <cstring>

#include "methods.h"
#include "progress.h"

std::array<std::uint8_t, 24> StepWeights(std::uint8_t speed, std::uint8_t offset) {
    std::array<std::uint8_t, 24> w{};
    const double a = offset / 12.0;
    const double e = speed / 127.0;
    for (int k = 0; k < 23; ++k) w[k] = static_cast<std::uint8_t>(255.0 * std::pow((a + 0.05) / (k + a + 0.05), e));
    w[23] = 0;
    return w;
}

namespace {

// Per-call working memory besides the scratch image: per-column accumulators of one row, and
// the rows the runs can reach, split into red, green and blue planes so that the loop over a
// row works on plain byte arrays (which the compiler turns into vector code).
struct Workspace {
    Workspace(std::int32_t width, std::int32_t ringRows) : width(width), ringRows(ringRows) {
        const std::size_t w = static_cast<std::size_t>(width > 0 ? width : 1);
        sums.reset(new (std::nothrow) std::int32_t[5 * w]);
        planes.reset(new (std::nothrow) std::uint8_t[3 * w * static_cast<std::size_t>(ringRows)]);
    }
    bool Ok() const { return sums && planes; }
    std::int32_t* Sum(int which) { return sums.get() + static_cast<std::size_t>(which) * width; }
    // Plane 0, 1 or 2 (red, green, blue) of source row `row`.
    std::uint8_t* Plane(std::int32_t row, int channel) {
        return planes.get() + (static_cast<std::size_t>(row % ringRows) * 3 + channel) * width;
    }
    void Split(const std::uint8_t* rgb, std::int32_t row) {
        std::uint8_t* r = Plane(row, 0);
        std::uint8_t* g = Plane(row, 1);
        std::uint8_t* b = Plane(row, 2);
        for (std::size_t c = 0; c < width; ++c, rgb += 3) {
            r[c] = rgb[0];
            g[c] = rgb[1];
            b[c] = rgb[2];
        }
    }
    std::size_t width;
    std::int32_t ringRows;
    std::unique_ptr<std::int32_t[]> sums;  // total, red, green, blue, run still going
    std::unique_ptr<std::uint8_t[]> planes;
};

struct Row {
    const std::uint8_t* r;
    const std::uint8_t* g;
    const std::uint8_t* b;
};

// One step k of the runs of the pixels c in [first, last) of a row: a pixel whose run is still
// going takes its k-th neighbour q[c] with weight wk if it is similar to the centre p[c], and
// otherwise its run ends. Branch-free so that it vectorises. Returns whether any run goes on.
bool Step(Row p, Row q, std::int32_t first, std::int32_t last, std::int32_t wk, std::int32_t threshold,
          std::int32_t* __restrict total, std::int32_t* __restrict sr, std::int32_t* __restrict sg,
          std::int32_t* __restrict sb, std::int32_t* __restrict live) {
    const std::uint8_t* __restrict pr = p.r;
    const std::uint8_t* __restrict pg = p.g;
    const std::uint8_t* __restrict pb = p.b;
    const std::uint8_t* __restrict qr = q.r;
    const std::uint8_t* __restrict qg = q.g;
    const std::uint8_t* __restrict qb = q.b;
    std::int32_t any = 0;
    for (std::int32_t c = first; c < last; ++c) {
        const std::int32_t similar = (std::abs(qr[c] - pr[c]) < threshold) & (std::abs(qg[c] - pg[c]) < threshold) &
                                     (std::abs(qb[c] - pb[c]) < threshold);
        const std::int32_t take = live[c] & similar;
        live[c] = take;
        any |= take;
        const std::int32_t w = wk & -take;
        total[c] += w;
        sr[c] += w * qr[c];
        sg[c] += w * qg[c];
        sb[c] += w * qb[c];
    }
    return any != 0;
}

bool RunCleanup(std::uint8_t* image, std::int32_t width, std::int32_t height, const Slots& slots,
                bool alongColumns, const char* name) {
    const std::uint8_t threshold = SlotOr(slots, 1, 16);
    const std::uint8_t speed = SlotOr(slots, 2, 64);
    const std::uint8_t offset = SlotOr(slots, 3, 12);
    Say("Starting %s, parameters: %d %d %d\n", name, threshold, speed, offset);

    const std::array<std::uint8_t, 24> w = StepWeights(speed, offset);
    // A run ends after the first weight below 3 (at the latest w[23] = 0), whatever the pixels.
    std::int32_t lastStep = 0;
    while (w[static_cast<std::size_t>(lastStep)] >= 3) ++lastStep;

    const std::size_t bytes = ImageBytes(width, height);
    ImageBuffer scratch = AllocateImage(bytes);
    // Along columns the runs reach lastStep rows up and down; along rows only the row itself.
    Workspace ws(width, alongColumns ? 2 * lastStep + 1 : 1);
    if (!scratch || !ws.Ok()) return false;
    std::int32_t* total = ws.Sum(0);
    std::int32_t* sr = ws.Sum(1);
    std::int32_t* sg = ws.Sum(2);
    std::int32_t* sb = ws.Sum(3);
    std::int32_t* live = ws.Sum(4);
    auto rowAt = [&](std::int32_t row, std::int32_t shift) {
        return Row{ws.Plane(row, 0) + shift, ws.Plane(row, 1) + shift, ws.Plane(row, 2) + shift};
    };

    const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(width) * 3;
    const std::int32_t dotStep = DotStep(height);
    std::int32_t split = 0;  // rows split into planes so far
    for (std::int32_t r = 0; r < height; ++r) {
        DotForRow(r, dotStep);
        const std::int32_t reach = alongColumns ? std::min(height - 1, r + lastStep) : r;
        for (; split <= reach; ++split) ws.Split(image + split * rowBytes, split);
        const Row centre = rowAt(r, 0);
        std::fill(total, total + 4 * static_cast<std::size_t>(width), 0);
        // Forward runs go while the position plus k stays inside the image; backward runs while
        // the position minus k stays above 0, so index 0 is never reached going back and
        // there the centre counts only once.
        for (const std::int32_t direction : {1, -1}) {
            std::fill(live, live + width, 1);
            for (std::int32_t k = 0; k <= lastStep; ++k) {
                const std::int32_t wk = w[static_cast<std::size_t>(k)];
                bool going;
                if (alongColumns) {
                    const std::int32_t row = r + direction * k;
                    if (direction > 0 ? row >= height : row <= 0) break;
                    going = Step(centre, rowAt(row, 0), 0, width, wk, threshold, total, sr, sg, sb, live);
                } else if (direction > 0) {
                    going = Step(centre, rowAt(r, k), 0, width - k, wk, threshold, total, sr, sg, sb, live);
                } else {
                    going = Step(centre, rowAt(r, -k), k + 1, width, wk, threshold, total, sr, sg, sb, live);
                }
                if (!going) break;
            }
        }
        const std::uint8_t* in = image + r * rowBytes;
        std::uint8_t* out = scratch.get() + r * rowBytes;
        for (std::int32_t c = 0; c < width; ++c, in += 3, out += 3) {
            if (total[c] == 0) {
                // Threshold 0: nothing is similar, not even the centre; keep the pixel.
                std::memcpy(out, in, 3);
            } else {
                out[0] = static_cast<std::uint8_t>(sr[c] / total[c]);
                out[1] = static_cast<std::uint8_t>(sg[c] / total[c]);
                out[2] = static_cast<std::uint8_t>(sb[c] / total[c]);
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
