#pragma once
// Deblock's 8 x 8 transforms (methods/block_dct_kernels.h, inlined into its kernels), run on
// whole blocks for their tests.
#include <cstdint>

// Blocks of 64 samples (eight rows of eight, one block after another) to their coefficients,
// or coefficients back to samples, in the build of the kernels that runs now: the transforms
// as Deblock's kernels compile them, for their tests.
void TransformBlocks(const float* in, float* out, std::int32_t blocks, bool inverse);
