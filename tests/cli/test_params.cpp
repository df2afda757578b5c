// Reading parameter arguments into slots.
#include <gtest/gtest.h>

#include "cli/params.h"

TEST(ParseSlotValue, LowEightBitsOfTheDecimalValue) {
    struct Case {
        const char* text;
        int expected;
    };
    // The whole decimal value is taken modulo 256: 385 - 256 = 129 and -127 + 256 = 129. Leading
    // blanks and a sign are accepted, and reading stops at the first other character, so "- 5" has
    // no digits after its sign and gives 0.
    const Case cases[] = {
        {"16", 16},
        {"0", 0},
        {"127", 127},
        {"129", 129},
        {"-127", 129},
        {"385", 129},
        {"300", 44},
        {"-1", 255},
        {"200", 200},
        {"abc", 0},
        {"", 0},
        {"  42", 42},
        {"\t+7", 7},
        {"12abc", 12},
        {"- 5", 0},
        {"4294967296", 0},
        {"4294967297", 1},
        {"-4294967296", 0},
        {"99999999999999999999999999999999999999999", 255},  // 10^41 - 1 is 255 mod 256
    };
    for (const auto& c : cases) EXPECT_EQ(ParseSlotValue(c.text), c.expected) << '"' << c.text << '"';
}

TEST(SlotsFromArguments, FillsGivenSlotsAndIgnoresTheRest) {
    // Values start at argv[4]: a count of 12 offers eight, of which six fill the slots, and a
    // count of 6 leaves four slots at 129.
    const char* argv[] = {"vekcli", "in", "out", "h", "1", "129", "3", "4", "5", "6", "7", "8"};
    const Slots all = SlotsFromArguments(12, const_cast<char**>(argv));
    EXPECT_EQ(all, (Slots{1, 129, 3, 4, 5, 6}));
    const Slots two = SlotsFromArguments(6, const_cast<char**>(argv));
    EXPECT_EQ(two, (Slots{1, 129, 129, 129, 129, 129}));
    const Slots none = SlotsFromArguments(4, const_cast<char**>(argv));
    EXPECT_EQ(none, OmittedSlots());
}
