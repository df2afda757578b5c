#pragma once
// A run's console lines from its method's entry: the start line with the values in use, a pass
// header, the closing line with the values the method counted. The formats are the entry's;
// the values fill their conversions in order, so no driver prints a line of its own.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include "methods/param_values.h"
#include "methods/progress.h"

struct MethodEntry;

// A printf format's text with each conversion (%d, or %PRId64 and the like) given the next
// value as a decimal number, "%%" a percent sign; a conversion without a value prints nothing.
std::string FormatLine(const char* format, std::span<const std::int64_t> values);

void SayStartLine(const MethodEntry& method, const ParamValues& values, Progress& progress);
// "\nPass N:", before each pass of a method that prints pass headers.
void SayPassHeader(std::int32_t pass, Progress& progress);
void SayClosingLine(const MethodEntry& method, Progress& progress, std::initializer_list<std::int64_t> values = {});
