// What vekcli writes when asked: a JPEG at the quality of -q (or --quality=), and a PNG for an
// OUTFILE named *.png, holding the very pixels the JPEG path encodes (but Deblock's, whose chroma
// is made for the output's: tests/methods/test_deblock_chroma.cpp holds each output to its run)
// and the input's ICC profile, EXIF and XMP in PNG's own chunks. Without either it writes what it
// always wrote.
#include <gtest/gtest.h>

#include <fstream>

#include <jpeglib.h>

#include "jpeg/jpeg_io.h"
#include "tests/support/fixtures.h"
#include "tests/support/png_file.h"

namespace {

constexpr int kW = 48, kH = 40;

struct Method {
    std::vector<std::string> args;
    int scale = 1;
    bool samePixels = true;  // the PNG holds the pixels the JPEG path encodes
};
const Method kMethods[] = {
    {{"x"}},
    {{"HCleanup"}},
    {{"VCleanup", "20"}},
    {{"SmartBlur", "16", "50", "50", "3"}},
    {{"ResDouble"}, 2},
    {{"Deblock"}, 1, false},
};

// The luminance and chrominance tables libjpeg makes for a quality.
std::vector<unsigned> TablesFor(int quality) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    cinfo.in_color_space = JCS_RGB;
    cinfo.input_components = 3;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    std::vector<unsigned> tables;
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < DCTSIZE2; ++i) tables.push_back(cinfo.quant_tbl_ptrs[t]->quantval[i]);
    jpeg_destroy_compress(&cinfo);
    return tables;
}

// The tables a JPEG file holds.
std::vector<unsigned> TablesOf(const std::filesystem::path& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {};
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    std::vector<unsigned> tables;
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < DCTSIZE2; ++i)
            tables.push_back(cinfo.quant_tbl_ptrs[t] ? cinfo.quant_tbl_ptrs[t]->quantval[i] : 0);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return tables;
}

class OutputChoice : public testing::Test {
protected:
    void SetUp() override {
        Raster photo(static_cast<std::size_t>(kW) * kH * 3);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                SetPixel(photo, kW, x, y, x * 255 / kW, (x * 7 + y * 13) % 256, (x / 8 + y / 8) % 2 ? 200 : 40);
        WriteTestJpeg(dir / "plain.jpg", kW, kH, 3, photo, 60);
        std::string jpeg = FileBytes(dir / "plain.jpg");
        // A JFIF density of 300 dots per inch.
        jpeg[13] = 1;
        jpeg.replace(14, 4, std::string("\x01\x2c\x01\x2c", 4));
        std::ofstream(dir / "in.jpg", std::ios::binary) << WithSegments(jpeg, camera.segments);
    }

    std::string In() const { return (dir / "in.jpg").string(); }

    std::vector<std::string> Args(const std::vector<std::string>& head, const std::string& out, const Method& m) const {
        std::vector<std::string> args = head;
        args.push_back(In());
        args.push_back(out);
        args.insert(args.end(), m.args.begin(), m.args.end());
        return args;
    }

    // What SaveJpeg makes of these pixels with the input's metadata: the bytes vekcli writes for
    // them at that quality.
    std::string Encoded(const DecodedPng& png, int quality) const {
        JpegMetadata metadata;
        CaptureOut([&] { LoadJpeg(In().c_str(), &metadata); });
        const std::filesystem::path path = dir / "encoded.jpg";
        if (SaveJpeg(path.c_str(), ToImage(png.rgb, png.width, png.height), quality, &metadata) != 1) return "";
        return FileBytes(path);
    }

    TempDir dir;
    const CameraMetadata camera = TestCameraMetadata();
};

}  // namespace

TEST_F(OutputChoice, APngHoldsThePixelsTheJpegPathEncodesAndTheMetadataInItsChunks) {
    for (const Method& m : kMethods) {
        const std::string what = m.args[0];
        const std::string png = (dir / "out.png").string(), jpg = (dir / "out.jpg").string();
        const RunResult asJpeg = RunVekcli(Args({}, jpg, m));
        const RunResult asPng = RunVekcli(Args({}, png, m));
        ASSERT_EQ(asPng.status, 0) << what << asPng.err;
        EXPECT_EQ(asPng.out, asJpeg.out) << what;
        EXPECT_EQ(asPng.err, "") << what;
        const DecodedPng decoded = ReadPng(png);
        ASSERT_TRUE(decoded.read) << what;
        EXPECT_EQ(decoded.width, m.scale * kW) << what;
        EXPECT_EQ(decoded.height, m.scale * kH) << what;
        // Encoded as the JPEG path encodes, they are its bytes.
        if (m.samePixels) {
            EXPECT_TRUE(Encoded(decoded, 90) == FileBytes(jpg)) << what << ": not the pixels the JPEG path encodes";
        }
        // The chunks hold the input's bytes, ahead of the pixels; the orientation stays in the
        // EXIF data and the pixels in the stored grid.
        EXPECT_TRUE(decoded.hasIcc && decoded.icc == camera.icc) << what;
        EXPECT_TRUE(decoded.hasExif && decoded.exif == camera.exif) << what;
        EXPECT_TRUE(decoded.hasXmp && decoded.xmp == camera.xmp) << what;
        EXPECT_TRUE(decoded.hasPhys) << what;
        EXPECT_EQ(decoded.physX, 11811u) << what;  // 300 per inch, per metre
        EXPECT_EQ(decoded.physY, 11811u) << what;
        const std::vector<std::string>& c = decoded.chunks;
        const auto at = [&](const char* type) { return std::find(c.begin(), c.end(), type) - c.begin(); };
        ASSERT_FALSE(c.empty()) << what;
        EXPECT_EQ(c.front(), "IHDR") << what;
        EXPECT_EQ(c.back(), "IEND") << what;
        for (const char* type : {"iCCP", "eXIf", "iTXt", "pHYs"}) EXPECT_LT(at(type), at("IDAT")) << what << type;
        // The same bytes on one thread and on several.
        const std::string bytes = FileBytes(png);
        for (const char* threads : {"VEK_THREADS=1", "VEK_THREADS=3"}) {
            ASSERT_EQ(RunVekcli(Args({}, png, m), RunOptions{{threads}}).status, 0) << what;
            EXPECT_TRUE(FileBytes(png) == bytes) << what << " " << threads;
        }
    }
    // With no method the PNG is the decoded input itself.
    ASSERT_EQ(RunVekcli(Args({}, (dir / "same.png").string(), kMethods[0])).status, 0);
    const Image input = LoadJpeg(In().c_str());
    EXPECT_TRUE(ReadPng(dir / "same.png").rgb == ToRaster(input));
}

TEST_F(OutputChoice, QualityOfTheJpegIsTheOneAsked) {
    struct Case {
        std::vector<std::string> option;
        int quality;
        std::size_t method;
    };
    const Case cases[] = {
        {{"-q", "1"}, 1, 0},     {{"--quality=37"}, 37, 1}, {{"--quality", "75"}, 75, 5},
        {{"-q", "100"}, 100, 4}, {{"-q", "50"}, 50, 3},     {{}, 90, 5},
    };
    for (const Case& c : cases) {
        const Method& m = kMethods[c.method];
        const std::string what = testing::PrintToString(c.option) + " " + m.args[0];
        const std::string jpg = (dir / "out.jpg").string(), png = (dir / "out.png").string();
        const RunResult r = RunVekcli(Args(c.option, jpg, m));
        ASSERT_EQ(r.status, 0) << what << r.err;
        EXPECT_EQ(r.err, "") << what;
        EXPECT_EQ(r.out, RunVekcli(Args({}, png, m)).out) << what;
        EXPECT_EQ(TablesOf(jpg), TablesFor(c.quality)) << what;
        // The method's result encoded at that quality, every byte.
        if (m.samePixels) {
            EXPECT_TRUE(Encoded(ReadPng(png), c.quality) == FileBytes(jpg)) << what;
        }
    }
    // -q 90 writes what no option writes.
    for (const Method& m : kMethods) {
        ASSERT_EQ(RunVekcli(Args({}, (dir / "default.jpg").string(), m)).status, 0);
        ASSERT_EQ(RunVekcli(Args({"-q", "90"}, (dir / "ninety.jpg").string(), m)).status, 0);
        EXPECT_TRUE(FileBytes(dir / "default.jpg") == FileBytes(dir / "ninety.jpg")) << m.args[0];
    }
}

TEST_F(OutputChoice, AQualityOutOfRangeOrNotANumberIsRefusedWithOneLine) {
    struct Case {
        std::vector<std::string> option;
        std::string err;
    };
    const std::string range = "a whole number from 1 to 100";
    const Case cases[] = {
        {{"-q", "0"}, "vekcli: -q takes a quality, " + range + ", not '0'\n"},
        {{"-q", "101"}, "vekcli: -q takes a quality, " + range + ", not '101'\n"},
        {{"-q", "-5"}, "vekcli: -q takes a quality, " + range + ", not '-5'\n"},
        {{"-q", "8.5"}, "vekcli: -q takes a quality, " + range + ", not '8.5'\n"},
        {{"--quality=abc"}, "vekcli: --quality takes a quality, " + range + ", not 'abc'\n"},
        {{"--quality="}, "vekcli: --quality takes a quality, " + range + ", not ''\n"},
        {{"-q", "90", "-q", "1000"}, "vekcli: -q takes a quality, " + range + ", not '1000'\n"},
    };
    for (const Case& c : cases) {
        const RunResult r = RunVekcli(Args(c.option, (dir / "out.jpg").string(), kMethods[1]));
        const std::string what = testing::PrintToString(c.option);
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(r.out, "") << what;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.jpg")) << what;
    }
    // An option with nothing after it.
    const RunResult alone = RunVekcli({"-q"});
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(alone.err, "vekcli: -q needs a quality, " + range + "\n");
    // After INFILE an option is what it always was: a path or a parameter.
    const RunResult late = RunVekcli({In(), (dir / "late.jpg").string(), "x", "-q", "50"});
    EXPECT_EQ(late.status, 0);
    EXPECT_EQ(TablesOf(dir / "late.jpg"), TablesFor(90));
}

TEST_F(OutputChoice, TheNameAsksForAPngInAnyCaseAndOnlyAtItsEnd) {
    struct Case {
        std::string name;
        bool png;
        std::string err;
    };
    const Case cases[] = {
        {"a.png", true, ""},
        {"b.PNG", true, ""},
        {"c.Png", true, ""},
        {"d.png.jpg", false, ""},
        {"e.pngx", false, "vekcli: warning: $e.pngx will hold JPEG data\n"},
    };
    for (const Case& c : cases) {
        const std::string path = (dir / c.name).string();
        const RunResult r = RunVekcli(Args({}, path, kMethods[0]));
        EXPECT_EQ(r.status, 0) << c.name;
        std::string err = c.err;
        if (const std::size_t at = err.find('$'); at != std::string::npos) err.replace(at, 1, dir.path.string() + "/");
        EXPECT_EQ(r.err, err) << c.name;
        EXPECT_EQ(FileBytes(path).rfind("\x89PNG\r\n\x1a\n", 0) == 0, c.png) << c.name;
    }
    // A quality has no use in a PNG: said, and the PNG written all the same.
    const RunResult q = RunVekcli(Args({"-q", "80"}, (dir / "q.png").string(), kMethods[0]));
    EXPECT_EQ(q.status, 0);
    EXPECT_EQ(q.err, "vekcli: warning: a PNG is lossless: the quality 80 is not used\n");
    EXPECT_TRUE(ReadPng(dir / "q.png").rgb == ReadPng(dir / "a.png").rgb);
}

TEST_F(OutputChoice, AProfileLibpngRefusesIsLeftOutWithAWarning) {
    using namespace std::string_literals;
    const std::string jpeg = FileBytes(dir / "plain.jpg");
    std::ofstream(dir / "bad-icc.jpg", std::ios::binary)
        << WithSegments(jpeg, {{0xe2, "ICC_PROFILE\0\x01\x01"s + "not a profile"}, camera.segments[0]});
    const std::string in = (dir / "bad-icc.jpg").string(), out = (dir / "out.png").string();
    const RunResult r = RunVekcli({in, out, "x"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "vekcli: warning: the ICC profile of " + in + " is not valid: " + out + " is written without it\n");
    const DecodedPng decoded = ReadPng(out);
    EXPECT_TRUE(decoded.read);
    EXPECT_FALSE(decoded.hasIcc);
    EXPECT_TRUE(decoded.hasExif && decoded.exif == camera.exif);
}

TEST_F(OutputChoice, APngThatCannotBeWrittenWholeLeavesTheOutputAsItWas) {
    // Files may not grow past 4 KiB, as on a full disk: the result (noise) is far larger.
    Raster noise(200 * 150 * 3);
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    WriteTestJpeg(dir / "noise.jpg", 200, 150, 3, noise, 95);
    const std::string out = (dir / "out.png").string();
    std::ofstream(out) << "precious";
    for (const char* threads : {"VEK_THREADS=1", "VEK_THREADS=3"}) {
        const RunResult r = RunVekcli({(dir / "noise.jpg").string(), out, "x"}, RunOptions{{threads}, true, 4096});
        EXPECT_EQ(r.status, 1) << threads;
        EXPECT_EQ(r.out, "Cannot write output file.\nUnable to write outfile data.\nvekcli: cannot write '" + out +
                             "': File too large\n")
            << threads;
        EXPECT_EQ(FileBytes(out), "precious") << threads;
        EXPECT_EQ(FileNames(dir.path), (std::vector<std::string>{"in.jpg", "noise.jpg", "out.png", "plain.jpg"}));
    }
}
