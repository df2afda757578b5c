// ResDouble: doubles width and height. Each source pixel is copied to its even position; the
// three new pixels beside it come from the best-matching 3 x 3 block of a random search
// nearby, or are averages of the pixel and its neighbours when no block matches.
#include "methods/res_double.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

#include <emmintrin.h>

#include "methods/method_params.h"
#include "methods/pixel_rand.h"
#include "methods/res_double_lanes.h"
#include "methods/simd_dispatch.h"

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
    return _mm_cvtsi128_si32(
        _mm_sad_epu8(_mm_cvtsi32_si128(static_cast<int>(a)), _mm_cvtsi32_si128(static_cast<int>(b))));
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
    std::int32_t fx = 0, fy = 0;  // the focus: corner of the last accepted block
    Packed newRight = 0, newBelow = 0, newDiagonal = 0;

    // Scores one orientation: anchor, right, diagonal and below of the block against the quad.
    // All four differences are formed at once, without a branch each; the candidate is
    // accepted (a rare event) when every one is below pixelLimit and their total below
    // bestTotal. Returns whether the anchor passed, as the plain scoring does.
    bool Score(Packed a, Packed r, Packed d, Packed b, const std::uint8_t* midRight, const std::uint8_t* midBelow,
               const std::uint8_t* centre) {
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

namespace {

// True when v lies outside 0 .. max (one unsigned comparison; max may be negative only
// where no sample is drawn).
inline bool Outside(std::int32_t v, std::int32_t max) {
    return static_cast<std::uint32_t>(v) > static_cast<std::uint32_t>(max);
}

// What every pixel's search of a run reads.
struct Neighbourhood {
    const std::uint8_t* src;
    std::size_t stride;
    std::int32_t radius;
    std::int32_t maxCx, maxCy;  // admissible block corners: 0..maxCx, 0..maxCy
    std::int32_t sampleSize;
    DrawMod window, focus;     // draws mod 2r + 1 and mod 7
    std::int32_t left, right;  // the columns computed: left .. right - 1
};

// One sample of pixel (x, y)'s search, as the method states it: the block corner drawn
// around the focus while focusCount lasts, else anywhere in the window, the column settled
// before the row, each drawn again until admissible; then the block scored, and the focus
// moved to it when it was accepted.
template <int Depth>
inline void TakeSample(Search& s, PixelRand& rng, std::int32_t x, std::int32_t y, const Neighbourhood& n) {
    std::int32_t cx, cy;
    if (s.focusCount > 0) {
        do cx = s.fx + static_cast<std::int32_t>(n.focus(rng.Next())) - 3;
        while (Outside(cx, n.maxCx));
        do cy = s.fy + static_cast<std::int32_t>(n.focus(rng.Next())) - 3;
        while (Outside(cy, n.maxCy));
        --s.focusCount;
    } else {
        do cx = x + static_cast<std::int32_t>(n.window(rng.Next())) - n.radius;
        while (Outside(cx, n.maxCx));
        do cy = y + static_cast<std::int32_t>(n.window(rng.Next())) - n.radius;
        while (Outside(cy, n.maxCy));
    }
    s.ScoreBlock<Depth>(n.src + static_cast<std::size_t>(cy) * n.stride + 3u * static_cast<std::size_t>(cx), n.stride);
    if (s.focusCount == 3) {
        s.fx = cx;
        s.fy = cy;
    }
}

// The parts of one source row a pixel's start and end read and write.
struct RowAt {
    const std::uint8_t* src;
    const std::uint8_t* next;  // the row below, or null in the last row
    std::uint8_t* out;         // output rows 2y and 2y + 1
    std::uint8_t* outBelow;
    std::int32_t left;  // the column whose new pixels go first in out and outBelow
    bool window;        // the window [y - r, y + r] holds an admissible row
};

// Whether pixel x of a row can sample: its window holds an admissible column and row.
inline bool CanSample(const RowAt& row, const Neighbourhood& n, std::int32_t x) {
    return row.window && n.maxCx >= 0 && x - n.radius <= n.maxCx;
}

// The search of pixel x of a row reset: its quad, the limits at their starting values.
inline Search StartSearch(const ResDoubleSettings& settings, const RowAt& row, std::int32_t w, std::int32_t x) {
    const std::uint8_t* p = row.src + 3u * static_cast<std::size_t>(x);
    const std::uint8_t* below = row.next ? row.next + 3u * static_cast<std::size_t>(x) : nullptr;
    const bool lastColumn = x == w - 1;
    Search s;
    s.target = LoadExact(p);
    s.right = lastColumn ? s.target : LoadExact(p + 3);
    s.below = below ? LoadExact(below) : s.target;
    s.diagonal = (below && !lastColumn) ? LoadExact(below + 3) : s.target;
    s.pixelLimit = settings.pixelStart;
    s.focusCount = 0;
    s.bestTotal = settings.groupStart;
    return s;
}

// The new pixels of a searched pixel x (averages when nothing was accepted, else the best
// block's, brightness-corrected if asked), counted in the tally and written with the pixel.
inline void FinishPixel(const ResDoubleSettings& settings, Search& s, const RowAt& row, std::int32_t x,
                        ResDoubleTally& tally) {
    if (s.bestTotal == settings.groupStart) {
        s.newRight = Average(s.target, s.right);
        s.newBelow = Average(s.target, s.below);
        s.newDiagonal = Average(s.target, s.diagonal);
    } else {
        ++tally.matchedCount;
        tally.mismatchTotal += s.bestTotal;
        if (settings.gamma != 0) CorrectBrightness(s);
    }
    std::uint8_t* q = row.out + 6u * static_cast<std::size_t>(x - row.left);
    std::uint8_t* qb = row.outBelow + 6u * static_cast<std::size_t>(x - row.left);
    Put(q, s.target);
    Put(q + 3, s.newRight);
    Put(qb, s.newBelow);
    Put(qb + 3, s.newDiagonal);
}

// Source row y of rows [first, last), written to dst.
inline RowAt RowOf(const RowsView& source, std::int32_t first, std::int32_t y, RowPointers dst,
                   const Neighbourhood& n) {
    const std::uint8_t* src = source.Row(y);
    return RowAt{
        src,    y < source.height - 1 ? src + n.stride : nullptr, dst[2 * (y - first)], dst[2 * (y - first) + 1],
        n.left, n.maxCy >= 0 && y - n.radius <= n.maxCy};
}

// Every pixel on its own, one sample after the other.
template <int Depth>
ResDoubleTally PlainRows(const ResDoubleSettings& settings, const RowsView& source, std::int32_t first,
                         std::int32_t last, RowPointers dst, const Neighbourhood& n) {
    ResDoubleTally tally;
    for (std::int32_t y = first; y < last; ++y) {
        const RowAt row = RowOf(source, first, y, dst, n);
        for (std::int32_t x = n.left; x < n.right; ++x) {
            Search s = StartSearch(settings, row, source.width, x);
            if (CanSample(row, n, x)) {
                PixelRand rng(x, y);
                for (std::int32_t samples = 0; samples < n.sampleSize && s.pixelLimit > 0; ++samples)
                    TakeSample<Depth>(s, rng, x, y, n);
            }
            FinishPixel(settings, s, row, x, tally);
        }
    }
    return tally;
}

#if VEK_SIMD_BUILDS

// Where an accepted call (1 to 8) takes newRight and newBelow from, as byte offsets in a
// block whose rows lie `stride` bytes apart; newDiagonal is always the centre.
struct Middles {
    std::size_t right, below;
};
inline Middles MiddlesOf(std::int32_t call, std::size_t stride) {
    // (dx, dy) of midRight and midBelow for each call of the orientation table.
    static constexpr int kAt[8][4] = {{1, 0, 0, 1}, {0, 1, 1, 0}, {2, 1, 1, 0}, {1, 0, 2, 1},
                                      {1, 2, 2, 1}, {2, 1, 1, 2}, {0, 1, 1, 2}, {1, 2, 0, 1}};
    const int* at = kAt[call - 1];
    return Middles{3u * at[0] + at[1] * stride, 3u * at[2] + at[3] * stride};
}

VEK_AVX2_TARGET inline __m256i LoadLanes(const std::int32_t* values) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
}

// The searches of pixels x0 .. x0 + 7 of a row (those left of the row's end) set up side by
// side in vector lanes (res_double_lanes.h).
struct LaneGroup {
    Search pixel[kLanes];
    LaneSearch s;
    std::int32_t x0 = 0, lanes = 0;
};

VEK_AVX2_TARGET inline void StartGroup(LaneGroup& g, const ResDoubleSettings& settings, const RowsView& source,
                                       const RowAt& row, std::int32_t x0, std::int32_t y, const Neighbourhood& n) {
    g.x0 = x0;
    g.lanes = std::min(kLanes, n.right - x0);
    alignas(32) std::int32_t quad[4][kLanes] = {}, active[kLanes] = {};
    for (std::int32_t j = 0; j < g.lanes; ++j) {
        g.pixel[j] = StartSearch(settings, row, source.width, x0 + j);
        quad[0][j] = static_cast<std::int32_t>(g.pixel[j].target);
        quad[1][j] = static_cast<std::int32_t>(g.pixel[j].right);
        quad[2][j] = static_cast<std::int32_t>(g.pixel[j].diagonal);
        quad[3][j] = static_cast<std::int32_t>(g.pixel[j].below);
        active[j] = CanSample(row, n, x0 + j) && settings.pixelStart > 0 ? -1 : 0;
    }
    LaneSearch& s = g.s;
    for (int p = 0; p < 4; ++p) s.quad[p] = LoadLanes(quad[p]);
    s.pixelLimit = _mm256_set1_epi32(settings.pixelStart);
    s.bestTotal = _mm256_set1_epi32(settings.groupStart);
    s.focusCount = s.focusX = s.focusY = s.bestOffset = _mm256_setzero_si256();
    s.bestCall = _mm256_set1_epi32(1);
    s.active = LoadLanes(active);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    s.wideX = _mm256_add_epi32(_mm256_set1_epi32(x0 - n.radius), lane);
    s.wideY = _mm256_set1_epi32(y - n.radius);
    // PixelRand(x, y) of each lane's pixel.
    const __m256i seed = _mm256_add_epi64(_mm256_set1_epi64x(static_cast<long long>(PixelRand(x0, y).state)),
                                          _mm256_setr_epi64x(0, 2, 4, 6));
    s.stateEven = seed;
    s.stateOdd = _mm256_add_epi64(seed, _mm256_set1_epi64x(1));
}

VEK_AVX2_TARGET inline void FinishGroup(LaneGroup& g, const ResDoubleSettings& settings, const RowAt& row,
                                        const Neighbourhood& n, ResDoubleTally& tally) {
    alignas(32) std::int32_t bestTotal[kLanes], bestOffset[kLanes], bestCall[kLanes];
    _mm256_store_si256(reinterpret_cast<__m256i*>(bestTotal), g.s.bestTotal);
    _mm256_store_si256(reinterpret_cast<__m256i*>(bestOffset), g.s.bestOffset);
    _mm256_store_si256(reinterpret_cast<__m256i*>(bestCall), g.s.bestCall);
    for (std::int32_t j = 0; j < g.lanes; ++j) {
        Search& p = g.pixel[j];
        p.bestTotal = bestTotal[j];
        if (p.bestTotal != settings.groupStart) {
            const std::uint8_t* block = n.src + static_cast<std::uint32_t>(bestOffset[j]);
            const Middles m = MiddlesOf(bestCall[j], n.stride);
            p.newRight = LoadPixel(block + m.right);
            p.newBelow = LoadPixel(block + m.below);
            p.newDiagonal = LoadPixel(block + 3 + n.stride);
        }
        FinishPixel(settings, p, row, g.x0 + j, tally);
    }
}

// Groups searched in turn: one group's loads and scoring overlap the other's. Three or four,
// with the AVX-512 build's 32 registers, were no faster.
constexpr int kGroups = 2;

// kGroups x kLanes pixels at a time, the groups' samples taken in turn.
template <int Depth, bool Native64>
VEK_AVX2_TARGET inline ResDoubleTally LaneRows(const ResDoubleSettings& settings, const RowsView& source,
                                               std::int32_t first, std::int32_t last, RowPointers dst,
                                               const Neighbourhood& n) {
    const LaneConstants k(static_cast<std::uint32_t>(2 * n.radius + 1), n.maxCx, n.maxCy,
                          static_cast<std::int32_t>(n.stride));
    ResDoubleTally tally;
    for (std::int32_t y = first; y < last; ++y) {
        const RowAt row = RowOf(source, first, y, dst, n);
        for (std::int32_t x0 = n.left; x0 < n.right; x0 += kGroups * kLanes) {
            LaneGroup group[kGroups];
            int used = 0;
            for (; used < kGroups && x0 + used * kLanes < n.right; ++used)
                StartGroup(group[used], settings, source, row, x0 + used * kLanes, y, n);
            for (int i = used; i < kGroups; ++i) group[i].s = LaneSearch{};  // no lane searching
            for (std::int32_t samples = 0; samples < n.sampleSize; ++samples) {
                bool any = false;
                for (LaneGroup& g : group)
                    if (!None(g.s.active)) {
                        any = true;
                        SampleLanes<Depth, Native64>(g.s, k, n.src, n.stride);
                    }
                if (!any) break;
            }
            for (int i = 0; i < used; ++i) FinishGroup(group[i], settings, row, n, tally);
        }
    }
    return tally;
}

// The lanes address pixels by 32-bit byte offsets from the image's start.
bool OffsetsFit(const RowsView& source) { return source.Bytes() <= static_cast<std::size_t>(INT32_MAX); }

// The wide builds' rows: the searches side by side where the offsets fit.
template <int Depth, bool Native64>
ResDoubleTally WideRows(const ResDoubleSettings& settings, const RowsView& source, std::int32_t first,
                        std::int32_t last, RowPointers dst, const Neighbourhood& n) {
    if (!OffsetsFit(source)) return PlainRows<Depth>(settings, source, first, last, dst, n);
    return LaneRows<Depth, Native64>(settings, source, first, last, dst, n);
}

#else

// No wide builds here: every build is the plain one.
template <int Depth, bool Native64>
ResDoubleTally WideRows(const ResDoubleSettings& settings, const RowsView& source, std::int32_t first,
                        std::int32_t last, RowPointers dst, const Neighbourhood& n) {
    return PlainRows<Depth>(settings, source, first, last, dst, n);
}

#endif

template <int Depth>
ResDoubleTally RowsAtDepth(const ResDoubleSettings& settings, const RowsView& source, std::int32_t first,
                           std::int32_t last, std::int32_t left, std::int32_t right, RowPointers dst) {
    const Neighbourhood n{source.pixels,
                          source.RowBytes(),
                          settings.radius,
                          source.width - 3,
                          source.height - 3,
                          settings.sampleSize,
                          DrawMod(static_cast<std::uint32_t>(2 * settings.radius + 1)),
                          DrawMod(7),
                          left,
                          right};
    return DispatchEach<PlainRows<Depth>, WideRows<Depth, false>, WideRows<Depth, true>>(settings, source, first, last,
                                                                                         dst, n);
}

}  // namespace

ResDoubleTally ResDoubleColumns(const ResDoubleSettings& settings, const RowsView& source, std::int32_t first,
                                std::int32_t last, std::int32_t left, std::int32_t right, RowPointers dst) {
    left = std::max(0, left);
    right = std::min(source.width, right);
    if (left >= right) return ResDoubleTally{};
    if (settings.depth == 0) return RowsAtDepth<0>(settings, source, first, last, left, right, dst);
    if (settings.depth == 1) return RowsAtDepth<1>(settings, source, first, last, left, right, dst);
    return RowsAtDepth<2>(settings, source, first, last, left, right, dst);
}

ResDoubleTally ResDoubleRows(const ResDoubleSettings& settings, const RowsView& source, std::int32_t first,
                             std::int32_t last, RowPointers dst) {
    return ResDoubleColumns(settings, source, first, last, 0, source.width, dst);
}
