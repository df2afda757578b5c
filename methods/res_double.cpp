// Temporary: replaced by the real resolution doubling.
#include "methods.h"
ImageBuffer RunResDouble(ImageBuffer source, std::int32_t&, std::int32_t&, const Slots&) { return source; }
