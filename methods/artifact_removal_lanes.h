#pragma once
// HCleanup's and VCleanup's runs for the wide builds (written for AVX2, inlined as they are into
// the AVX-512 build too): 16 neighbouring pixels at a time, both runs of each pixel walked in
// the same steps. The similarity test works on 16-bit planes, 16 pixels to a register; the
// sums on float planes, 8 pixels to a register, with the weight of each step masked to the
// pixels whose run still goes on. Every sum is an integer below 2^24 (at most 46 x 255 x 255),
// so the float sums are exact in any order and the two runs may share them.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "methods/artifact_removal.h"
#include "methods/image.h"
#include "methods/simd_dispatch.h"

#if VEK_SIMD_BUILDS
#include <immintrin.h>

// Pixels a walk takes side by side.
inline constexpr std::int32_t kWideLanes = 16;

// A value no pixel is similar to, whatever the threshold: pixels outside the image.
inline constexpr std::int16_t kNever16 = 1000;

// The pixels a step reads in both kinds of plane, at the group's first column: red, then green
// and blue `plane` values further on.
struct LanePlanes {
    const std::int16_t* s;
    const float* f;
};

// Where each pixel's channel comes from in 48 bytes of 16 RGB pixels: channel ch of pixel i is
// byte 3 i + ch, in part (3 i + ch) / 16; -1 gives 0, for the other parts.
struct DeinterleaveTable {
    alignas(16) std::int8_t pick[3][3][16];
    constexpr DeinterleaveTable() : pick() {
        for (int ch = 0; ch < 3; ++ch)
            for (int part = 0; part < 3; ++part)
                for (int i = 0; i < 16; ++i) {
                    const int at = 3 * i + ch;
                    pick[ch][part][i] = static_cast<std::int8_t>(at / 16 == part ? at % 16 : -1);
                }
    }
};
inline constexpr DeinterleaveTable kDeinterleave{};

// Rows of planes of both kinds, `width` values to a plane plus `pad` either side (kNever
// outside the pixels given), one row per slot; slot `rows` holds kNever only.
class LaneRows {
public:
    LaneRows(std::int32_t width, std::int32_t pad, std::int32_t rows)
        : pad_(pad),
          plane_(static_cast<std::size_t>(width + 2 * pad)),
          rows_(rows),
          s_((static_cast<std::size_t>(rows) + 1) * 3 * plane_, kNever16),
          f_((static_cast<std::size_t>(rows) + 1) * 3 * plane_, static_cast<float>(kNever16)) {}

    // n RGB pixels into slot `slot` from its column `at` on; the rest of the slot says kNever.
    VEK_AVX2_TARGET void Load(std::int32_t slot, const std::uint8_t* rgb, std::int32_t at, std::int32_t n) {
        const std::size_t start = static_cast<std::size_t>(pad_ + at), end = start + static_cast<std::size_t>(n);
        for (std::size_t ch = 0; ch < 3; ++ch) {
            std::int16_t* s = s_.data() + Offset(slot) + ch * plane_;
            float* f = f_.data() + Offset(slot) + ch * plane_;
            std::fill(s, s + start, kNever16);
            std::fill(s + end, s + plane_, kNever16);
            std::fill(f, f + start, static_cast<float>(kNever16));
            std::fill(f + end, f + plane_, static_cast<float>(kNever16));
        }
        Put(slot, rgb, at, n);
    }

    // The same, the rest of the slot left as it is; 16 pixels at a time taken apart in registers.
    VEK_AVX2_TARGET void Put(std::int32_t slot, const std::uint8_t* rgb, std::int32_t at, std::int32_t n) {
        const std::size_t start = static_cast<std::size_t>(pad_ + at);
        std::int16_t* s = s_.data() + Offset(slot) + start;
        float* f = f_.data() + Offset(slot) + start;
        std::int32_t c = 0;
        for (; c + 16 <= n; c += 16) {
            const auto part = [rgb, c](int i) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 3 * c + 16 * i));
            };
            const __m128i parts[3] = {part(0), part(1), part(2)};
            for (std::size_t ch = 0; ch < 3; ++ch) {
                __m128i v = _mm_setzero_si128();
                for (int i = 0; i < 3; ++i)
                    v = _mm_or_si128(
                        v, _mm_shuffle_epi8(
                               parts[i], _mm_load_si128(reinterpret_cast<const __m128i*>(kDeinterleave.pick[ch][i]))));
                const std::size_t to = ch * plane_ + static_cast<std::size_t>(c);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(s + to), _mm256_cvtepu8_epi16(v));
                _mm256_storeu_ps(f + to, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(v)));
                _mm256_storeu_ps(f + to + 8, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(v, 8))));
            }
        }
        for (std::size_t ch = 0; ch < 3; ++ch)
            for (std::int32_t i = c; i < n; ++i) {
                s[ch * plane_ + static_cast<std::size_t>(i)] = rgb[3 * i + static_cast<std::int32_t>(ch)];
                f[ch * plane_ + static_cast<std::size_t>(i)] = rgb[3 * i + static_cast<std::int32_t>(ch)];
            }
    }

    // Slot `slot` at column `column` (pad columns either side may be named too).
    LanePlanes At(std::int32_t slot, std::int32_t column) const {
        const std::size_t i = Offset(slot) + static_cast<std::size_t>(pad_ + column);
        return {s_.data() + i, f_.data() + i};
    }
    LanePlanes Never(std::int32_t column) const { return At(rows_, column); }
    std::size_t Plane() const { return plane_; }

private:
    std::size_t Offset(std::int32_t slot) const { return static_cast<std::size_t>(slot) * 3 * plane_; }

    std::int32_t pad_;
    std::size_t plane_;
    std::int32_t rows_;
    std::vector<std::int16_t> s_;
    std::vector<float> f_;
};

// The step weights as the walk reads them.
struct LaneWeights {
    alignas(32) float f[24];
    std::int16_t s[24];
    explicit LaneWeights(const std::array<std::uint8_t, 24>& w) {
        for (std::size_t k = 0; k < 24; ++k) f[k] = w[k], s[k] = w[k];
    }
};

// Steps between two checks whether any run of the group still goes on.
inline constexpr std::int32_t kLaneStepsPerCheck = 2;

// The weight of step k, as floats, for the 8 pixels of one half of a 16-bit mask.
VEK_AVX2_TARGET inline __m256 HalfWeights(__m128i mask, __m256 weight) {
    return _mm256_and_ps(_mm256_castsi256_ps(_mm256_cvtepi16_epi32(mask)), weight);
}

VEK_AVX2_TARGET inline __m256i Load16(const std::int16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Similar in every channel: max |q - p| < threshold.
VEK_AVX2_TARGET inline __m256i SimilarLanes(const std::int16_t* q, std::size_t plane, __m256i pr, __m256i pg,
                                            __m256i pb, __m256i threshold) {
    const __m256i dr = _mm256_abs_epi16(_mm256_sub_epi16(Load16(q), pr));
    const __m256i dg = _mm256_abs_epi16(_mm256_sub_epi16(Load16(q + plane), pg));
    const __m256i db = _mm256_abs_epi16(_mm256_sub_epi16(Load16(q + 2 * plane), pb));
    return _mm256_cmpgt_epi16(threshold, _mm256_max_epi16(_mm256_max_epi16(dr, dg), db));
}

// The sums of 16 pixels.
struct LaneSums {
    __m256 r[2], g[2], b[2];
    __m256i total;
};

// Adds step k of a run to the sums of the pixels in `alive`.
VEK_AVX2_TARGET inline void AddStep(LaneSums& s, __m256i alive, std::int16_t weight16, __m256 weight, const float* q,
                                    std::size_t plane) {
    s.total = _mm256_add_epi16(s.total, _mm256_and_si256(alive, _mm256_set1_epi16(weight16)));
    const __m256 lo = HalfWeights(_mm256_castsi256_si128(alive), weight);
    const __m256 hi = HalfWeights(_mm256_extracti128_si256(alive, 1), weight);
    s.r[0] = _mm256_fmadd_ps(lo, _mm256_loadu_ps(q), s.r[0]);
    s.r[1] = _mm256_fmadd_ps(hi, _mm256_loadu_ps(q + 8), s.r[1]);
    s.g[0] = _mm256_fmadd_ps(lo, _mm256_loadu_ps(q + plane), s.g[0]);
    s.g[1] = _mm256_fmadd_ps(hi, _mm256_loadu_ps(q + plane + 8), s.g[1]);
    s.b[0] = _mm256_fmadd_ps(lo, _mm256_loadu_ps(q + 2 * plane), s.b[0]);
    s.b[1] = _mm256_fmadd_ps(hi, _mm256_loadu_ps(q + 2 * plane + 8), s.b[1]);
}

// Where each byte of 16 RGB pixels comes from: byte j of part p (output byte 16 p + j) is
// channel (16 p + j) % 3 of pixel (16 p + j) / 3; -1 gives 0, for the other channels.
struct InterleaveTable {
    alignas(16) std::int8_t pick[3][3][16];
    constexpr InterleaveTable() : pick() {
        for (int part = 0; part < 3; ++part)
            for (int ch = 0; ch < 3; ++ch)
                for (int j = 0; j < 16; ++j) {
                    const int at = 16 * part + j;
                    pick[part][ch][j] = static_cast<std::int8_t>(at % 3 == ch ? at / 3 : -1);
                }
    }
};
inline constexpr InterleaveTable kInterleave{};

// One group: the centres at `centre`, counted `times` (16-bit lanes: 2, or 1 where only one run
// starts); steps 1 .. last of both runs, down(k) and up(k) giving the pixels k steps away
// (kNever where a run may not go); then the first n means, truncated, as RGB bytes at out.
template <typename DownAt, typename UpAt>
VEK_AVX2_TARGET inline void WalkGroup(LanePlanes centre, std::size_t plane, __m256i times, std::int32_t last,
                                      __m256i threshold, const LaneWeights& w, DownAt down, UpAt up, std::int32_t n,
                                      std::uint8_t* out) {
    const __m256i pr = Load16(centre.s), pg = Load16(centre.s + plane), pb = Load16(centre.s + 2 * plane);
    LaneSums s;
    // Step 0: the centre itself, similar to itself for any threshold of 1 or more.
    const __m256i first = _mm256_mullo_epi16(times, _mm256_set1_epi16(w.s[0]));
    s.total = first;
    const __m256 firstLo = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(first)));
    const __m256 firstHi = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_extracti128_si256(first, 1)));
    s.r[0] = _mm256_mul_ps(firstLo, _mm256_loadu_ps(centre.f));
    s.r[1] = _mm256_mul_ps(firstHi, _mm256_loadu_ps(centre.f + 8));
    s.g[0] = _mm256_mul_ps(firstLo, _mm256_loadu_ps(centre.f + plane));
    s.g[1] = _mm256_mul_ps(firstHi, _mm256_loadu_ps(centre.f + plane + 8));
    s.b[0] = _mm256_mul_ps(firstLo, _mm256_loadu_ps(centre.f + 2 * plane));
    s.b[1] = _mm256_mul_ps(firstHi, _mm256_loadu_ps(centre.f + 2 * plane + 8));
    __m256i aliveDown = _mm256_set1_epi16(-1), aliveUp = aliveDown;
    for (std::int32_t k = 1; k <= last;) {
        const std::int32_t until = std::min(last, k + kLaneStepsPerCheck - 1);
        for (; k <= until; ++k) {
            const LanePlanes d = down(k), u = up(k);
            aliveDown = _mm256_and_si256(aliveDown, SimilarLanes(d.s, plane, pr, pg, pb, threshold));
            aliveUp = _mm256_and_si256(aliveUp, SimilarLanes(u.s, plane, pr, pg, pb, threshold));
            const __m256 weight = _mm256_broadcast_ss(&w.f[k]);
            AddStep(s, aliveDown, w.s[k], weight, d.f, plane);
            AddStep(s, aliveUp, w.s[k], weight, u.f, plane);
        }
        if (_mm256_testz_si256(_mm256_or_si256(aliveDown, aliveUp), _mm256_set1_epi16(-1))) break;
    }
    // Means: with both sides integers below 2^24 the float quotient truncates to the integer one.
    const __m256 totalLo = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(s.total)));
    const __m256 totalHi = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_extracti128_si256(s.total, 1)));
    alignas(16) std::uint8_t mean[3][kWideLanes];
    const __m256* sums[3] = {s.r, s.g, s.b};
    for (int ch = 0; ch < 3; ++ch) {
        const __m256i lo = _mm256_cvttps_epi32(_mm256_div_ps(sums[ch][0], totalLo));
        const __m256i hi = _mm256_cvttps_epi32(_mm256_div_ps(sums[ch][1], totalHi));
        // 0 .. 255 each: packed to 16 and then 8 bits, the lanes put back in order.
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(lo, hi), 0xD8);
        const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
        _mm_store_si128(reinterpret_cast<__m128i*>(mean[ch]), bytes);
    }
    if (n == kWideLanes) {
        const __m128i planes[3] = {_mm_load_si128(reinterpret_cast<const __m128i*>(mean[0])),
                                   _mm_load_si128(reinterpret_cast<const __m128i*>(mean[1])),
                                   _mm_load_si128(reinterpret_cast<const __m128i*>(mean[2]))};
        for (int part = 0; part < 3; ++part) {
            __m128i rgb = _mm_setzero_si128();
            for (int ch = 0; ch < 3; ++ch)
                rgb = _mm_or_si128(
                    rgb, _mm_shuffle_epi8(
                             planes[ch], _mm_load_si128(reinterpret_cast<const __m128i*>(kInterleave.pick[part][ch]))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * part), rgb);
        }
        return;
    }
    for (std::int32_t i = 0; i < n; ++i)
        for (int ch = 0; ch < 3; ++ch) out[3 * i + ch] = mean[ch][i];
}

#endif
