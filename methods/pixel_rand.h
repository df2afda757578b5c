#pragma once
// The pseudo-random draws of the resolution doubling: a SplitMix64 sequence of its own for
// every source pixel, started from the pixel's position. No pixel's draws depend on how
// many any other pixel took, so rows can run in any order on any number of threads and
// still give the same image; nothing is ever seeded from a changing source.
#include <cstdint>

struct PixelRand {
    // SplitMix64: the state's step and the two multipliers of the mix.
    static constexpr std::uint64_t kStep = 0x9E3779B97F4A7C15ull;
    static constexpr std::uint64_t kMix1 = 0xBF58476D1CE4E5B9ull;
    static constexpr std::uint64_t kMix2 = 0x94D049BB133111EBull;

    std::uint64_t state;

    // The sequence of source pixel (x, y).
    PixelRand(std::int32_t x, std::int32_t y)
        : state((static_cast<std::uint64_t>(static_cast<std::uint32_t>(y)) << 32) |
                static_cast<std::uint64_t>(static_cast<std::uint32_t>(x))) {}

    // Next value, 0 to 32767.
    std::uint32_t Next() {
        state += kStep;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * kMix1;
        z = (z ^ (z >> 27)) * kMix2;
        // The last step, z ^= z >> 31, only changes bits below 33: the value's bits 49..63
        // are the same without it.
        return static_cast<std::uint32_t>(z >> 49);
    }

    // Passes over the next `draws` values, as if they had been drawn.
    void Skip(std::uint32_t draws) { state += draws * kStep; }

    // Next value mod n (n > 0), 0 to n - 1.
    std::int32_t Below(std::int32_t n) { return static_cast<std::int32_t>(Next() % static_cast<std::uint32_t>(n)); }
};

// value mod n for a divisor fixed for a whole run, by a multiply instead of a division:
// with m = ceil(2^32 / n), (value * m) >> 32 is the exact quotient for every drawn value
// (below 2^15) and n from 1 to 65536.
class DrawMod {
public:
    explicit DrawMod(std::uint32_t n) : n_(n), m_(((std::uint64_t{1} << 32) + n - 1) / n) {}

    std::uint32_t operator()(std::uint32_t value) const {
        const auto quotient = static_cast<std::uint32_t>((value * m_) >> 32);
        return value - quotient * n_;
    }

private:
    std::uint32_t n_;
    std::uint64_t m_;
};
