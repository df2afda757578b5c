// ResDouble one pixel at a time: every draw, block and orientation scored in the order the
// method states, with the search state kept in one record (res_double_scoring.h).
#include <cstddef>

#include "methods/reference/kernels_reference.h"
#include "methods/res_double_scoring.h"
#include "methods/pixel_rand.h"

namespace {

Rgb Average(const Rgb& a, const Rgb& b) {
    return Rgb{static_cast<std::uint8_t>((a.r + b.r) / 2), static_cast<std::uint8_t>((a.g + b.g) / 2),
               static_cast<std::uint8_t>((a.b + b.b) / 2)};
}

std::int32_t Sum(const Rgb& p) { return p.r + p.g + p.b; }

// Scales the new pixels by b / a, which brings their summed brightness to about that of the three
// plain averages of target and neighbour. With a quad all of grey 100 and new pixels all of grey
// 50, b is 1800 and a is 900, so 50 becomes 100.
void CorrectBrightness(MatchState& s) {
    const std::int32_t a = 2 * (Sum(s.newRight) + Sum(s.newBelow) + Sum(s.newDiagonal));
    // Three black pixels have no brightness to scale and would divide by zero.
    if (a == 0) return;
    const std::int32_t b = 3 * Sum(s.target) + Sum(s.targetRight) + Sum(s.targetBelow) + Sum(s.targetDiagonal);
    auto scale = [a, b](std::uint8_t& v) {
        // Multiplying first keeps the fraction of b / a; the product is at most 255 * 4590, well
        // within 32 bits.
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

ResDoubleTally ResDoubleRowsReference(const ResDoubleSettings& settings, const RowsView& source, std::int32_t first,
                                      std::int32_t last, RowPointers dst) {
    const std::int32_t radius = settings.radius;
    const std::int32_t window = 2 * radius + 1;
    const std::int32_t w = source.width;
    const std::int32_t h = source.height;
    const std::uint8_t* src = source.pixels;
    const std::size_t srcStride = source.RowBytes();
    // The last corner from which a 3 x 3 block still fits: 7 for a width of 10, negative for an
    // image narrower than 3.
    const std::int32_t maxCx = w - 3;
    const std::int32_t maxCy = h - 3;

    ResDoubleTally tally;
    for (std::int32_t y = first; y < last; ++y) {
        const std::uint8_t* srcRow = source.Row(y);
        const std::uint8_t* srcNext = y < h - 1 ? srcRow + srcStride : nullptr;
        // dst begins at the output of row first, not of row 0, and holds two rows for each source
        // row.
        std::uint8_t* outRow = dst[2 * (y - first)];
        std::uint8_t* outBelow = dst[2 * (y - first) + 1];
        // False when even the window's top row lies below the last admissible corner, as for y 9,
        // radius 1 and height 10 (8 > 7). The redraw loops below would then never end.
        const bool rowWindow = maxCy >= 0 && y - radius <= maxCy;
        for (std::int32_t x = 0; x < w; ++x) {
            MatchState s;
            const std::uint8_t* p = srcRow + 3u * static_cast<std::size_t>(x);
            const bool lastColumn = x == w - 1;
            s.target = RgbAt(p);
            s.targetRight = lastColumn ? s.target : RgbAt(p + 3);
            s.targetBelow = srcNext ? RgbAt(srcNext + 3u * static_cast<std::size_t>(x)) : s.target;
            s.targetDiagonal =
                (srcNext && !lastColumn) ? RgbAt(srcNext + 3u * static_cast<std::size_t>(x) + 3) : s.target;
            s.pixelLimit = settings.pixelStart;
            s.focusCount = 0;
            s.bestTotal = settings.groupStart;
            std::uint8_t samples = 0;
            std::int32_t fx = 0, fy = 0;
            PixelRand rng(x, y);
            // A pixel whose window has no admissible column or row takes no sample.
            if (rowWindow && maxCx >= 0 && x - radius <= maxCx) {
                // Once the limit reaches 0 no difference can be below it, so further samples could
                // change nothing.
                while (samples < settings.sampleSize && s.pixelLimit > 0) {
                    std::int32_t cx, cy;
                    if (s.focusCount > 0) {
                        // Draws within 3 of the focus. A corner outside the image is drawn again
                        // rather than clamped, and the column is settled before the row; the fast
                        // kernel must consume the draws in the same order to give the same bytes.
                        do cx = fx + rng.Below(7) - 3;
                        while (cx < 0 || cx > maxCx);
                        do cy = fy + rng.Below(7) - 3;
                        while (cy < 0 || cy > maxCy);
                        // Counted down before scoring, so the count is at most 2 here and a 3
                        // afterwards can only come from a newly accepted block.
                        --s.focusCount;
                    } else {
                        // Offsets run from -radius to radius: with radius 5 the window is 11 and
                        // the draw 0 to 10 becomes -5 to 5.
                        do cx = x + rng.Below(window) - radius;
                        while (cx < 0 || cx > maxCx);
                        do cy = y + rng.Below(window) - radius;
                        while (cy < 0 || cy > maxCy);
                    }
                    ScoreOrientations(
                        src + static_cast<std::size_t>(cy) * srcStride + 3u * static_cast<std::size_t>(cx), srcStride,
                        settings.depth, s);
                    if (s.focusCount == 3) {
                        fx = cx;
                        fy = cy;
                    }
                    ++samples;
                }
            }
            // An accepted block must have a total below the starting one, so an unchanged total
            // means that nothing matched.
            if (s.bestTotal == settings.groupStart) {
                s.newRight = Average(s.target, s.targetRight);
                s.newBelow = Average(s.target, s.targetBelow);
                s.newDiagonal = Average(s.target, s.targetDiagonal);
            } else {
                ++tally.matchedCount;
                tally.mismatchTotal += s.bestTotal;
                if (settings.gamma != 0) CorrectBrightness(s);
            }
            std::uint8_t* q = outRow + 6u * static_cast<std::size_t>(x);
            std::uint8_t* qb = outBelow + 6u * static_cast<std::size_t>(x);
            // The source pixel goes unchanged to the even column of the even row; x = 2 fills
            // bytes 12 to 17 of both output rows.
            Put(q, s.target);
            Put(q + 3, s.newRight);
            Put(qb, s.newBelow);
            Put(qb + 3, s.newDiagonal);
        }
    }
    return tally;
}
