// Deblock's chroma at full resolution: a photo's colour edges survive the JPEG vekcli writes
// (whose chroma is halved again) closer to the photo than re-encoding alone keeps them, and a
// PNG keeps them at least as well; each output holds the run made for its chroma.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "jpeg/jpeg_coefficients.h"
#include "jpeg/jpeg_io.h"
#include "methods/bin_placement.h"
#include "methods/deblock_chroma.h"
#include "methods/deblock_driver.h"
#include "methods/earlier_save.h"
#include "methods/method_table.h"
#include "tests/support/fixtures.h"
#include "tests/support/png_file.h"

namespace {

// Odd sizes, so that the last column and row of chroma samples cover one pixel.
constexpr int kW = 71, kH = 51;

// Colour edges on a soft luma ramp: a vertical edge between red and blue at an odd column, so
// that a chroma sample straddles it, a diagonal green stripe and a yellow disc.
Raster ColourEdges() {
    Raster p(static_cast<std::size_t>(kW) * kH * 3);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            int r = x < 33 ? 190 : 50, g = 70 + y, b = x < 33 ? 60 : 200;
            if (std::abs(x - y - 10) < 3) r = 40, g = 180, b = 60;
            if ((x - 55) * (x - 55) + (y - 35) * (y - 35) < 81) r = 230, g = 210, b = 30;
            SetPixel(p, kW, x, y, static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                     static_cast<std::uint8_t>(b));
        }
    return p;
}

// Root mean square of the chroma difference (Cb and Cr, in levels) between two rasters.
double ChromaError(const Raster& a, const Raster& b) {
    double sum = 0;
    for (std::size_t i = 0; i + 2 < a.size(); i += 3) {
        const double dr = double(a[i]) - double(b[i]), dg = double(a[i + 1]) - double(b[i + 1]),
                     db = double(a[i + 2]) - double(b[i + 2]);
        const double cb = -0.168736 * dr - 0.331264 * dg + 0.5 * db, cr = 0.5 * dr - 0.418688 * dg - 0.081312 * db;
        sum += cb * cb + cr * cr;
    }
    return std::sqrt(sum / double(a.size() / 3 * 2));
}

Raster Decoded(const std::filesystem::path& path) {
    int w = 0, h = 0;
    Raster pixels;
    if (!ReadTestJpeg(path, w, h, pixels)) return {};
    return pixels;
}

// The whole run in the program's own terms, its chroma made for `result`.
Raster WholeRun(const std::filesystem::path& in, ResultChroma result) {
    CoefficientImage coefficients = ReadJpegCoefficients(in.c_str());
    // The whole-file estimates vekcli makes before the run.
    MarkEarlierSave(coefficients);
    MarkBinPlacement(coefficients);
    Image image = LoadJpeg(in.c_str());
    std::vector<CorrectionPlane> corrections;
    if (!image ||
        !DeblockCorrections(coefficients, SettingsFrom<DeblockSettings>(kDeblockParams, MakeSlots({})), 2,
                            corrections) ||
        !RemakeChroma(coefficients, DeblockUpsampling(coefficients), result, corrections, 2))
        return {};
    std::vector<std::uint8_t*> rows(static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) rows[static_cast<std::size_t>(y)] = image.Row(y);
    AddCorrections(coefficients, corrections, rows.data(), 0, image.height, image.width);
    return ToRaster(image);
}

}  // namespace

// At camera qualities the chroma after Deblock and vekcli's save is nearer the photo's than
// after re-encoding alone (which blurs it once more), by an eighth at least; as a PNG by 3 %.
TEST(DeblockChroma, ColourEdgesSurviveTheNextSave) {
    TempDir dir;
    const Raster photo = ColourEdges();
    for (int quality : {95, 90, 85}) {
        SCOPED_TRACE(quality);
        WriteSampledJpeg(dir / "in.jpg", photo, kW, kH, quality, {{{2, 2}, {1, 1}, {1, 1}}});
        for (const char* out : {"jpg", "png"}) {
            SCOPED_TRACE(out);
            const std::string x = (dir / (std::string("x.") + out)).string();
            const std::string d = (dir / (std::string("d.") + out)).string();
            ASSERT_EQ(RunVekcli({(dir / "in.jpg").string(), x, "x"}).status, 0);
            ASSERT_EQ(RunVekcli({(dir / "in.jpg").string(), d, "Deblock"}).status, 0);
            const bool png = std::string(out) == "png";
            const Raster plain = png ? ReadPng(x).rgb : Decoded(x), deblocked = png ? ReadPng(d).rgb : Decoded(d);
            ASSERT_EQ(plain.size(), photo.size());
            ASSERT_EQ(deblocked.size(), photo.size());
            const double e = ChromaError(deblocked, photo), ex = ChromaError(plain, photo);
            EXPECT_LE(e, (png ? 0.97 : 0.88) * ex) << "Deblock " << e << ", x " << ex;
        }
    }
}

// vekcli's JPEG, at its own quality and another, is the run made for halved chroma encoded,
// and its PNG the run made for whole chroma; the two differ here.
TEST(DeblockChroma, EachOutputHoldsTheRunMadeForItsChroma) {
    TempDir dir;
    WriteSampledJpeg(dir / "in.jpg", ColourEdges(), kW, kH, 80, {{{2, 2}, {1, 1}, {1, 1}}});
    const Raster halved = WholeRun(dir / "in.jpg", ResultChroma::kHalved);
    const Raster whole = WholeRun(dir / "in.jpg", ResultChroma::kWhole);
    ASSERT_FALSE(halved.empty());
    EXPECT_TRUE(halved != whole);
    for (int quality : {90, 75}) {
        const auto out = dir / "d.jpg";
        ASSERT_EQ(RunVekcli({"-q", std::to_string(quality), (dir / "in.jpg").string(), out.string(), "Deblock"}).status,
                  0);
        ASSERT_EQ(SaveJpeg((dir / "run.jpg").c_str(), ToImage(halved, kW, kH), quality), 1);
        EXPECT_TRUE(FileBytes(out) == FileBytes(dir / "run.jpg")) << quality;
    }
    ASSERT_EQ(RunVekcli({(dir / "in.jpg").string(), (dir / "d.png").string(), "Deblock"}).status, 0);
    EXPECT_TRUE(ReadPng(dir / "d.png").rgb == whole);
}
