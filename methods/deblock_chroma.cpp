#include "methods/deblock_chroma.h"

#include <algorithm>
#include <array>
#include <new>

#include "methods/bands.h"

namespace {

using Taps = std::array<float, kChromaReachSamples + 1>;

// The inverse of the blur (3/4 + cos(w) / 4 at frequency w) and of the blur twice, as filters
// of taps 0 to 6 each way (beyond them the taps are below 1e-5 and 1e-4); each sums to 1.
constexpr Taps kUnblur = {1.414202996f, -0.242640687f, 0.041630560f, -0.007142675f,
                          0.001225489f, -0.000210261f, 0.000036075f};
constexpr Taps kUnblurTwice = {2.121202083f, -0.707106781f, 0.180194847f, -0.041017816f,
                               0.008770648f, -0.001802159f, 0.000360219f};

// The filter `strength` of the way from the samples themselves to `full`.
Taps Toward(const Taps& full, float strength) {
    Taps t{};
    for (std::size_t k = 0; k < t.size(); ++k) t[k] = strength * full[k];
    t[0] += 1.0f - strength;
    return t;
}

// The sample a filter reads for index j on a line of n samples, mirrored past the ends: between
// the first sample and the one before it, and at the far end between the last and the one after
// it where the last sample covers two pixels, about the last sample where it covers one (the
// pixels' pair means are the samples blurred with the samples so mirrored).
std::int32_t Mirrored(std::int32_t j, std::int32_t n, bool singleLast) {
    while (j < 0 || j >= n) {
        if (j < 0) j = -1 - j;
        if (j >= n) j = singleLast ? 2 * (n - 1) - j : 2 * n - 1 - j;
    }
    return j;
}

// One line filtered: out[i] = taps[0] in[i] + sum of taps[k] (in[i - k] + in[i + k]), the terms
// in this order. `ext` holds the line with kChromaReachSamples mirrored samples before and after.
void FilterLine(const float* ext, std::int32_t n, const Taps& taps, float* out) {
    constexpr std::int32_t r = kChromaReachSamples;
#pragma omp simd
    for (std::int32_t i = 0; i < n; ++i) {
        float s = taps[0] * ext[i + r];
        for (std::int32_t k = 1; k <= r; ++k)
            s += taps[static_cast<std::size_t>(k)] * (ext[i + r - k] + ext[i + r + k]);
        out[i] = s;
    }
}

struct PlaneFilter {
    const CoefficientPlane& plane;
    CorrectionPlane& corrections;
    bool across, down;  // the ways the triangle works in
    bool singleRight, singleBottom;
    Taps taps;
};

// The deblocked samples (the decoded ones with their corrections) filtered along the ways the
// triangle works in, and the corrections made against the decoded samples anew.
void FilterPlane(const PlaneFilter& f, int threads) {
    const std::int32_t nx = f.plane.width, ny = f.plane.height;
    const std::size_t stride = static_cast<std::size_t>(f.corrections.width);
    std::vector<float> decoded(stride * static_cast<std::size_t>(f.corrections.height));
    std::vector<float> rows(stride * static_cast<std::size_t>(ny));  // the deblocked samples, filtered across
    float* values = f.corrections.values.data();
    ParallelFor(f.plane.blocksHigh, threads, 1, [&](std::int32_t first, std::int32_t last, int) {
        DeblockDecodedRows(f.plane, first, last, decoded.data() + static_cast<std::size_t>(first) * 8 * stride);
    });
    constexpr std::int32_t r = kChromaReachSamples;
    ParallelFor(ny, threads, 16, [&](std::int32_t first, std::int32_t last, int) {
        std::vector<float> ext(static_cast<std::size_t>(nx + 2 * r));
        for (std::int32_t y = first; y < last; ++y) {
            const std::size_t o = static_cast<std::size_t>(y) * stride;
            if (!f.across) {
                for (std::int32_t x = 0; x < nx; ++x) rows[o + x] = decoded[o + x] + values[o + x];
                continue;
            }
            for (std::int32_t j = -r; j < nx + r; ++j) {
                const std::size_t i = o + static_cast<std::size_t>(Mirrored(j, nx, f.singleRight));
                ext[static_cast<std::size_t>(j + r)] = decoded[i] + values[i];
            }
            FilterLine(ext.data(), nx, f.taps, rows.data() + o);
        }
    });
    ParallelFor(ny, threads, 16, [&](std::int32_t first, std::int32_t last, int) {
        for (std::int32_t y = first; y < last; ++y) {
            const std::size_t o = static_cast<std::size_t>(y) * stride;
            float* out = values + o;
            const float* dec = decoded.data() + o;
            if (!f.down) {
                const float* in = rows.data() + o;
#pragma omp simd
                for (std::int32_t x = 0; x < nx; ++x) out[x] = in[x] - dec[x];
                continue;
            }
            std::array<const float*, 2 * r + 1> line{};
            for (std::int32_t k = -r; k <= r; ++k)
                line[static_cast<std::size_t>(k + r)] =
                    rows.data() + static_cast<std::size_t>(Mirrored(y + k, ny, f.singleBottom)) * stride;
#pragma omp simd
            for (std::int32_t x = 0; x < nx; ++x) {
                float s = f.taps[0] * line[r][x];
                for (std::int32_t k = 1; k <= r; ++k)
                    s += f.taps[static_cast<std::size_t>(k)] *
                         (line[static_cast<std::size_t>(r - k)][x] + line[static_cast<std::size_t>(r + k)][x]);
                out[x] = s - dec[x];
            }
        }
    });
}

// Bins of width 1 (quality 100) leave nothing to do, as for the rest of Deblock.
bool EveryStepOne(const CoefficientPlane& plane) {
    for (std::size_t i = 0; i < 64; ++i)
        if (plane.quant[i] > 1 || plane.earlierQuant[i] > 1) return false;
    return true;
}

}  // namespace

float ChromaSharpening(float quantiserScale, ResultChroma result) {
    // The quality benchmark chose the ramps: halved, full strength up to about quality 85's
    // chroma and none from quality 50's (sharper colour edges ring on text); whole, half
    // strength up to quality 85's, none from quality 75's.
    if (result == ResultChroma::kHalved) return 0.75f * std::clamp((2.2f - quantiserScale) / 1.6f, 0.0f, 1.0f);
    return 0.5f * std::clamp((1.1f - quantiserScale) / 0.475f, 0.0f, 1.0f);
}

bool RemakeChroma(const CoefficientImage& image, const std::vector<ComponentUpsampling>& how, ResultChroma result,
                  std::vector<CorrectionPlane>& corrections, int threads) {
    if (how.size() != image.planes.size() || corrections.size() != image.planes.size()) return true;
    try {
        for (std::size_t c = 1; c < how.size(); ++c) {
            const CoefficientPlane& plane = image.planes[c];
            CorrectionPlane& cp = corrections[c];
            const bool across = how[c].triangular && how[c].across == 2;
            const bool down = how[c].triangular && how[c].down == 2;
            // The luma's scale too: an earlier, coarser save found there (whose chroma the
            // second save's blur often hides) leaves blocks that sharpening would raise.
            const float strength = ChromaSharpening(
                std::max(DeblockQuantiserScale(plane), DeblockQuantiserScale(image.planes[0])), result);
            // Block edges of an earlier save on another grid (a crop of a blocky save): sharpening
            // would raise them.
            if ((!across && !down) || strength <= 0.0f || image.movedEarlierBlocks || EveryStepOne(plane) ||
                plane.width < 1 || plane.height < 1 || cp.width < plane.width || cp.height < plane.height ||
                cp.width != plane.blocksWide * 8 || cp.height != plane.blocksHigh * 8)
                continue;
            // Halved by the next save both ways, the samples are made for its decoding (the blur
            // undone twice, along each way this component's triangle works in); else the pixels'
            // pair means give them back.
            const bool forDecoding = result == ResultChroma::kHalved;
            const PlaneFilter f{plane,
                                cp,
                                across,
                                down,
                                image.width % 2 == 1,
                                image.height % 2 == 1,
                                Toward(forDecoding ? kUnblurTwice : kUnblur, strength)};
            FilterPlane(f, threads);
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
