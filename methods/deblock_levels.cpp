#include "methods/deblock_levels.h"

#include <algorithm>
#include <cmath>

namespace {

// The block's two-level fit: its residual (root mean square) over its contrast opens the pull
// fully below kFitFull and not at all from kFitNone, or from kClipFitNone where a level is an
// end of the encoder's range (a white page, a black ground: drawn, seldom photographed, and
// where the pull gains most). Blocks of a contrast under kContrast quantiser scales are left
// alone (photographs' edges rarely reach it, text and line art do), and so are planes whose
// quantiser scale is under kFineScale (fine bins ring little, and the pull then takes more
// detail than ringing: about quality 50 for the usual luma table), fully open from
// kCoarseScale. The quality benchmark chose the values.
constexpr float kFitFull = 0.05f;
constexpr float kFitNone = 0.11f;
constexpr float kClipFitNone = 0.16f;
constexpr float kContrast = 40.0f;
constexpr float kFineScale = 1.6f;
constexpr float kCoarseScale = 1.9f;
// Samples within kBand of the levels' distance from a level, and within kBandScales quantiser
// scales of it, are pulled, by kPull at the level and less farther from it: finer bins leave the
// anti-aliased samples of an edge nearer their place, and the pull would move them.
constexpr float kBand = 0.5f;
constexpr float kBandScales = 30.0f;
constexpr float kPull = 0.5f;
// A level whose samples lie beyond the encoder's range in at least this share is the range's
// end: a white page or a black ground, whose ringing the decoder's clipping shows only on the
// inner side, so that the samples' own middle lies inside the true level.
constexpr float kClipShare = 0.25f;
constexpr float kTop = 127.0f, kBottom = -128.0f;

}  // namespace

BlockLevels FindLevels(const float* x, std::size_t stride, float scale) {
    BlockLevels out;
    const float open = std::clamp((scale - kFineScale) / (kCoarseScale - kFineScale), 0.0f, 1.0f);
    if (!(open > 0.0f)) return out;
    float lo = x[0], hi = x[0];
    for (std::size_t y = 0; y < 8; ++y)
        for (std::size_t i = 0; i < 8; ++i) {
            lo = std::min(lo, x[y * stride + i]);
            hi = std::max(hi, x[y * stride + i]);
        }
    const float contrast = hi - lo;
    if (!(contrast >= kContrast * scale) || contrast <= 0.0f) return out;
    // The two sides of the middle, their residual and each side's middle sample as its level.
    const float mid = 0.5f * (lo + hi);
    float side[2][64];
    int count[2] = {0, 0};
    float sum[2] = {0.0f, 0.0f}, squares[2] = {0.0f, 0.0f};
    for (std::size_t y = 0; y < 8; ++y)
        for (std::size_t i = 0; i < 8; ++i) {
            const float v = x[y * stride + i];
            const int s = v >= mid ? 1 : 0;
            side[s][count[s]++] = v;
            sum[s] += v;
            squares[s] += v * v;
        }
    float residual = 0.0f;
    for (int s = 0; s < 2; ++s)
        if (count[s] > 0) residual += squares[s] - sum[s] * sum[s] / static_cast<float>(count[s]);
    const float share = std::sqrt(std::max(residual, 0.0f) / 64.0f) / contrast;
    if (count[0] == 0 || count[1] == 0) return out;
    std::sort(side[0], side[0] + count[0]);
    std::sort(side[1], side[1] + count[1]);
    out.low = side[0][count[0] / 2];
    out.high = side[1][count[1] / 2];
    const auto beyond = [&](int s, auto past) {
        int n = 0;
        for (int j = 0; j < count[s]; ++j) n += past(side[s][j]);
        return static_cast<float>(n) >= kClipShare * static_cast<float>(count[s]);
    };
    if (beyond(1, [](float v) { return v > kTop; })) out.high = kTop;
    if (beyond(0, [](float v) { return v < kBottom; })) out.low = kBottom;
    const float none = out.high >= kTop || out.low <= kBottom ? kClipFitNone : kFitNone;
    const float fit = std::clamp((none - share) / (none - kFitFull), 0.0f, 1.0f);
    if (!(fit > 0.0f)) return BlockLevels{};
    out.band = std::min(kBand * (out.high - out.low), kBandScales * scale);
    out.pull = kPull * fit * open;
    // A page's thin glyphs: their side's middle lies between the strokes' cores and their
    // anti-aliased edges, and a pull towards it would flatten them.
    out.groundHigh = count[1] > count[0];
    out.groundOnly = out.groundHigh ? out.high >= kTop : out.low <= kBottom;
    return out;
}

void PullToLevels(float* x, std::size_t stride, const BlockLevels& levels) {
    if (!(levels.band > 0.0f)) return;
    for (std::size_t y = 0; y < 8; ++y)
        for (std::size_t i = 0; i < 8; ++i) {
            float& s = x[y * stride + i];
            const float dl = s - levels.low, dh = s - levels.high;
            const float d = levels.groundOnly                ? (levels.groundHigh ? dh : dl)
                            : std::fabs(dl) <= std::fabs(dh) ? dl
                                                             : dh;
            const float a = std::fabs(d);
            // Past a level at the range's end the decoder shows the level itself: such a
            // sample stays, and the projection may leave the ringing's energy there, unseen.
            const bool unseen = (levels.high >= kTop && s > kTop) || (levels.low <= kBottom && s < kBottom);
            if (a < levels.band && !unseen) s -= levels.pull * (1.0f - a / levels.band) * d;
        }
}
