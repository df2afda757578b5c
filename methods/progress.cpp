#include "progress.h"

#include <cstdarg>
#include <cstdio>

void Say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

void DotForRow(std::int32_t row, std::int32_t step) {
    if (row % step == 0) Say(".");
}
