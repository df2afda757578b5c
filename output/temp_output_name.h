#pragma once
// The hidden file vekcli writes its result into, beside the output, before renaming it over
// the output: ".NAME.vekXXXXXX" (six characters chosen by mkstemp). The front end looks
// for it to clear what a killed vekcli left.
#include <string>
#include <string_view>

inline constexpr std::string_view kTempOutputPrefix = ".";
inline constexpr std::string_view kTempOutputSuffix = ".vek";
inline constexpr std::size_t kTempOutputRandomChars = 6;

// The mkstemp template for an output named name (no directory).
inline std::string TempOutputTemplate(std::string_view name) {
    std::string t(kTempOutputPrefix);
    t += name;
    t += kTempOutputSuffix;
    t.append(kTempOutputRandomChars, 'X');
    return t;
}

// Whether candidate (no directory) is a temporary output of an output named name.
inline bool IsTempOutputOf(std::string_view candidate, std::string_view name) {
    const std::string stem = TempOutputTemplate(name);
    return candidate.size() == stem.size() &&
           candidate.substr(0, stem.size() - kTempOutputRandomChars) ==
               std::string_view(stem).substr(0, stem.size() - kTempOutputRandomChars);
}
