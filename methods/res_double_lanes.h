#pragma once
// Eight ResDouble searches side by side, for the wide builds (written for AVX2, inlined as
// they are into the AVX-512 build too): the pixels x0 .. x0 + 7 of one row, one in each
// 32-bit lane. Each lane keeps its own generator, limits, focus and best block, and every step takes one sample in every lane still searching, exactly as the
// plain code takes it: the same draws (column before row, each drawn again until
// admissible), the same orientations in the same order, each seeing the state the calls
// before it left, with the same results. Nothing a lane does depends on another lane; a lane
// that stops (Sample Size reached, or a perfect match) is masked off while the others go on.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "methods/pixel_rand.h"
#include "methods/simd_dispatch.h"

#if VEK_SIMD_BUILDS
#include <immintrin.h>

// What stays the same for a whole run, in vectors.
struct LaneConstants {
    __m256i step1, step2;                    // the generator's step and twice it (64-bit lanes)
    __m256i mix1, mix2;                      // the mix multipliers (64-bit lanes)
    __m256i mix1Lo, mix1Hi, mix2Lo, mix2Hi;  // their 32-bit halves (64-bit lanes)
    // value mod n = value - n * trunc(value * c), c = 1 / n rounded up to a float (ModLanes).
    __m256 windowInverse, focusInverse;
    __m256i windowDiv, focusDiv;
    __m256i maxCx, maxCy, stride;
    __m256i channelWeights, ones16, three;

    VEK_AVX2_TARGET LaneConstants(std::uint32_t window, std::int32_t maxCxValue, std::int32_t maxCyValue,
                                  std::int32_t strideBytes) {
        step1 = _mm256_set1_epi64x(static_cast<long long>(PixelRand::kStep));
        step2 = _mm256_set1_epi64x(static_cast<long long>(2 * PixelRand::kStep));
        mix1 = _mm256_set1_epi64x(static_cast<long long>(PixelRand::kMix1));
        mix2 = _mm256_set1_epi64x(static_cast<long long>(PixelRand::kMix2));
        mix1Lo = _mm256_set1_epi64x(Half(PixelRand::kMix1, 0));
        mix1Hi = _mm256_set1_epi64x(Half(PixelRand::kMix1, 32));
        mix2Lo = _mm256_set1_epi64x(Half(PixelRand::kMix2, 0));
        mix2Hi = _mm256_set1_epi64x(Half(PixelRand::kMix2, 32));
        windowInverse = _mm256_set1_ps(InverseAbove(window));
        windowDiv = _mm256_set1_epi32(static_cast<int>(window));
        focusInverse = _mm256_set1_ps(InverseAbove(7));
        focusDiv = _mm256_set1_epi32(7);
        maxCx = _mm256_set1_epi32(maxCxValue);
        maxCy = _mm256_set1_epi32(maxCyValue);
        stride = _mm256_set1_epi32(strideBytes);
        channelWeights = _mm256_set1_epi32(0x00010101);  // red, green, blue; not the fourth byte
        ones16 = _mm256_set1_epi16(1);
        three = _mm256_set1_epi32(3);
    }

    static long long Half(std::uint64_t v, int shift) { return static_cast<long long>((v >> shift) & 0xFFFFFFFFu); }
    // 1 / n as a float no smaller than it.
    static float InverseAbove(std::uint32_t n) {
        float c = static_cast<float>(1.0 / n);
        if (static_cast<double>(c) < 1.0 / n) c = std::nextafter(c, 2.0f);
        return c;
    }
};

// The state of eight searches. Pixels are packed 0x00BBGGRR.
struct LaneSearch {
    __m256i quad[4];  // target, right, diagonal, below
    __m256i pixelLimit, bestTotal, focusCount;
    __m256i focusX, focusY;        // fx - 3, fy - 3: a focused draw's corner is this plus draw mod 7
    __m256i wideX, wideY;          // x - r, y - r: a wide draw's corner is this plus draw mod window
    __m256i bestOffset, bestCall;  // byte offset of the accepted block, and which call accepted it (1 to 8)
    __m256i active;                // lanes still searching
    __m256i stateEven, stateOdd;   // generators of lanes 0, 2, 4, 6 and of lanes 1, 3, 5, 7
};

// 64-bit products modulo 2^64 of a and the constant m, whose 32-bit halves are lo and hi.
// AVX2 has 32 x 32-bit multiplies only; where Native64, the product is written as one of 64
// bits, which the AVX-512 build this is then inlined into makes a single vpmullq.
template <bool Native64>
VEK_AVX2_TARGET inline __m256i MulLow64(__m256i a, __m256i m, __m256i lo, __m256i hi) {
    if constexpr (Native64) return reinterpret_cast<__m256i>(reinterpret_cast<__v4du>(a) * reinterpret_cast<__v4du>(m));
    const __m256i cross = _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(a, 32), lo), _mm256_mul_epu32(a, hi));
    return _mm256_add_epi64(_mm256_mul_epu32(a, lo), _mm256_slli_epi64(cross, 32));
}

// The values (0 to 32767, in the low half of each 64-bit lane) PixelRand draws from these states.
template <bool Native64>
VEK_AVX2_TARGET inline __m256i DrawFrom(__m256i z, const LaneConstants& k) {
    z = _mm256_xor_si256(z, _mm256_srli_epi64(z, 30));
    z = MulLow64<Native64>(z, k.mix1, k.mix1Lo, k.mix1Hi);
    z = _mm256_xor_si256(z, _mm256_srli_epi64(z, 27));
    z = MulLow64<Native64>(z, k.mix2, k.mix2Lo, k.mix2Hi);
    return _mm256_srli_epi64(z, 49);
}

// Draws of the even and the odd lanes' generators as eight 32-bit lanes in order.
VEK_AVX2_TARGET inline __m256i Interleave(__m256i even, __m256i odd) {
    return _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
}

// The 64-bit lanes of the even (or odd) 32-bit lanes of a mask.
VEK_AVX2_TARGET inline __m256i EvenLanes(__m256i mask) { return _mm256_shuffle_epi32(mask, _MM_SHUFFLE(2, 2, 0, 0)); }
VEK_AVX2_TARGET inline __m256i OddLanes(__m256i mask) { return _mm256_shuffle_epi32(mask, _MM_SHUFFLE(3, 3, 1, 1)); }

// value mod n lane by lane, for values v below 2^15 and n from 1 to 511, inverse being 1 / n
// rounded up to a float c. The quotient is v * c rounded to a float and truncated: v * c is at
// least v / n (so a whole quotient is kept whole, rounding being monotonic), and at most
// v / n + 2^-8 / n, plus 2^-9 / n of rounding: below the next integer, at least 1 / n away.
VEK_AVX2_TARGET inline __m256i ModLanes(__m256 value, __m256i whole, __m256 inverse, __m256i div) {
    const __m256i quotient = _mm256_cvttps_epi32(_mm256_mul_ps(value, inverse));
    // Quotient times divisor is at most v, below 2^16.
    return _mm256_sub_epi32(whole, _mm256_mullo_epi16(quotient, div));
}

// The corner coordinate a draw gives: around the focus in focused lanes, else in the window.
VEK_AVX2_TARGET inline __m256i CornerFrom(__m256i draw, __m256i wide, __m256i focus, __m256i focused,
                                          const LaneConstants& k) {
    const __m256 value = _mm256_cvtepi32_ps(draw);
    const __m256i inWindow = _mm256_add_epi32(wide, ModLanes(value, draw, k.windowInverse, k.windowDiv));
    const __m256i aroundFocus = _mm256_add_epi32(focus, ModLanes(value, draw, k.focusInverse, k.focusDiv));
    return _mm256_blendv_epi8(inWindow, aroundFocus, focused);
}

// Lanes where 0 <= c <= max, as one unsigned comparison.
VEK_AVX2_TARGET inline __m256i WithinLanes(__m256i c, __m256i max) {
    return _mm256_cmpeq_epi32(_mm256_min_epu32(c, max), c);
}

VEK_AVX2_TARGET inline bool None(__m256i mask) { return _mm256_testz_si256(mask, mask) != 0; }

// One coordinate of the corner drawn again and again in the `need` lanes until admissible, as
// the method draws it; each lane's generator advances by the draws it took.
template <bool Native64>
VEK_AVX2_TARGET inline __m256i DrawUntilWithin(LaneSearch& s, __m256i need, __m256i wide, __m256i focus,
                                               __m256i focused, __m256i max, const LaneConstants& k) {
    __m256i c = _mm256_setzero_si256();
    while (!None(need)) {
        s.stateEven = _mm256_add_epi64(s.stateEven, _mm256_and_si256(EvenLanes(need), k.step1));
        s.stateOdd = _mm256_add_epi64(s.stateOdd, _mm256_and_si256(OddLanes(need), k.step1));
        const __m256i draw = Interleave(DrawFrom<Native64>(s.stateEven, k), DrawFrom<Native64>(s.stateOdd, k));
        c = _mm256_blendv_epi8(c, CornerFrom(draw, wide, focus, focused, k), need);
        need = _mm256_andnot_si256(WithinLanes(c, max), need);
    }
    return c;
}

// |R1 - R2| + |G1 - G2| + |B1 - B2| of packed pixels, lane by lane; fourth bytes are ignored.
VEK_AVX2_TARGET inline __m256i DifferenceLanes(__m256i a, __m256i b, const LaneConstants& k) {
    const __m256i bytes = _mm256_sub_epi8(_mm256_max_epu8(a, b), _mm256_min_epu8(a, b));
    return _mm256_madd_epi16(_mm256_maddubs_epi16(bytes, k.channelWeights), k.ones16);
}

// One call of the orientation table in the active lanes: differences d0 (anchor) to d3
// (below). Accepts where every difference is below pixelLimit and their total below
// bestTotal, tightening the limits. At Depth 0 every acceptance is by call 1, so the call is
// not kept.
template <int Depth, int Call>
VEK_AVX2_TARGET inline void ScoreLanes(LaneSearch& s, __m256i d0, __m256i d1, __m256i d2, __m256i d3, __m256i offset,
                                       __m256i& accepted) {
    const __m256i largest = _mm256_max_epi32(_mm256_max_epi32(d0, d1), _mm256_max_epi32(d2, d3));
    const __m256i total = _mm256_add_epi32(_mm256_add_epi32(d0, d1), _mm256_add_epi32(d2, d3));
    const __m256i accept = _mm256_and_si256(
        s.active, _mm256_and_si256(_mm256_cmpgt_epi32(s.pixelLimit, largest), _mm256_cmpgt_epi32(s.bestTotal, total)));
    s.pixelLimit = _mm256_blendv_epi8(s.pixelLimit, _mm256_min_epi32(s.pixelLimit, total), accept);
    s.bestTotal = _mm256_blendv_epi8(s.bestTotal, total, accept);
    s.bestOffset = _mm256_blendv_epi8(s.bestOffset, offset, accept);
    if constexpr (Depth > 0) s.bestCall = _mm256_blendv_epi8(s.bestCall, _mm256_set1_epi32(Call), accept);
    accepted = _mm256_or_si256(accepted, accept);
}

// Byte shuffles that move two pixels of a 16-byte load, the first at byte `first`, the second
// at byte `second`, into 32-bit lanes of their own (see CornersOfRow); the same in both halves.
struct CornerShuffles {
    alignas(32) std::uint8_t mask[4][32];
    constexpr CornerShuffles(int first, int second) : mask{} {
        for (int j = 0; j < 4; ++j)
            for (int half = 0; half < 2; ++half)
                for (int b = 0; b < 16; ++b) {
                    const int lane = b / 4, byte = b % 4;
                    int from = 0x80;  // zero
                    if (byte < 3 && lane == j) from = first + byte;
                    if (byte < 3 && lane == ((j + 2) & 3)) from = second + byte;
                    mask[j][16 * half + b] = static_cast<std::uint8_t>(from);
                }
    }
};

// Two corners of one block row in every lane: the pixels at byte `First` and `Second` of the 16
// bytes at base + at[lane]. Lane j and j + 4 are loaded into one register; the shuffles put
// lane j's first pixel in 32-bit lane j and its second in lane j + 2 (mod 4), so two ORs and
// two blends sort them out. Loads instead of gathers, which are slow here.
template <int First, int Second>
VEK_AVX2_TARGET inline void CornersOfRow(const std::uint8_t* base, const std::int32_t* at, __m256i& first,
                                         __m256i& second) {
    static constexpr CornerShuffles kShuffles(First, Second);
    __m256i part[4];
    for (int j = 0; j < 4; ++j) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + static_cast<std::uint32_t>(at[j])));
        const __m128i hi =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + static_cast<std::uint32_t>(at[j + 4])));
        part[j] = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1),
                                      _mm256_load_si256(reinterpret_cast<const __m256i*>(kShuffles.mask[j])));
    }
    const __m256i low = _mm256_or_si256(part[0], part[1]);   // first 0, first 1, second 0, second 1
    const __m256i high = _mm256_or_si256(part[2], part[3]);  // second 2, second 3, first 2, first 3
    first = _mm256_blend_epi32(low, high, 0xCC);
    second = _mm256_shuffle_epi32(_mm256_blend_epi32(high, low, 0xCC), _MM_SHUFFLE(1, 0, 3, 2));
}

// One sample in every active lane. src is the image, rows strideBytes apart; every pixel's
// byte offset fits in 32 bits.
template <int Depth, bool Native64>
VEK_AVX2_TARGET inline void SampleLanes(LaneSearch& s, const LaneConstants& k, const std::uint8_t* src,
                                        std::size_t strideBytes) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i focused = _mm256_cmpgt_epi32(s.focusCount, zero);
    // The column from each lane's next draw and the row from the one after, on the guess that
    // both are admissible; where one is not, the draws are taken again one by one.
    const __m256i next = _mm256_add_epi64(s.stateEven, k.step1), nextOdd = _mm256_add_epi64(s.stateOdd, k.step1);
    const __m256i after = _mm256_add_epi64(s.stateEven, k.step2), afterOdd = _mm256_add_epi64(s.stateOdd, k.step2);
    __m256i cx = CornerFrom(Interleave(DrawFrom<Native64>(next, k), DrawFrom<Native64>(nextOdd, k)), s.wideX, s.focusX,
                            focused, k);
    __m256i cy = CornerFrom(Interleave(DrawFrom<Native64>(after, k), DrawFrom<Native64>(afterOdd, k)), s.wideY,
                            s.focusY, focused, k);
    const __m256i redraw =
        _mm256_andnot_si256(_mm256_and_si256(WithinLanes(cx, k.maxCx), WithinLanes(cy, k.maxCy)), s.active);
    if (__builtin_expect(None(redraw), 1)) {
        s.stateEven = after;
        s.stateOdd = afterOdd;
    } else {
        cx = DrawUntilWithin<Native64>(s, s.active, s.wideX, s.focusX, focused, k.maxCx, k);
        cy = DrawUntilWithin<Native64>(s, s.active, s.wideY, s.focusY, focused, k.maxCy, k);
    }
    s.focusCount = _mm256_add_epi32(s.focusCount, focused);  // one focused draw used (focused is -1)

    // Lanes no longer searching read the block at the origin; nothing of theirs is kept.
    const __m256i offset = _mm256_and_si256(
        _mm256_add_epi32(_mm256_mullo_epi32(cy, k.stride), _mm256_add_epi32(cx, _mm256_add_epi32(cx, cx))), s.active);
    alignas(32) std::int32_t at[kLanes];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), offset);
    // Corners in clockwise order: (0,0), (2,0), (2,2), (0,2). The block's top row is read
    // from its first byte, its bottom row up to its last, so that no read passes the image.
    __m256i corner[4];
    CornersOfRow<0, 6>(src, at, corner[0], corner[1]);
    CornersOfRow<7, 13>(src + 2 * strideBytes - 7, at, corner[3], corner[2]);
    // d[c][p]: corner c against quad pixel p. A call compares its anchor, right, diagonal and
    // below with target, right, diagonal and below. The compiler drops what a depth leaves unused.
    __m256i d[4][4];
    for (int c = 0; c < 4; ++c)
        for (int p = 0; p < 4; ++p) d[c][p] = DifferenceLanes(corner[c], s.quad[p], k);

    // The calls in the order of the table: a quarter turn takes the corners from a, a + 1,
    // a + 2, a + 3 (mod 4), its mirror across the anchor's diagonal from a, a - 1, a + 2, a + 1.
    // The method makes a mirror only where the turn's anchor passed; where it failed, the
    // mirror, with the same anchor and the same limits, cannot accept, so it is scored in all
    // lanes alike.
    __m256i accepted = zero;
    ScoreLanes<Depth, 1>(s, d[0][0], d[1][1], d[2][2], d[3][3], offset, accepted);
    if constexpr (Depth >= 1) ScoreLanes<Depth, 2>(s, d[0][0], d[3][1], d[2][2], d[1][3], offset, accepted);
    if constexpr (Depth >= 2) {
        ScoreLanes<Depth, 3>(s, d[1][0], d[2][1], d[3][2], d[0][3], offset, accepted);
        ScoreLanes<Depth, 4>(s, d[1][0], d[0][1], d[3][2], d[2][3], offset, accepted);
        ScoreLanes<Depth, 5>(s, d[2][0], d[3][1], d[0][2], d[1][3], offset, accepted);
        ScoreLanes<Depth, 6>(s, d[2][0], d[1][1], d[0][2], d[3][3], offset, accepted);
        ScoreLanes<Depth, 7>(s, d[3][0], d[0][1], d[1][2], d[2][3], offset, accepted);
        ScoreLanes<Depth, 8>(s, d[3][0], d[2][1], d[1][2], d[0][3], offset, accepted);
    }

    // An acceptance focuses the next three samples around this block.
    s.focusCount = _mm256_blendv_epi8(s.focusCount, k.three, accepted);
    s.focusX = _mm256_blendv_epi8(s.focusX, _mm256_sub_epi32(cx, k.three), accepted);
    s.focusY = _mm256_blendv_epi8(s.focusY, _mm256_sub_epi32(cy, k.three), accepted);
    s.active = _mm256_and_si256(s.active, _mm256_cmpgt_epi32(s.pixelLimit, zero));
}

#endif
