// Deblock against the file it reads: the result stays inside the file's quantisation bins,
// changes nothing where the bins leave no room (quality 100) or nothing is blocky (a flat
// photo), reads baseline and progressive files of every usual sampling, brings a blocky photo
// closer to what was saved, and gives the same bytes on every thread count and build.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "jpeg/jpeg_coefficients.h"
#include "methods/bin_placement.h"
#include "methods/deblock.h"
#include "methods/simd_dispatch.h"
#include "tests/support/fixtures.h"

namespace {

constexpr int kW = 70, kH = 53;  // not whole blocks or MCUs, so that the padding is read too

// A photo-like fixture: smooth shading, an edge and some fine grain; blocky at low quality.
Raster Photo(int width = kW, int height = kH) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> grain(-6, 6);
    Raster p(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int edge = x + y / 2 > 40 ? 60 : 0;
            const auto c = [&](int v) { return static_cast<std::uint8_t>(std::clamp(v + grain(rng), 0, 255)); };
            SetPixel(p, width, x, y, c(60 + 2 * x + edge), c(90 + y + edge / 2), c(180 - x - y / 2));
        }
    return p;
}

// A JPEG with the given luma sampling (chroma 1 x 1), baseline or progressive.
void WriteSampled(const std::filesystem::path& path, const Raster& pixels, int width, int height, int quality, int h,
                  int v, bool progressive) {
    WriteSampledJpeg(path, pixels, width, height, quality, {{{h, v}, {1, 1}, {1, 1}}}, progressive);
}

struct Sampling {
    const char* name;
    int h, v;
};
constexpr Sampling kSamplings[] = {{"4:4:4", 1, 1}, {"4:2:2", 2, 1}, {"4:2:0", 2, 2}};

// The orthonormal DCT of an 8 x 8 block, in double precision.
void Dct(const double in[64], double out[64]) {
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            double s = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    s += in[y * 8 + x] * std::cos((2 * x + 1) * u * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
            out[v * 8 + u] = s * (u ? 0.5 : std::sqrt(0.125)) * (v ? 0.5 : std::sqrt(0.125));
        }
}

std::string RunDeblock(const TempDir& dir, const std::filesystem::path& in, const std::string& name,
                       const std::vector<std::string>& env = {}) {
    const std::filesystem::path out = dir / name;
    const RunResult r = RunVekcli({in.string(), out.string(), "Deblock"}, RunOptions{env});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return FileBytes(out);
}

// A picture saved at `quality` with this sampling, then through Deblock and through re-encoding
// alone: the two results' pixels.
struct DeblockedAndPlain {
    Raster deblocked, plain;
};
DeblockedAndPlain SavedThroughBoth(const TempDir& dir, const Raster& truth, int w, int h, int quality,
                                   const Sampling& s) {
    WriteSampled(dir / "in.jpg", truth, w, h, quality, s.h, s.v, false);
    RunDeblock(dir, dir / "in.jpg", "d.jpg");
    EXPECT_EQ(RunVekcli({(dir / "in.jpg").string(), (dir / "x.jpg").string(), "x"}).status, 0);
    int rw = 0, rh = 0;
    DeblockedAndPlain r;
    EXPECT_TRUE(ReadTestJpeg(dir / "d.jpg", rw, rh, r.deblocked));
    EXPECT_TRUE(ReadTestJpeg(dir / "x.jpg", rw, rh, r.plain));
    return r;
}

double MeanError(const Raster& a, const Raster& b) {
    double s = 0;
    for (std::size_t i = 0; i < a.size(); ++i) s += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    return s / static_cast<double>(a.size());
}

}  // namespace

// The corrections, taken back to coefficients, keep every coefficient inside its bin: the
// result quantised with the file's tables gives the file's integers. Tolerance: a coefficient
// the projection held at its bin's edge lies on the rounding boundary itself, where the single
// precision transform's error (far below 1/1000 of a step) may tip it to the neighbour; none
// may leave the bin by more than that, and at most 1 in 500 may round to a neighbour.
// At quality 85 the held luma coefficients start nearer zero than their bins' centres
// (methods/bin_placement.h): they stay inside their bins too, and lie nearer zero than when they
// start at the centres.
TEST(Deblock, ResultStaysInsideTheFilesQuantisationBins) {
    TempDir dir;
    // Deblock over the image, its coefficients checked against their bins; the mean distance of
    // the luma's held AC coefficients from their bins' centres towards zero, in steps.
    const auto towardsZero = [](const CoefficientImage& image, const char* name) {
        std::vector<CorrectionPlane> corrections;
        EXPECT_TRUE(
            DeblockCorrections(image, SettingsFrom<DeblockSettings>(kDeblockParams, OmittedSlots()), 3, corrections));
        if (corrections.size() != 3) return 0.0;
        std::int64_t total = 0, moved = 0, tipped = 0, held = 0;
        double worst = 0, towards = 0;
        for (std::size_t c = 0; c < 3; ++c) {
            const CoefficientPlane& p = image.planes[c];
            const CorrectionPlane& cp = corrections[c];
            EXPECT_EQ(cp.width, p.blocksWide * 8);
            for (int by = 0; by < p.blocksHigh; ++by)
                for (int bx = 0; bx < p.blocksWide; ++bx) {
                    double block[64], coef[64];
                    for (int y = 0; y < 8; ++y)
                        for (int x = 0; x < 8; ++x)
                            block[y * 8 + x] =
                                cp.values[static_cast<std::size_t>((by * 8 + y) * cp.width + bx * 8 + x)];
                    Dct(block, coef);
                    const std::int16_t* k = p.Block(bx, by);
                    for (int i = 0; i < 64; ++i) {
                        const double off = coef[i] / p.quant[static_cast<std::size_t>(i)];  // from the bin's centre
                        ++total;
                        moved += std::abs(off) > 0.01;
                        worst = std::max(worst, std::abs(off));
                        tipped += std::lround(k[i] + off) != k[i];
                        if (c == 0 && i > 0 && k[i] != 0) {
                            towards -= k[i] > 0 ? off : -off;
                            ++held;
                        }
                    }
                }
        }
        EXPECT_LE(worst, 0.5 + 1e-3) << name;
        EXPECT_LE(tipped * 500, total) << name << ": " << tipped << " of " << total;
        EXPECT_GT(moved * 10, total) << name << ": the smoothing moved hardly anything";
        return held ? towards / static_cast<double>(held) : 0.0;
    };
    for (const int quality : {20, 85})
        for (const Sampling& s : kSamplings) {
            SCOPED_TRACE("quality " + std::to_string(quality));
            WriteSampled(dir / "in.jpg", Photo(), kW, kH, quality, s.h, s.v, false);
            CoefficientImage image = ReadJpegCoefficients((dir / "in.jpg").c_str());
            ASSERT_EQ(image.planes.size(), 3u) << s.name;
            const CoefficientImage centres = image;
            MarkBinPlacement(image);
            EXPECT_EQ(HasBinShift(image.planes[0]), quality == 85) << s.name;
            const double placed = towardsZero(image, s.name);
            if (quality == 85) {
                const double centred = towardsZero(centres, s.name);
                EXPECT_GT(placed - centred, 0.02) << s.name << ": the held ones were not placed";
            }
        }
}

// Bins of width 1 (quality 100) and a photo of one colour leave nothing to do: the result is
// the file re-encoded alone, byte for byte.
TEST(Deblock, QualityHundredAndFlatPhotosComeBackUnchanged) {
    TempDir dir;
    struct Case {
        const char* name;
        Raster pixels;
        int quality;
    };
    const Case cases[] = {{"quality 100", Photo(), 100},
                          {"flat", FlatRaster(kW, kH, 120, 80, 200), 30},
                          {"flat, quality 5", FlatRaster(kW, kH, 20, 240, 20), 5}};
    for (const Case& c : cases)
        for (const Sampling& s : kSamplings) {
            WriteSampled(dir / "in.jpg", c.pixels, kW, kH, c.quality, s.h, s.v, false);
            const RunResult x = RunVekcli({(dir / "in.jpg").string(), (dir / "x.jpg").string(), "x"});
            ASSERT_EQ(x.status, 0);
            EXPECT_EQ(RunDeblock(dir, dir / "in.jpg", "d.jpg"), FileBytes(dir / "x.jpg")) << c.name << " " << s.name;
        }
}

// Baseline and progressive files of every sampling: the same coefficients give the same
// result, and the result is closer to the photo that was saved than the file's own decoding.
TEST(Deblock, BaselineAndProgressiveOfEverySamplingComeCloser) {
    TempDir dir;
    const Raster photo = Photo();
    for (const Sampling& s : kSamplings) {
        WriteSampled(dir / "base.jpg", photo, kW, kH, 15, s.h, s.v, false);
        WriteSampled(dir / "prog.jpg", photo, kW, kH, 15, s.h, s.v, true);
        const std::string base = RunDeblock(dir, dir / "base.jpg", "b.jpg");
        EXPECT_EQ(RunDeblock(dir, dir / "prog.jpg", "p.jpg"), base) << s.name;
        ASSERT_EQ(RunVekcli({(dir / "base.jpg").string(), (dir / "x.jpg").string(), "x"}).status, 0);
        int w = 0, h = 0;
        Raster deblocked, plain;
        ASSERT_TRUE(ReadTestJpeg(dir / "b.jpg", w, h, deblocked));
        ASSERT_TRUE(ReadTestJpeg(dir / "x.jpg", w, h, plain));
        EXPECT_NE(deblocked, plain) << s.name;
        EXPECT_LT(MeanError(deblocked, photo), MeanError(plain, photo)) << s.name;
    }
}

// A line two samples wide on a flat ground, saved at quality 20: the file rings beside the line
// inside its blocks. Deblock takes that ringing down by more than a third against the file's own
// decoding and leaves the line where it is, as strong as it was: a grey line on grey, and lines
// whose contrast makes their blocks those of text and line art (black on light grey, light on a
// dark ground as in a terminal).
TEST(Deblock, RingingBesideALineOnFlatGroundGoesAndTheLineStays) {
    struct Case {
        const char* name;
        int ground, line;
        double share;  // of the file's ringing that may stay
    };
    constexpr Case kCases[] = {
        {"grey", 200, 40, 0.65}, {"black on light grey", 240, 0, 0.65}, {"light on dark", 30, 220, 0.65}};
    TempDir dir;
    constexpr int w = 64, h = 48, line = 21;  // the line: columns 21 and 22, inside a block
    for (const Case& c : kCases) {
        const auto g = static_cast<std::uint8_t>(c.ground), l = static_cast<std::uint8_t>(c.line);
        Raster truth = FlatRaster(w, h, g, g, g);
        for (int y = 0; y < h; ++y)
            for (int x = line; x < line + 2; ++x) SetPixel(truth, w, x, y, l, l, l);
        // The mean error of the ground beside the line in the line's blocks; the
        // contrast-weighted column of the line in each row.
        const auto ringing = [&](const Raster& p) {
            double s = 0;
            int n = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 16; x < 32; ++x)
                    if (x < line || x >= line + 2) {
                        s += std::abs(p[static_cast<std::size_t>(y * w + x) * 3 + 1] - c.ground);
                        ++n;
                    }
            return s / n;
        };
        const auto centre = [&](const Raster& p, int y) {
            double s = 0, m = 0;
            for (int x = 16; x < 28; ++x) {
                const double dark =
                    std::max(0, (c.ground - static_cast<int>(p[static_cast<std::size_t>(y * w + x) * 3 + 1])) *
                                    (c.ground > c.line ? 1 : -1));
                s += dark * x;
                m += dark;
            }
            return s / m;
        };
        for (const Sampling& s : kSamplings) {
            const auto [deblocked, plain] = SavedThroughBoth(dir, truth, w, h, 20, s);
            ASSERT_EQ(deblocked.size(), truth.size());
            ASSERT_EQ(plain.size(), truth.size());
            ASSERT_GT(ringing(plain), 2.0) << c.name << " " << s.name << ": the fixture should ring";
            EXPECT_LT(ringing(deblocked), c.share * ringing(plain)) << c.name << " " << s.name;
            for (int y = 0; y < h; ++y) {
                EXPECT_NEAR(centre(deblocked, y), line + 0.5, 0.25) << c.name << " " << s.name << " row " << y;
                for (int x = line; x < line + 2; ++x)
                    EXPECT_LT(std::abs(deblocked[static_cast<std::size_t>(y * w + x) * 3 + 1] - c.line), 12)
                        << c.name << " " << s.name << " " << x;
            }
        }
    }
}

// A thin anti-aliased dark stroke on a white page, saved at quality 20: its blocks are those of
// text and line art, and their ground is the range's end. The stroke keeps its core and edges
// as the file's own decoding has them (its samples are not drawn towards the middle of their
// side), and the ringing on the page beside it is no stronger than in the file.
TEST(Deblock, AThinStrokeOnAWhitePageKeepsItsCore) {
    struct Case {
        const char* name;
        int edge, core;  // the stroke's three columns: edge, core, edge
    };
    constexpr Case kCases[] = {{"black core", 90, 0}, {"dark core", 120, 20}};
    TempDir dir;
    constexpr int w = 64, h = 48, line = 21;
    for (const Case& c : kCases) {
        Raster truth = FlatRaster(w, h, 255, 255, 255);
        for (int y = 0; y < h; ++y)
            for (int x = line; x < line + 3; ++x) {
                const auto v = static_cast<std::uint8_t>(x == line + 1 ? c.core : c.edge);
                SetPixel(truth, w, x, y, v, v, v);
            }
        // The mean error over the stroke's columns, and over the page beside it in its blocks.
        const auto error = [&](const Raster& p, bool stroke) {
            double s = 0;
            int n = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 16; x < 32; ++x)
                    if ((x >= line && x < line + 3) == stroke) {
                        const std::size_t i = static_cast<std::size_t>(y * w + x) * 3 + 1;
                        s += std::abs(static_cast<int>(p[i]) - static_cast<int>(truth[i]));
                        ++n;
                    }
            return s / n;
        };
        for (const Sampling& s : kSamplings) {
            const auto [deblocked, plain] = SavedThroughBoth(dir, truth, w, h, 20, s);
            ASSERT_EQ(deblocked.size(), truth.size());
            ASSERT_EQ(plain.size(), truth.size());
            EXPECT_LE(error(deblocked, true), error(plain, true) + 1.0) << c.name << " " << s.name;
            EXPECT_LE(error(deblocked, false), error(plain, false) + 0.25) << c.name << " " << s.name;
        }
    }
}

// The same bytes on every thread count and every build of the kernels.
TEST(Deblock, SameBytesOnEveryThreadCountAndBuild) {
    TempDir dir;
    const int w = 203, h = 650;  // teams of up to 10 threads, several rows and blocks each
    // Quality 85 too: the held coefficients start at their places in their bins there; and a
    // page of black strokes on white, whose blocks are pulled onto their levels.
    Raster page = FlatRaster(w, h, 255, 255, 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (x % 11 < 2 || y % 37 == 20) SetPixel(page, w, x, y, 0, 0, 0);
    const std::pair<const Raster, int> inputs[] = {{Photo(w, h), 25}, {Photo(w, h), 85}, {page, 25}};
    for (const auto& [picture, quality] : inputs) {
        WriteSampled(dir / "in.jpg", picture, w, h, quality, 2, 2, false);
        const std::string one = RunDeblock(dir, dir / "in.jpg", "1.jpg", {"VEK_THREADS=1", "VEK_SIMD=baseline"});
        ASSERT_FALSE(one.empty());
        for (const char* threads : {"2", "5", "16"})
            for (SimdBuild build : kSimdBuilds) {
                if (!CanRunBuild(build)) continue;
                const std::string name =
                    std::to_string(quality) + " " + std::to_string(picture[0]) + " " + threads + SimdBuildName(build);
                EXPECT_EQ(RunDeblock(
                              dir, dir / "in.jpg", name + ".jpg",
                              {std::string("VEK_THREADS=") + threads, std::string("VEK_SIMD=") + SimdBuildName(build)}),
                          one)
                    << name;
            }
    }
}

// A file that is not YCbCr has no coefficients to read for it: it is re-encoded as it is.
TEST(Deblock, AFileThatIsNotYCbCrIsReencodedAsItIs) {
    TempDir dir;
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    FILE* f = std::fopen((dir / "rgb.jpg").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = kW;
    cinfo.image_height = kH;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, JCS_RGB);
    jpeg_set_quality(&cinfo, 20, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const Raster photo = Photo();
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(photo.data() + static_cast<std::size_t>(cinfo.next_scanline) * kW * 3);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(f);
    const CoefficientRead rgb = ReadCoefficients((dir / "rgb.jpg").c_str());
    EXPECT_EQ(rgb.status, CoefficientRead::Status::kNotYCbCr);
    EXPECT_TRUE(rgb.image.planes.empty());
    ASSERT_EQ(RunVekcli({(dir / "rgb.jpg").string(), (dir / "x.jpg").string(), "x"}).status, 0);
    EXPECT_EQ(RunDeblock(dir, dir / "rgb.jpg", "d.jpg"), FileBytes(dir / "x.jpg"));
}

// The rounds follow the file: fine tables make the Iterations count, coarser ones more in
// proportion to the quantiser scale, at most twice the count; the progress steps are the
// rounds made, one per call.
TEST(Deblock, CoarserTablesMakeMoreRoundsUpToTwiceTheCount) {
    TempDir dir;
    struct Case {
        int quality;
        std::int32_t iterations;
        std::int32_t least, most;  // the steps expected, all three components together
    };
    const Case cases[] = {{90, 8, 24, 24}, {50, 8, 24, 24}, {50, 1, 3, 3}, {20, 8, 25, 47},
                          {10, 8, 48, 48}, {5, 8, 48, 48},  {10, 1, 6, 6}, {10, 16, 96, 96}};
    std::int32_t fewerAbove = 0;
    for (const Case& c : cases) {
        WriteSampled(dir / "in.jpg", Photo(), kW, kH, c.quality, 2, 2, false);
        const CoefficientImage image = ReadJpegCoefficients((dir / "in.jpg").c_str());
        ASSERT_EQ(image.planes.size(), 3u);
        Slots given = OmittedSlots();
        given[1] = static_cast<std::uint8_t>(c.iterations);
        const DeblockSettings settings = SettingsFrom<DeblockSettings>(kDeblockParams, given);
        const std::int32_t steps = DeblockSteps(settings, image);
        EXPECT_GE(steps, c.least) << "quality " << c.quality << ", " << c.iterations;
        EXPECT_LE(steps, c.most) << "quality " << c.quality << ", " << c.iterations;
        EXPECT_LE(steps, 3 * DeblockMostRounds(c.iterations));
        if (c.iterations == 8) {
            if (fewerAbove) {
                EXPECT_GE(steps, fewerAbove) << "quality " << c.quality;
            }
            fewerAbove = steps;
        }
        std::int32_t calls = 0, last = 0;
        std::vector<CorrectionPlane> corrections;
        ASSERT_TRUE(DeblockCorrections(image, settings, 2, corrections, [&](std::int32_t done, std::int32_t total) {
            ++calls;
            EXPECT_EQ(total, steps);
            EXPECT_EQ(done, last + 1);
            last = done;
        }));
        EXPECT_EQ(calls, steps) << "quality " << c.quality;
    }
}
