#include "methods/method_lines.h"

#include <string_view>
#include <vector>

#include "methods/method_table.h"

std::string FormatLine(const char* format, std::span<const std::int64_t> values) {
    std::string text;
    std::size_t next = 0;
    const std::string_view f(format);
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') {
            text += f[i];
        } else if (i + 1 < f.size() && f[i + 1] == '%') {
            text += '%';
            ++i;
        } else {
            // Past the length modifiers to the conversion.
            const std::size_t end = f.find_first_of("diu", i + 1);
            i = end == std::string_view::npos ? f.size() : end;
            if (next < values.size()) text += std::to_string(values[next++]);
        }
    }
    return text;
}

void SayStartLine(const MethodEntry& method, const ParamValues& values, Progress& progress) {
    const std::vector<std::int64_t> shown(values.begin(),
                                          values.begin() + static_cast<std::ptrdiff_t>(method.params.size()));
    progress.Say("%s", FormatLine(method.startLine, shown).c_str());
}

void SayPassHeader(std::int32_t pass, Progress& progress) { progress.Say("\n%s%d:", kPassHeader, pass); }

void SayClosingLine(const MethodEntry& method, Progress& progress, std::initializer_list<std::int64_t> values) {
    progress.Say("%s",
                 FormatLine(method.closingLine, std::span<const std::int64_t>(values.begin(), values.size())).c_str());
}
