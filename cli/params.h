#pragma once
// Reading the parameter slots from the command line.
#include <cstdint>

#include "methods/slots.h"

// A parameter argument as a decimal integer (optional leading white space, optional sign,
// digits up to the first non-digit; no digits reads as 0), reduced to its low 8 bits.
// Any length is taken exactly: "385" gives 129, "-1" gives 255, "4294967296" gives 0.
std::uint8_t ParseSlotValue(const char* text);

// All six slots set to the omitted marker, then slot i filled from argv[3 + i] where given.
Slots SlotsFromArguments(int argc, char** argv);
