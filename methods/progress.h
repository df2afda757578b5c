#pragma once
// Console output of the methods. Every piece is flushed at once, because the front end
// shows it live while vekcli runs.
#include <cstdint>

// printf to standard output, then flush.
void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints "." when row is on the dot step.
void DotForRow(std::int32_t row, std::int32_t step);
