#pragma once
// The search state of the resolution doubling for one source pixel, and the scoring of one
// orientation of a candidate 3 x 3 block against the quad of source pixels, step by step as
// the method states them. The reference kernel scores with these; the fast kernel
// (res_double.cpp) forms the same results without a branch per pixel pair.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

// Copies the pixel whose red byte p points at.
inline Rgb RgbAt(const std::uint8_t* p) { return Rgb{p[0], p[1], p[2]}; }

struct MatchState {
    Rgb target;                           // source pixel (x, y)
    Rgb targetRight;                      // (x + 1, y), or target in the last column
    Rgb targetBelow;                      // (x, y + 1), or target in the last row
    Rgb targetDiagonal;                   // (x + 1, y + 1), or target in the last column or row
    Rgb blockCentre;                      // centre of the candidate block being scored
    Rgb newRight, newBelow, newDiagonal;  // the new pixels chosen so far
    std::int32_t pixelLimit = 0;          // exclusive limit on any one pixel pair's difference
    std::int32_t bestTotal = 0;           // exclusive limit on a total; the best total after an acceptance
    std::int32_t focusCount = 0;          // coming samples still drawn around the focus
};

// Matched share of the source pixels in whole percent (truncated), 0 for an empty image.
// 64-bit: matched x 100 outgrows 32 bits past about 21 million pixels.
inline std::int64_t CoveragePercent(std::int64_t matched, std::int64_t pixels) {
    return pixels > 0 ? matched * 100 / pixels : 0;
}

// |R1 - R2| + |G1 - G2| + |B1 - B2|.
inline std::int32_t PixelDifference(const std::uint8_t* p, const Rgb& q) {
    return std::abs(int(p[0]) - int(q.r)) + std::abs(int(p[1]) - int(q.g)) + std::abs(int(p[2]) - int(q.b));
}

// Scores one orientation of the candidate block: anchor, right, diagonal and below are
// compared with target, targetRight, targetDiagonal and targetBelow. Returns false only when
// the anchor fails, so the caller can skip the mirrored orientation. On a total below
// bestTotal the candidate is accepted: the new pixels become midRight, the block centre and
// midBelow, and the limits tighten to the total. Ties keep the earlier block.
inline bool ScoreCandidate(const std::uint8_t* anchor, const std::uint8_t* right, const std::uint8_t* diagonal,
                           const std::uint8_t* below, const std::uint8_t* midRight, const std::uint8_t* midBelow,
                           MatchState& state) {
    const std::int32_t d0 = PixelDifference(anchor, state.target);
    if (d0 >= state.pixelLimit) return false;
    const std::int32_t d1 = PixelDifference(right, state.targetRight);
    if (d1 >= state.pixelLimit) return true;
    const std::int32_t d2 = PixelDifference(diagonal, state.targetDiagonal);
    if (d2 >= state.pixelLimit) return true;
    const std::int32_t d3 = PixelDifference(below, state.targetBelow);
    if (d3 >= state.pixelLimit) return true;
    const std::int32_t total = d0 + d1 + d2 + d3;
    if (total >= state.bestTotal) return true;

    state.newRight = RgbAt(midRight);
    state.newDiagonal = state.blockCentre;
    state.newBelow = RgbAt(midBelow);
    if (total < state.pixelLimit) state.pixelLimit = total;
    state.bestTotal = total;
    state.focusCount = 3;
    return true;
}

// Scores the 3 x 3 block whose top-left pixel is block (rows stride bytes apart) in the
// orientations depth allows: depth 0 the block as it is, depth 1 also its mirror across the
// anchor's diagonal, depth 2 all eight symmetries. The block is turned a quarter turn
// clockwise between pairs; a pair's mirror is only tried when its anchor passed.
inline void ScoreOrientations(const std::uint8_t* block, std::size_t stride, std::int32_t depth, MatchState& state) {
    const std::uint8_t* row0 = block;
    const std::uint8_t* row1 = block + stride;
    const std::uint8_t* row2 = block + 2 * stride;
    // p<dx><dy>: the pixel at offset (dx, dy).
    const std::uint8_t *p00 = row0, *p10 = row0 + 3, *p20 = row0 + 6;
    const std::uint8_t *p01 = row1, *p11 = row1 + 3, *p21 = row1 + 6;
    const std::uint8_t *p02 = row2, *p12 = row2 + 3, *p22 = row2 + 6;
    state.blockCentre = RgbAt(p11);

    const bool anchored = ScoreCandidate(p00, p20, p22, p02, p10, p01, state);
    if (depth >= 1 && anchored) ScoreCandidate(p00, p02, p22, p20, p01, p10, state);
    if (depth < 2) return;
    if (ScoreCandidate(p20, p22, p02, p00, p21, p10, state)) ScoreCandidate(p20, p00, p02, p22, p10, p21, state);
    if (ScoreCandidate(p22, p02, p00, p20, p12, p21, state)) ScoreCandidate(p22, p20, p00, p02, p21, p12, state);
    if (ScoreCandidate(p02, p00, p20, p22, p01, p12, state)) ScoreCandidate(p02, p22, p20, p00, p12, p01, state);
}
