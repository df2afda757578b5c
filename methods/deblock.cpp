#include "methods/deblock.h"

#include "methods/bin_placement.h"
#include "methods/block_dct_kernels.h"
#include "methods/deblock_texture_gate.h"
#include "methods/method_params.h"
#include "methods/simd_dispatch.h"

#include "methods/bands.h"
#include "methods/deblock_levels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

namespace {

// Diffusion steps between two projections, and their size (stable below 1/4).
constexpr int kStepsPerRound = 3;
constexpr float kTimeStep = 0.2f;

// One row of blocks: the start, every coefficient at its bin's centre or, with the classes,
// each held one at its place in its bin (methods/bin_placement.h).
struct StartRowArgs {
    const CoefficientPlane* plane;
    std::int32_t by;
    float* x;                       // the row of blocks' first sample row, 8 * blocksWide wide
    const std::uint8_t* placement;  // the row's blocks' classes of bin placement, or null: the centres
};


// One row of blocks moved into the file's bins; with out, the correction against the bins'
// centres goes there instead.
struct ProjectRowArgs {
    const CoefficientPlane* plane;
    std::int32_t by;
    float* x;                             // the row of blocks' first sample row, 8 * blocksWide wide
    float* out;                           // the same row of the corrections, or null
    const BlockLevels* levels = nullptr;  // the row of blocks' levels, or null
};

// Before a row of blocks is projected: the samples of blocks of text and line art near their
// levels pulled towards them (deblock_levels.h).
void PullRow(const ProjectRowArgs& a, std::size_t width) {
    if (!a.levels) return;
    for (std::int32_t bx = 0; bx < a.plane->blocksWide; ++bx)
        if (a.levels[bx].pull > 0.0f) PullToLevels(a.x + static_cast<std::size_t>(bx) * 8, width, a.levels[bx]);
}

// The value of the earlier save's bin that a coefficient's dequantised value lies in: its
// nearest multiple of the earlier step (the file's value itself where there is no earlier step).
std::int32_t EarlierMultiple(std::int32_t value, std::int32_t step) {
    const std::int32_t half = step / 2;
    return value >= 0 ? (value + half) / step * step : -((-value + half) / step * step);
}

// ProjectRow for a plane whose earlier save had coarser steps: the bins are the earlier save's
// around the multiple each value came from, and the correction is taken against the file's own
// value, which the library decodes.
void ProjectEarlierRow(const ProjectRowArgs& a) {
    const CoefficientPlane& plane = *a.plane;
    const std::size_t width = static_cast<std::size_t>(plane.blocksWide) * 8;
    PullRow(a, width);
    for (std::int32_t bx = 0; bx < plane.blocksWide; ++bx) {
        float coef[64];
        float* base = a.x + static_cast<std::size_t>(bx) * 8;
        ForwardDct(base, width, coef);
        const std::int16_t* k = plane.Block(bx, a.by);
        for (std::size_t i = 0; i < 64; ++i) {
            const std::int32_t value = k[i] * static_cast<std::int32_t>(plane.quant[i]);
            const std::int32_t earlier = plane.earlierQuant[i];
            const float centre = static_cast<float>(earlier ? EarlierMultiple(value, earlier) : value);
            const float half = 0.5f * static_cast<float>(earlier ? earlier : plane.quant[i]);
            const float c = std::clamp(coef[i], centre - half, centre + half);
            coef[i] = a.out ? c - static_cast<float>(value) : c;
        }
        InverseDct(coef, a.out ? a.out + static_cast<std::size_t>(bx) * 8 : base, width);
    }
}

bool HasEarlierSave(const CoefficientPlane& plane) {
    return std::any_of(plane.earlierQuant.begin(), plane.earlierQuant.end(), [](std::uint16_t q) { return q != 0; });
}

// Every coefficient at its bin's centre: as the library decodes the file, or, after a coarser
// earlier save, as it decoded that save; with the classes, the held ones at their places.
void StartRow(const StartRowArgs& a) {
    const CoefficientPlane& plane = *a.plane;
    const std::size_t width = static_cast<std::size_t>(plane.blocksWide) * 8;
    const bool earlier = HasEarlierSave(plane);
    for (std::int32_t bx = 0; bx < plane.blocksWide; ++bx) {
        float coef[64];
        const std::int16_t* kk = plane.Block(bx, a.by);
        if (earlier)
            for (std::size_t i = 0; i < 64; ++i) {
                const std::int32_t value = kk[i] * static_cast<std::int32_t>(plane.quant[i]);
                coef[i] =
                    static_cast<float>(plane.earlierQuant[i] ? EarlierMultiple(value, plane.earlierQuant[i]) : value);
            }
        else
            for (std::size_t i = 0; i < 64; ++i) {
                // A held coefficient where its neighbourhood's Laplacian puts it in its bin.
                const float q = static_cast<float>(plane.quant[i]);
                const float shift = a.placement ? plane.binShift[a.placement[bx]][i] * q : 0.0f;
                coef[i] = static_cast<float>(kk[i]) * q - (kk[i] > 0 ? shift : kk[i] < 0 ? -shift : 0.0f);
            }
        InverseDct(coef, a.x + static_cast<std::size_t>(bx) * 8, width);
    }
}

void ProjectRow(const ProjectRowArgs& a) {
    const CoefficientPlane& plane = *a.plane;
    if (HasEarlierSave(plane)) return ProjectEarlierRow(a);
    const std::size_t width = static_cast<std::size_t>(plane.blocksWide) * 8;
    PullRow(a, width);
    float q[64];
    for (int i = 0; i < 64; ++i) q[i] = static_cast<float>(plane.quant[static_cast<std::size_t>(i)]);
    for (std::int32_t bx = 0; bx < plane.blocksWide; ++bx) {
        float coef[64];
        float* base = a.x + static_cast<std::size_t>(bx) * 8;
        ForwardDct(base, width, coef);
        const std::int16_t* k = plane.Block(bx, a.by);
        int moved = 0;
#pragma omp simd reduction(| : moved)
        for (int i = 0; i < 64; ++i) {
            const float centre = static_cast<float>(k[i]) * q[i];
            const float c = std::clamp(coef[i], centre - 0.5f * q[i], centre + 0.5f * q[i]);
            moved |= c != coef[i];
            coef[i] = a.out ? c - centre : c;
        }
        // A block already inside its bins keeps its samples.
        if (!a.out && !moved) continue;
        InverseDct(coef, a.out ? a.out + static_cast<std::size_t>(bx) * 8 : base, width);
    }
}

// A thread's rows for a round's steps, kept from round to round: each step's ring of tensor
// rows and its row of step weights, and each step's but the last ring of the rows it made.
struct Held {
    std::vector<float> tensor, weight, made;
};

// The steps whose bins the picture may move in: the file's, or an earlier save's where coarser.
std::array<std::uint16_t, 64> BinSteps(const CoefficientPlane& plane) {
    std::array<std::uint16_t, 64> steps = plane.quant;
    for (std::size_t i = 0; i < 64; ++i) steps[i] = std::max(steps[i], plane.earlierQuant[i]);
    return steps;
}

// The quantiser scale: the mean of the DC and the two lowest AC steps, per sample.
float QuantiserScale(const CoefficientPlane& plane) {
    const std::array<std::uint16_t, 64> q = BinSteps(plane);
    return (static_cast<float>(q[0]) + static_cast<float>(q[1]) + static_cast<float>(q[8])) / 24.0f;
}

// A block's AC coefficients that hold something: non-zero in the bins the picture moves in.
// `earlier`: whether the plane has an earlier save's steps.
int HeldCoefficients(const CoefficientPlane& plane, bool earlier, const std::int16_t* block) {
    int n = 0;
    if (!earlier) {
        for (int i = 1; i < 64; ++i) n += block[i] != 0;
        return n;
    }
    for (std::size_t i = 1; i < 64; ++i)
        n += plane.earlierQuant[i]
                 ? EarlierMultiple(block[i] * static_cast<std::int32_t>(plane.quant[i]), plane.earlierQuant[i]) != 0
                 : block[i] != 0;
    return n;
}

// The quantiser scale the Iterations count is meant for (about quality 27 for the usual luma
// table). Coarser bins leave the picture further to move: their planes make more rounds, in
// proportion to the scale, up to kMostRoundsPerIteration times the count.
constexpr float kReferenceScale = 3.0f;
constexpr std::int32_t kMostRoundsPerIteration = 2;

std::int32_t RoundsMade(std::int32_t iterations, const CoefficientPlane& plane) {
    const float grown =
        std::floor(static_cast<float>(iterations) * std::max(QuantiserScale(plane) / kReferenceScale, 1.0f) + 0.5f);
    return std::min(static_cast<std::int32_t>(grown), iterations * kMostRoundsPerIteration);
}

struct Work {
    std::vector<Held> held;
    UnzeroedFloats x, next;           // written whole before they are read
    std::vector<float> weight;        // per block: the step there, smaller where the file keeps texture
    std::vector<BlockLevels> levels;  // per block: the levels of text and line art
    std::int32_t blocksWide = 0;
};

// Rows y - 1, y and y + 1 of a plane, the edge rows repeated.
struct Rows3 {
    const float* up;
    const float* mid;
    const float* down;
    Rows3(const float* u, const float* m, const float* d) : up(u), mid(m), down(d) {}
    Rows3(const UnzeroedFloats& p, std::int32_t width, std::int32_t height, std::int32_t y) {
        const auto row = [&](std::int32_t r) {
            return p.data() + static_cast<std::size_t>(std::clamp(r, 0, height - 1)) * static_cast<std::size_t>(width);
        };
        up = row(y - 1);
        mid = row(y);
        down = row(y + 1);
    }
};

// The rows of one step's kernels: plain loops, vectorised by the compiler for each build.
struct TensorRowArgs {
    const float* up;
    const float* mid;
    const float* down;
    std::int32_t width;
    float* o11;  // the row of the tensor, smoothed across
    float* o12;
    float* o22;
};

void TensorRow(const TensorRowArgs& r) {
    const std::int32_t width = r.width;
    const float* __restrict up = r.up;
    const float* __restrict mid = r.mid;
    const float* __restrict down = r.down;
    float* __restrict o11 = r.o11;
    float* __restrict o12 = r.o12;
    float* __restrict o22 = r.o22;
    // The gradient's products at sample x, its neighbours across at l and rr (the edge one
    // repeated there), made once each, then smoothed across by (1, 2, 1), as StepRow smooths
    // them down: without the central differences' halves and the smoothings' quarters, which
    // make the rows 64 times the tensor. A chunk of the row at a time, so that its products
    // stay in the first-level cache: those of samples [from, to) and one more each side.
    constexpr std::int32_t kChunk = 512;
    float p11[kChunk + 2], p12[kChunk + 2], p22[kChunk + 2];
    const std::int32_t last = width - 1;
    for (std::int32_t from = 0; from < width; from += kChunk) {
        const std::int32_t to = std::min(from + kChunk, width);
        const std::int32_t a = std::max(from - 1, 0), b = std::min(to + 1, width);
        const auto at = [&](std::int32_t x, std::int32_t l, std::int32_t rr) {
            const float gx = mid[rr] - mid[l];
            const float gy = down[x] - up[x];
            p11[x - a] = gx * gx;
            p12[x - a] = gx * gy;
            p22[x - a] = gy * gy;
        };
        const auto smooth = [&](std::int32_t x, std::int32_t l, std::int32_t rr) {
            o11[x] = (p11[l - a] + p11[rr - a]) + (p11[x - a] + p11[x - a]);
            o12[x] = (p12[l - a] + p12[rr - a]) + (p12[x - a] + p12[x - a]);
            o22[x] = (p22[l - a] + p22[rr - a]) + (p22[x - a] + p22[x - a]);
        };
        if (a == 0) at(0, 0, std::min(1, last));
#pragma omp simd
        for (std::int32_t x = std::max(a, 1); x < std::min(b, last); ++x) at(x, x - 1, x + 1);
        if (b == width && last > 0) at(last, last - 1, last);
        if (from == 0) smooth(0, 0, std::min(1, last));
#pragma omp simd
        for (std::int32_t x = std::max(from, 1); x < std::min(to, last); ++x) smooth(x, x - 1, x + 1);
        if (to == width && last > 0) smooth(last, last - 1, last);
    }
}

struct StepRowArgs {
    Rows3 a, b, c;        // the tensor rows smoothed across
    Rows3 r;              // the samples
    const float* weight;  // this row's step weights, one per sample
    std::int32_t width;
    float k2, dt;
    float* out;
};

void StepRow(const StepRowArgs& s) {
    const std::int32_t width = s.width;
    // Nothing the loop reads is written by it: the result goes to a plane of its own.
    const float* __restrict a0 = s.a.up;
    const float* __restrict a1 = s.a.mid;
    const float* __restrict a2 = s.a.down;
    const float* __restrict b0 = s.b.up;
    const float* __restrict b1 = s.b.mid;
    const float* __restrict b2 = s.b.down;
    const float* __restrict c0p = s.c.up;
    const float* __restrict c1 = s.c.mid;
    const float* __restrict c2 = s.c.down;
    const float* __restrict up = s.r.up;
    const float* __restrict mid = s.r.mid;
    const float* __restrict down = s.r.down;
    const float* __restrict cw = s.weight;
    // The tensor rows hold 64 times the smoothed structure tensor (TensorRow): scaled back here.
    const float invK2 = 1.0f / (64.0f * s.k2), dt = s.dt;
    float* __restrict out = s.out;
    // Sample i with its left and right neighbours at l and r (the edge one repeated there).
    // The diffusion tensor is along * I + (across - along) * n n^T, n the unit eigenvector of
    // the structure tensor's larger eigenvalue (across the structure), across = 1 / sum and
    // along = 1 / sqrt(sum); n n^T = ((1 + a) / 2, b; b, (1 - a) / 2) with a = (p - s2) / d and
    // b = q / d, d the eigenvalues' difference: two square roots and one division a sample.
    const auto at = [&](std::int32_t i, std::int32_t l, std::int32_t r) {
        const float p = (a0[i] + a2[i]) + (a1[i] + a1[i]);
        const float q = (b0[i] + b2[i]) + (b1[i] + b1[i]);
        const float s2 = (c0p[i] + c2[i]) + (c1[i] + c1[i]);
        const float dp = p - s2;
        const float d = std::sqrt(dp * dp + 4.0f * q * q);
        const float root = std::sqrt(1.0f + (p + s2) * invK2);
        // A flat tensor takes n = (1, 0).
        const bool flat = !(d > 64e-6f);
        const float dd = flat ? 1.0f : d;
        const float inv = 1.0f / (dd * root);
        const float along = dd * inv;
        const float half = 0.5f * (along * along - along);  // (across - along) / 2
        const float a = flat ? 1.0f : dp * (root * inv);
        const float b = flat ? 0.0f : q * (root * inv);
        const float c0 = mid[i];
        const float ixx = mid[l] + mid[r] - 2.0f * c0;
        const float iyy = up[i] + down[i] - 2.0f * c0;
        const float ixy4 = (down[r] - down[l]) - (up[r] - up[l]);  // 4 times the mixed derivative
        const float lap = ixx + iyy;
        out[i] = c0 + dt * cw[i] * (along * lap + half * (lap + a * (ixx - iyy) + b * ixy4));
    };
    at(0, 0, std::min(1, width - 1));
#pragma omp simd
    for (std::int32_t i = 1; i < width - 1; ++i) at(i, i - 1, i + 1);
    if (width > 1) at(width - 1, width - 2, width - 1);
}

// One round: kStepsPerRound steps of structure-steered diffusion from w.x into w.next. Every
// sample of a step is computed from the step before alone, in the same order of operations
// wherever it lies. With a plane, the round's last step is projected: each row of blocks it
// makes is moved into the file's bins at once, while it is in the thread's cache (ProjectRow;
// with corrections, the corrections against the bins' centres take the samples' place).
struct Projection {
    const CoefficientPlane* plane = nullptr;
    bool corrections = false;
    const BlockLevels* levels = nullptr;  // every block's, or null
};

void DiffuseRound(Work& w, std::int32_t width, std::int32_t height, float k2, float dt, int threads,
                  const Projection& project) {
    // Bands of rows on the threads, each thread's rows in one sweep that makes every step of
    // the round: a row of a step is made as soon as the rows of the step before it reads are
    // (kReach each way), into a ring of kRingRows rows in the thread's cache, and only the
    // last step's rows go to the plane, so the plane is read and written once a round. The
    // tensor of a row is made just before the step that needs it, into a ring of three rows.
    // The rows a sweep reads beyond its own are made by both sweeps, the same way.
    constexpr std::int32_t kBandRows = 16;
    constexpr std::int32_t kReach = 2;
    constexpr std::int32_t kRingRows = 8;  // more than the 2 * kReach + 1 rows a step reads
    constexpr int kSteps = kStepsPerRound;
    const std::size_t stride = static_cast<std::size_t>(width);
    const std::int32_t bands = (height + kBandRows - 1) / kBandRows;
    if (w.held.size() < static_cast<std::size_t>(std::max(threads, 1)))
        w.held.resize(static_cast<std::size_t>(std::max(threads, 1)));
    ParallelFor(bands, threads, 1, [&](std::int32_t firstBand, std::int32_t lastBand, int slot) {
        Held& h = w.held[static_cast<std::size_t>(slot)];
        if (h.weight.size() != kSteps * stride) {
            h.tensor.assign(kSteps * 9 * stride, 0.0f);
            h.weight.assign(kSteps * stride, 0.0f);
            h.made.assign((kSteps - 1) * static_cast<std::size_t>(kRingRows) * stride, 0.0f);
        }
        // Row `row` of what step s reads (the edge rows repeated): w.x for the first step,
        // else the step before's ring.
        const auto input = [&](int s, std::int32_t row) -> const float* {
            const auto r = static_cast<std::size_t>(std::clamp(row, 0, height - 1));
            if (s == 0) return w.x.data() + r * stride;
            return h.made.data() + (static_cast<std::size_t>(s - 1) * kRingRows + r % kRingRows) * stride;
        };
        const auto output = [&](int s, std::int32_t row) -> float* {
            const auto r = static_cast<std::size_t>(row);
            if (s + 1 == kSteps) return w.next.data() + r * stride;
            return h.made.data() + (static_cast<std::size_t>(s) * kRingRows + r % kRingRows) * stride;
        };
        // Ring row k of each tensor component of step s: the tensor of rows k, k + 3, ... (the
        // edge rows repeated past the plane's ends).
        const auto ring = [&](int s, int component, std::int32_t row) {
            return h.tensor.data() + ((static_cast<std::size_t>(s) * 3 + static_cast<std::size_t>(component)) * 3 +
                                      static_cast<std::size_t>((row + 3) % 3)) *
                                         stride;
        };
        const auto tensor = [&](int s, std::int32_t row) {
            const std::int32_t r = std::clamp(row, 0, height - 1);
            DispatchWide<TensorRow>(TensorRowArgs{input(s, r - 1), input(s, r), input(s, r + 1), width, ring(s, 0, row),
                                                  ring(s, 1, row), ring(s, 2, row)});
        };
        const std::int32_t y0 = firstBand * kBandRows, y1 = std::min(height, lastBand * kBandRows);
        // Step s makes rows [first, end): its own reach beyond the sweep's rows for each
        // step after it.
        std::array<std::int32_t, kSteps> first{}, end{}, next{};
        for (int s = 0; s < kSteps; ++s) {
            first[static_cast<std::size_t>(s)] = std::max(y0 - kReach * (kSteps - 1 - s), 0);
            end[static_cast<std::size_t>(s)] = std::min(y1 + kReach * (kSteps - 1 - s), height);
            next[static_cast<std::size_t>(s)] = first[static_cast<std::size_t>(s)];
        }
        const auto make = [&](int s) {
            const auto i = static_cast<std::size_t>(s);
            const std::int32_t y = next[i];
            // The first step's input a row of blocks ahead, which the hardware's prefetch alone
            // fetches too late.
            if (s == 0 && y + 8 < height) {
                const char* ahead =
                    reinterpret_cast<const char*>(w.x.data() + static_cast<std::size_t>(y + 8) * stride);
                for (std::size_t b = 0; b < stride * sizeof(float); b += 64) __builtin_prefetch(ahead + b);
            }
            if (y == first[i]) {
                tensor(s, y - 1);
                tensor(s, y);
            }
            tensor(s, y + 1);
            float* weight = h.weight.data() + i * stride;
            if (y == first[i] || y % 8 == 0) {
                // The weights of this row of blocks, one per sample.
                const float* blocks =
                    w.weight.data() + static_cast<std::size_t>(y / 8) * static_cast<std::size_t>(w.blocksWide);
                for (std::int32_t bx = 0; bx < w.blocksWide; ++bx) std::fill_n(weight + 8 * bx, 8, blocks[bx]);
            }
            const auto around = [&](int component) {
                return Rows3(ring(s, component, y - 1), ring(s, component, y), ring(s, component, y + 1));
            };
            DispatchWide<StepRow>(StepRowArgs{around(0), around(1), around(2),
                                              Rows3(input(s, y - 1), input(s, y), input(s, y + 1)), weight, width, k2,
                                              dt, output(s, y)});
            if (s + 1 == kSteps && project.plane && y % 8 == 7) {
                // The step reads only the ring before it: the rows of next it made are its own to
                // change.
                float* rows = w.next.data() + static_cast<std::size_t>(y - 7) * stride;
                Dispatch<ProjectRow>(ProjectRowArgs{
                    project.plane, y / 8, rows, project.corrections ? rows : nullptr,
                    project.levels
                        ? project.levels + static_cast<std::size_t>(y / 8) * static_cast<std::size_t>(w.blocksWide)
                        : nullptr});
            }
            ++next[i];
        };
        // Row y of step s can be made once the step before has made the rows it reads.
        const auto ready = [&](int s) {
            const auto i = static_cast<std::size_t>(s);
            return next[i - 1] == end[i - 1] || next[i - 1] > std::min(next[i] + kReach, height - 1);
        };
        while (next[0] < end[0]) {
            make(0);
            for (int s = 1; s < kSteps; ++s)
                while (next[static_cast<std::size_t>(s)] < end[static_cast<std::size_t>(s)] && ready(s)) make(s);
        }
    });
    w.x.swap(w.next);
}

// The step weights of the rounds beyond the Iterations count: the square of the least weight
// of the block and its eight neighbours. Coarse bins quantise fine texture away to blocks with
// no AC left, which look flat; a textured block beside them gives them away, so the extra
// rounds smooth only where the whole neighbourhood is flat.
void FlatNeighbourhoods(std::vector<float>& weight, std::int32_t blocksWide, std::int32_t blocksHigh) {
    const std::vector<float> own = weight;
    for (std::int32_t by = 0; by < blocksHigh; ++by)
        for (std::int32_t bx = 0; bx < blocksWide; ++bx) {
            float least = 1.0f;
            for (std::int32_t j = std::max(by - 1, 0); j <= std::min(by + 1, blocksHigh - 1); ++j)
                for (std::int32_t i = std::max(bx - 1, 0); i <= std::min(bx + 1, blocksWide - 1); ++i)
                    least = std::min(least, own[static_cast<std::size_t>(j) * static_cast<std::size_t>(blocksWide) +
                                                static_cast<std::size_t>(i)]);
            weight[static_cast<std::size_t>(by) * static_cast<std::size_t>(blocksWide) + static_cast<std::size_t>(bx)] =
                least * least;
        }
}

// The luma blocks [first, end) a block of another component covers across and down, from the
// two components' sampling factors: at least one, also where that component is finer than luma.
struct LumaCover {
    std::int32_t lumaH, ownH, lumaV, ownV;
    static std::pair<std::int32_t, std::int32_t> Span(std::int32_t b, std::int32_t luma, std::int32_t own) {
        const std::int32_t first = b * luma / own;
        return {first, std::max(((b + 1) * luma + own - 1) / own, first + 1)};
    }
    std::pair<std::int32_t, std::int32_t> Across(std::int32_t bx) const { return Span(bx, lumaH, ownH); }
    std::pair<std::int32_t, std::int32_t> Down(std::int32_t by) const { return Span(by, lumaV, ownV); }
};

// A block whose samples, as the file decodes them, fall into two levels holds an edge on flat
// ground (text, line art, a skyline, a branch against the sky), and what strays from the two
// levels is the ringing of the edge, not texture: its step is raised halfway to the full step
// whatever coefficients it holds. The share: the two levels' residual (root mean square) over
// the block's contrast, full below kEdgeShare - kEdgeRamp, none from kEdgeShare; blocks of a
// contrast under kEdgeContrast quantiser scales are left alone. The quality benchmark chose
// the values.
constexpr float kEdgeShare = 0.13f;
constexpr float kEdgeRamp = 0.08f;
constexpr float kEdgeRaise = 0.5f;
constexpr float kEdgeContrast = 8.0f;

// The block's samples at x (rows stride apart) as decoded, before any step; k the plane's edge
// threshold. Reads the block alone, so the weight depends on the block's own coefficients.
float EdgeOnFlat(const float* x, std::size_t stride, float k, float weight) {
    // The least and the greatest sample, by columns first (the same values in any order: a
    // zero's sign, the one thing an order could change, changes neither the contrast nor the
    // mid level below).
    float low[8], high[8];
    for (std::size_t i = 0; i < 8; ++i) low[i] = high[i] = x[i];
    for (std::size_t y = 1; y < 8; ++y)
#pragma omp simd
        for (std::size_t i = 0; i < 8; ++i) {
            low[i] = std::min(low[i], x[y * stride + i]);
            high[i] = std::max(high[i], x[y * stride + i]);
        }
    float lo = low[0], hi = high[0];
    for (std::size_t i = 1; i < 8; ++i) {
        lo = std::min(lo, low[i]);
        hi = std::max(hi, high[i]);
    }
    const float contrast = hi - lo;
    if (!(contrast >= kEdgeContrast * k) || contrast <= 0.0f) return weight;
    const float mid = 0.5f * (lo + hi);
    // Each side's sums in the samples' order, in registers: a select, not an indexed store.
    float sum[2] = {0.0f, 0.0f}, squares[2] = {0.0f, 0.0f}, count[2] = {0.0f, 0.0f};
    float s0 = 0.0f, s1 = 0.0f, q0 = 0.0f, q1 = 0.0f;
    int above = 0;
    for (std::size_t y = 0; y < 8; ++y)
        for (std::size_t i = 0; i < 8; ++i) {
            const float v = x[y * stride + i];
            const bool up = v >= mid;
            s1 = up ? s1 + v : s1;
            s0 = up ? s0 : s0 + v;
            q1 = up ? q1 + v * v : q1;
            q0 = up ? q0 : q0 + v * v;
            above += up;
        }
    sum[0] = s0;
    sum[1] = s1;
    squares[0] = q0;
    squares[1] = q1;
    count[0] = static_cast<float>(64 - above);
    count[1] = static_cast<float>(above);
    float residual = 0.0f;
    for (std::size_t side = 0; side < 2; ++side)
        if (count[side] > 0.0f) residual += squares[side] - sum[side] * sum[side] / count[side];
    const float share = std::sqrt(std::max(residual, 0.0f) / 64.0f) / contrast;
    const float t = std::clamp((kEdgeShare - share) / kEdgeRamp, 0.0f, 1.0f);
    return weight + t * kEdgeRaise * (1.0f - weight);
}

// The luma's texture around each of its blocks (methods/deblock_texture_gate.h).
std::vector<float> LumaTexture(const CoefficientImage& image) {
    if (image.planes.empty()) return {};
    const CoefficientPlane& luma = image.planes[0];
    const bool earlier = HasEarlierSave(luma);
    std::vector<std::int32_t> held(static_cast<std::size_t>(luma.blocksWide) *
                                   static_cast<std::size_t>(luma.blocksHigh));
    for (std::int32_t by = 0; by < luma.blocksHigh; ++by)
        for (std::int32_t bx = 0; bx < luma.blocksWide; ++bx)
            held[static_cast<std::size_t>(by) * static_cast<std::size_t>(luma.blocksWide) +
                 static_cast<std::size_t>(bx)] = HeldCoefficients(luma, earlier, luma.Block(bx, by));
    return NeighbourhoodTexture(held, luma.blocksWide, luma.blocksHigh);
}

// A chroma plane's gate per block: the mean of the gates of the luma blocks it covers. Empty
// where the gate does not act (the luma, or chroma at coarse quantisers).
std::vector<float> ChromaGate(const CoefficientImage& image, const std::vector<float>& lumaTexture,
                              const CoefficientPlane& plane, const LumaCover& cover) {
    const CoefficientPlane& luma = image.planes[0];
    const bool subsampled = cover.lumaH > cover.ownH || cover.lumaV > cover.ownV;
    const float strength = ChromaGateStrength(subsampled, QuantiserScale(plane));
    if (&plane == &luma || strength <= 0.0f || luma.blocksWide <= 0 || luma.blocksHigh <= 0) return {};
    std::vector<float> gate(static_cast<std::size_t>(plane.blocksWide) * static_cast<std::size_t>(plane.blocksHigh));
    for (std::int32_t by = 0; by < plane.blocksHigh; ++by)
        for (std::int32_t bx = 0; bx < plane.blocksWide; ++bx) {
            const auto [x0, x1] = cover.Across(bx);
            const auto [y0, y1] = cover.Down(by);
            float sum = 0.0f;
            for (std::int32_t j = y0; j < y1; ++j)
                for (std::int32_t i = x0; i < x1; ++i)
                    sum += TextureGate(lumaTexture[static_cast<std::size_t>(std::min(j, luma.blocksHigh - 1)) *
                                                       static_cast<std::size_t>(luma.blocksWide) +
                                                   static_cast<std::size_t>(std::min(i, luma.blocksWide - 1))],
                                       strength);
            gate[static_cast<std::size_t>(by) * static_cast<std::size_t>(plane.blocksWide) +
                 static_cast<std::size_t>(bx)] = sum / static_cast<float>((x1 - x0) * (y1 - y0));
        }
    return gate;
}

void ApplyGate(std::vector<float>& weight, const std::vector<float>& gate) {
    if (gate.size() != weight.size()) return;
    for (std::size_t i = 0; i < weight.size(); ++i) weight[i] *= gate[i];
}

bool Trivial(const CoefficientPlane& plane) {
    const std::array<std::uint16_t, 64> q = BinSteps(plane);
    return std::all_of(q.begin(), q.end(), [](std::uint16_t s) { return s <= 1; });
}

}  // namespace

std::int32_t DeblockSteps(const DeblockSettings& settings, const CoefficientImage& image) {
    std::int32_t steps = 0;
    for (const CoefficientPlane& plane : image.planes) steps += RoundsMade(settings.iterations, plane);
    return steps;
}

float DeblockQuantiserScale(const CoefficientPlane& plane) { return QuantiserScale(plane); }

void DeblockDecodedRows(const CoefficientPlane& plane, std::int32_t first, std::int32_t last, float* samples) {
    const std::size_t width = static_cast<std::size_t>(plane.blocksWide) * 8;
    for (std::int32_t by = first; by < last; ++by)
        for (std::int32_t bx = 0; bx < plane.blocksWide; ++bx) {
            float coef[64];
            const std::int16_t* k = plane.Block(bx, by);
            for (std::size_t i = 0; i < 64; ++i)
                coef[i] = static_cast<float>(k[i]) * static_cast<float>(plane.quant[i]);
            InverseDct(coef,
                       samples + static_cast<std::size_t>(by - first) * 8 * width + static_cast<std::size_t>(bx) * 8,
                       width);
        }
}

std::int32_t DeblockMostRounds(std::int32_t iterations) { return iterations * kMostRoundsPerIteration; }

std::uint64_t DeblockWorkBytes(std::int32_t width, std::int32_t height) {
    const std::uint64_t w = (static_cast<std::uint64_t>(width) + 15) / 16 * 16;
    const std::uint64_t h = (static_cast<std::uint64_t>(height) + 15) / 16 * 16;
    // The levels of text and line art, one a block of the largest plane.
    return w * h * sizeof(float) * (2 + 3) + w * h / 64 * sizeof(BlockLevels);
}

bool DeblockCorrections(const CoefficientImage& image, const DeblockSettings& settings, int threads,
                        std::vector<CorrectionPlane>& corrections, const DeblockStep& step,
                        const std::atomic<bool>* cancel) {
    const std::int32_t steps = DeblockSteps(settings, image);
    std::int32_t done = 0;
    const auto cancelled = [&] {
        if (!cancel || !cancel->load(std::memory_order_relaxed)) return false;
        corrections.clear();
        return true;
    };
    try {
        corrections.assign(image.planes.size(), CorrectionPlane{});
        Work w;
        const std::vector<float> lumaTexture = LumaTexture(image);
        for (std::size_t c = 0; c < image.planes.size(); ++c) {
            if (cancelled()) return false;
            const CoefficientPlane& plane = image.planes[c];
            CorrectionPlane& out = corrections[c];
            out.width = plane.blocksWide * 8;
            out.height = plane.blocksHigh * 8;
            const std::size_t n = static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height);
            const std::int32_t rounds = RoundsMade(settings.iterations, plane);
            if (Trivial(plane)) {
                out.values.assign(n, 0.0f);
                done += rounds;
                if (step) step(done, steps);
                continue;
            }
            const float scale = QuantiserScale(plane);
            const float k = scale * static_cast<float>(settings.strength) / 16.0f;
            const float k2 = std::max(k * k, 1e-3f);
            // The start writes every sample and each round every next sample, all on the team's
            // threads; the last round's samples are the corrections.
            w.x.resize(n);
            w.next.resize(n);
            w.blocksWide = plane.blocksWide;
            // A small plane is not worth waking many threads for, each step over.
            const int team = std::clamp(out.height / 64, 1, std::max(threads, 1));
            w.weight.assign(static_cast<std::size_t>(plane.blocksWide) * static_cast<std::size_t>(plane.blocksHigh),
                            1.0f);
            // Where the file keeps texture, the steps are smaller: by the block's non-zero AC
            // coefficients and, for chroma, those of the luma blocks it covers.
            const float act = static_cast<float>(settings.texture) / 10.0f;
            const CoefficientPlane& luma = image.planes[0];
            const bool planeEarlier = HasEarlierSave(plane), lumaEarlier = HasEarlierSave(luma);
            const LumaCover cover{std::max(luma.hSampling, 1), std::max(plane.hSampling, 1),
                                  std::max(luma.vSampling, 1), std::max(plane.vSampling, 1)};
            for (std::int32_t by = 0; by < plane.blocksHigh; ++by)
                for (std::int32_t bx = 0; bx < plane.blocksWide; ++bx) {
                    const std::int16_t* kk = plane.Block(bx, by);
                    const int nz = HeldCoefficients(plane, planeEarlier, kk);
                    int lz = 0;
                    std::int32_t covered = 1;
                    if (c > 0 && luma.blocksWide > 0 && luma.blocksHigh > 0) {
                        const auto [x0, x1] = cover.Across(bx);
                        const auto [y0, y1] = cover.Down(by);
                        covered = (x1 - x0) * (y1 - y0);
                        for (std::int32_t j = y0; j < y1; ++j)
                            for (std::int32_t i = x0; i < x1; ++i) {
                                const std::int32_t lx = std::min(i, luma.blocksWide - 1);
                                const std::int32_t ly = std::min(j, luma.blocksHigh - 1);
                                const std::int16_t* lk = luma.Block(lx, ly);
                                lz += HeldCoefficients(luma, lumaEarlier, lk);
                            }
                    }
                    w.weight[static_cast<std::size_t>(by) * static_cast<std::size_t>(plane.blocksWide) +
                             static_cast<std::size_t>(bx)] =
                        1.0f / (1.0f + act * static_cast<float>(nz) +
                                act * static_cast<float>(lz) / static_cast<float>(covered));
                }
            const std::vector<std::uint8_t> classes =
                HasBinShift(plane) ? PlacementClasses(plane) : std::vector<std::uint8_t>{};
            // The start: every coefficient at its bin's centre, as the library decodes it, or
            // the held ones where the file's Laplacian puts them.
            ParallelFor(plane.blocksHigh, team, 1, [&](std::int32_t firstRow, std::int32_t lastRow, int) {
                for (std::int32_t by = firstRow; by < lastRow; ++by)
                    Dispatch<StartRow>(StartRowArgs{
                        &plane, by, w.x.data() + static_cast<std::size_t>(by) * 8 * static_cast<std::size_t>(out.width),
                        classes.empty() ? nullptr
                                        : classes.data() + static_cast<std::size_t>(by) *
                                                               static_cast<std::size_t>(plane.blocksWide)});
            });
            // The extra rounds smooth where the whole neighbourhood is flat by the file's own
            // weights: a block of an edge on flat ground does not open its neighbours to them.
            std::vector<float> ownWeights = w.weight;
            const std::vector<float> gate = ChromaGate(image, lumaTexture, plane, cover);
            ApplyGate(ownWeights, gate);
            w.levels.assign(w.weight.size(), BlockLevels{});
            // Blocks of an edge on flat ground and the levels of text and line art, from the
            // start (each block's own samples).
            ParallelFor(plane.blocksHigh, team, 1, [&](std::int32_t firstRow, std::int32_t lastRow, int) {
                const std::size_t width = static_cast<std::size_t>(out.width);
                for (std::int32_t by = firstRow; by < lastRow; ++by)
                    for (std::int32_t bx = 0; bx < plane.blocksWide; ++bx) {
                        float& weight =
                            w.weight[static_cast<std::size_t>(by) * static_cast<std::size_t>(plane.blocksWide) +
                                     static_cast<std::size_t>(bx)];
                        const float* at =
                            w.x.data() + static_cast<std::size_t>(by) * 8 * width + static_cast<std::size_t>(bx) * 8;
                        weight = EdgeOnFlat(at, width, k, weight);
                        w.levels[static_cast<std::size_t>(by) * static_cast<std::size_t>(plane.blocksWide) +
                                 static_cast<std::size_t>(bx)] = FindLevels(at, width, scale);
                    }
            });
            ApplyGate(w.weight, gate);
            for (std::int32_t r = 0; r < rounds; ++r) {
                if (cancelled()) return false;
                if (r == settings.iterations) {
                    w.weight.swap(ownWeights);
                    FlatNeighbourhoods(w.weight, plane.blocksWide, plane.blocksHigh);
                }
                // The round's last step projects: each block of w.x moved into the file's bins,
                // [k - 1/2, k + 1/2] quantisers; in the last round the correction against the
                // bins' centres takes its place.
                DiffuseRound(w, out.width, out.height, k2, kTimeStep, team,
                             Projection{&plane, r + 1 == rounds, w.levels.data()});
                ++done;
                if (step) step(done, steps);
            }
            // The corrections' plane is the last round's; the next component's start gets one
            // of its own.
            out.values.swap(w.x);
        }
        return true;
    } catch (const std::bad_alloc&) {
        corrections.clear();
        return false;
    }
}
