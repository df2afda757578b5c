// ResDouble: doubles width and height. Each source pixel is copied to its even position; the
// three new pixels beside it come from the best-matching 3 x 3 block of a random search
// nearby, or are averages of the pixel and its neighbours when no block matches.
#include "res_double.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include <emmintrin.h>

#include "method_params.h"
#include "pixel_rand.h"

namespace {

// A pixel packed as 0x00BBGGRR, so one SSE2 sum of absolute byte differences compares two.
using Packed = std::uint32_t;

// The pixel at p, read as 4 bytes whose last is dropped: only for pixels whose next byte lies
// in a row the block already reads.
inline Packed LoadPixel(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v & 0xFFFFFFu;
}

// The pixel at p, read with the byte before it, for the block's last pixel, whose next byte
// may lie in a row beyond the block (or beyond the image).
inline Packed LoadLastPixel(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p - 1, 4);
    return v >> 8;
}

// The exact 3 bytes at p, for pixels of the quad, which may be the image's last.
inline Packed LoadExact(const std::uint8_t* p) {
    return static_cast<Packed>(p[0]) | static_cast<Packed>(p[1]) << 8 | static_cast<Packed>(p[2]) << 16;
}

// |R1 - R2| + |G1 - G2| + |B1 - B2|.
inline std::int32_t Difference(Packed a, Packed b) {
    return _mm_cvtsi128_si32(_mm_sad_epu8(_mm_cvtsi32_si128(static_cast<int>(a)), _mm_cvtsi32_si128(static_cast<int>(b))));
}

inline std::int32_t Channel(Packed p, int ch) { return static_cast<std::int32_t>((p >> (8 * ch)) & 0xFFu); }

inline void Put(std::uint8_t* p, Packed v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
}

// Per channel (a + b) / 2, truncated.
inline Packed Average(Packed a, Packed b) {
    Packed out = 0;
    for (int ch = 0; ch < 3; ++ch) out |= static_cast<Packed>((Channel(a, ch) + Channel(b, ch)) / 2) << (8 * ch);
    return out;
}

inline std::int32_t Sum(Packed p) { return Channel(p, 0) + Channel(p, 1) + Channel(p, 2); }

// The search of one source pixel: its quad, the limits, the new pixels chosen so far.
struct Search {
    Packed target, right, below, diagonal;
    std::int32_t pixelLimit, bestTotal, focusCount;
    Packed newRight = 0, newBelow = 0, newDiagonal = 0;

    // Scores one orientation: anchor, right, diagonal and below of the block against the quad.
    // All four differences are formed at once, without a branch each; the candidate is
    // accepted (a rare event) when every one is below pixelLimit and their total below
    // bestTotal. Returns whether the anchor passed, as the plain scoring does.
    bool Score(Packed a, Packed r, Packed d, Packed b, const std::uint8_t* midRight,
               const std::uint8_t* midBelow, const std::uint8_t* centre) {
        const std::int32_t d0 = Difference(a, target);
        const std::int32_t d1 = Difference(r, right);
        const std::int32_t d2 = Difference(d, diagonal);
        const std::int32_t d3 = Difference(b, below);
        const std::int32_t total = d0 + d1 + d2 + d3;
        const std::int32_t largest = std::max(std::max(d0, d1), std::max(d2, d3));
        const bool anchored = d0 < pixelLimit;
        if ((largest < pixelLimit) & (total < bestTotal)) {
            newRight = LoadPixel(midRight);
            newBelow = LoadPixel(midBelow);
            newDiagonal = LoadPixel(centre);
            if (total < pixelLimit) pixelLimit = total;
            bestTotal = total;
            focusCount = 3;
        }
        return anchored;
    }

    // The orientations of the 3 x 3 block at `block` (rows `stride` bytes apart) that Depth
    // allows, in the order of the method: the block, its mirror across the anchor's diagonal,
    // then the same for the block turned a quarter turn clockwise, three times.
    template <int Depth>
    void ScoreBlock(const std::uint8_t* block, std::size_t stride) {
        const std::uint8_t *p00 = block, *p10 = block + 3, *p20 = block + 6;
        const std::uint8_t *p01 = block + stride, *p11 = p01 + 3, *p21 = p01 + 6;
        const std::uint8_t *p02 = block + 2 * stride, *p12 = p02 + 3, *p22 = p02 + 6;
        const Packed c00 = LoadPixel(p00), c20 = LoadPixel(p20), c02 = LoadPixel(p02), c22 = LoadLastPixel(p22);
        const bool anchored = Score(c00, c20, c22, c02, p10, p01, p11);
        if constexpr (Depth == 0) return;
        if (anchored) Score(c00, c02, c22, c20, p01, p10, p11);
        if constexpr (Depth == 1) return;
        if (Score(c20, c22, c02, c00, p21, p10, p11)) Score(c20, c00, c02, c22, p10, p21, p11);
        if (Score(c22, c02, c00, c20, p12, p21, p11)) Score(c22, c20, c00, c02, p21, p12, p11);
        if (Score(c02, c00, c20, c22, p01, p12, p11)) Score(c02, c22, c20, c00, p12, p01, p11);
    }
};

// Scales the three new pixels to the brightness of the quad (target counted three times).
void CorrectBrightness(Search& s) {
    const std::int32_t a = 2 * (Sum(s.newRight) + Sum(s.newBelow) + Sum(s.newDiagonal));
    if (a == 0) return;
    const std::int32_t b = 3 * Sum(s.target) + Sum(s.right) + Sum(s.below) + Sum(s.diagonal);
    for (Packed* p : {&s.newRight, &s.newBelow, &s.newDiagonal}) {
        Packed out = 0;
        for (int ch = 0; ch < 3; ++ch) {
            const std::int32_t scaled = Channel(*p, ch) * b / a;
            out |= static_cast<Packed>(scaled > 255 ? 255 : scaled) << (8 * ch);
        }
        *p = out;
    }
}

}  // namespace

ResDoubleSettings ResDoubleSettingsFrom(const Slots& slots) {
    ResDoubleSettings s;
    s.pixelMax = static_cast<std::int8_t>(SlotOr(slots, 1, kResDoubleParams[0].defaultValue));
    s.groupMax = SlotOr(slots, 2, kResDoubleParams[1].defaultValue);
    s.extent = SlotOr(slots, 3, kResDoubleParams[2].defaultValue);
    s.sampleSize = SlotOr(slots, 4, kResDoubleParams[3].defaultValue);
    s.depth = SlotOr(slots, 5, kResDoubleParams[4].defaultValue);
    if (s.depth > kResDoubleMaxDepth) s.depth = kResDoubleMaxDepth;
    s.gamma = SlotOr(slots, 6, kResDoubleParams[5].defaultValue);
    s.pixelStart = s.pixelMax + 1;
    s.groupStart = (s.groupMax + 1) % 256;
    s.radius = (s.extent + 1) % 256;
    return s;
}

namespace {

// True when v lies outside 0 .. max (one unsigned comparison; max may be negative only
// where no sample is drawn).
inline bool Outside(std::int32_t v, std::int32_t max) {
    return static_cast<std::uint32_t>(v) > static_cast<std::uint32_t>(max);
}

template <int Depth>
ResDoubleTally DoubleRows(const ResDoubleSettings& settings, const Image& source, std::int32_t first,
                          std::int32_t last, RowPointers dst) {
    const std::int32_t radius = settings.radius;
    const DrawMod window(static_cast<std::uint32_t>(2 * radius + 1));
    const DrawMod focus(7);
    const std::int32_t w = source.width;
    const std::int32_t h = source.height;
    const std::uint8_t* src = source.pixels.get();
    const std::size_t srcStride = source.RowBytes();
    // Admissible block corners: 0..maxCx, 0..maxCy (negative when the image is too small).
    const std::int32_t maxCx = w - 3;
    const std::int32_t maxCy = h - 3;

    ResDoubleTally tally;
    for (std::int32_t y = first; y < last; ++y) {
        const std::uint8_t* srcRow = source.Row(y);
        const std::uint8_t* srcNext = y < h - 1 ? srcRow + srcStride : nullptr;
        std::uint8_t* outRow = dst[2 * (y - first)];
        std::uint8_t* outBelow = dst[2 * (y - first) + 1];
        // The window [y - r, y + r] holds an admissible row unless it lies wholly past h - 3.
        const bool rowWindow = maxCy >= 0 && y - radius <= maxCy;

        for (std::int32_t x = 0; x < w; ++x) {
            const std::uint8_t* p = srcRow + 3u * static_cast<std::size_t>(x);
            const bool lastColumn = x == w - 1;
            Search s;
            s.target = LoadExact(p);
            s.right = lastColumn ? s.target : LoadExact(p + 3);
            s.below = srcNext ? LoadExact(srcNext + 3u * static_cast<std::size_t>(x)) : s.target;
            s.diagonal = (srcNext && !lastColumn) ? LoadExact(srcNext + 3u * static_cast<std::size_t>(x) + 3) : s.target;
            s.pixelLimit = settings.pixelStart;
            s.focusCount = 0;
            s.bestTotal = settings.groupStart;
            std::int32_t fx = 0, fy = 0;
            PixelRand rng(x, y);

            // A pixel whose window has no admissible column or row takes no sample.
            if (rowWindow && maxCx >= 0 && x - radius <= maxCx) {
                for (std::int32_t samples = 0; samples < settings.sampleSize && s.pixelLimit > 0; ++samples) {
                    // Around the focus while focusCount lasts, else anywhere in the window; the
                    // column is settled before the row, each drawn again until admissible.
                    std::int32_t cx, cy;
                    if (s.focusCount > 0) {
                        do cx = fx + static_cast<std::int32_t>(focus(rng.Next())) - 3; while (Outside(cx, maxCx));
                        do cy = fy + static_cast<std::int32_t>(focus(rng.Next())) - 3; while (Outside(cy, maxCy));
                        --s.focusCount;
                    } else {
                        do cx = x + static_cast<std::int32_t>(window(rng.Next())) - radius;
                        while (Outside(cx, maxCx));
                        do cy = y + static_cast<std::int32_t>(window(rng.Next())) - radius;
                        while (Outside(cy, maxCy));
                    }
                    s.ScoreBlock<Depth>(src + static_cast<std::size_t>(cy) * srcStride +
                                            3u * static_cast<std::size_t>(cx),
                                        srcStride);
                    if (s.focusCount == 3) {
                        fx = cx;
                        fy = cy;
                    }
                }
            }

            if (s.bestTotal == settings.groupStart) {
                s.newRight = Average(s.target, s.right);
                s.newBelow = Average(s.target, s.below);
                s.newDiagonal = Average(s.target, s.diagonal);
            } else {
                ++tally.matchedCount;
                tally.mismatchTotal += s.bestTotal;
                if (settings.gamma != 0) CorrectBrightness(s);
            }

            std::uint8_t* q = outRow + 6u * static_cast<std::size_t>(x);
            std::uint8_t* qb = outBelow + 6u * static_cast<std::size_t>(x);
            Put(q, s.target);
            Put(q + 3, s.newRight);
            Put(qb, s.newBelow);
            Put(qb + 3, s.newDiagonal);
        }
    }
    return tally;
}

}  // namespace

ResDoubleTally ResDoubleRows(const ResDoubleSettings& settings, const Image& source,
                             std::int32_t first, std::int32_t last, RowPointers dst) {
    if (settings.depth == 0) return DoubleRows<0>(settings, source, first, last, dst);
    if (settings.depth == 1) return DoubleRows<1>(settings, source, first, last, dst);
    return DoubleRows<2>(settings, source, first, last, dst);
}
