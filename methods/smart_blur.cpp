// Temporary: replaced by the real smart blur.
#include "methods.h"
bool RunSmartBlur(std::uint8_t*, std::int32_t, std::int32_t, const Slots&) { return true; }
