// Deblock on every sampling the library decodes, the usual ones and those with ratios of 3 and
// 4 or with chroma finer than luma: the run gives the same bytes on every thread count and
// build and a picture no further from the photo than a plain re-encode; a correction lands on
// the pixels the decoder makes from its sample; the preview's part is the run's crop.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "jpeg/jpeg_coefficients.h"
#include "jpeg/jpeg_io.h"
#include "methods/bin_placement.h"
#include "methods/deblock_chroma.h"
#include "methods/deblock_driver.h"
#include "methods/deblock_region.h"
#include "methods/method_table.h"
#include "methods/simd_dispatch.h"
#include "tests/support/fixtures.h"

namespace {

// Not whole blocks across, so that the padding columns are read; whole MCUs down for every
// case, so that a read past the last sample row leaves the planes.
constexpr int kW = 101, kH = 96;

struct SamplingCase {
    const char* name;
    int factors[3][2];  // h and v of Y, Cb, Cr
    bool cutShort;      // the file ends halfway through its data
};

const SamplingCase kCases[] = {
    {"4:4:4", {{1, 1}, {1, 1}, {1, 1}}, false},
    {"4:2:2", {{2, 1}, {1, 1}, {1, 1}}, false},
    {"4:2:0", {{2, 2}, {1, 1}, {1, 1}}, false},
    {"4:4:0", {{1, 2}, {1, 1}, {1, 1}}, false},
    {"4:1:1", {{4, 1}, {1, 1}, {1, 1}}, false},
    {"1x3", {{1, 3}, {1, 1}, {1, 1}}, false},
    {"1x4", {{1, 4}, {1, 1}, {1, 1}}, false},
    {"1x4, cut short", {{1, 4}, {1, 1}, {1, 1}}, true},
    {"2x3", {{2, 3}, {1, 1}, {1, 1}}, false},
    {"3x1", {{3, 1}, {1, 1}, {1, 1}}, false},
    {"Cb 2x2 finer than luma", {{1, 1}, {2, 2}, {1, 1}}, false},
    {"Cb and Cr 2x1 finer than luma", {{1, 1}, {2, 1}, {2, 1}}, false},
};

// A photo-like fixture: shading, an edge, coloured grain; blocky at low quality.
Raster Photo(int width = kW, int height = kH) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> grain(-8, 8);
    Raster p(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int edge = x + y > 90 ? 70 : 0;
            const auto c = [&](int v) { return static_cast<std::uint8_t>(std::clamp(v + grain(rng), 0, 255)); };
            SetPixel(p, width, x, y, c(50 + x + edge), c(100 + y - edge / 2), c(200 - x - y / 2 + (x / 7 % 2) * 30));
        }
    return p;
}

// A page of text and line art: black strokes with an anti-aliased side and rules on white, a
// blue line; its blocks are those whose samples Deblock pulls onto their levels.
Raster Page(int width, int height) {
    Raster p(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int stroke = y % 40 < 30 ? x % 13 : 99;
            const std::uint8_t v = stroke < 2 || y % 40 == 33 ? 0 : stroke == 2 ? 128 : 255;
            if (x % 97 == 50)
                SetPixel(p, width, x, y, 30, 60, 220);
            else
                SetPixel(p, width, x, y, v, v, v);
        }
    return p;
}

void WriteSampled(const std::filesystem::path& path, const Raster& pixels, const SamplingCase& s, int quality,
                  int width = kW, int height = kH) {
    SamplingFactors factors{};
    for (std::size_t c = 0; c < 3; ++c) factors[c] = {s.factors[c][0], s.factors[c][1]};
    WriteSampledJpeg(path, pixels, width, height, quality, factors);
    if (s.cutShort) {
        // Halfway through the entropy-coded data after the first scan's header.
        const std::string bytes = FileBytes(path);
        const std::size_t scan = bytes.find("\xff\xda");
        ASSERT_NE(scan, std::string::npos);
        std::filesystem::resize_file(path, scan + (bytes.size() - scan) / 2);
    }
}

double Psnr(const Raster& a, const Raster& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        sum += d * d;
    }
    return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / sum);
}

// The whole run's picture as vekcli's driver computes it before encoding.
Image WholeRun(const CoefficientImage& coefficients, const Image& source, const Slots& values) {
    std::vector<CorrectionPlane> corrections;
    if (!DeblockCorrections(coefficients, SettingsFrom<DeblockSettings>(kDeblockParams, values), 3, corrections) ||
        !RemakeChroma(coefficients, DeblockUpsampling(coefficients), ResultChroma::kHalved, corrections, 3))
        return Image();
    Image whole = AllocateImage(source.width, source.height);
    std::memcpy(whole.pixels.get(), source.pixels.get(), source.Bytes());
    std::vector<std::uint8_t*> rows(static_cast<std::size_t>(whole.height));
    for (int y = 0; y < whole.height; ++y) rows[static_cast<std::size_t>(y)] = whole.Row(y);
    AddCorrections(coefficients, corrections, rows.data(), 0, whole.height, whole.width);
    return whole;
}

// The part as the preview has it: Deblock's region computation, the run's own, over the whole
// picture and the file's coefficients.
Image RegionPart(const CoefficientImage& coefficients, const Image& source, const Slots& values, PixelBox part,
                 int threads) {
    const MethodEntry& deblock = *MethodNamed("Deblock");
    Image out = AllocateImage(part.x1 - part.x0, part.y1 - part.y0);
    if (!out) return out;
    std::vector<std::uint8_t*> rows(static_cast<std::size_t>(out.height));
    for (int y = 0; y < out.height; ++y) rows[static_cast<std::size_t>(y)] = out.Row(y);
    const RegionSource whole{source, PixelRect{0, 0, source.width, source.height}, source.width, source.height,
                             &coefficients};
    RegionWork work;
    work.threads = threads;
    if (!deblock.region(ValuesInUse(deblock.params, values), whole, PixelRect{part.x0, part.y0, part.x1, part.y1},
                        rows.data(), work))
        return Image();
    return out;
}

// The first pixel of the part where the images differ, "" when none does.
std::string FirstDifference(const Image& part, const Image& whole, PixelBox box) {
    if (part.width != box.x1 - box.x0 || part.height != box.y1 - box.y0) return "the part's size";
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x)
            if (std::memcmp(part.Row(y - box.y0) + 3 * (x - box.x0), whole.Row(y) + 3 * x, 3) != 0)
                return std::to_string(x) + ", " + std::to_string(y);
    return "";
}

// Adds `delta` quantiser steps to the DC of block (bx, by) of a component and writes the file
// anew from its coefficients.
void ChangeDc(const std::filesystem::path& in, const std::filesystem::path& out, int component, int bx, int by,
              int delta) {
    jpeg_decompress_struct d{};
    jpeg_compress_struct c{};
    jpeg_error_mgr derr{}, cerr{};
    d.err = jpeg_std_error(&derr);
    c.err = jpeg_std_error(&cerr);
    jpeg_create_decompress(&d);
    jpeg_create_compress(&c);
    FILE* fi = std::fopen(in.c_str(), "rb");
    FILE* fo = std::fopen(out.c_str(), "wb");
    ASSERT_TRUE(fi && fo);
    jpeg_stdio_src(&d, fi);
    jpeg_read_header(&d, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&d);
    JBLOCKARRAY row = (*d.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&d), arrays[component],
                                                   static_cast<JDIMENSION>(by), 1, TRUE);
    row[0][bx][0] = static_cast<JCOEF>(row[0][bx][0] + delta);
    jpeg_copy_critical_parameters(&d, &c);
    jpeg_stdio_dest(&c, fo);
    jpeg_write_coefficients(&c, arrays);
    jpeg_finish_compress(&c);
    jpeg_finish_decompress(&d);
    jpeg_destroy_compress(&c);
    jpeg_destroy_decompress(&d);
    std::fclose(fi);
    std::fclose(fo);
}

}  // namespace

// Through vekcli: the same bytes on every thread count and build, and a picture no further
// from the photo than the file re-encoded by `x`, by 0.25 dB at most (4:2:2 comes 0.11 dB below on this grainy fixture, as in 1.0.0); the same status as `x`
// where the file is cut short. At quality 30 and at 85, where the chroma is remade at full
// resolution.
TEST(DeblockSamplings, TheRunIsTheSameEverywhereAndNoWorseThanAPlainReencode) {
    TempDir dir;
    const Raster photo = Photo();
    for (int quality : {30, 85})
        for (const SamplingCase& s : kCases) {
            SCOPED_TRACE(std::string(s.name) + ", quality " + std::to_string(quality));
            const auto in = dir / "in.jpg";
            WriteSampled(in, photo, s, quality);
            const RunResult x = RunVekcli({in.string(), (dir / "x.jpg").string(), "x"});
            const RunResult one = RunVekcli({in.string(), (dir / "1.jpg").string(), "d"},
                                            RunOptions{{"VEK_THREADS=1", "VEK_SIMD=baseline"}});
            ASSERT_EQ(x.status, 0) << x.out << x.err;
            ASSERT_EQ(one.status, 0) << one.out << one.err;
            EXPECT_EQ(one.err, x.err);
            const std::string bytes = FileBytes(dir / "1.jpg");
            for (const char* threads : {"3", "8"})
                for (SimdBuild build : kSimdBuilds) {
                    if (!CanRunBuild(build)) continue;
                    const std::string name = std::string(threads) + SimdBuildName(build);
                    const RunResult r = RunVekcli({in.string(), (dir / (name + ".jpg")).string(), "d"},
                                                  RunOptions{{std::string("VEK_THREADS=") + threads,
                                                              std::string("VEK_SIMD=") + SimdBuildName(build)}});
                    EXPECT_EQ(r.status, 0) << name << r.err;
                    EXPECT_TRUE(FileBytes(dir / (name + ".jpg")) == bytes) << name << ": other bytes";
                }
            int w = 0, h = 0;
            Raster deblocked, plain;
            ASSERT_TRUE(ReadTestJpeg(dir / "1.jpg", w, h, deblocked));
            ASSERT_TRUE(ReadTestJpeg(dir / "x.jpg", w, h, plain));
            const double d = Psnr(deblocked, photo), p = Psnr(plain, photo);
            EXPECT_GE(d, p - 0.25) << "Deblock " << d << " dB, x " << p << " dB";
        }
}

// A change of one block's DC in the file moves the decoded pixels as the correction of that
// block, brought to the pixel grid by AddCorrections, moves them: within the rounding of the
// library's integer transform, upsampling and colour conversion (3 levels), where a filter of
// the wrong kind or ratio would be off by a quarter of the change or more at the block's edge.
TEST(DeblockSamplings, ACorrectionLandsOnThePixelsTheDecoderMakesFromItsSample) {
    TempDir dir;
    const Raster grey = FlatRaster(kW, kH, 128, 128, 128);
    for (const SamplingCase& s : kCases) {
        if (s.cutShort) continue;
        WriteSampled(dir / "grey.jpg", grey, s, 50);
        const CoefficientImage image = ReadJpegCoefficients((dir / "grey.jpg").c_str());
        ASSERT_EQ(image.planes.size(), 3u) << s.name;
        const Image decoded = LoadJpeg((dir / "grey.jpg").c_str());
        ASSERT_TRUE(decoded) << s.name;
        for (int component = 0; component < 3; ++component) {
            SCOPED_TRACE(std::string(s.name) + ", component " + std::to_string(component));
            const CoefficientPlane& plane = image.planes[static_cast<std::size_t>(component)];
            // A block inside the picture away from its corner, and one sample's change of 40.
            const int bx = plane.blocksWide > 1 ? 1 : 0, by = plane.blocksHigh > 1 ? 1 : 0;
            const int delta = static_cast<int>(std::lround(320.0 / plane.quant[0]));
            ChangeDc(dir / "grey.jpg", dir / "changed.jpg", component, bx, by, delta);
            const Image changed = LoadJpeg((dir / "changed.jpg").c_str());
            ASSERT_TRUE(changed);
            std::vector<CorrectionPlane> corrections(3);
            for (std::size_t c = 0; c < 3; ++c) {
                corrections[c].width = image.planes[c].blocksWide * 8;
                corrections[c].height = image.planes[c].blocksHigh * 8;
                corrections[c].values.assign(
                    static_cast<std::size_t>(corrections[c].width) * static_cast<std::size_t>(corrections[c].height),
                    0.0f);
            }
            CorrectionPlane& cp = corrections[static_cast<std::size_t>(component)];
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    cp.values[static_cast<std::size_t>((by * 8 + y) * cp.width + bx * 8 + x)] =
                        static_cast<float>(delta * plane.quant[0]) / 8.0f;
            Image predicted = AllocateImage(decoded.width, decoded.height);
            std::memcpy(predicted.pixels.get(), decoded.pixels.get(), decoded.Bytes());
            std::vector<std::uint8_t*> rows(static_cast<std::size_t>(predicted.height));
            for (int y = 0; y < predicted.height; ++y) rows[static_cast<std::size_t>(y)] = predicted.Row(y);
            AddCorrections(image, corrections, rows.data(), 0, predicted.height, predicted.width);
            int worst = 0, moved = 0;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < 3 * kW; ++x) {
                    worst = std::max(worst, std::abs(int(predicted.Row(y)[x]) - int(changed.Row(y)[x])));
                    moved += changed.Row(y)[x] != decoded.Row(y)[x];
                }
            EXPECT_LE(worst, 3);
            EXPECT_GT(moved, 64) << "the change did not show";
        }
    }
}

// The preview's part from the file's coefficients is the whole run's crop, on every sampling,
// in the middle, at the corners and off the MCUs; the whole run is what vekcli writes. One
// round at quality 10 (two made): the reach is small beside the photo, so that the parts do
// not take the whole picture in, and a component whose blocks are 24 or 32 pixels needs its
// reach grown. Again at quality 85, where the chroma is remade at full resolution.
TEST(DeblockSamplings, ThePreviewsPartIsTheRunsCrop) {
    TempDir dir;
    constexpr int w = 301, h = 192;
    const Raster photo = Photo(w, h), page = Page(w, h);
    const Slots values = MakeSlots({8, 1, 10});
    // The whole picture is held to the run through vekcli's bytes below.
    const PixelBox parts[] = {
        {0, 0, 9, 7}, {144, 64, 150, 70}, {137, 69, 170, 101}, {190, 150, w, h}, {150, 0, 151, h}};
    // The photo at a coarse and a fine quality, the page of text and line art at quality 25.
    const std::pair<const Raster*, int> inputs[] = {{&photo, 10}, {&photo, 85}, {&page, 25}};
    for (const auto& [picture, quality] : inputs)
        for (const SamplingCase& s : kCases) {
            SCOPED_TRACE(std::string(s.name) + ", quality " + std::to_string(quality));
            const auto in = dir / "in.jpg";
            WriteSampled(in, *picture, s, quality, w, h);
            // The whole-file estimate vekcli makes (at quality 85 the held coefficients' places).
            CoefficientImage coefficients = ReadJpegCoefficients(in.c_str());
            MarkBinPlacement(coefficients);
            ASSERT_EQ(coefficients.planes.size(), 3u);
            const Image source = LoadJpeg(in.c_str());
            ASSERT_TRUE(source);
            const Image whole = WholeRun(coefficients, source, values);
            ASSERT_TRUE(whole);
            ASSERT_EQ(RunVekcli({in.string(), (dir / "d.jpg").string(), "d", "8", "1", "10"}).status, 0);
            ASSERT_EQ(SaveJpeg((dir / "whole.jpg").c_str(), whole, 90), 1);
            EXPECT_TRUE(FileBytes(dir / "whole.jpg") == FileBytes(dir / "d.jpg")) << "the run wrote other bytes";
            // One or three threads by turns: the part is the same on every thread count.
            int threads = 1;
            for (const PixelBox& part : parts) {
                const Image preview = RegionPart(coefficients, source, values, part, threads);
                ASSERT_TRUE(preview);
                EXPECT_EQ(FirstDifference(preview, whole, part), "")
                    << part.x0 << " " << part.y0 << " " << part.x1 << " " << part.y1 << ", " << threads << " threads";
                threads = 4 - threads;
            }
        }
}

// At quality 85 the held luma coefficients start where the file's Laplacian puts them in their
// bins, a whole-file estimate: made from the whole file, as the front end's preview makes it,
// the whole run is what vekcli writes and the preview's part is its crop.
TEST(DeblockSamplings, TheHeldCoefficientsPlacesAreTheRunsAndThePreviews) {
    TempDir dir;
    constexpr int w = 301, h = 192;
    const Raster photo = Photo(w, h);
    const Slots values = MakeSlots({8, 1, 10});
    const PixelBox parts[] = {{0, 0, 9, 7}, {137, 69, 170, 101}, {190, 150, w, h}};
    for (const SamplingCase& s : {kCases[0], kCases[2]}) {
        SCOPED_TRACE(s.name);
        const auto in = dir / "in.jpg";
        WriteSampled(in, photo, s, 85, w, h);
        CoefficientImage coefficients = ReadJpegCoefficients(in.c_str());
        ASSERT_EQ(coefficients.planes.size(), 3u);
        MarkBinPlacement(coefficients);
        ASSERT_TRUE(HasBinShift(coefficients.planes[0]));
        const Image source = LoadJpeg(in.c_str());
        ASSERT_TRUE(source);
        const Image whole = WholeRun(coefficients, source, values);
        ASSERT_TRUE(whole);
        ASSERT_EQ(RunVekcli({in.string(), (dir / "d.jpg").string(), "d", "8", "1", "10"}).status, 0);
        ASSERT_EQ(SaveJpeg((dir / "whole.jpg").c_str(), whole, 90), 1);
        EXPECT_TRUE(FileBytes(dir / "whole.jpg") == FileBytes(dir / "d.jpg")) << "the run wrote other bytes";
        // Without the estimate the run would be another: the placement shows in the result.
        CoefficientImage centres = coefficients;
        for (CoefficientPlane& p : centres.planes)
            for (auto& shifts : p.binShift) shifts.fill(0.0f);
        const Image centred = WholeRun(centres, source, values);
        ASSERT_TRUE(centred);
        EXPECT_NE(FirstDifference(centred, whole, PixelBox{0, 0, w, h}), "") << "the placement changed nothing";
        for (const PixelBox& part : parts) {
            const Image preview = RegionPart(coefficients, source, values, part, 3);
            ASSERT_TRUE(preview);
            EXPECT_EQ(FirstDifference(preview, whole, part), "")
                << part.x0 << " " << part.y0 << " " << part.x1 << " " << part.y1;
        }
    }
}
