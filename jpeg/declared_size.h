#pragma once
// A header that declares far more pixels than its file can hold: a few hundred bytes can claim
// 30000 x 30000 pixels, which decode to gigabytes of grey and take seconds. Such a file is
// still processed; both programs say what it declares first.
#include <cstdint>
#include <string>

// Even a flat picture costs a Huffman-coded file a bit or more for every 8 x 8 block (some
// 500 pixels a byte at most); this many pixels a byte are far beyond any photo.
inline constexpr std::uint64_t kMostPixelsPerByte = 10000;
// Below this many pixels a file is too small to matter either way.
inline constexpr std::uint64_t kFewestPixelsToWarn = 1u << 20;

// Whether width x height pixels are out of all proportion to a file of fileBytes (0: a size
// not known, no warning).
inline bool DeclaresFarTooMuch(std::int32_t width, std::int32_t height, std::uint64_t fileBytes) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    return fileBytes > 0 && pixels >= kFewestPixelsToWarn && pixels / fileBytes > kMostPixelsPerByte;
}

// The words of the warning: "declares 30000 x 30000 pixels in only 573 bytes".
inline std::string DeclaredSizeWords(std::int32_t width, std::int32_t height, std::uint64_t fileBytes) {
    return "declares " + std::to_string(width) + " x " + std::to_string(height) + " pixels in only " +
           std::to_string(fileBytes) + " bytes";
}
