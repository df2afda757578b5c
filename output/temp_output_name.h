#pragma once
// The hidden file a result is written into, beside the output, before it is renamed over the
// output: ".NAME.vekXXXXXX" (six random characters). A NAME so long that the hidden name would
// pass the file system's 255-byte limit is cut to fit, at a whole UTF-8 character, so every name
// the file system allows can be replaced. The front end looks for it to clear what a killed
// vekcli left.
#include <string>
#include <string_view>

inline constexpr std::string_view kTempOutputPrefix = ".";
inline constexpr std::string_view kTempOutputSuffix = ".vek";
inline constexpr std::size_t kTempOutputRandomChars = 6;
// The longest file name Linux file systems allow (NAME_MAX), in bytes.
inline constexpr std::size_t kFileNameMax = 255;

// The part of name that the hidden name keeps.
inline std::string_view TempOutputStem(std::string_view name) {
    constexpr std::size_t room =
        kFileNameMax - kTempOutputPrefix.size() - kTempOutputSuffix.size() - kTempOutputRandomChars;
    if (name.size() <= room) return name;
    std::size_t keep = room;
    // Not inside a character: the hidden name stays valid UTF-8 when the name is.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    return name.substr(0, keep);
}

// The hidden name for an output named name (no directory), its random characters still 'X'.
inline std::string TempOutputTemplate(std::string_view name) {
    std::string t(kTempOutputPrefix);
    t += TempOutputStem(name);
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
