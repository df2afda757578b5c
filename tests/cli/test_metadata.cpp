// The input's metadata in vekcli's output: APPn and COM markers in their order, less those that
// describe the old stream, and the JFIF density; the picture data stays what it is without them.
#include <gtest/gtest.h>

#include <fstream>

#include "jpeg/jpeg_io.h"
#include "tests/support/fixtures.h"

namespace {

using namespace std::string_literals;

struct Segment {
    int code;  // 0xE0 + n for APPn, 0xFE for COM
    std::string data;
    bool operator==(const Segment&) const = default;
};

std::string Be16(int v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xff)}; }

std::string Bytes(const Segment& s) {
    std::string bytes = {'\xff', static_cast<char>(s.code)};
    bytes += Be16(static_cast<int>(s.data.size()) + 2);
    return bytes + s.data;
}

// The APPn and COM segments right after SOI; end is where the first other marker begins.
std::vector<Segment> HeaderSegments(const std::string& jpeg, std::size_t& end) {
    std::vector<Segment> segments;
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xff) {
        const int code = static_cast<unsigned char>(jpeg[at + 1]);
        if (!((code >= 0xe0 && code <= 0xef) || code == 0xfe)) break;
        const std::size_t length =
            static_cast<unsigned char>(jpeg[at + 2]) * 256u + static_cast<unsigned char>(jpeg[at + 3]);
        segments.push_back({code, jpeg.substr(at + 4, length - 2)});
        at += 2 + length;
    }
    end = at;
    return segments;
}

std::string Jfif(int unit, int x, int y) {
    return "JFIF\0\x01\x01"s + static_cast<char>(unit) + Be16(x) + Be16(y) + std::string(2, '\0');
}

// A big-endian TIFF with one IFD entry: Orientation (0x0112), SHORT, 6 (turn 90 degrees).
const std::string kExif = "Exif\0\0MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0"s;
const std::string kXmp =
    "http://ns.adobe.com/xap/1.0/\0"s + "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF/></x:xmpmeta>";
// An IPTC keyword record in a Photoshop resource block.
const std::string kIptc =
    "Photoshop 3.0\0"
    "8BIM\x04\x04\0\0\0\0\0\x08\x1c\x02\x19\0\x03"
    "Cat\0"s;
// Version 100, no flags, transform 1 (YCbCr): what the data is, so decoding is unchanged.
const std::string kAdobe = "Adobe\0\x64\0\0\0\0\x01"s;
// A one-pixel RGB thumbnail.
const std::string kJfxx = "JFXX\0\x13\x01\x01\x80\x40\x20"s;

std::string IccChunk(int n, const std::string& part) { return "ICC_PROFILE\0"s + static_cast<char>(n) + '\x02' + part; }

// An input's header: its segments and whether each is to be found in the output.
struct Marked {
    Segment segment;
    bool kept;
};
struct Case {
    const char* name;
    std::vector<Marked> header;
    int unit, x, y;  // the density expected in the output's JFIF header
};

const std::vector<Case> kCases = {
    {"camera",
     {{{0xe1, kExif}, true},
      {{0xe2, IccChunk(1, "first half of a profile ")}, true},
      {{0xe2, IccChunk(2, "and its second half")}, true},
      {{0xe1, kXmp}, true},
      {{0xfe, "taken on a walk"}, true}},
     0,
     1,
     1},
    {"edited",
     {{{0xe0, Jfif(1, 300, 300)}, false},
      {{0xe0, kJfxx}, false},
      {{0xe0, "AVI1\0\0"s}, true},
      {{0xed, kIptc}, true},
      {{0xfe, ""}, true},
      {{0xee, kAdobe}, false},
      {{0xef, std::string(65533, 'z')}, true},
      {{0xfe, "edited"}, true}},
     1,
     300,
     300},
    {"aspect", {{{0xe0, Jfif(0, 2, 3)}, false}}, 0, 2, 3},
    {"none", {}, 0, 1, 1},
};

const std::vector<std::vector<std::string>> kMethods = {
    {"HCleanup"}, {"VCleanup"}, {"SmartBlur", "16", "50", "50", "3"}, {"ResDouble"}, {"x"},
};

class Metadata : public testing::Test {
protected:
    void SetUp() override {
        Raster photo(static_cast<std::size_t>(kW) * kH * 3);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) SetPixel(photo, kW, x, y, 40 + 5 * x + (y % 3) * 9, 30 + 7 * y, 200 - 4 * x);
        ASSERT_EQ(SaveJpeg((dir / "plain.jpg").c_str(), ToImage(photo, kW, kH), 95), 1);
        plain = FileBytes(dir / "plain.jpg");
    }

    // The project's own file for the photo with its header segments replaced.
    std::string WithHeader(const std::vector<Marked>& header) const {
        std::size_t end = 0;
        HeaderSegments(plain, end);
        std::string jpeg = plain.substr(0, 2);
        for (const Marked& m : header) jpeg += Bytes(m.segment);
        return jpeg + plain.substr(end);
    }

    std::vector<std::string> Args(const std::string& in, const std::string& out,
                                  const std::vector<std::string>& method) const {
        std::vector<std::string> args = {(dir / in).string(), (dir / out).string()};
        args.insert(args.end(), method.begin(), method.end());
        return args;
    }

    static constexpr int kW = 24, kH = 16;
    TempDir dir;
    std::string plain;
};

}  // namespace

TEST_F(Metadata, EveryMethodCarriesTheMarkersAndDensityOverAndNothingElseChanges) {
    for (const auto& method : kMethods) {
        // The run on the file the markers are added to.
        const RunResult reference = RunVekcli(Args("plain.jpg", "reference.jpg", method));
        ASSERT_EQ(reference.status, 0);
        const std::string refBytes = FileBytes(dir / "reference.jpg");
        std::size_t refEnd = 0;
        HeaderSegments(refBytes, refEnd);
        int rw = 0, rh = 0;
        Raster refPixels;
        ASSERT_TRUE(ReadTestJpeg(dir / "reference.jpg", rw, rh, refPixels));

        for (const Case& c : kCases) {
            const std::string what = method[0] + " on " + c.name;
            const std::string input = WithHeader(c.header);
            std::ofstream(dir / "in.jpg", std::ios::binary) << input;
            std::ofstream(dir / "same.jpg", std::ios::binary) << input;

            const RunResult r = RunVekcli(Args("in.jpg", "out.jpg", method));
            EXPECT_EQ(r.status, 0) << what;
            EXPECT_EQ(r.out, reference.out) << what;
            EXPECT_EQ(r.err, "") << what;

            const std::string out = FileBytes(dir / "out.jpg");
            std::size_t end = 0;
            const std::vector<Segment> segments = HeaderSegments(out, end);
            std::vector<Segment> expected = {{0xe0, Jfif(c.unit, c.x, c.y)}};
            for (const Marked& m : c.header)
                if (m.kept) expected.push_back(m.segment);
            EXPECT_TRUE(segments == expected) << what << ": " << segments.size() << " segments";
            // Quantisation and Huffman tables, frame, scans: what they are without metadata.
            EXPECT_TRUE(out.substr(end) == refBytes.substr(refEnd)) << what;
            int w = 0, h = 0;
            Raster pixels;
            ASSERT_TRUE(ReadTestJpeg(dir / "out.jpg", w, h, pixels)) << what;
            EXPECT_EQ(w, rw) << what;
            EXPECT_EQ(h, rh) << what;
            EXPECT_TRUE(pixels == refPixels) << what;

            // The input as its own output: the markers come from the file as it was.
            const RunResult same = RunVekcli(Args("same.jpg", "same.jpg", method));
            EXPECT_EQ(same.status, 0) << what;
            EXPECT_TRUE(FileBytes(dir / "same.jpg") == out) << what << " in place";
        }
    }
}

TEST_F(Metadata, LoadJpegAndSaveJpegCarryItAsVekcliDoes) {
    for (const Case& c : kCases) {
        std::ofstream(dir / "in.jpg", std::ios::binary) << WithHeader(c.header);
        ASSERT_EQ(RunVekcli(Args("in.jpg", "vekcli.jpg", {"x"})).status, 0) << c.name;
        JpegMetadata metadata;
        const Image image = LoadJpeg((dir / "in.jpg").c_str(), &metadata);
        ASSERT_TRUE(image) << c.name;
        ASSERT_EQ(SaveJpeg((dir / "saved.jpg").c_str(), image, 90, &metadata), 1) << c.name;
        EXPECT_TRUE(FileBytes(dir / "saved.jpg") == FileBytes(dir / "vekcli.jpg")) << c.name;
    }
}

TEST_F(Metadata, MarkersBetweenTheScansOfAProgressiveFileAreKept) {
    Image image;
    CaptureOut([&] { image = LoadJpeg((dir / "plain.jpg").c_str()); });
    ASSERT_TRUE(image);
    WriteTestJpeg(dir / "progressive.jpg", kW, kH, 3, ToRaster(image), 95, "progressive");
    std::string jpeg = FileBytes(dir / "progressive.jpg");
    const std::size_t second = jpeg.find("\xff\xda", jpeg.find("\xff\xda") + 2);
    ASSERT_NE(second, std::string::npos);
    const Segment late{0xfe, "between the scans"};
    jpeg.insert(second, Bytes(late));
    std::ofstream(dir / "in.jpg", std::ios::binary) << jpeg;
    ASSERT_EQ(RunVekcli(Args("in.jpg", "out.jpg", {"x"})).status, 0);
    std::size_t end = 0;
    const std::vector<Segment> segments = HeaderSegments(FileBytes(dir / "out.jpg"), end);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_TRUE(segments[1] == late);
}

// Every marker comes through however many there are: reading them costs time linear in their
// count (docs/vekcli.md gives the figures; this checks the bytes).
TEST_F(Metadata, AHundredThousandSmallMarkersComeThroughInTheirOrder) {
    std::vector<Marked> header;
    const int codes[] = {0xfe, 0xe1, 0xe2, 0xe5, 0xeb, 0xfe, 0xef};
    for (int i = 0; i < 100000; ++i) {
        std::string data = std::to_string(i);
        data.resize(static_cast<std::size_t>(i % 7), 'm');
        header.push_back({{codes[i % 7], data}, true});
    }
    std::ofstream(dir / "in.jpg", std::ios::binary) << WithHeader(header);
    const RunResult r = RunVekcli(Args("in.jpg", "out.jpg", {"x"}));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::size_t end = 0;
    const std::vector<Segment> segments = HeaderSegments(FileBytes(dir / "out.jpg"), end);
    ASSERT_EQ(segments.size(), header.size() + 1);
    EXPECT_TRUE(segments[0] == (Segment{0xe0, Jfif(0, 1, 1)}));
    for (std::size_t i = 0; i < header.size(); ++i) ASSERT_TRUE(segments[i + 1] == header[i].segment) << "marker " << i;
}

// The markers vekcli reads itself still tell the library what its own readers tell it: the
// JFIF header (and a warning for an unknown version) and the Adobe colour transform, which
// decides how the pixels are decoded.
TEST_F(Metadata, JfifAndAdobeHeadersDecodeAsTheLibraryReadsThem) {
    const struct {
        const char* name;
        std::vector<Marked> header;
        const char* err;
    } cases[] = {
        {"JFIF 1.01", {{{0xe0, Jfif(1, 72, 72)}, false}}, ""},
        {"JFIF 2.01",
         {{{0xe0, "JFIF\0\x02\x01\x01\0\x48\0\x48\0\0"s}, false}},
         "Warning: unknown JFIF revision number 2.01\n"},
        {"Adobe, RGB", {{{0xee, "Adobe\0\x64\0\0\0\0\0"s}, false}}, ""},
        {"Adobe, YCbCr, many comments", {{{0xee, kAdobe}, false}, {{0xfe, "a"}, true}, {{0xfe, "b"}, true}}, ""},
    };
    for (const auto& c : cases) {
        std::ofstream(dir / "in.jpg", std::ios::binary) << WithHeader(c.header);
        int w = 0, h = 0;
        Raster library;
        ASSERT_TRUE(ReadTestJpeg(dir / "in.jpg", w, h, library)) << c.name;
        Image ours;
        testing::internal::CaptureStderr();
        CaptureOut([&] { ours = LoadJpeg((dir / "in.jpg").c_str()); });
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.name;
        ASSERT_TRUE(ours) << c.name;
        EXPECT_TRUE(ToRaster(ours) == library) << c.name;
    }
}
