#include "methods/block_dct.h"

#include "methods/block_dct_kernels.h"

#include "methods/simd_dispatch.h"

namespace {

struct BlocksArgs {
    const float* in;
    float* out;
    std::int32_t blocks;
    bool inverse;
};

void Blocks(const BlocksArgs& a) {
    for (std::int32_t b = 0; b < a.blocks; ++b) {
        const std::size_t at = static_cast<std::size_t>(b) * 64;
        if (a.inverse)
            InverseDct(a.in + at, a.out + at, 8);
        else
            ForwardDct(a.in + at, 8, a.out + at);
    }
}

}  // namespace

void TransformBlocks(const float* in, float* out, std::int32_t blocks, bool inverse) {
    Dispatch<Blocks>(BlocksArgs{in, out, blocks, inverse});
}
