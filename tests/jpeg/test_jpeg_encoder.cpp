// The banded encoder against libjpeg compressing the whole picture in one go: the same bytes
// for every size, band height, thread count and way of handing the rows over.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include <jpeglib.h>

#include "base/thread_start.h"
#include "jpeg/jpeg_encoder.h"
#include "jpeg/jpeg_io.h"
#include "tests/support/fixtures.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Photo-like pixels: smooth shading, a few hard edges, fine texture and noise, so that every
// kind of block (flat, edged, busy) and large coefficients of both signs occur.
Raster PhotoLike(int w, int h, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-40, 40);
    Raster r(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int edge = ((x / 5 + y / 7) % 3 == 0) ? 90 : 0;
            const int texture = ((x * 7 + y * 3) % 11) * 6;
            auto at = [&](int base) { return static_cast<std::uint8_t>(std::clamp(base + noise(random), 0, 255)); };
            SetPixel(r, w, x, y, at(40 + x * 150 / std::max(w, 1) + edge), at(200 - y * 120 / std::max(h, 1) + texture),
                     at(90 + edge / 2 + texture));
        }
    return r;
}

// What libjpeg writes for the whole picture at once, with the encoder's settings.
Bytes SerialJpeg(const Raster& pixels, int w, int h, int quality, const JpegMetadata* metadata = nullptr) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    if (quality > 0) jpeg_set_quality(&cinfo, quality, TRUE);
    if (metadata) UseJpegDensity(&cinfo, *metadata);
    jpeg_start_compress(&cinfo, TRUE);
    if (metadata) WriteJpegMarkers(&cinfo, *metadata);
    for (int y = 0; y < h; ++y) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + static_cast<std::size_t>(y) * w * 3);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    Bytes bytes(buffer, buffer + size);
    std::free(buffer);
    jpeg_destroy_compress(&cinfo);
    return bytes;
}

struct Encoded {
    bool finished = false;
    Bytes bytes;
};

// The encoder's file, the rows given `chunk` at a time.
Encoded BandedJpeg(const Raster& pixels, int w, int h, int quality, int threads, int bandMcuRows, int chunk,
                   const JpegMetadata* metadata = nullptr) {
    std::FILE* file = std::tmpfile();
    Encoded result;
    {
        JpegEncoder encoder(file, quality, metadata, threads, bandMcuRows);
        encoder.Start(w, h);
        std::vector<std::uint8_t*> rows(static_cast<std::size_t>(h));
        for (int y = 0; y < h; ++y)
            rows[static_cast<std::size_t>(y)] =
                const_cast<std::uint8_t*>(pixels.data()) + static_cast<std::size_t>(y) * w * 3;
        for (int y = 0; y < h; y += chunk) encoder.Put(rows.data() + y, std::min(chunk, h - y));
        result.finished = encoder.Finish();
    }
    const long size = std::ftell(file);
    result.bytes.resize(static_cast<std::size_t>(size > 0 ? size : 0));
    std::rewind(file);
    if (!result.bytes.empty()) {
        EXPECT_EQ(std::fread(result.bytes.data(), 1, result.bytes.size(), file), result.bytes.size());
    }
    std::fclose(file);
    return result;
}

// Where two files first differ, for the message.
std::string FirstDifference(const Bytes& a, const Bytes& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at byte " +
           std::to_string(i);
}

struct Size {
    int w, h;
};

}  // namespace

// Sizes of one pixel, of less than an MCU, not multiples of 16 either way, tall and thin, wide
// and short; bands of one MCU row upward, so that band boundaries meet every column and row
// remainder, and a last band of a single pixel row.
TEST(JpegEncoder, WritesLibjpegsBytesForEverySizeBandAndThreadCount) {
    const Size sizes[] = {{1, 1},   {7, 5},   {17, 33}, {16, 16},  {33, 17}, {15, 49},
                          {31, 65}, {2, 300}, {301, 3}, {250, 97}, {1, 161}, {129, 129}};
    for (const Size s : sizes) {
        const Raster pixels = PhotoLike(s.w, s.h, static_cast<unsigned>(s.w * 1000 + s.h));
        const Bytes expected = SerialJpeg(pixels, s.w, s.h, 90);
        for (int threads : {1, 2, 3, 7, 16})
            for (int bandMcuRows : {1, 2, 5, 0})
                for (int chunk : {1, 7, s.h}) {
                    const Encoded got = BandedJpeg(pixels, s.w, s.h, 90, threads, bandMcuRows, chunk);
                    ASSERT_TRUE(got.finished);
                    ASSERT_EQ(got.bytes, expected)
                        << s.w << " x " << s.h << ", " << threads << " threads, bands of " << bandMcuRows
                        << " MCU rows, rows " << chunk << " at a time: " << FirstDifference(got.bytes, expected);
                }
    }
}

// Workers the system refuses leave the bands to those it gave, or to the thread that hands the
// rows over: the same bytes.
TEST(JpegEncoder, WorkersTheSystemRefusesLeaveTheBandsToFewerWithTheSameBytes) {
    const int w = 129, h = 300;
    const Raster pixels = PhotoLike(w, h, 7);
    const Bytes expected = SerialJpeg(pixels, w, h, 90);
    for (const int allowed : {0, 1, 3}) {
        RefuseThreadStartsAfter(allowed);
        const Encoded got = BandedJpeg(pixels, w, h, 90, 7, 1, 16);
        const int refused = ThreadStartsRefused();
        RefuseThreadStartsAfter(-1);
        EXPECT_EQ(refused, 1) << allowed << " workers given: the encoder asks until one is refused";
        ASSERT_TRUE(got.finished) << allowed;
        EXPECT_EQ(got.bytes, expected) << allowed << " workers given: " << FirstDifference(got.bytes, expected);
    }
}

// Quality changes the tables and how large the coefficients get (100: every divisor 1, the
// largest DC differences); the library's default (0) too.
TEST(JpegEncoder, WritesLibjpegsBytesAtEveryQuality) {
    const int w = 203, h = 150;
    const Raster pixels = PhotoLike(w, h, 7);
    for (int quality : {100, 90, 50, 1, 0}) {
        const Bytes expected = SerialJpeg(pixels, w, h, quality);
        for (int threads : {1, 3}) {
            const Encoded got = BandedJpeg(pixels, w, h, quality, threads, 1, 13);
            ASSERT_TRUE(got.finished);
            ASSERT_EQ(got.bytes, expected) << "quality " << quality << ": " << FirstDifference(got.bytes, expected);
        }
    }
}

// Flat pictures code long runs of equal DC values and no AC at all; a picture of extremes the
// largest differences between neighbouring blocks.
TEST(JpegEncoder, WritesLibjpegsBytesForFlatAndExtremePictures) {
    const int w = 77, h = 70;
    Raster checker(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t v = ((x / 8 + y / 8) % 2) ? 255 : 0;
            SetPixel(checker, w, x, y, v, static_cast<std::uint8_t>(255 - v), v);
        }
    const Raster pictures[] = {FlatRaster(w, h, 0, 0, 0), FlatRaster(w, h, 255, 255, 255),
                               FlatRaster(w, h, 12, 200, 99), checker};
    for (const Raster& pixels : pictures) {
        const Bytes expected = SerialJpeg(pixels, w, h, 90);
        for (int threads : {1, 2, 7}) {
            const Encoded got = BandedJpeg(pixels, w, h, 90, threads, 1, 5);
            ASSERT_TRUE(got.finished);
            ASSERT_EQ(got.bytes, expected) << FirstDifference(got.bytes, expected);
        }
    }
}

// Real photographs, at their size and cut to sizes that are not multiples of 16, with the
// encoder's own band height.
TEST(JpegEncoder, WritesLibjpegsBytesForPhotographs) {
    const char* photos[] = {"/usr/share/wallpapers/Path/contents/images/2560x1600.jpg",
                            "/usr/share/wallpapers/Kite/contents/images/2560x1600.jpg"};
    int tried = 0;
    for (const char* path : photos) {
        if (!std::filesystem::exists(path)) continue;
        ++tried;
        int w = 0, h = 0;
        Raster pixels;
        ASSERT_TRUE(ReadTestJpeg(path, w, h, pixels)) << path;
        for (const Size s : {Size{w, h}, Size{w - 5, h - 9}}) {
            Raster cut(static_cast<std::size_t>(s.w) * s.h * 3);
            for (int y = 0; y < s.h; ++y)
                std::memcpy(cut.data() + static_cast<std::size_t>(y) * s.w * 3,
                            pixels.data() + static_cast<std::size_t>(y) * w * 3, static_cast<std::size_t>(s.w) * 3);
            const Bytes expected = SerialJpeg(cut, s.w, s.h, 90);
            for (int threads : {1, 2, 7, 16})
                for (int bandMcuRows : {0, 3}) {
                    const Encoded got = BandedJpeg(cut, s.w, s.h, 90, threads, bandMcuRows, 37);
                    ASSERT_TRUE(got.finished);
                    ASSERT_EQ(got.bytes, expected) << path << " at " << s.w << " x " << s.h << ", " << threads
                                                   << " threads: " << FirstDifference(got.bytes, expected);
                }
        }
    }
    if (tried == 0) GTEST_SKIP() << "no photographs in /usr/share/wallpapers (plasma-workspace-wallpapers)";
}

// The markers and density the output carries over are written by the library as before.
TEST(JpegEncoder, WritesTheMetadataAsLibjpegDoes) {
    const int w = 40, h = 40;
    const Raster pixels = PhotoLike(w, h, 3);
    static const std::uint8_t exif[] = {'E', 'x', 'i', 'f', 0, 0, 1, 2, 3, 4};
    static const std::uint8_t comment[] = {'h', 'e', 'l', 'l', 'o'};
    std::vector<std::uint8_t> big(60000, 0xAB);  // a marker larger than the header's buffer
    JpegMetadata metadata;
    metadata.markers.reset(new JpegMarker[3]{{JPEG_APP0 + 1, exif, sizeof exif},
                                             {JPEG_COM, comment, sizeof comment},
                                             {JPEG_APP0 + 2, big.data(), static_cast<unsigned>(big.size())}});
    metadata.count = 3;
    metadata.hasDensity = true;
    metadata.densityUnit = 1;
    metadata.xDensity = 300;
    metadata.yDensity = 72;
    const Bytes expected = SerialJpeg(pixels, w, h, 90, &metadata);
    for (int threads : {1, 4}) {
        const Encoded got = BandedJpeg(pixels, w, h, 90, threads, 1, 9, &metadata);
        ASSERT_TRUE(got.finished);
        EXPECT_EQ(got.bytes, expected) << FirstDifference(got.bytes, expected);
    }
}

// A full disk stops the encoding with the library's own message and the write's errno; rows
// short of the height are the library's error too.
TEST(JpegEncoder, FailuresAreTheLibrarysOwn) {
    const int w = 300, h = 200;
    const Raster pixels = PhotoLike(w, h, 5);
    std::vector<std::uint8_t*> rows(h);
    for (int y = 0; y < h; ++y)
        rows[y] = const_cast<std::uint8_t*>(pixels.data()) + static_cast<std::size_t>(y) * w * 3;
    for (int threads : {1, 3}) {
        std::FILE* full = std::fopen("/dev/full", "wb");
        ASSERT_NE(full, nullptr);
        {
            JpegEncoder encoder(full, 90, nullptr, threads, 1);
            encoder.Start(w, h);
            encoder.Put(rows.data(), h);
            EXPECT_FALSE(encoder.Finish());
            EXPECT_EQ(encoder.FatalMessage(), "Output file write error --- out of disk space?");
            EXPECT_EQ(encoder.WriteError(), ENOSPC);
        }
        std::fclose(full);

        std::FILE* file = std::tmpfile();
        {
            JpegEncoder encoder(file, 90, nullptr, threads, 1);
            encoder.Start(w, h);
            encoder.Put(rows.data(), h - 17);
            EXPECT_FALSE(encoder.Finish());
            EXPECT_EQ(encoder.FatalMessage(), "Application transferred too few scanlines");
            EXPECT_EQ(encoder.WriteError(), 0);
        }
        std::fclose(file);
    }
}
