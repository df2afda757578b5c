#pragma once
// Whether a file name asks for a PNG: it ends in ".png", in any case.
#include <string_view>

inline bool HasPngExtension(std::string_view name) {
    if (name.size() < 4) return false;
    const std::string_view tail = name.substr(name.size() - 4);
    const char* png = ".png";
    for (std::size_t i = 0; i < 4; ++i) {
        const char c = tail[i];
        if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != png[i]) return false;
    }
    return true;
}
