#include "cli/params.h"

#include <cctype>
#include <vector>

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
    std::vector<int> values;
    for (int i = 4; i < argc && values.size() < std::tuple_size_v<Slots>; ++i)
        values.push_back(ParseSlotValue(argv[i]));
    return SlotsOf(values);
}
