#pragma once
// Colour closeness shared by the artifact removal and the smart blur.
#include <cstdint>
#include <cstdlib>

// True when every channel of the two pixels differs by less than threshold (strictly),
// so threshold 0 is never true and threshold 1 only for equal colours.
inline bool SimilarColor(std::uint8_t r1, std::uint8_t g1, std::uint8_t b1, std::uint8_t r2, std::uint8_t g2,
                         std::uint8_t b2, std::uint8_t threshold) {
    return std::abs(int(r1) - int(r2)) < threshold && std::abs(int(g1) - int(g2)) < threshold &&
           std::abs(int(b1) - int(b2)) < threshold;
}

// The same test on two pixels given by pointers to their red bytes.
inline bool SimilarColor(const std::uint8_t* p, const std::uint8_t* q, std::uint8_t threshold) {
    return SimilarColor(p[0], p[1], p[2], q[0], q[1], q[2], threshold);
}
