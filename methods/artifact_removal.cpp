// HCleanup and VCleanup: every pixel becomes the weighted mean of the unbroken run of similar
// pixels through it, along its column (HCleanup) or its row (VCleanup).
//
// The runs are walked for kLanes (8) neighbouring pixels at once, one step k at a time, with a
// per-pixel "still running" mask instead of a branch per pixel, so the compiler turns each
// step into a few vector instructions; a group stops as soon as all its runs have ended.
#include "methods/artifact_removal.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "methods/artifact_removal_lanes.h"
#include "methods/method_params.h"
#include "methods/planes.h"
#include "methods/simd_dispatch.h"

std::array<std::uint8_t, 24> StepWeights(std::uint8_t speed, std::uint8_t offset) {
    std::array<std::uint8_t, 24> w{};
    const double a = offset / 12.0;
    const double e = speed / 127.0;
    for (int k = 0; k < 23; ++k) w[k] = static_cast<std::uint8_t>(255.0 * std::pow((a + 0.05) / (k + a + 0.05), e));
    w[23] = 0;
    return w;
}

namespace {

// The pixels of a group fill one AVX2 register of floats (kLanes). Every sum here is an
// integer below 2^24 (at most 46 x 255 x 255), so float arithmetic on them is exact.

// The last step a run can take: it ends after the first weight below 3 (w[23] is 0).
std::int32_t LastStep(const std::array<std::uint8_t, 24>& w) {
    std::int32_t k = 0;
    while (w[static_cast<std::size_t>(k)] >= 3) ++k;
    return std::min(k, kHCleanupReach);
}

// The run sums of one group of kLanes neighbouring pixels.
struct Group {
    float pr[kLanes], pg[kLanes], pb[kLanes];  // the centres
    float total[kLanes], r[kLanes], g[kLanes], b[kLanes];
};

// Takes the centres from planes (green `plane` floats after red, blue after green) and
// starts the sums with the step k = 0 of each run: the centre itself, counted `times[i]`
// times (a centre is similar to itself for any threshold of 1 or more).
inline void Start(Group& g, const float* p, std::size_t plane, const float* times) {
    for (int i = 0; i < kLanes; ++i) {
        g.pr[i] = p[i];
        g.pg[i] = p[plane + i];
        g.pb[i] = p[2 * plane + i];
        const float w0 = 255.0f * times[i];
        g.total[i] = w0;
        g.r[i] = w0 * g.pr[i];
        g.g[i] = w0 * g.pg[i];
        g.b[i] = w0 * g.pb[i];
    }
}

// Steps taken between two checks whether any run of a group still goes on: the check is a
// horizontal reduction, dearer than a step that adds nothing.
constexpr std::int32_t kStepsPerCheck = 4;

// Walks one run, steps 1 .. last, for every pixel of the group; rowAt(k) points at the red
// plane of the pixels k steps from the centres. A pixel's run ends at its first dissimilar
// neighbour; the group stops soon after every run has ended.
template <typename RowAt>
inline void Run(Group& g, std::int32_t last, float threshold, const float* w, std::size_t plane, RowAt rowAt) {
    std::int32_t alive[kLanes];
    for (int i = 0; i < kLanes; ++i) alive[i] = -1;
    for (std::int32_t k = 1; k <= last;) {
        const std::int32_t until = std::min(last, k + kStepsPerCheck - 1);
        for (; k <= until; ++k) {
            const float* qr = rowAt(k);
            const float* qg = qr + plane;
            const float* qb = qr + 2 * plane;
            const float wk = w[k];
            for (int i = 0; i < kLanes; ++i) {
                const float d = std::max(std::max(std::fabs(qr[i] - g.pr[i]), std::fabs(qg[i] - g.pg[i])),
                                         std::fabs(qb[i] - g.pb[i]));
                const std::int32_t a = alive[i] & -static_cast<std::int32_t>(d < threshold);
                alive[i] = a;
                const float wi = a ? wk : 0.0f;
                g.total[i] += wi;
                g.r[i] += wi * qr[i];
                g.g[i] += wi * qg[i];
                g.b[i] += wi * qb[i];
            }
        }
        std::int32_t any = 0;
        for (int i = 0; i < kLanes; ++i) any |= alive[i];
        if (any == 0) return;
    }
}

// Writes the means of the group's first n pixels, truncated: with both sides below 2^24 the
// float quotient truncates to the integer quotient.
inline void Finish(const Group& g, int n, std::uint8_t* out) {
    float mean[3][kLanes];
    for (int i = 0; i < kLanes; ++i) {
        mean[0][i] = g.r[i] / g.total[i];
        mean[1][i] = g.g[i] / g.total[i];
        mean[2][i] = g.b[i] / g.total[i];
    }
    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < 3; ++ch) out[3 * i + ch] = static_cast<std::uint8_t>(mean[ch][i]);
}

std::array<float, 24> FloatWeights(const std::array<std::uint8_t, 24>& w) {
    std::array<float, 24> f{};
    for (std::size_t k = 0; k < w.size(); ++k) f[k] = w[k];
    return f;
}

// Threshold 0: nothing is similar, not even the centre, so there is no mean; keep the pixels.
void CopyRows(const RowsView& src, std::int32_t first, std::int32_t last, RowPointers dst) {
    for (std::int32_t r = first; r < last; ++r) std::memcpy(dst[r - first], src.Row(r), src.RowBytes());
}

// HCleanup works down strips of kStrip columns. The source rows a strip's runs reach are kept
// as planes in a ring of kRing rows that fits the first-level cache, each row converted once
// per strip and call.
constexpr std::int32_t kStrip = 32;
constexpr std::int32_t kRing = 64;  // a power of two above the 2 x 22 + 1 rows in reach
static_assert(kRing > 2 * kHCleanupReach + 1 && kStrip % kLanes == 0);

void HCleanupStrips(const CleanupSettings& settings, const RowsView& src, std::int32_t first, std::int32_t last,
                    RowPointers dst) {
    const std::int32_t width = src.width;
    const std::int32_t height = src.height;
    const std::int32_t lastStep = LastStep(settings.weights);
    const float threshold = settings.threshold;
    const std::array<float, 24> w = FloatWeights(settings.weights);
    StripRing ring(kStrip, 0, kRing);
    const std::size_t plane = ring.Plane();
    float once[kLanes], twice[kLanes];
    for (int i = 0; i < kLanes; ++i) once[i] = 1.0f, twice[i] = 2.0f;

    for (std::int32_t x0 = 0; x0 < width; x0 += kStrip) {
        const std::int32_t n = std::min(kStrip, width - x0);
        std::int32_t next = std::max(0, first - lastStep);  // the next row to convert
        for (std::int32_t r = first; r < last; ++r) {
            // Down while r + k < height; up while r - k > 0 (row 0 is never reached going up,
            // and there the centre counts once).
            const std::int32_t down = std::min(lastStep, height - 1 - r);
            const std::int32_t up = r > 0 ? std::min(lastStep, r - 1) : -1;
            for (; next <= r + down; ++next) ring.Load(src, next, x0, n);
            std::uint8_t* out = dst[r - first] + 3 * x0;
            for (std::int32_t c = 0; c < n; c += kLanes) {
                Group g;
                Start(g, ring.At(r) + c, plane, up >= 0 ? twice : once);
                Run(g, down, threshold, w.data(), plane, [&](std::int32_t k) { return ring.At(r + k) + c; });
                Run(g, up, threshold, w.data(), plane, [&](std::int32_t k) { return ring.At(r - k) + c; });
                Finish(g, std::min(kLanes, n - c), out + 3 * c);
            }
        }
    }
}

void VCleanupPlanes(const CleanupSettings& settings, const RowsView& src, std::int32_t first, std::int32_t last,
                    RowPointers dst) {
    const std::int32_t width = src.width;
    const std::int32_t lastStep = LastStep(settings.weights);
    const float threshold = settings.threshold;
    const std::array<float, 24> w = FloatWeights(settings.weights);
    // A row as float planes with kNever around it, once for the forward runs and once for the
    // backward runs, where column 0 is kNever too: it is never reached going back.
    const std::int32_t pad = kHCleanupReach + kLanes;
    const std::size_t plane = static_cast<std::size_t>(width) + 2 * pad;
    std::vector<float> fwd(3 * plane, kNever), back(3 * plane, kNever);
    float* f = fwd.data() + pad;
    float* b = back.data() + pad;
    float times[kLanes];
    for (std::int32_t r = first; r < last; ++r) {
        ToPlanes(src.Row(r), width, f, plane);
        ToPlanes(src.Row(r) + 3, width - 1, b + 1, plane);
        std::uint8_t* out = dst[r - first];
        for (std::int32_t c = 0; c < width; c += kLanes) {
            // The centre counts twice but in column 0, where the backward run does not start.
            for (int i = 0; i < kLanes; ++i) times[i] = c + i > 0 ? 2.0f : 1.0f;
            Group g;
            Start(g, f + c, plane, times);
            Run(g, lastStep, threshold, w.data(), plane, [&](std::int32_t k) { return f + c + k; });
            Run(g, lastStep, threshold, w.data(), plane, [&](std::int32_t k) { return b + c - k; });
            Finish(g, std::min(kLanes, width - c), out + 3 * c);
        }
    }
}

#if VEK_SIMD_BUILDS

// The wide builds' HCleanup: strips of kLaneStrip columns down the rows, the source rows in
// reach kept as planes in a ring of kRing rows, each row converted once per strip and call.
constexpr std::int32_t kLaneStrip = 16;
static_assert(kLaneStrip % kWideLanes == 0);

VEK_AVX2_TARGET void HCleanupLanes(const CleanupSettings& settings, const RowsView& src, std::int32_t first,
                                   std::int32_t last, RowPointers dst) {
    const std::int32_t width = src.width;
    const std::int32_t height = src.height;
    const std::int32_t lastStep = LastStep(settings.weights);
    const __m256i threshold = _mm256_set1_epi16(settings.threshold);
    const LaneWeights w(settings.weights);
    LaneRows ring(kLaneStrip, 0, kRing);
    const std::size_t plane = ring.Plane();
    LanePlanes downRows[kHCleanupReach + 1] = {}, upRows[kHCleanupReach + 1] = {};
    for (std::int32_t x0 = 0; x0 < width; x0 += kLaneStrip) {
        const std::int32_t n = std::min(kLaneStrip, width - x0);
        std::int32_t next = std::max(0, first - lastStep);  // the next row to convert
        for (std::int32_t r = first; r < last; ++r) {
            // Down while r + k < height; up while r - k > 0 (row 0 is never reached going up,
            // and there the centre counts once).
            const std::int32_t down = std::min(lastStep, height - 1 - r);
            const std::int32_t up = r > 0 ? std::min(lastStep, r - 1) : -1;
            for (; next <= r + down; ++next) ring.Load(next & (kRing - 1), src.Row(next) + 3 * x0, 0, n);
            for (std::int32_t k = 1; k <= lastStep; ++k) {
                downRows[k] = k <= down ? ring.At((r + k) & (kRing - 1), 0) : ring.Never(0);
                upRows[k] = k <= up ? ring.At((r - k) & (kRing - 1), 0) : ring.Never(0);
            }
            const __m256i times = _mm256_set1_epi16(up >= 0 ? 2 : 1);
            const std::int32_t steps = std::max(down, up);
            std::uint8_t* out = dst[r - first] + 3 * x0;
            for (std::int32_t c = 0; c < n; c += kWideLanes) {
                const auto shifted = [c](LanePlanes p) { return LanePlanes{p.s + c, p.f + c}; };
                WalkGroup(
                    ring.At(r & (kRing - 1), c), plane, times, steps, threshold, w,
                    [&](std::int32_t k) { return shifted(downRows[k]); },
                    [&](std::int32_t k) { return shifted(upRows[k]); }, std::min(kWideLanes, n - c), out + 3 * c);
            }
        }
    }
}

// The wide builds' VCleanup: each row as planes with kNever around it, once for the forward
// runs and once for the backward runs, where column 0 is kNever too (never reached going back).
VEK_AVX2_TARGET void VCleanupLanes(const CleanupSettings& settings, const RowsView& src, std::int32_t first,
                                   std::int32_t last, RowPointers dst) {
    const std::int32_t width = src.width;
    const std::int32_t lastStep = LastStep(settings.weights);
    const __m256i threshold = _mm256_set1_epi16(settings.threshold);
    const LaneWeights w(settings.weights);
    // The backward runs of a group reach column 0 only when it starts within the reach of it:
    // those groups read them from a copy of the row's first columns with column 0 kNever (the
    // rest of that copy stays kNever), the others from the row itself.
    const std::int32_t nearStart = std::min(width, (kHCleanupReach / kWideLanes + 1) * kWideLanes);
    LaneRows rows(width, kHCleanupReach + kWideLanes, 2);
    const std::size_t plane = rows.Plane();
    const __m256i twice = _mm256_set1_epi16(2);
    const __m256i firstOnce = _mm256_setr_epi16(1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2);
    for (std::int32_t r = first; r < last; ++r) {
        rows.Load(0, src.Row(r), 0, width);
        rows.Put(1, src.Row(r) + 3, 1, nearStart - 1);
        std::uint8_t* out = dst[r - first];
        for (std::int32_t c = 0; c < width; c += kWideLanes) {
            // The centre counts twice but in column 0, where the backward run does not start.
            const int back = c <= kHCleanupReach ? 1 : 0;
            WalkGroup(
                rows.At(0, c), plane, c > 0 ? twice : firstOnce, lastStep, threshold, w,
                [&](std::int32_t k) { return rows.At(0, c + k); }, [&](std::int32_t k) { return rows.At(back, c - k); },
                std::min(kWideLanes, width - c), out + 3 * c);
        }
    }
}

#else

void HCleanupLanes(const CleanupSettings& settings, const RowsView& src, std::int32_t first, std::int32_t last,
                   RowPointers dst) {
    HCleanupStrips(settings, src, first, last, dst);
}
void VCleanupLanes(const CleanupSettings& settings, const RowsView& src, std::int32_t first, std::int32_t last,
                   RowPointers dst) {
    VCleanupPlanes(settings, src, first, last, dst);
}

#endif

}  // namespace

void HCleanupRows(const CleanupSettings& settings, const RowsView& src, std::int32_t first, std::int32_t last,
                  RowPointers dst) {
    if (settings.threshold == 0) return CopyRows(src, first, last, dst);
    DispatchEach<HCleanupStrips, HCleanupLanes, HCleanupLanes>(settings, src, first, last, dst);
}

void VCleanupRows(const CleanupSettings& settings, const RowsView& src, std::int32_t first, std::int32_t last,
                  RowPointers dst) {
    if (settings.threshold == 0) return CopyRows(src, first, last, dst);
    DispatchEach<VCleanupPlanes, VCleanupLanes, VCleanupLanes>(settings, src, first, last, dst);
}
