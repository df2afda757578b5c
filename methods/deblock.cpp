#include "methods/deblock.h"

#include "methods/method_params.h"

#include <omp.h>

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
    {0.490392640f, 0.415734806f, 0.277785117f, 0.097545161f, -0.097545161f, -0.277785117f, -0.415734806f, -0.490392640f},
    {0.461939766f, 0.191341716f, -0.191341716f, -0.461939766f, -0.461939766f, -0.191341716f, 0.191341716f, 0.461939766f},
    {0.415734806f, -0.097545161f, -0.490392640f, -0.277785117f, 0.277785117f, 0.490392640f, 0.097545161f, -0.415734806f},
    {0.353553391f, -0.353553391f, -0.353553391f, 0.353553391f, 0.353553391f, -0.353553391f, -0.353553391f, 0.353553391f},
    {0.277785117f, -0.490392640f, 0.097545161f, 0.415734806f, -0.415734806f, -0.097545161f, 0.490392640f, -0.277785117f},
    {0.191341716f, -0.461939766f, 0.461939766f, -0.191341716f, -0.191341716f, 0.461939766f, -0.461939766f, 0.191341716f},
    {0.097545161f, -0.277785117f, 0.415734806f, -0.490392640f, 0.490392640f, -0.415734806f, 0.277785117f, -0.097545161f},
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

// One plane of samples with clamped reads.
struct Plane {
    std::int32_t w, h;
    float* p;
    float At(std::int32_t x, std::int32_t y) const {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return p[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
    }
};

struct Work {
    std::vector<float> x, next, j11, j12, j22, tmp;
    std::vector<float> weight;  // per block: the step there, smaller where the file keeps texture
    std::int32_t blocksWide = 0;
};

// One step of structure-steered diffusion from w.x into w.next.
void Diffuse(Work& w, std::int32_t width, std::int32_t height, float k2, float dt, int threads) {
    const Plane x{width, height, w.x.data()};
    const auto at = [width](std::int32_t xx, std::int32_t yy) {
        return static_cast<std::size_t>(yy) * static_cast<std::size_t>(width) + static_cast<std::size_t>(xx);
    };
#pragma omp parallel for schedule(static) num_threads(threads)
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t xx = 0; xx < width; ++xx) {
            const float gx = (x.At(xx + 1, y) - x.At(xx - 1, y)) * 0.5f;
            const float gy = (x.At(xx, y + 1) - x.At(xx, y - 1)) * 0.5f;
            w.j11[at(xx, y)] = gx * gx;
            w.j12[at(xx, y)] = gx * gy;
            w.j22[at(xx, y)] = gy * gy;
        }
    // The tensor smoothed by [1 2 1] / 4 across and down.
    for (std::vector<float>* j : {&w.j11, &w.j12, &w.j22}) {
        const Plane src{width, height, j->data()};
#pragma omp parallel for schedule(static) num_threads(threads)
        for (std::int32_t y = 0; y < height; ++y)
            for (std::int32_t xx = 0; xx < width; ++xx)
                w.tmp[at(xx, y)] = (src.At(xx - 1, y) + 2.0f * src.At(xx, y) + src.At(xx + 1, y)) * 0.25f;
        const Plane t{width, height, w.tmp.data()};
#pragma omp parallel for schedule(static) num_threads(threads)
        for (std::int32_t y = 0; y < height; ++y)
            for (std::int32_t xx = 0; xx < width; ++xx)
                (*j)[at(xx, y)] = (t.At(xx, y - 1) + 2.0f * t.At(xx, y) + t.At(xx, y + 1)) * 0.25f;
    }
#pragma omp parallel for schedule(static) num_threads(threads)
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t xx = 0; xx < width; ++xx) {
            const std::size_t i = at(xx, y);
            const float a = w.j11[i], b = w.j12[i], c = w.j22[i];
            const float d = std::sqrt((a - c) * (a - c) + 4.0f * b * b);
            float u = 1.0f, v = 0.0f;
            if (d > 1e-6f) {
                float eu, ev;
                if (a >= c) {
                    eu = a - c + d;
                    ev = 2.0f * b;
                } else {
                    eu = 2.0f * b;
                    ev = c - a + d;
                }
                const float n = std::sqrt(eu * eu + ev * ev);
                u = eu / n;
                v = ev / n;
            }
            const float s = 1.0f + (a + c) / k2;
            const float across = 1.0f / s;
            const float along = 1.0f / std::sqrt(s);
            const float txx = across * u * u + along * v * v;
            const float tyy = across * v * v + along * u * u;
            const float txy = (across - along) * u * v;
            const float c0 = x.At(xx, y);
            const float ixx = x.At(xx - 1, y) + x.At(xx + 1, y) - 2.0f * c0;
            const float iyy = x.At(xx, y - 1) + x.At(xx, y + 1) - 2.0f * c0;
            const float ixy = (x.At(xx + 1, y + 1) - x.At(xx - 1, y + 1) - x.At(xx + 1, y - 1) + x.At(xx - 1, y - 1)) * 0.25f;
            const float bw = w.weight[static_cast<std::size_t>(y / 8) * static_cast<std::size_t>(w.blocksWide) +
                                      static_cast<std::size_t>(xx / 8)];
            w.next[i] = c0 + dt * bw * (txx * ixx + 2.0f * txy * ixy + tyy * iyy);
        }
    w.x.swap(w.next);
}

// Each block of w.x moved into the file's bins, [k - 1/2, k + 1/2] quantisers. With out, the
// correction against the bins' centres goes there instead.
void Project(Work& w, const CoefficientPlane& plane, int threads, float* out) {
    const std::int32_t width = plane.blocksWide * 8;
#pragma omp parallel for schedule(static) num_threads(threads)
    for (std::int32_t by = 0; by < plane.blocksHigh; ++by)
        for (std::int32_t bx = 0; bx < plane.blocksWide; ++bx) {
            float block[64], coef[64];
            float* base = w.x.data() + static_cast<std::size_t>(by) * 8 * static_cast<std::size_t>(width) +
                          static_cast<std::size_t>(bx) * 8;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) block[y * 8 + x] = base[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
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
                for (int x = 0; x < 8; ++x) dst[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] = block[y * 8 + x];
        }
}

bool Trivial(const CoefficientPlane& plane) {
    return std::all_of(plane.quant.begin(), plane.quant.end(), [](std::uint16_t q) { return q <= 1; });
}

}  // namespace

DeblockSettings DeblockSettingsFrom(const Slots& given) {
    const ParamLimits* p = kDeblockParams.data();
    return DeblockSettings{SlotOr(given, 1, p[0].defaultValue),
                           std::clamp<std::int32_t>(SlotOr(given, 2, p[1].defaultValue), 1, p[1].max),
                           SlotOr(given, 3, p[2].defaultValue)};
}

std::int32_t DeblockSteps(const DeblockSettings& settings, const CoefficientImage& image) {
    return settings.iterations * static_cast<std::int32_t>(image.planes.size());
}

std::uint64_t DeblockWorkBytes(std::int32_t width, std::int32_t height) {
    const std::uint64_t w = (static_cast<std::uint64_t>(width) + 15) / 16 * 16;
    const std::uint64_t h = (static_cast<std::uint64_t>(height) + 15) / 16 * 16;
    return w * h * sizeof(float) * (6 + 3);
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
            if (Trivial(plane)) {
                done += settings.iterations;
                if (step) step(done, steps);
                continue;
            }
            // The quantiser scale: the mean of the DC and the two lowest AC steps, per sample.
            const float scale = (static_cast<float>(plane.quant[0]) + static_cast<float>(plane.quant[1]) +
                                 static_cast<float>(plane.quant[8])) / 24.0f;
            const float k = scale * static_cast<float>(settings.strength) / 16.0f;
            const float k2 = std::max(k * k, 1e-3f);
            w.x.assign(n, 0.0f);
            w.next.assign(n, 0.0f);
            w.j11.assign(n, 0.0f);
            w.j12.assign(n, 0.0f);
            w.j22.assign(n, 0.0f);
            w.tmp.assign(n, 0.0f);
            w.blocksWide = plane.blocksWide;
            w.weight.assign(static_cast<std::size_t>(plane.blocksWide) * static_cast<std::size_t>(plane.blocksHigh), 1.0f);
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
                    w.weight[static_cast<std::size_t>(by) * static_cast<std::size_t>(plane.blocksWide) + static_cast<std::size_t>(bx)] =
                        1.0f / (1.0f + act * static_cast<float>(nz) + act * static_cast<float>(lz) / static_cast<float>(fx * fy));
                }
            // The start: every coefficient at its bin's centre, as the library decodes it.
#pragma omp parallel for schedule(static) num_threads(threads)
            for (std::int32_t by = 0; by < plane.blocksHigh; ++by)
                for (std::int32_t bx = 0; bx < plane.blocksWide; ++bx) {
                    float coef[64], block[64];
                    const std::int16_t* kk = plane.Block(bx, by);
                    for (int i = 0; i < 64; ++i)
                        coef[i] = static_cast<float>(kk[i]) * static_cast<float>(plane.quant[static_cast<std::size_t>(i)]);
                    Inverse(coef, block);
                    float* base = w.x.data() + static_cast<std::size_t>(by) * 8 * static_cast<std::size_t>(out.width) +
                                  static_cast<std::size_t>(bx) * 8;
                    for (int y = 0; y < 8; ++y)
                        for (int x = 0; x < 8; ++x)
                            base[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) + static_cast<std::size_t>(x)] = block[y * 8 + x];
                }
            for (std::int32_t r = 0; r < settings.iterations; ++r) {
                for (int s = 0; s < kStepsPerRound; ++s) Diffuse(w, out.width, out.height, k2, kTimeStep, threads);
                Project(w, plane, threads, r + 1 == settings.iterations ? out.values.data() : nullptr);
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
