// The libjpeg support both programs share: the decompression skeleton, a whole decode through the caller's steps, with
// warnings printed, held or made fatal, the scan limit, and rows into the caller's memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "base/thread_start.h"
#include "jpeg/jpeg_coefficients.h"
#include "jpeg/jpeg_decompression.h"
#include "jpeg/jpeg_io.h"
#include "jpeg/jpeg_rows.h"
#include "jpeg/jpeg_scan_limit.h"
#include "tests/support/fixtures.h"

namespace {

constexpr int kW = 21, kH = 13;

// Every row into a raster of the caller (stride: its row length, or 0 for one row only).
class IntoRaster : public JpegReadSteps {
public:
    explicit IntoRaster(bool oneRow = false, bool stopAtHeader = false) : oneRow_(oneRow), stop_(stopAtHeader) {}
    bool Header(jpeg_decompress_struct& cinfo) override {
        headerSeen = true;
        cinfo.out_color_space = JCS_RGB;
        return !stop_;
    }
    JpegRowMemory Rows(jpeg_decompress_struct& cinfo) override {
        const std::size_t rowBytes = std::size_t{cinfo.output_width} * 3;
        pixels.assign(oneRow_ ? rowBytes : rowBytes * cinfo.output_height, 0);
        return {pixels.data(), oneRow_ ? 0 : rowBytes};
    }
    bool headerSeen = false;
    Raster pixels;

private:
    bool oneRow_, stop_;
};

struct Read {
    JpegRead end;
    std::string err;  // what was printed on standard error
};

Read ReadFile(const std::filesystem::path& path, JpegErrorTrap& trap, JpegWarnings warnings, JpegReadSteps& steps) {
    FILE* in = std::fopen(path.c_str(), "rb");
    EXPECT_NE(in, nullptr) << path;
    if (!in) return {JpegRead::kFailed, ""};
    testing::internal::CaptureStderr();
    const JpegRead end = ReadJpegFile(in, trap, warnings, steps);
    std::fclose(in);
    return {end, testing::internal::GetCapturedStderr()};
}

class JpegSupport : public testing::Test {
protected:
    void SetUp() override {
        Raster photo(static_cast<std::size_t>(kW) * kH * 3);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) SetPixel(photo, kW, x, y, 10 * x, 15 * y, 255 - 7 * x);
        WriteTestJpeg(dir / "photo.jpg", kW, kH, 3, photo);
        // Cut in the middle of the coded data.
        std::string cut = FileBytes(dir / "photo.jpg");
        cut.resize((cut.find("\xff\xda") + cut.size()) / 2);
        std::ofstream(dir / "cut.jpg", std::ios::binary) << cut;
    }
    TempDir dir;
};

}  // namespace

TEST_F(JpegSupport, RowsLandWhereTheCallerSaysAsLoadJpegDecodesThem) {
    Image loaded;
    CaptureOut([&] { loaded = LoadJpeg((dir / "photo.jpg").c_str()); });
    ASSERT_TRUE(loaded);
    IntoRaster whole;
    JpegErrorTrap trap;
    ASSERT_EQ(ReadFile(dir / "photo.jpg", trap, JpegWarnings::kFatal, whole).end, JpegRead::kDecoded);
    EXPECT_TRUE(whole.pixels == ToRaster(loaded));
    // Every row into the same one: the last row is what stays.
    IntoRaster one(true);
    JpegErrorTrap again;
    ASSERT_EQ(ReadFile(dir / "photo.jpg", again, JpegWarnings::kFatal, one).end, JpegRead::kDecoded);
    const std::size_t rowBytes = static_cast<std::size_t>(kW) * 3;
    EXPECT_TRUE(one.pixels == Raster(whole.pixels.end() - static_cast<std::ptrdiff_t>(rowBytes), whole.pixels.end()));
}

TEST_F(JpegSupport, AStepThatSaysNoStopsTheDecode) {
    IntoRaster header(false, true);
    JpegErrorTrap trap;
    EXPECT_EQ(ReadFile(dir / "photo.jpg", trap, JpegWarnings::kFatal, header).end, JpegRead::kStopped);
    EXPECT_TRUE(header.headerSeen);
    EXPECT_TRUE(header.pixels.empty());
}

TEST_F(JpegSupport, WarningsArePrintedHeldOrFatal) {
    const std::string warning = "Premature end of JPEG file";
    struct Case {
        JpegWarnings warnings;
        JpegRead end;
        std::string printed;
        std::size_t held;
        std::string fatal;
    };
    const Case cases[] = {
        {JpegWarnings::kPrint, JpegRead::kDecoded, warning + "\n", 0, ""},
        {JpegWarnings::kHold, JpegRead::kDecoded, "", 1, ""},
        {JpegWarnings::kFatal, JpegRead::kFailed, "", 0, warning},
    };
    for (const Case& c : cases) {
        IntoRaster steps;
        JpegErrorTrap trap;
        const Read r = ReadFile(dir / "cut.jpg", trap, c.warnings, steps);
        const int mode = static_cast<int>(c.warnings);
        EXPECT_EQ(r.end, c.end) << mode;
        EXPECT_EQ(r.err, c.printed) << mode;
        EXPECT_EQ(trap.held.size(), c.held) << mode;
        if (c.held) {
            EXPECT_EQ(trap.held[0], warning) << mode;
        }
        EXPECT_EQ(trap.fatal, c.fatal) << mode;
        EXPECT_FALSE(IsTooManyScans(trap.fatalCode)) << mode;
    }
}

TEST_F(JpegSupport, MoreScansThanTheLimitAreAFatalErrorOfItsOwnCode) {
    IntoRaster steps;
    JpegErrorTrap trap;
    const Read r = ReadFile(ProgressiveWithScans(dir, kMaxScans + 1), trap, JpegWarnings::kPrint, steps);
    EXPECT_EQ(r.end, JpegRead::kFailed);
    EXPECT_EQ(trap.fatal, "Corrupt JPEG data: more than 500 scans");
    EXPECT_TRUE(IsTooManyScans(trap.fatalCode));
    IntoRaster within;
    JpegErrorTrap fine;
    EXPECT_EQ(ReadFile(ProgressiveWithScans(dir, kMaxScans), fine, JpegWarnings::kHold, within).end,
              JpegRead::kDecoded);
}

// The one decompression skeleton every decode starts from: the header read through the trap,
// further calls of the caller's own (here a read of the coefficients, as a method on them
// would make) inside it, the scan limit watching them, and a file that is no JPEG stopped.
TEST_F(JpegSupport, TheSkeletonCarriesACoefficientReadWithinTheTrapAndTheScanLimit) {
    std::ofstream(dir / "text.jpg") << "not a picture";
    struct Case {
        std::filesystem::path file;
        bool header;        // Start reads a header
        bool coefficients;  // then jpeg_read_coefficients reads them all
    };
    const Case cases[] = {
        {dir / "photo.jpg", true, true},
        {dir / "text.jpg", false, false},
        {ProgressiveWithScans(dir, kMaxScans + 1), true, false},
        {ProgressiveWithScans(dir, kMaxScans), true, true},
    };
    JpegDecompression decompression;  // one object for every case: Start begins afresh
    for (const Case& c : cases) {
        FILE* in = std::fopen(c.file.c_str(), "rb");
        ASSERT_NE(in, nullptr) << c.file;
        jvirt_barray_ptr* coefficients = nullptr;
        const bool header = decompression.Start(in, JpegWarnings::kHold);  // the empty scans warn
        const bool read =
            header && decompression.Run([&] { coefficients = jpeg_read_coefficients(&decompression.Info()); });
        EXPECT_EQ(header, c.header) << c.file << ": " << decompression.Trap().fatal;
        EXPECT_EQ(read, c.coefficients) << c.file << ": " << decompression.Trap().fatal;
        if (read) {
            EXPECT_NE(coefficients, nullptr) << c.file;
            EXPECT_EQ(decompression.Info().num_components, 3) << c.file;
        }
        if (!header) {
            EXPECT_NE(decompression.Trap().fatal.find("Not a JPEG file"), std::string::npos);
        }
        if (header && !read) {
            EXPECT_TRUE(IsTooManyScans(decompression.Trap().fatalCode)) << decompression.Trap().fatal;
        }
        EXPECT_TRUE(decompression.Created() || !header) << c.file;
        decompression.Destroy();
        EXPECT_FALSE(decompression.Created());
        std::fclose(in);
    }
}

namespace {

// The library's own coefficients of a file, plane by plane (each component's whole rows of
// blocks inside its grid), or nothing when the library stops.
std::vector<std::vector<JCOEF>> LibraryCoefficients(const std::filesystem::path& path) {
    std::vector<std::vector<JCOEF>> planes;
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return planes;
    JpegDecompression d;
    jvirt_barray_ptr* arrays = nullptr;
    if (d.Start(in, JpegWarnings::kHold) && d.Run([&] { arrays = jpeg_read_coefficients(&d.Info()); })) {
        jpeg_decompress_struct& cinfo = d.Info();
        planes.resize(static_cast<std::size_t>(cinfo.num_components));
        for (int c = 0; c < cinfo.num_components; ++c) {
            const jpeg_component_info& comp = cinfo.comp_info[c];
            for (JDIMENSION by = 0; by < comp.height_in_blocks; ++by) {
                JBLOCKROW row = nullptr;
                d.Run([&] {
                    row = (*cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo), arrays[c], by, 1,
                                                           FALSE)[0];
                });
                for (JDIMENSION bx = 0; bx < comp.width_in_blocks; ++bx)
                    planes[static_cast<std::size_t>(c)].insert(planes[static_cast<std::size_t>(c)].end(), row[bx],
                                                               row[bx] + 64);
            }
        }
    }
    std::fclose(in);
    return planes;
}

}  // namespace

// The read of the coefficients that copies the planes out beside the library (rows as soon as
// it has read them where the file is one scan of every component) gives the library's own
// coefficients on any number of threads, in files of every kind: one scan with and without
// restart markers, progressive, a scan per component, cut in the middle of its data; and a file
// the library stops on stops the copiers and says so. Threads the system refuses leave the
// copying to the caller.
TEST_F(JpegSupport, CoefficientsReadBesideTheLibraryAreTheLibrarysOwn) {
    const int w = 203, h = 150;  // ten rows of MCUs and a part
    const Raster scene = BlockyScene(w, h);
    const SamplingFactors s420{{{2, 2}, {1, 1}, {1, 1}}};
    WriteSampledJpeg(dir / "one-scan.jpg", scene, w, h, 30, s420);
    WriteSampledJpeg(dir / "progressive.jpg", scene, w, h, 30, s420, true);
    WriteTestJpeg(dir / "restart.jpg", w, h, 3, scene, 30, "restart");
    WriteScanPerComponentJpeg(dir / "per-component.jpg", scene, w, h, 40);
    std::string cut = FileBytes(dir / "one-scan.jpg");
    cut.resize(cut.size() * 2 / 3);
    std::ofstream(dir / "one-scan-cut.jpg", std::ios::binary) << cut;
    const std::filesystem::path files[] = {dir / "one-scan.jpg",     dir / "progressive.jpg",
                                           dir / "restart.jpg",      dir / "per-component.jpg",
                                           dir / "one-scan-cut.jpg", ProgressiveWithScans(dir, kMaxScans + 1)};
    for (const std::filesystem::path& file : files) {
        const std::vector<std::vector<JCOEF>> library = LibraryCoefficients(file);
        // Threads the system refuses (after the first) leave their planes to the caller.
        for (const auto& [threads, allowed] : {std::pair{1, -1}, {2, -1}, {4, -1}, {4, 1}}) {
            FILE* in = std::fopen(file.c_str(), "rb");
            ASSERT_NE(in, nullptr) << file;
            KeptJpegInput input(in);
            RefuseThreadStartsAfter(allowed);
            const CoefficientRead read = ReadCoefficients(input, threads);
            RefuseThreadStartsAfter(-1);
            std::fclose(in);
            const std::string what = file.filename().string() + ", " + std::to_string(threads) + " threads" +
                                     (allowed < 0 ? "" : ", one start allowed");
            if (library.empty()) {
                EXPECT_EQ(read.status, CoefficientRead::Status::kFailed) << what;
                EXPECT_TRUE(read.image.planes.empty()) << what;
                continue;
            }
            ASSERT_EQ(read.status, CoefficientRead::Status::kRead) << what << ": " << read.message;
            ASSERT_EQ(read.image.planes.size(), 3u) << what;
            for (std::size_t c = 0; c < 3; ++c) {
                const std::vector<std::int16_t>& got = read.image.planes[c].coefficients;
                EXPECT_TRUE(std::equal(got.begin(), got.end(), library[c].begin(), library[c].end()))
                    << what << ", component " << c;
            }
        }
    }
}
