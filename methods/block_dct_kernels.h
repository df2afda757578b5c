#pragma once
// The orthonormal 8 x 8 DCT-II of Deblock's projection and its inverse (methods/block_dct.h), in
// floats, inlined into the kernels that use them: across each
// row a product with the basis, down the columns the even and odd halves of the basis
// (butterflies, a third of the product's operations). Every operation has its written order
// and is done lane by lane, so every build that compiles it without contracting multiplies and
// adds (methods/CMakeLists.txt) gives the same floats.
#include <array>
#include <cstddef>

namespace block_dct {

// The basis, row u at sample x; written out so that every build uses the same numbers.
inline constexpr float kBasis[8][8] = {
    {0.353553391f, 0.353553391f, 0.353553391f, 0.353553391f, 0.353553391f, 0.353553391f, 0.353553391f, 0.353553391f},
    {0.490392640f, 0.415734806f, 0.277785117f, 0.097545161f, -0.097545161f, -0.277785117f, -0.415734806f,
     -0.490392640f},
    {0.461939766f, 0.191341716f, -0.191341716f, -0.461939766f, -0.461939766f, -0.191341716f, 0.191341716f,
     0.461939766f},
    {0.415734806f, -0.097545161f, -0.490392640f, -0.277785117f, 0.277785117f, 0.490392640f, 0.097545161f,
     -0.415734806f},
    {0.353553391f, -0.353553391f, -0.353553391f, 0.353553391f, 0.353553391f, -0.353553391f, -0.353553391f,
     0.353553391f},
    {0.277785117f, -0.490392640f, 0.097545161f, 0.415734806f, -0.415734806f, -0.097545161f, 0.490392640f,
     -0.277785117f},
    {0.191341716f, -0.461939766f, 0.461939766f, -0.191341716f, -0.191341716f, 0.461939766f, -0.461939766f,
     0.191341716f},
    {0.097545161f, -0.277785117f, 0.415734806f, -0.490392640f, 0.490392640f, -0.415734806f, 0.277785117f,
     -0.097545161f},
};

// kBasis transposed: sample x's row holds every u.
inline constexpr auto kBasisT = [] {
    std::array<std::array<float, 8>, 8> t{};
    for (int u = 0; u < 8; ++u)
        for (int x = 0; x < 8; ++x) t[static_cast<std::size_t>(x)][static_cast<std::size_t>(u)] = kBasis[u][x];
    return t;
}();

// The basis' values: k[n] = cos(n pi / 16) / 2, k[4] also the constant row's.
inline constexpr float k1 = 0.490392640f, k2 = 0.461939766f, k3 = 0.415734806f, k4 = 0.353553391f, k5 = 0.277785117f,
                       k6 = 0.191341716f, k7 = 0.097545161f;

// Columns x[0..7] (8 apart) to their DCT o[0..7] (8 apart), for each of the 8 lanes.
inline void ForwardColumns(const float* x, float* o) {
#pragma omp simd
    for (int l = 0; l < 8; ++l) {
        const float s0 = x[l] + x[56 + l], s1 = x[8 + l] + x[48 + l], s2 = x[16 + l] + x[40 + l],
                    s3 = x[24 + l] + x[32 + l];
        const float d0 = x[l] - x[56 + l], d1 = x[8 + l] - x[48 + l], d2 = x[16 + l] - x[40 + l],
                    d3 = x[24 + l] - x[32 + l];
        const float e0 = s0 + s3, e3 = s0 - s3, e1 = s1 + s2, e2 = s1 - s2;
        o[l] = k4 * (e0 + e1);
        o[32 + l] = k4 * (e0 - e1);
        o[16 + l] = k2 * e3 + k6 * e2;
        o[48 + l] = k6 * e3 - k2 * e2;
        o[8 + l] = ((k1 * d0 + k3 * d1) + k5 * d2) + k7 * d3;
        o[24 + l] = ((k3 * d0 - k7 * d1) - k1 * d2) - k5 * d3;
        o[40 + l] = ((k5 * d0 - k1 * d1) + k7 * d2) + k3 * d3;
        o[56 + l] = ((k7 * d0 - k5 * d1) + k3 * d2) - k1 * d3;
    }
}

// The inverse: the DCT t[0..7] of columns (8 apart) back to rows y of out (stride apart).
inline void InverseColumns(const float* t, float* out, std::size_t stride) {
#pragma omp simd
    for (int l = 0; l < 8; ++l) {
        const float p = k4 * (t[l] + t[32 + l]), m = k4 * (t[l] - t[32 + l]);
        const float r = k2 * t[16 + l] + k6 * t[48 + l], q = k6 * t[16 + l] - k2 * t[48 + l];
        const float e0 = p + r, e3 = p - r, e1 = m + q, e2 = m - q;
        const float t1 = t[8 + l], t3 = t[24 + l], t5 = t[40 + l], t7 = t[56 + l];
        const float o0 = ((k1 * t1 + k3 * t3) + k5 * t5) + k7 * t7;
        const float o1 = ((k3 * t1 - k7 * t3) - k1 * t5) - k5 * t7;
        const float o2 = ((k5 * t1 - k1 * t3) + k7 * t5) + k3 * t7;
        const float o3 = ((k7 * t1 - k5 * t3) + k3 * t5) - k1 * t7;
        out[l] = e0 + o0;
        out[stride + l] = e1 + o1;
        out[2 * stride + l] = e2 + o2;
        out[3 * stride + l] = e3 + o3;
        out[4 * stride + l] = e3 - o3;
        out[5 * stride + l] = e2 - o2;
        out[6 * stride + l] = e1 - o1;
        out[7 * stride + l] = e0 - o0;
    }
}

}  // namespace block_dct

// out = basis * in * basis^T on an 8 x 8 block whose rows lie stride apart: each row by the
// basis, summed in the written order from 0, then the columns.
inline void ForwardDct(const float* in, std::size_t stride, float out[64]) {
    using block_dct::kBasisT;
    float t[64];
    for (int y = 0; y < 8; ++y) {
        const float* row = in + static_cast<std::size_t>(y) * stride;
        float s[8] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        for (int x = 0; x < 8; ++x)
#pragma omp simd
            for (int u = 0; u < 8; ++u)
                s[u] += kBasisT[static_cast<std::size_t>(x)][static_cast<std::size_t>(u)] * row[x];
        for (int u = 0; u < 8; ++u) t[y * 8 + u] = s[u];
    }
    block_dct::ForwardColumns(t, out);
}

// out = basis^T * in * basis, into rows stride apart: each row of coefficients by the basis,
// then the columns.
inline void InverseDct(const float in[64], float* out, std::size_t stride) {
    using block_dct::kBasis;
    float t[64];
    for (int v = 0; v < 8; ++v) {
        float s[8] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        for (int u = 0; u < 8; ++u)
#pragma omp simd
            for (int x = 0; x < 8; ++x) s[x] += kBasis[u][x] * in[v * 8 + u];
        for (int x = 0; x < 8; ++x) t[v * 8 + x] = s[x];
    }
    block_dct::InverseColumns(t, out, stride);
}
