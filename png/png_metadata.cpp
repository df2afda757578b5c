#include "png/png_metadata.h"

#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view kExif("Exif\0\0", 6);
constexpr std::string_view kXmp("http://ns.adobe.com/xap/1.0/\0", 29);
constexpr std::string_view kIcc("ICC_PROFILE\0", 12);

bool Starts(const JpegMarker& m, int code, std::string_view prefix) {
    return m.code == code && m.length >= prefix.size() && std::memcmp(m.data, prefix.data(), prefix.size()) == 0;
}

std::vector<std::uint8_t> After(const JpegMarker& m, std::size_t skip) {
    return std::vector<std::uint8_t>(m.data + skip, m.data + m.length);
}

// The profile's pieces joined by their sequence numbers 1 to count, each once; none otherwise.
std::vector<std::uint8_t> IccProfile(const JpegMetadata& jpeg) {
    std::vector<const JpegMarker*> pieces;
    int count = 0;
    for (std::size_t i = 0; i < jpeg.count; ++i) {
        const JpegMarker& m = jpeg.markers[i];
        if (!Starts(m, JPEG_APP0 + 2, kIcc) || m.length < kIcc.size() + 2) continue;
        const int sequence = m.data[kIcc.size()], total = m.data[kIcc.size() + 1];
        if (total == 0 || sequence == 0 || sequence > total || (count != 0 && total != count)) return {};
        if (count == 0) {
            count = total;
            pieces.assign(static_cast<std::size_t>(count), nullptr);
        }
        if (pieces[static_cast<std::size_t>(sequence - 1)]) return {};
        pieces[static_cast<std::size_t>(sequence - 1)] = &m;
    }
    std::vector<std::uint8_t> profile;
    for (const JpegMarker* piece : pieces) {
        if (!piece) return {};
        profile.insert(profile.end(), piece->data + kIcc.size() + 2, piece->data + piece->length);
    }
    return profile;
}

}  // namespace

PngMetadata PngMetadataOf(const JpegMetadata& jpeg) {
    PngMetadata png;
    bool exif = false, xmp = false;
    for (std::size_t i = 0; i < jpeg.count; ++i) {
        const JpegMarker& m = jpeg.markers[i];
        if (!exif && Starts(m, JPEG_APP0 + 1, kExif) && m.length > kExif.size()) {
            png.exif = After(m, kExif.size());
            exif = true;
        } else if (!xmp && Starts(m, JPEG_APP0 + 1, kXmp) && m.length > kXmp.size()) {
            png.xmp = After(m, kXmp.size());
            xmp = true;
        }
    }
    png.icc = IccProfile(jpeg);
    png.hasDensity = jpeg.hasDensity;
    png.densityUnit = jpeg.densityUnit;
    png.xDensity = jpeg.xDensity;
    png.yDensity = jpeg.yDensity;
    return png;
}
