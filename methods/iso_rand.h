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
