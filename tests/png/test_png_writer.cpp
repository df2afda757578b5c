// The PNG writer on its own: a picture of several bands gives the same bytes on the calling
// thread and on the writer's own, whatever the rows' grouping, and decodes to its rows; a write
// that fails part way stops the writing with the system's reason, the rest taken without a word.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "png/png_writer.h"
#include "tests/support/fixtures.h"
#include "tests/support/png_file.h"

namespace {

// Wide enough for a band of about 170 rows: 400 rows are three bands.
constexpr int kW = 2000, kH = 400;

Raster Picture() {
    Raster raster(static_cast<std::size_t>(kW) * kH * 3);
    std::uint32_t seed = 7;
    for (std::size_t i = 0; i < raster.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        raster[i] = static_cast<std::uint8_t>((i / 3 % kW) / 8 + (seed >> 29));
    }
    return raster;
}

// Gives the picture to the writer, `group` rows a call.
void PutAll(PngWriter& writer, const Raster& picture, int group) {
    EXPECT_TRUE(writer.Start(kW, kH));
    std::vector<const std::uint8_t*> rows(kH);
    for (int y = 0; y < kH; ++y)
        rows[static_cast<std::size_t>(y)] = picture.data() + static_cast<std::size_t>(y) * kW * 3;
    for (int y = 0; y < kH; y += group) writer.Put(rows.data() + y, std::min(group, kH - y));
}

}  // namespace

TEST(PngWriter, SeveralBandsGiveTheSameBytesOnAnyThreadsAndDecodeToTheRows) {
    TempDir dir;
    const Raster picture = Picture();
    struct Case {
        int threads;
        int group;
    };
    std::string first;
    for (const Case c : {Case{1, 400}, Case{1, 7}, Case{3, 7}, Case{3, 1}, Case{2, 400}}) {
        const std::filesystem::path path = dir / "out.png";
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(file);
        PngWriter writer(file, nullptr, c.threads);
        PutAll(writer, picture, c.group);
        EXPECT_TRUE(writer.Finish()) << c.threads << " " << c.group;
        std::fclose(file);
        const std::string bytes = FileBytes(path);
        if (first.empty()) {
            first = bytes;
            const DecodedPng decoded = ReadPng(path);
            ASSERT_TRUE(decoded.read);
            EXPECT_EQ(decoded.width, kW);
            EXPECT_EQ(decoded.height, kH);
            EXPECT_TRUE(decoded.rgb == picture);
        }
        EXPECT_TRUE(bytes == first) << c.threads << " threads, " << c.group << " rows a call";
    }
}

TEST(PngWriter, AWriteThatFailsStopsWithTheSystemsReason) {
    const Raster picture = Picture();
    for (const int threads : {1, 3}) {
        // Room for part of the file (1.1 MB in three bands): the writing fails in its second band.
        std::vector<char> room(700 * 1024);
        FILE* file = fmemopen(room.data(), room.size(), "wb");
        ASSERT_TRUE(file);
        std::setvbuf(file, nullptr, _IONBF, 0);
        PngWriter writer(file, nullptr, threads);
        PutAll(writer, picture, 5);
        EXPECT_FALSE(writer.Finish()) << threads;
        EXPECT_NE(writer.WriteError(), 0) << threads;
        EXPECT_FALSE(writer.FailureMessage().empty()) << threads;
        std::fclose(file);
    }
}
