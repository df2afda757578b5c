#include "tests/support/png_file.h"

#include <cstdio>
#include <csetjmp>
#include <cstring>

#include <png.h>

namespace {

using namespace std::string_literals;

std::string Be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

// The chunk types of the file in order, read from its bytes.
std::vector<std::string> ChunkTypes(const std::filesystem::path& path) {
    std::vector<std::string> types;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return types;
    unsigned char head[8];
    if (std::fread(head, 1, 8, f) == 8) {
        while (std::fread(head, 1, 8, f) == 8) {
            const std::uint32_t length = (std::uint32_t{head[0]} << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
            types.emplace_back(reinterpret_cast<char*>(head + 4), 4);
            if (std::fseek(f, static_cast<long>(length) + 4, SEEK_CUR) != 0) break;
        }
    }
    std::fclose(f);
    return types;
}

bool Decode(FILE* f, DecodedPng& out, png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, f);
    png_read_info(png, info);
    if (png_get_bit_depth(png, info) != 8 || png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB) return false;
    out.width = static_cast<int>(png_get_image_width(png, info));
    out.height = static_cast<int>(png_get_image_height(png, info));
    out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    for (int y = 0; y < out.height; ++y)
        png_read_row(png, out.rgb.data() + static_cast<std::size_t>(y) * out.width * 3, nullptr);
    png_read_end(png, info);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &length)) {
        out.hasIcc = true;
        out.icc.assign(reinterpret_cast<char*>(profile), length);
    }
    png_bytep exif = nullptr;
    png_uint_32 exifLength = 0;
    if (png_get_eXIf_1(png, info, &exifLength, &exif)) {
        out.hasExif = true;
        out.exif.assign(reinterpret_cast<char*>(exif), exifLength);
    }
    png_textp texts = nullptr;
    int count = 0;
    png_get_text(png, info, &texts, &count);
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(texts[i].key, "XML:com.adobe.xmp") != 0) continue;
        out.hasXmp = texts[i].compression == PNG_ITXT_COMPRESSION_NONE;
        out.xmp.assign(texts[i].text, texts[i].itxt_length);
    }
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &x, &y, &unit)) {
        out.hasPhys = true;
        out.physX = x;
        out.physY = y;
        out.physUnit = unit;
    }
    return true;
}

}  // namespace

DecodedPng ReadPng(const std::filesystem::path& path) {
    DecodedPng out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    png_infop info = png_create_info_struct(png);
    // The chunks as they are, without libpng's checks of their sense.
    png_set_benign_errors(png, 1);
    out.read = Decode(f, out, png, info);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    out.chunks = ChunkTypes(path);
    return out;
}

std::string TestIccProfile(std::size_t bytes) {
    std::string p(bytes, '\0');
    p.replace(0, 4, Be32(static_cast<std::uint32_t>(bytes)));
    p.replace(8, 4, "\x02\x10\0\0"s);
    p.replace(12, 4, "mntr");
    p.replace(16, 4, "RGB ");
    p.replace(20, 4, "XYZ ");
    p.replace(36, 4, "acsp");
    // The D50 illuminant, as s15Fixed16 numbers.
    p.replace(68, 12, Be32(0xF6D6) + Be32(0x10000) + Be32(0xD32D));
    // No tags; what follows the header is bytes of the test's own.
    for (std::size_t i = 132; i < bytes; ++i) p[i] = static_cast<char>('a' + i % 26);
    return p;
}

std::string WithSegments(const std::string& jpeg, const std::vector<JpegSegment>& segments) {
    // After the JFIF header, if there is one.
    std::size_t at = 2;
    if (jpeg.size() > 6 && jpeg.compare(2, 2, "\xff\xe0") == 0)
        at += 2 + static_cast<unsigned char>(jpeg[4]) * 256u + static_cast<unsigned char>(jpeg[5]);
    std::string bytes = jpeg.substr(0, at);
    for (const JpegSegment& s : segments) {
        const std::size_t length = s.data.size() + 2;
        bytes += {'\xff', static_cast<char>(s.code), static_cast<char>(length >> 8), static_cast<char>(length & 0xff)};
        bytes += s.data;
    }
    return bytes + jpeg.substr(at);
}

CameraMetadata TestCameraMetadata() {
    CameraMetadata m;
    // A big-endian TIFF with one IFD entry: Orientation (0x0112), SHORT, 6 (turn 90 degrees).
    m.exif = "MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0"s;
    m.xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF/></x:xmpmeta>";
    m.icc = TestIccProfile(200);
    const std::string icc = "ICC_PROFILE\0"s;
    // The pieces in file order 2, 1: joined by their numbers.
    m.segments = {
        {0xe1, "Exif\0\0"s + m.exif},
        {0xe2, icc + '\x02' + '\x02' + m.icc.substr(150)},
        {0xe1, "http://ns.adobe.com/xap/1.0/\0"s + m.xmp},
        {0xe2, icc + '\x01' + '\x02' + m.icc.substr(0, 150)},
    };
    return m;
}
