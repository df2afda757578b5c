#include "methods/deblock.h"

#include "methods/method_params.h"
#include "methods/simd_dispatch.h"

#include "methods/bands.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Diffusion steps between two projections, and their size (stable below 1/4).
constexpr int kStepsPerRound = 3;
constexpr float kTimeStep = 0.2f;

// The orthonormal 8-point DCT-II basis, row u at sample x; written out so that every build
// uses the same numbers.
constexpr float kBasis[8][8] = {
    {0.353553391f, 0.353553391f, 0.353553391f, 0.353553391f, 0.353553391f, 0.353553391f, 0.353553391f, 0.353553391f},
    {0.490392640f, 0.415734806f, 0.277785117f, 0.097545161f, -0.097545161f, -0.277785117f, -0.415734806f,
     -0.490392640f},
    {0.461939766f, 0.191341716f, -0.191341716f, -0.461939766f, -0.461939766f, -0.191341716f, 0.191341716f,
     0.461939766f},
    {0.415734806f, -0.097545161f, -0.490392640f, -0.277785117f, 0.277785117f, 0.490392640f, 0.097545161f,
     -0.415734806f},
    {0.353553391f, -0.353553391f, -0.353553391f, 0.353553391f, 0.353553391f, -0.353553391f, -0.353553391f,
     0.353553391f},
    {0.277785117f, -0.490392640f, 0.097545161f, 0.415734806f, -0.415734806f, -0.097545161f, 0.490392640f,
     -0.277785117f},
    {0.191341716f, -0.461939766f, 0.461939766f, -0.191341716f, -0.191341716f, 0.461939766f, -0.461939766f,
     0.191341716f},
    {0.097545161f, -0.277785117f, 0.415734806f, -0.490392640f, 0.490392640f, -0.415734806f, 0.277785117f,
     -0.097545161f},
};

// out = basis * in * basis^T (forward) on an 8 x 8 block, rows then columns.
void Forward(const float in[64], float out[64]) {
    float t[64];
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u) {
            float s = 0.0f;
            for (int x = 0; x < 8; ++x) s += kBasis[u][x] * in[y * 8 + x];
            t[y * 8 + u] = s;
        }
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            float s = 0.0f;
            for (int y = 0; y < 8; ++y) s += kBasis[v][y] * t[y * 8 + u];
            out[v * 8 + u] = s;
        }
}

// out = basis^T * in * basis (inverse).
void Inverse(const float in[64], float out[64]) {
    float t[64];
    for (int v = 0; v < 8; ++v)
        for (int x = 0; x < 8; ++x) {
            float s = 0.0f;
            for (int u = 0; u < 8; ++u) s += kBasis[u][x] * in[v * 8 + u];
            t[v * 8 + x] = s;
        }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            float s = 0.0f;
            for (int v = 0; v < 8; ++v) s += kBasis[v][y] * t[v * 8 + x];
            out[y * 8 + x] = s;
        }
}

// The quantiser scale: the mean of the DC and the two lowest AC steps, per sample.
float QuantiserScale(const CoefficientPlane& plane) {
    return (static_cast<float>(plane.quant[0]) + static_cast<float>(plane.quant[1]) +
            static_cast<float>(plane.quant[8])) /
           24.0f;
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
    std::vector<float> x, next;
    std::vector<float> weight;  // per block: the step there, smaller where the file keeps texture
    std::int32_t blocksWide = 0;
};

// Rows y - 1, y and y + 1 of a plane, the edge rows repeated.
struct Rows3 {
    const float* up;
    const float* mid;
    const float* down;
    Rows3(const float* u, const float* m, const float* d) : up(u), mid(m), down(d) {}
    Rows3(const std::vector<float>& p, std::int32_t width, std::int32_t height, std::int32_t y) {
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
    float* g11;  // width + 2 each, scratch
    float* g12;
    float* g22;
    float* o11;  // the row of the tensor, smoothed across
    float* o12;
    float* o22;
};

void TensorRow(const TensorRowArgs& r) {
    const std::int32_t width = r.width;
    const auto at = [&](std::int32_t x, float left, float right) {
        const float gx = (right - left) * 0.5f;
        const float gy = (r.down[x] - r.up[x]) * 0.5f;
        r.g11[x + 1] = gx * gx;
        r.g12[x + 1] = gx * gy;
        r.g22[x + 1] = gy * gy;
    };
    at(0, r.mid[0], r.mid[std::min(1, width - 1)]);
#pragma omp simd
    for (std::int32_t x = 1; x < width - 1; ++x) at(x, r.mid[x - 1], r.mid[x + 1]);
    if (width > 1) at(width - 1, r.mid[width - 2], r.mid[width - 1]);
    for (float* g : {r.g11, r.g12, r.g22}) {
        g[0] = g[1];
        g[width + 1] = g[width];
    }
#pragma omp simd
    for (std::int32_t x = 0; x < width; ++x) {
        r.o11[x] = (r.g11[x] + 2.0f * r.g11[x + 1] + r.g11[x + 2]) * 0.25f;
        r.o12[x] = (r.g12[x] + 2.0f * r.g12[x + 1] + r.g12[x + 2]) * 0.25f;
        r.o22[x] = (r.g22[x] + 2.0f * r.g22[x + 1] + r.g22[x + 2]) * 0.25f;
    }
}

struct StepRowArgs {
    Rows3 a, b, c;             // the tensor rows smoothed across
    Rows3 r;                   // the samples
    const float* blockWeight;  // this row's blocks
    std::int32_t width;
    float k2, dt;
    float* scratch;  // 7 * width
    float* out;
};

void StepRow(const StepRowArgs& s) {
    const std::int32_t width = s.width;
    const std::size_t n = static_cast<std::size_t>(width);
    float* bw = s.scratch;
    float* xl = bw + n;
    float* xr = xl + n;
    float* ul = xr + n;
    float* ur = ul + n;
    float* dl = ur + n;
    float* dr = dl + n;
    for (std::int32_t x = 0; x < width; ++x) {
        const std::int32_t l = std::max(x - 1, 0), rr = std::min(x + 1, width - 1);
        bw[x] = s.blockWeight[x / 8];
        xl[x] = s.r.mid[l];
        xr[x] = s.r.mid[rr];
        ul[x] = s.r.up[l];
        ur[x] = s.r.up[rr];
        dl[x] = s.r.down[l];
        dr[x] = s.r.down[rr];
    }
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
    const float* __restrict cw = bw;
    const float* __restrict cl = xl;
    const float* __restrict cr = xr;
    const float* __restrict cul = ul;
    const float* __restrict cur = ur;
    const float* __restrict cdl = dl;
    const float* __restrict cdr = dr;
    const float k2 = s.k2, dt = s.dt;
    float* __restrict out = s.out;
#pragma omp simd
    for (std::size_t i = 0; i < n; ++i) {
        const float p = (a0[i] + 2.0f * a1[i] + a2[i]) * 0.25f;
        const float q = (b0[i] + 2.0f * b1[i] + b2[i]) * 0.25f;
        const float s2 = (c0p[i] + 2.0f * c1[i] + c2[i]) * 0.25f;
        const float d = std::sqrt((p - s2) * (p - s2) + 4.0f * q * q);
        // The eigenvector of the larger eigenvalue, across the structure.
        const float eu = p >= s2 ? p - s2 + d : 2.0f * q;
        const float ev = p >= s2 ? 2.0f * q : s2 - p + d;
        // Where d > 0 the vector is not zero; a flat tensor takes (1, 0).
        const float nn = std::sqrt(eu * eu + ev * ev);
        const float u = d > 1e-6f ? eu / nn : 1.0f;
        const float v = d > 1e-6f ? ev / nn : 0.0f;
        const float sum = 1.0f + (p + s2) / k2;
        const float across = 1.0f / sum;
        const float along = 1.0f / std::sqrt(sum);
        const float txx = across * u * u + along * v * v;
        const float tyy = across * v * v + along * u * u;
        const float txy = (across - along) * u * v;
        const float c0 = mid[i];
        const float ixx = cl[i] + cr[i] - 2.0f * c0;
        const float iyy = up[i] + down[i] - 2.0f * c0;
        const float ixy = (cdr[i] - cdl[i] - cur[i] + cul[i]) * 0.25f;
        out[i] = c0 + dt * cw[i] * (txx * ixx + 2.0f * txy * ixy + tyy * iyy);
    }
}

// One step of structure-steered diffusion from w.x into w.next. Every sample is computed from
// the step before alone, in the same order of operations wherever it lies.
void Diffuse(Work& w, std::int32_t width, std::int32_t height, float k2, float dt, int threads) {
    // Bands of rows, each with the tensor of its rows and the one above and below kept in the
    // thread's cache instead of planes of their own (the rows at a band's edges are computed
    // by both bands, the same way).
    constexpr std::int32_t kBandRows = 16;
    const std::size_t stride = static_cast<std::size_t>(width);
    const std::size_t held = kBandRows + 2;
    const std::int32_t bands = (height + kBandRows - 1) / kBandRows;
    // The tensor rows and the scratch of each thread, made once it first runs.
    struct Held {
        std::vector<float> g, tensor, scratch;
    };
    std::vector<Held> perThread(static_cast<std::size_t>(std::max(threads, 1)));
    ParallelFor(bands, threads, 1, [&](std::int32_t firstBand, std::int32_t lastBand, int slot) {
        Held& h = perThread[static_cast<std::size_t>(slot)];
        if (h.g.empty()) {
            h.g.resize(3 * (stride + 2));
            h.tensor.resize(3 * held * stride);
            h.scratch.resize(7 * stride);
        }
        std::vector<float>& g = h.g;
        std::vector<float>& scratch = h.scratch;
        float* t11 = h.tensor.data();
        float* t12 = t11 + held * stride;
        float* t22 = t12 + held * stride;
        for (std::int32_t b = firstBand; b < lastBand; ++b) {
            const std::int32_t y0 = b * kBandRows, y1 = std::min(height, y0 + kBandRows);
            // Held row j: the tensor of row y0 - 1 + j, the edge rows repeated.
            for (std::int32_t j = 0; j < y1 - y0 + 2; ++j) {
                const Rows3 r(w.x, width, height, std::clamp(y0 - 1 + j, 0, height - 1));
                const std::size_t o = static_cast<std::size_t>(j) * stride;
                Dispatch<TensorRow>(TensorRowArgs{r.up, r.mid, r.down, width, g.data(), g.data() + stride + 2,
                                                  g.data() + 2 * (stride + 2), t11 + o, t12 + o, t22 + o});
            }
            for (std::int32_t y = y0; y < y1; ++y) {
                const std::size_t j = static_cast<std::size_t>(y - y0 + 1);
                const auto around = [&](const float* t) {
                    return Rows3(t + (j - 1) * stride, t + j * stride, t + (j + 1) * stride);
                };
                const float* weights =
                    w.weight.data() + static_cast<std::size_t>(y / 8) * static_cast<std::size_t>(w.blocksWide);
                Dispatch<StepRow>(StepRowArgs{around(t11), around(t12), around(t22), Rows3(w.x, width, height, y),
                                              weights, width, k2, dt, scratch.data(),
                                              w.next.data() + static_cast<std::size_t>(y) * stride});
            }
        }
    });
    w.x.swap(w.next);
}

// Each block of w.x moved into the file's bins, [k - 1/2, k + 1/2] quantisers. With out, the
// correction against the bins' centres goes there instead.
void Project(Work& w, const CoefficientPlane& plane, int threads, float* out) {
    const std::int32_t width = plane.blocksWide * 8;
    ParallelFor(plane.blocksHigh, threads, 1, [&](std::int32_t firstRow, std::int32_t lastRow, int) {
        for (std::int32_t by = firstRow; by < lastRow; ++by)
            for (std::int32_t bx = 0; bx < plane.blocksWide; ++bx) {
                float block[64], coef[64];
                float* base = w.x.data() + static_cast<std::size_t>(by) * 8 * static_cast<std::size_t>(width) +
                              static_cast<std::size_t>(bx) * 8;
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x)
                        block[y * 8 + x] = base[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                                static_cast<std::size_t>(x)];
                Forward(block, coef);
                const std::int16_t* k = plane.Block(bx, by);
                for (int i = 0; i < 64; ++i) {
                    const float q = static_cast<float>(plane.quant[static_cast<std::size_t>(i)]);
                    const float centre = static_cast<float>(k[i]) * q;
                    const float c = std::clamp(coef[i], centre - 0.5f * q, centre + 0.5f * q);
                    coef[i] = out ? c - centre : c;
                }
                Inverse(coef, block);
                float* dst = out ? out + (base - w.x.data()) : base;
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x)
                        dst[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                            static_cast<std::size_t>(x)] = block[y * 8 + x];
            }
    });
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

bool Trivial(const CoefficientPlane& plane) {
    return std::all_of(plane.quant.begin(), plane.quant.end(), [](std::uint16_t q) { return q <= 1; });
}

}  // namespace

DeblockSettings DeblockSettingsFrom(const Slots& given) {
    const MethodParam* p = kDeblockParams.data();
    return DeblockSettings{SlotOr(given, 1, p[0].defaultValue),
                           std::clamp<std::int32_t>(SlotOr(given, 2, p[1].defaultValue), 1, p[1].max),
                           SlotOr(given, 3, p[2].defaultValue)};
}

std::int32_t DeblockSteps(const DeblockSettings& settings, const CoefficientImage& image) {
    std::int32_t steps = 0;
    for (const CoefficientPlane& plane : image.planes) steps += RoundsMade(settings.iterations, plane);
    return steps;
}

std::int32_t DeblockMostRounds(std::int32_t iterations) { return iterations * kMostRoundsPerIteration; }

std::uint64_t DeblockWorkBytes(std::int32_t width, std::int32_t height) {
    const std::uint64_t w = (static_cast<std::uint64_t>(width) + 15) / 16 * 16;
    const std::uint64_t h = (static_cast<std::uint64_t>(height) + 15) / 16 * 16;
    return w * h * sizeof(float) * (2 + 3);
}

bool DeblockCorrections(const CoefficientImage& image, const DeblockSettings& settings, int threads,
                        std::vector<CorrectionPlane>& corrections, const DeblockStep& step) {
    const std::int32_t steps = DeblockSteps(settings, image);
    std::int32_t done = 0;
    try {
        corrections.assign(image.planes.size(), CorrectionPlane{});
        Work w;
        for (std::size_t c = 0; c < image.planes.size(); ++c) {
            const CoefficientPlane& plane = image.planes[c];
            CorrectionPlane& out = corrections[c];
            out.width = plane.blocksWide * 8;
            out.height = plane.blocksHigh * 8;
            const std::size_t n = static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height);
            out.values.assign(n, 0.0f);
            const std::int32_t rounds = RoundsMade(settings.iterations, plane);
            if (Trivial(plane)) {
                done += rounds;
                if (step) step(done, steps);
                continue;
            }
            const float k = QuantiserScale(plane) * static_cast<float>(settings.strength) / 16.0f;
            const float k2 = std::max(k * k, 1e-3f);
            w.x.assign(n, 0.0f);
            w.next.assign(n, 0.0f);
            w.blocksWide = plane.blocksWide;
            // A small plane is not worth waking many threads for, each step over.
            const int team = std::clamp(out.height / 64, 1, std::max(threads, 1));
            w.weight.assign(static_cast<std::size_t>(plane.blocksWide) * static_cast<std::size_t>(plane.blocksHigh),
                            1.0f);
            // Where the file keeps texture, the steps are smaller: by the block's non-zero AC
            // coefficients and, for chroma, those of the luma blocks it covers.
            const float act = static_cast<float>(settings.texture) / 10.0f;
            const CoefficientPlane& luma = image.planes[0];
            const std::int32_t fx = luma.hSampling / plane.hSampling, fy = luma.vSampling / plane.vSampling;
            for (std::int32_t by = 0; by < plane.blocksHigh; ++by)
                for (std::int32_t bx = 0; bx < plane.blocksWide; ++bx) {
                    const std::int16_t* kk = plane.Block(bx, by);
                    int nz = 0;
                    for (int i = 1; i < 64; ++i) nz += kk[i] != 0;
                    int lz = 0;
                    if (c > 0)
                        for (std::int32_t j = 0; j < fy; ++j)
                            for (std::int32_t i = 0; i < fx; ++i) {
                                const std::int32_t lx = std::min(bx * fx + i, luma.blocksWide - 1);
                                const std::int32_t ly = std::min(by * fy + j, luma.blocksHigh - 1);
                                const std::int16_t* lk = luma.Block(lx, ly);
                                for (int t = 1; t < 64; ++t) lz += lk[t] != 0;
                            }
                    w.weight[static_cast<std::size_t>(by) * static_cast<std::size_t>(plane.blocksWide) +
                             static_cast<std::size_t>(bx)] =
                        1.0f / (1.0f + act * static_cast<float>(nz) +
                                act * static_cast<float>(lz) / static_cast<float>(fx * fy));
                }
            // The start: every coefficient at its bin's centre, as the library decodes it.
            ParallelFor(plane.blocksHigh, team, 1, [&](std::int32_t firstRow, std::int32_t lastRow, int) {
                for (std::int32_t by = firstRow; by < lastRow; ++by)
                    for (std::int32_t bx = 0; bx < plane.blocksWide; ++bx) {
                        float coef[64], block[64];
                        const std::int16_t* kk = plane.Block(bx, by);
                        for (int i = 0; i < 64; ++i)
                            coef[i] = static_cast<float>(kk[i]) *
                                      static_cast<float>(plane.quant[static_cast<std::size_t>(i)]);
                        Inverse(coef, block);
                        float* base = w.x.data() +
                                      static_cast<std::size_t>(by) * 8 * static_cast<std::size_t>(out.width) +
                                      static_cast<std::size_t>(bx) * 8;
                        for (int y = 0; y < 8; ++y)
                            for (int x = 0; x < 8; ++x)
                                base[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) +
                                     static_cast<std::size_t>(x)] = block[y * 8 + x];
                    }
            });
            for (std::int32_t r = 0; r < rounds; ++r) {
                if (r == settings.iterations) FlatNeighbourhoods(w.weight, plane.blocksWide, plane.blocksHigh);
                for (int s = 0; s < kStepsPerRound; ++s) Diffuse(w, out.width, out.height, k2, kTimeStep, team);
                Project(w, plane, team, r + 1 == rounds ? out.values.data() : nullptr);
                ++done;
                if (step) step(done, steps);
            }
        }
        return true;
    } catch (const std::bad_alloc&) {
        corrections.clear();
        return false;
    }
}
