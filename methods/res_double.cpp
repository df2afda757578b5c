// ResDouble: doubles width and height. Each source pixel is copied to its even position; the
// three new pixels beside it come from the best-matching 3 x 3 block of a random search
// nearby, or are averages of the pixel and its neighbours when no block matches.
#include <cinttypes>
#include <cstddef>
#include <cstdint>

#include "iso_rand.h"
#include "match_state.h"
#include "methods.h"
#include "progress.h"

namespace {

Rgb Average(const Rgb& a, const Rgb& b) {
    return Rgb{static_cast<std::uint8_t>((a.r + b.r) / 2), static_cast<std::uint8_t>((a.g + b.g) / 2),
               static_cast<std::uint8_t>((a.b + b.b) / 2)};
}

std::int32_t Sum(const Rgb& p) { return p.r + p.g + p.b; }

// Scales the three new pixels to the brightness of the quad (target counted three times).
void CorrectBrightness(MatchState& s) {
    const std::int32_t a = 2 * (Sum(s.newRight) + Sum(s.newBelow) + Sum(s.newDiagonal));
    if (a == 0) return;
    const std::int32_t b = 3 * Sum(s.target) + Sum(s.targetRight) + Sum(s.targetBelow) +
                           Sum(s.targetDiagonal);
    auto scale = [a, b](std::uint8_t& v) {
        const std::int32_t scaled = v * b / a;
        v = static_cast<std::uint8_t>(scaled > 255 ? 255 : scaled);
    };
    for (Rgb* p : {&s.newRight, &s.newBelow, &s.newDiagonal}) {
        scale(p->r);
        scale(p->g);
        scale(p->b);
    }
}

void Put(std::uint8_t* p, const Rgb& v) {
    p[0] = v.r;
    p[1] = v.g;
    p[2] = v.b;
}

}  // namespace

ImageBuffer RunResDouble(ImageBuffer source, std::int32_t& width, std::int32_t& height,
                         const Slots& slots) {
    const std::int32_t pixelMax = static_cast<std::int8_t>(SlotOr(slots, 1, 10));
    const std::int32_t groupMax = SlotOr(slots, 2, 40);
    const std::int32_t extent = SlotOr(slots, 3, 10);
    const std::int32_t sampleSize = SlotOr(slots, 4, 20);
    std::int32_t depth = SlotOr(slots, 5, 0);
    if (depth > 2) depth = 2;
    const std::int32_t gamma = SlotOr(slots, 6, 0);

    Say("ResDouble Started, parameters: %d %d %d %d %d %d\n", pixelMax, groupMax, extent,
        sampleSize, depth, gamma);

    const std::int32_t pixelStart = pixelMax + 1;
    const std::int32_t groupStart = (groupMax + 1) % 256;
    const std::int32_t radius = (extent + 1) % 256;
    const DrawMod window(static_cast<std::uint32_t>(2 * radius + 1));

    const std::int32_t w = width;
    const std::int32_t h = height;
    // A size whose double does not fit the caller's width or height cannot be had either.
    if (w > INT32_MAX / 2 || h > INT32_MAX / 2) return ImageBuffer();
    ImageBuffer output = AllocateImage(ImageBytes(w, h) * 4u);
    if (!output) return ImageBuffer();

    const std::uint8_t* src = source.get();
    std::uint8_t* out = output.get();
    const std::size_t srcStride = 3u * static_cast<std::size_t>(w);
    const std::size_t outStride = 2u * srcStride;
    // Admissible block corners: 0..maxCx, 0..maxCy (negative when the image is too small).
    const std::int32_t maxCx = w - 3;
    const std::int32_t maxCy = h - 3;
    const std::int32_t dotStep = DotStep(h);

    IsoRand rng;  // fresh for every run, so equal inputs give equal outputs
    MatchState s;
    std::int32_t fx = 0, fy = 0;
    std::int64_t matchedCount = 0, mismatchTotal = 0;

    for (std::int32_t y = 0; y < h; ++y) {
        DotForRow(y, dotStep);
        const std::uint8_t* srcRow = src + static_cast<std::size_t>(y) * srcStride;
        const std::uint8_t* srcNext = y < h - 1 ? srcRow + srcStride : nullptr;
        std::uint8_t* outRow = out + 2u * static_cast<std::size_t>(y) * outStride;
        // The window [y - r, y + r] holds an admissible row unless it lies wholly past h - 3.
        const bool rowWindow = maxCy >= 0 && y - radius <= maxCy;

        for (std::int32_t x = 0; x < w; ++x) {
            const std::uint8_t* p = srcRow + 3u * static_cast<std::size_t>(x);
            const bool lastColumn = x == w - 1;
            s.target = RgbAt(p);
            s.targetRight = lastColumn ? s.target : RgbAt(p + 3);
            s.targetBelow = srcNext ? RgbAt(srcNext + 3u * static_cast<std::size_t>(x)) : s.target;
            s.targetDiagonal = (srcNext && !lastColumn)
                                   ? RgbAt(srcNext + 3u * static_cast<std::size_t>(x) + 3)
                                   : s.target;
            s.pixelLimit = pixelStart;
            s.focusCount = 0;
            s.bestTotal = groupStart;
            std::uint8_t samples = 0;

            // A pixel whose window has no admissible column or row takes no sample.
            if (rowWindow && maxCx >= 0 && x - radius <= maxCx) {
                while (samples < sampleSize && s.pixelLimit > 0) {
                    std::int32_t cx, cy;
                    if (s.focusCount > 0) {
                        do cx = fx + rng.Below(7) - 3; while (cx < 0 || cx > maxCx);
                        do cy = fy + rng.Below(7) - 3; while (cy < 0 || cy > maxCy);
                        --s.focusCount;
                    } else {
                        do cx = x + static_cast<std::int32_t>(window(rng.Next())) - radius;
                        while (cx < 0 || cx > maxCx);
                        do cy = y + static_cast<std::int32_t>(window(rng.Next())) - radius;
                        while (cy < 0 || cy > maxCy);
                    }
                    const std::uint8_t* block = src + static_cast<std::size_t>(cy) * srcStride +
                                                3u * static_cast<std::size_t>(cx);
                    ScoreOrientations(block, srcStride, depth, s);
                    if (s.focusCount == 3) {
                        fx = cx;
                        fy = cy;
                    }
                    ++samples;
                }
            }

            if (s.bestTotal == groupStart) {
                s.newRight = Average(s.target, s.targetRight);
                s.newBelow = Average(s.target, s.targetBelow);
                s.newDiagonal = Average(s.target, s.targetDiagonal);
            } else {
                ++matchedCount;
                mismatchTotal += s.bestTotal;
                if (gamma != 0) CorrectBrightness(s);
            }

            std::uint8_t* q = outRow + 6u * static_cast<std::size_t>(x);
            Put(q, s.target);
            Put(q + 3, s.newRight);
            Put(q + outStride, s.newBelow);
            Put(q + outStride + 3, s.newDiagonal);
        }
    }

    width = 2 * w;
    height = 2 * h;
    // Both statistics are 64-bit: on large photos they outgrow 32 bits.
    Say("\nResDouble Concluded, %" PRId64 "%% coverage.  Mismatch: %" PRId64,
        CoveragePercent(matchedCount, static_cast<std::int64_t>(w) * h), mismatchTotal);
    Say("Debug count: %d\n", 0);

    source.reset();
    return output;
}
