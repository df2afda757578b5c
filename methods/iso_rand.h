#pragma once
// The pseudo-random generator of the resolution doubling: the reference generator of the
// ISO C standard, kept here rather than the C library's rand so every platform and build
// draws the same sequence. It is never seeded; a fresh value starts at state 1.
#include <cstdint>

struct IsoRand {
    std::uint32_t state = 1;

    // Next value, 0 to 32767. The state wraps modulo 2^32.
    std::uint32_t Next() {
        state = state * 1103515245u + 12345u;
        return (state / 65536u) % 32768u;
    }

    // Next value mod n (n > 0), 0 to n - 1.
    std::int32_t Below(std::int32_t n) {
        return static_cast<std::int32_t>(Next() % static_cast<std::uint32_t>(n));
    }
};

// value mod n for a divisor fixed for a whole run, by a multiply instead of a division:
// with m = ceil(2^32 / n), (value * m) >> 32 is the exact quotient for every generator value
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
