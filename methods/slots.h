#pragma once
// The six parameter slots handed from the command line to a method. A Slots parameter is named
// `given` in every header, never `slots`: the front end includes them, and Qt without
// QT_NO_KEYWORDS takes that word for a macro.
#include <array>
#include <cstdint>
#include <span>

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

// Whole numbers (the dialog's values, vekcli's parsed arguments) as the slots take them: the low
// 8 bits of each, in order; slots past the last omitted. The one conversion vekcli, the dialog,
// the runner and the preview share.
inline Slots SlotsOf(std::span<const int> values) {
    Slots s = OmittedSlots();
    for (std::size_t i = 0; i < values.size() && i < s.size(); ++i)
        s[i] = static_cast<std::uint8_t>(static_cast<unsigned>(values[i]) & 0xFFu);
    return s;
}
