#pragma once
// Deblock's texture gate for the chroma: where the luma blocks around a chroma block hold many
// AC coefficients, the picture has a fine texture there (needles, ferns, grass) whose colour
// the chroma's coarse steps quantised away; smoothing the chroma there takes away the colour
// variation the file still holds between blocks, so its step is cut. The gate reads the file's
// coefficients alone (the luma block grid, each block with its eight neighbours inside the
// grid), so the preview's crop and the run agree wherever the crop's edge is out of reach.
#include <cstdint>
#include <vector>

// Per luma block, row after row: the mean count of held AC coefficients over the block and
// its neighbours inside the grid, from `held` (one count a block).
std::vector<float> NeighbourhoodTexture(const std::vector<std::int32_t>& held, std::int32_t blocksWide,
                                        std::int32_t blocksHigh);

// How strongly the gate acts on a chroma plane, 0 to 1: fully where its blocks are the luma's
// size; for subsampled chroma (16-pixel blocks, whose edges the smoothing must hide) only at
// fine quantisers, where the blocks' edges are faint: fully up to a quantiser scale of
// kGateFullScale, not at all from kGateFullScale + kGateRamp.
float ChromaGateStrength(bool subsampled, float quantiserScale);

// The factor (0 to 1] a chroma block's step is multiplied by, where the luma neighbourhood
// holds `texture` AC coefficients a block on average.
float TextureGate(float texture, float strength);
