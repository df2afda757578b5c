#pragma once
// The six parameter slots handed from the command line to a method. A Slots parameter is named
// `given` in every header, never `slots`: the front end includes them, and Qt without
// QT_NO_KEYWORDS takes that word for a macro.
#include <array>
#include <cstdint>

using Slots = std::array<std::uint8_t, 6>;

// Byte value of a slot whose parameter was not given (0x81, -127 as a signed byte).
inline constexpr std::uint8_t kOmitted = 129;

// Slot n (1 to 6) as an unsigned value, or fallback when it holds the omitted marker.
inline std::uint8_t SlotOr(const Slots& given, int n, std::uint8_t fallback) {
    const std::uint8_t v = given[static_cast<std::size_t>(n - 1)];
    return v == kOmitted ? fallback : v;
}

inline Slots OmittedSlots() {
    Slots s;
    s.fill(kOmitted);
    return s;
}
