#include "cli/params.h"

#include <cctype>

std::uint8_t ParseSlotValue(const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (std::isspace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    // Only the value mod 256 matters, so keep just that while reading: no overflow at any length.
    unsigned low = 0;
    while (std::isdigit(*p)) low = (low * 10 + (*p++ - '0')) & 0xFFu;
    if (negative) low = (256u - low) & 0xFFu;
    return static_cast<std::uint8_t>(low);
}

Slots SlotsFromArguments(int argc, char** argv) {
    Slots slots = OmittedSlots();
    for (int i = 1; i <= 6 && 3 + i < argc; ++i) slots[static_cast<std::size_t>(i - 1)] = ParseSlotValue(argv[3 + i]);
    return slots;
}
