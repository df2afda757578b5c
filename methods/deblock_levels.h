#pragma once
// Blocks of text and line art: a block whose samples, as the file decodes them, fall into two
// levels with a high contrast between them (a ground and the strokes drawn on it) rings around
// its strokes, and the ringing is the file's, not the picture's. Before each projection onto the
// bins, such a block's samples near a level are pulled part of the way onto it, while the
// samples between the levels (anti-aliased edges) stay where they are; the projection that
// follows keeps the block inside the file's bins.
#include <cstddef>

// A block's two levels and how its samples are pulled towards them; pull 0 leaves it alone.
struct BlockLevels {
    float low = 0.0f;
    float high = 0.0f;
    float band = 0.0f;  // samples nearer a level than this are pulled, the nearer the more
    float pull = 0.0f;  // the share of the distance to the level taken at a level itself
    // Whether only the ground's level pulls: the level of the side holding more samples, where
    // it is the range's end (a white page, a black ground); the strokes' samples then stay.
    bool groundOnly = false;
    bool groundHigh = false;  // which level is the ground's
};

// The levels of the 8 x 8 block at x (rows stride apart) from its samples as decoded (level
// shifted, -128 to 127 for the encoder's range); scale the plane's quantiser scale (the mean of
// its DC and two lowest AC steps, per sample). Reads the block alone, so that the levels follow
// from the block's own coefficients.
BlockLevels FindLevels(const float* x, std::size_t stride, float scale);

// The block's samples near one of its levels moved towards it.
void PullToLevels(float* x, std::size_t stride, const BlockLevels& levels);
