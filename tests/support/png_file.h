#pragma once
// PNG files in tests: one decoded back through libpng with its metadata chunks, and a JPEG
// that carries metadata of each kind a PNG takes over.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct DecodedPng {
    bool read = false;  // libpng read it whole, as 8-bit RGB
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    bool hasIcc = false, hasExif = false, hasXmp = false, hasPhys = false;
    std::string icc, exif, xmp;
    unsigned physX = 0, physY = 0;
    int physUnit = 0;
    std::vector<std::string> chunks;  // the chunk types in file order
};
DecodedPng ReadPng(const std::filesystem::path& path);

// An ICC profile libpng takes for an RGB picture: a header of `bytes` bytes, no tags.
std::string TestIccProfile(std::size_t bytes);

// JPEG bytes with these APPn segments (marker byte and data) right after the SOI.
struct JpegSegment {
    int code;  // 0xE1 for APP1, ...
    std::string data;
};
std::string WithSegments(const std::string& jpeg, const std::vector<JpegSegment>& segments);

// The segments of a camera's photo: EXIF with orientation 6, an ICC profile in two APP2
// pieces, an XMP packet; and what a PNG's chunks must hold of them.
struct CameraMetadata {
    std::vector<JpegSegment> segments;
    std::string icc, exif, xmp;
};
CameraMetadata TestCameraMetadata();
