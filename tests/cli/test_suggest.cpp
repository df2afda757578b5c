// vekcli --suggest: the quality and noise estimates, the rule from them to steps, and what the
// program prints and how it ends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <future>
#include <thread>
#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sstream>

#include <jpeglib.h>

#include "cli/suggest.h"
#include "suggest/suggest_estimate.h"
#include "methods/method_params.h"
#include "suggest/suggestion_table.h"
#include "tests/support/fixtures.h"

namespace {

// Both sides are multiples of 16, so the picture is made of whole JPEG blocks even where the
// colour planes are halved.
constexpr int kW = 48, kH = 32;

// A smooth picture with some detail and no noise.
Raster Detailed() {
    Raster r(static_cast<std::size_t>(kW) * kH * 3);
    // Red stays within 28 to 228, green within 38 to 218 and blue within 40 to 228 (40 + 4 * 47),
    // so no cast to a byte wraps and adds an edge.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            SetPixel(r, kW, x, y, static_cast<std::uint8_t>(128 + 100 * std::sin(x / 5.0)),
                     static_cast<std::uint8_t>(128 + 90 * std::cos(y / 4.0)), static_cast<std::uint8_t>(40 + 4 * x));
    return r;
}

// Writes a colour JPEG whose luminance table is the given one (natural order).
void WriteJpegWithTable(const std::filesystem::path& path, const QuantTable& table, const Raster& pixels) {
    FILE* f = std::fopen(path.c_str(), "wb");
    // A failed ASSERT leaves just this helper, not the test that called it; the caller has to
    // notice by checking the table it reads back.
    ASSERT_NE(f, nullptr);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // through it.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = kW;
    cinfo.image_height = kH;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // jpeg_set_defaults reads in_color_space, so that is set first. It also installs tables of its
    // own, so the calls that choose tables have to come after it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    const std::vector<unsigned int> basic(table.begin(), table.end());
    // Slot 0 is the luminance table; the one jpeg_set_quality put there is replaced, while the
    // colour table stays at quality 90. A scale of 100 percent stores the steps unchanged: (50 *
    // 100 + 50) / 100 = 50.
    jpeg_add_quant_table(&cinfo, 0, basic.data(), 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // jpeg_write_scanlines advances next_scanline itself, which is what ends the loop. The
    // const_cast is there because libjpeg's row type is not const, though it just reads the row.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&pixels[static_cast<std::size_t>(cinfo.next_scanline) * kW * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Finishing writes out what libjpeg still buffers, so it has to come before the file is
    // closed.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(f);
}

// The luminance table of a photograph among Debian's wallpapers (Volna) whose encoder does
// not scale libjpeg's table; ImageMagick puts it at quality 85.
constexpr QuantTable kCameraTable{2,  2,  2,  2,  3, 4, 7,  10, 2,  2,  2,  3,  4,  5, 6,  9,  2,  2,  3,  4, 5, 7,
                                  11, 16, 2,  3,  4, 5, 6,  9,  13, 19, 3,  4,  5,  6, 8,  11, 16, 23, 4,  5, 7, 9,
                                  11, 15, 20, 29, 7, 6, 11, 13, 16, 20, 27, 37, 10, 9, 16, 19, 23, 29, 37, 50};

}  // namespace

TEST(SuggestQuality, FilesSavedByLibjpegGiveTheirQuality) {
    TempDir dir;
    const Raster pixels = Detailed();
    // The list has values on both sides of 50, where libjpeg changes its scaling formula: 49
    // scales by 5000 / 49 = 102 percent, 50 by 100 and 51 by 200 - 2 * 51 = 98.
    for (const int q : {1, 5, 10, 15, 20, 25, 30, 40, 49, 50, 51, 60, 75, 85, 90, 95, 99, 100}) {
        std::string name = "q";
        name += std::to_string(q);
        const auto path = dir / (name + ".jpg");
        WriteTestJpeg(path, kW, kH, 3, pixels, q);
        const std::optional<QuantTable> table = ReadLuminanceTable(path.c_str());
        ASSERT_TRUE(table) << q;
        // The table has to match step for step, while the estimate made from it may be off by two,
        // so 20 may come back as 18 to 22.
        EXPECT_EQ(*table, StandardLuminanceTable(q)) << q;
        EXPECT_NEAR(EstimateJpegQuality(*table), q, 2) << q;
    }
}

TEST(SuggestQuality, OtherTablesGetTheClosestQuality) {
    TempDir dir;
    WriteJpegWithTable(dir / "camera.jpg", kCameraTable, Detailed());
    const std::optional<QuantTable> camera = ReadLuminanceTable((dir / "camera.jpg").c_str());
    ASSERT_TRUE(camera);
    EXPECT_EQ(*camera, kCameraTable);
    // No single quality fits this table, hence a range. Its first step, 2, is what libjpeg writes
    // at 95, (16 * 10 + 50) / 100, while its last, 50, is what it writes at 75, (99 * 50 + 50) /
    // 100.
    const int q = EstimateJpegQuality(*camera);
    EXPECT_GE(q, 85);
    EXPECT_LE(q, 95);

    // A scaled table with a few steps nudged stays at its quality.
    QuantTable nudged = StandardLuminanceTable(30);
    // Three of the 64 steps move, among them the first from 27 to 28 and the last from 164 to 162.
    // The other 61 still match quality 30, so the estimate must not shift at all.
    nudged[0] += 1;
    nudged[63] -= 2;
    nudged[20] += 1;
    EXPECT_EQ(EstimateJpegQuality(nudged), 30);
    // The extremes: all steps 255 is libjpeg's quality 1, all steps 1 its quality 100.
    QuantTable flat;
    // At quality 1 even the smallest base step, 10, is scaled to 500 and cut to 255, while quality
    // 2 would leave it at 250. At quality 100 the scale is 0 and each step is raised to 1.
    flat.fill(255);
    EXPECT_EQ(EstimateJpegQuality(flat), 1);
    flat.fill(1);
    EXPECT_EQ(EstimateJpegQuality(flat), 100);
}

TEST(SuggestQuality, UnreadableFilesGiveNoTable) {
    TempDir dir;
    // The temporary stream closes at the end of this statement, so the text is on disk before it
    // is read. The two checks cover a file with the wrong content and one that cannot be opened.
    std::ofstream(dir / "text.jpg") << "not a picture";
    EXPECT_FALSE(ReadLuminanceTable((dir / "text.jpg").c_str()));
    EXPECT_FALSE(ReadLuminanceTable((dir / "missing.jpg").c_str()));
}

TEST(SuggestNoise, FlatAndSmoothPicturesHaveNoneAndNoiseIsMeasured) {
    const Raster flat = FlatRaster(64, 48, 120, 60, 200);
    EXPECT_EQ(EstimateNoise(ToImage(flat, 64, 48)), 0.0);

    // The ramp reaches 63 * 3 = 189 across and 47 * 4 = 188 down, so it does not wrap. An even
    // slope must hardly count as noise, though it need not give exactly 0 as the flat picture
    // does.
    Raster ramp(64 * 48 * 3);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            SetPixel(ramp, 64, x, y, static_cast<std::uint8_t>(x * 3), static_cast<std::uint8_t>(y * 4), 90);
    EXPECT_LT(EstimateNoise(ToImage(ramp, 64, 48)), 0.5);

    // The fixed seed repeats the same pictures in each run. Both noise levels and the texture draw
    // from this one generator in turn, so changing a size or the order changes all the later
    // pictures too.
    std::mt19937 rng(20);
    for (const double sigma : {4.0, 12.0}) {
        std::normal_distribution<double> noise(0.0, sigma);
        Raster noisy(128 * 96 * 3);
        // Adding 0.5 makes the truncating cast round to nearest. Starting from 128, even a sigma
        // of 12 leaves more than ten sigmas to either end, so the clamp does not narrow the spread
        // that is measured.
        for (auto& v : noisy) v = static_cast<std::uint8_t>(std::clamp(128.0 + noise(rng) + 0.5, 0.0, 255.0));
        const double estimate = EstimateNoise(ToImage(noisy, 128, 96));
        EXPECT_NEAR(estimate, sigma, sigma * 0.1) << sigma;
    }
    // Texture is not noise: cells of 3 x 3 pixels of random colours have strong fine detail
    // that does not halve at the next level.
    std::normal_distribution<double> cells(128.0, 30.0);
    // 43 cells of 3 pixels cover the 128 columns and 32 cover the 96 rows. The last pixel, (127,
    // 95), falls in cell 31 * 43 + 42 = 1375, the last of 1376.
    std::vector<double> cell(43 * 32 * 3);
    for (auto& v : cell) v = std::clamp(cells(rng), 0.0, 255.0);
    Raster texture(128 * 96 * 3);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 128; ++x)
            for (int c = 0; c < 3; ++c)
                texture[static_cast<std::size_t>((y * 128 + x) * 3 + c)] =
                    static_cast<std::uint8_t>(cell[static_cast<std::size_t>(((y / 3) * 43 + x / 3) * 3 + c)]);
    // The cells vary with a deviation of 30, far more than the noise above, yet the estimate has
    // to stay below 1.
    EXPECT_LT(EstimateNoise(ToImage(texture, 128, 96)), 1.0);
    // A picture smaller than a tile has nothing to measure.
    EXPECT_EQ(EstimateNoise(ToImage(FlatRaster(1, 1, 5, 5, 5), 1, 1)), 0.0);
}

TEST(SuggestRule, BoundariesOfTheTable) {
    const DeblockRule& first = kDeblockRules.front();
    const DeblockRule& last = kDeblockRules.back();
    auto deblock = [](const DeblockRule& r) { return std::vector<int>{r.strength, r.iterations, r.texture}; };
    // Quality at and just above each row's limit: Deblock alone, with the row's values.
    for (std::size_t i = 0; i < kDeblockRules.size(); ++i) {
        const DeblockRule& rule = kDeblockRules[i];
        const std::vector<SuggestedStep> at = SuggestedSteps(rule.maxQuality, 0.0);
        ASSERT_EQ(at.size(), 1u) << rule.maxQuality;
        EXPECT_STREQ(at[0].method->word, "Deblock");
        EXPECT_EQ(at[0].values, deblock(rule));
        EXPECT_EQ(SuggestedValues(*MethodNamed("Deblock"), rule.maxQuality, 0.0), deblock(rule));
        const std::vector<SuggestedStep> above = SuggestedSteps(rule.maxQuality + 1, 0.0);
        if (i + 1 < kDeblockRules.size()) {
            ASSERT_EQ(above.size(), 1u);
            EXPECT_EQ(above[0].values, deblock(kDeblockRules[i + 1]));
        } else {
            EXPECT_TRUE(above.empty());
            EXPECT_TRUE(SuggestedValues(*MethodNamed("Deblock"), rule.maxQuality + 1, 0.0).empty());
        }
    }
    EXPECT_EQ(SuggestedSteps(1, 0.0)[0].values, deblock(first));
    EXPECT_TRUE(SuggestedSteps(100, 0.0).empty());
    EXPECT_EQ(SuggestedSteps(last.maxQuality, 0.0)[0].values, deblock(last));
    // Camera qualities: Deblock on a clean photo at 85, 90 and 95; with noise Deblock before the
    // blur up to the first row's end, above it the blur alone.
    for (const int q : {85, 90, 95}) {
        ASSERT_EQ(SuggestedSteps(q, 0.0).size(), 1u) << q;
        EXPECT_STREQ(SuggestedSteps(q, 0.0)[0].method->word, "Deblock") << q;
    }
    const double noise = kSmartBlurRules.front().minNoise;
    ASSERT_EQ(SuggestedSteps(first.maxQuality, noise).size(), 2u);
    EXPECT_STREQ(SuggestedSteps(first.maxQuality, noise)[0].method->word, "Deblock");
    ASSERT_EQ(SuggestedSteps(first.maxQuality + 1, noise).size(), 1u);
    EXPECT_STREQ(SuggestedSteps(first.maxQuality + 1, noise)[0].method->word, "SmartBlur");
    EXPECT_TRUE(SuggestedValues(*MethodNamed("Deblock"), first.maxQuality + 1, noise).empty());
    // The Deblock defaults are what the benchmark found best where it is suggested.
    for (std::size_t i = 0; i < kDeblockParams.size(); ++i)
        EXPECT_EQ(deblock(first)[i], kDeblockParams[i].defaultValue) << i;

    // HCleanup and VCleanup are no step any more; their dialogs keep their own rows, at and
    // just above each row's limit.
    const CleanupRule& cfirst = kCleanupRules.front();
    auto cleanup = [](const CleanupRule& r) { return std::vector<int>{r.threshold, r.speed, r.offset}; };
    for (std::size_t i = 0; i < kCleanupRules.size(); ++i) {
        const CleanupRule& rule = kCleanupRules[i];
        for (const char* word : {"HCleanup", "VCleanup"}) {
            EXPECT_EQ(SuggestedValues(*MethodNamed(word), rule.maxQuality, 0.0), cleanup(rule)) << word;
            if (i + 1 < kCleanupRules.size())
                EXPECT_EQ(SuggestedValues(*MethodNamed(word), rule.maxQuality + 1, 0.0), cleanup(kCleanupRules[i + 1]))
                    << word;
            else
                EXPECT_TRUE(SuggestedValues(*MethodNamed(word), rule.maxQuality + 1, 0.0).empty()) << word;
        }
    }
    EXPECT_EQ(SuggestedValues(*MethodNamed("HCleanup"), 1, 0.0), cleanup(cfirst));
    EXPECT_TRUE(SuggestedValues(*MethodNamed("VCleanup"), 100, 0.0).empty());
    EXPECT_TRUE(SuggestedValues(*MethodNamed("ResDouble"), 10, 20.0).empty());

    // Noise just below and at each row's start.
    EXPECT_TRUE(SuggestedSteps(100, kSmartBlurRules.front().minNoise - 0.01).empty());
    for (const SmartBlurRule& rule : kSmartBlurRules) {
        const std::vector<SuggestedStep> at = SuggestedSteps(100, rule.minNoise);
        ASSERT_EQ(at.size(), 1u);
        EXPECT_STREQ(at[0].method->word, "SmartBlur");
        EXPECT_EQ(at[0].values,
                  (std::vector<int>{rule.threshold, rule.verticalWeight, rule.horizontalWeight, rule.passes}));
    }
    EXPECT_EQ(SuggestedSteps(95, 1000.0)[0].values[3], kSmartBlurRules.back().passes);
    EXPECT_EQ(SuggestedValues(*MethodNamed("SmartBlur"), 95, kSmartBlurRules.back().minNoise)[3],
              kSmartBlurRules.back().passes);
    // Both at once: Deblock first, then the blur.
    const std::vector<SuggestedStep> both = SuggestedSteps(first.maxQuality, kSmartBlurRules.back().minNoise);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_STREQ(both[0].method->word, "Deblock");
    EXPECT_STREQ(both[1].method->word, "SmartBlur");

    EXPECT_STREQ(NoiseWords(0.0), "little noise");
    EXPECT_STREQ(NoiseWords(kLittleNoise), "some noise");
    EXPECT_STREQ(NoiseWords(kMuchNoise), "much noise");
}

TEST(SuggestText, NamesAndCommandLines) {
    const std::pair<std::string, std::string> names[] = {
        {"kite.jpg", "kite-1.jpg"},
        {"dir.v2/photo", "dir.v2/photo-1.jpg"},
        {".hidden", ".hidden-1.jpg"},
        {"a/b.c/kite.JPEG", "a/b.c/kite-1.JPEG"},
    };
    // The number goes before the extension of the last path component. A dot in a directory name
    // or at the start of a hidden file's name begins no extension, and a name without one gets
    // .jpg.
    for (const auto& [in, out] : names) EXPECT_EQ(SuggestedOutputName(in), out) << in;
    EXPECT_EQ(SuggestedOutputName("kite.jpg", 12), "kite-12.jpg");

    const std::pair<std::string, std::string> words[] = {
        {"kite-1.jpg", "kite-1.jpg"},
        {"my photo.jpg", "'my photo.jpg'"},
        {"it's;rm -rf ~.jpg", "'it'\\''s;rm -rf ~.jpg'"},
        {"$(x).jpg", "'$(x).jpg'"},
        {"", "''"},
        {"a\tb\x1b[31m.jpg", "$'a\\011b\\033[31m.jpg'"},
        {"it's\n\\x\x7f", "$'it\\'s\\012\\\\x\\177'"},
    };
    // There are three forms: a plain name stays bare, blanks and shell characters bring single
    // quotes, and control characters bring bash's $'...' with three-digit octal escapes. ESC,
    // 0x1b, becomes \033 and DEL, 0x7f, becomes \177.
    for (const auto& [name, word] : words) EXPECT_EQ(ShellWord(name), word) << name;
    const std::pair<std::string, std::string> commandWords[] = {
        {"--suggest", "./--suggest"},   {"-h.jpg", "./-h.jpg"},   {"-my photo.jpg", "'./-my photo.jpg'"},
        {"/tmp/-x.jpg", "/tmp/-x.jpg"}, {"a/-x.jpg", "a/-x.jpg"}, {"x-.jpg", "x-.jpg"},
    };
    // Just a name that itself begins with a dash gets "./", since a dash after a slash cannot be
    // read as an option. The prefix is added before quoting, so it ends up inside the quotes.
    for (const auto& [name, word] : commandWords) EXPECT_EQ(CommandWord(name), word) << name;

    const DeblockRule& rule = kDeblockRules.front();
    const std::string v =
        std::to_string(rule.strength) + " " + std::to_string(rule.iterations) + " " + std::to_string(rule.texture);
    // The noise is shown with one decimal, 1.04 as 1.0. This expectation of a single step needs
    // 1.04 to lie below the first SmartBlur row and below kLittleNoise.
    EXPECT_EQ(SuggestionText("kite.jpg", "kite-1.jpg", rule.maxQuality, 1.04),
              "JPEG quality: about " + std::to_string(rule.maxQuality) +
                  "\nNoise level: 1.0 (little noise)\n"
                  "vekcli kite.jpg kite-1.jpg Deblock " +
                  v + "\n");
    // With noise too, the blur runs on Deblock's result in place.
    EXPECT_NE(SuggestionText("kite.jpg", "kite-1.jpg", rule.maxQuality, kMuchNoise)
                  .find("Deblock " + v + "\nvekcli kite-1.jpg kite-1.jpg SmartBlur "),
              std::string::npos);
    EXPECT_EQ(SuggestionText("my kite.jpg", "my kite-1.jpg", 100, 0.0),
              "JPEG quality: about 100\nNoise level: 0.0 (little noise)\nLeave it as it is.\n");
}

// A photo saved blocky and again at 85 reads as quality 85 by its tables, yet its blocks are
// the first save's: the suggestion says so on a line of its own and proposes Deblock, which a
// batch follows from the lines beginning with "vekcli ". The same photo saved once at 85, or
// moved by 3 pixels between the saves, is left as it is.
TEST(SuggestProgram, ASavedAgainBlockyPhotoGetsDeblockAndTheReason) {
    TempDir dir;
    const std::string twice = SavedTwice(dir, 256, 192, 20, 85).string();
    const RunResult r = RunVekcli({"--suggest", twice});
    ASSERT_EQ(r.status, 0) << r.err;
    const DeblockRule& rule = kDeblockRules.front();
    const std::string reason = "Saved before at JPEG quality about 20: its blocks are still there.\n";
    EXPECT_NE(r.out.find("JPEG quality: about 85\nNoise level: "), std::string::npos) << r.out;
    const std::size_t why = r.out.find(reason), step = r.out.find("\nvekcli ");
    ASSERT_NE(why, std::string::npos) << r.out;
    ASSERT_NE(step, std::string::npos) << r.out;
    EXPECT_LT(why, step);
    EXPECT_NE(r.out.find(" Deblock " + std::to_string(rule.strength) + " " + std::to_string(rule.iterations) + " " +
                         std::to_string(rule.texture) + "\n"),
              std::string::npos)
        << r.out;
    // Through a pipe the coefficients come from the same bytes as the header and rows.
    const std::filesystem::path fifo = dir / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << FileBytes(twice); });
    const RunResult p = RunVekcli({"--suggest", fifo.string()});
    writer.join();
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_NE(p.out.find(reason), std::string::npos) << p.out;
    // Above the table's last row (Deblock up to 99), a second save whose grid moved and a file
    // saved once are left alone.
    for (const int shift : {3, -1}) {
        TempDir other;
        std::filesystem::path file = other / "first.jpg";
        if (shift < 0)
            WriteTestJpeg(file, 256, 192, 3, BlockyScene(256, 192), 100);
        else
            file = SavedTwice(other, 256, 192, 20, 100, shift);
        const RunResult left = RunVekcli({"--suggest", file.string()});
        EXPECT_EQ(left.status, 0);
        EXPECT_EQ(left.out.find("Saved before"), std::string::npos) << left.out;
        EXPECT_EQ(left.out.find("Deblock"), std::string::npos) << left.out;
    }
}

TEST(SuggestProgram, PrintsStepsThatRunAndFailsLikeVekcli) {
    TempDir dir;
    const Raster pixels = Detailed();
    const int q = 20;
    WriteTestJpeg(dir / "low.jpg", kW, kH, 3, pixels, q);
    WriteTestJpeg(dir / "high.jpg", kW, kH, 3, pixels, 100);

    const std::string low = (dir / "low.jpg").string();
    const RunResult r = RunVekcli({"--suggest", low});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Quality and noise, then the step.
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(r.out.substr(start, end - start));
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0], "JPEG quality: about " + std::to_string(q));
    EXPECT_EQ(lines[1].rfind("Noise level: ", 0), 0u);
    const std::string out = (dir / "low-1.jpg").string();
    EXPECT_EQ(lines[2].rfind("vekcli " + low + " " + out + " Deblock ", 0), 0u) << lines[2];
    EXPECT_EQ(FileNames(dir.path), (std::vector<std::string>{"high.jpg", "low.jpg"}));
    for (const std::string& line : {lines[2]}) {
        std::vector<std::string> args;
        for (std::size_t start = 7, end = 0; start <= line.size(); start = end + 1) {
            end = line.find(' ', start);
            if (end == std::string::npos) end = line.size();
            args.push_back(line.substr(start, end - start));
        }
        EXPECT_EQ(RunVekcli(args).status, 0) << line;
    }
    EXPECT_FALSE(FileBytes(out).empty());
    // Now that low-1.jpg exists, the next suggestion writes low-2.jpg and replaces nothing.
    const RunResult again = RunVekcli({"--suggest", low});
    EXPECT_NE(again.out.find("vekcli " + low + " " + (dir / "low-2.jpg").string() + " Deblock "), std::string::npos)
        << again.out;

    const RunResult high = RunVekcli({"--suggest", (dir / "high.jpg").string()});
    EXPECT_EQ(high.status, 0);
    EXPECT_NE(high.out.find("JPEG quality: about 100\n"), std::string::npos) << high.out;
    EXPECT_EQ(high.out.substr(high.out.size() - 19), "Leave it as it is.\n");

    const RunResult missing = RunVekcli({"--suggest", (dir / "missing.jpg").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "File Not Found\nUnable to load infile data.\n");

    // A PNG: libjpeg's message on standard error, then the path with it, as a plain run gives.
    std::ofstream(dir / "picture.png", std::ios::binary) << "\x89PNG\r\n\x1a\n";
    const RunResult png = RunVekcli({"--suggest", (dir / "picture.png").string()});
    EXPECT_EQ(png.status, 1);
    EXPECT_EQ(png.out, "");
    EXPECT_EQ(png.err, "Not a JPEG file: starts with 0x89 0x50\nvekcli: cannot read '" +
                           (dir / "picture.png").string() + "': not a JPEG file: starts with 0x89 0x50\n");

    // The flag takes exactly one file.
    for (const auto& args : {std::vector<std::string>{"--suggest"}, std::vector<std::string>{"--suggest", low, low}}) {
        const RunResult u = RunVekcli(args);
        EXPECT_EQ(u.status, 1);
        EXPECT_NE(u.out.find("Usage"), std::string::npos);
    }
}

// The file is opened once: a pipe that can be read once gives the whole suggestion. Whoever
// opens it a second time finds it empty, as a writer that opens and closes it at once sees.
TEST(SuggestProgram, ReadsItsInputOnce) {
    TempDir dir;
    WriteTestJpeg(dir / "low.jpg", kW, kH, 3, Detailed(), kCleanupRules.front().maxQuality);
    const std::string photo = FileBytes(dir / "low.jpg");
    const std::filesystem::path fifo = dir / "once.jpg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // vekcli has to run on another thread, because opening the pipe for writing below blocks until
    // it opens the reading end. std::launch::async forces that thread; a deferred run would not
    // start and the open would hang.
    auto run = std::async(std::launch::async, [&] { return RunVekcli({"--suggest", fifo.string()}); });
    {
        const int writer = open(fifo.c_str(), O_WRONLY);  // waits for vekcli's open
        ASSERT_GE(writer, 0);
        ASSERT_EQ(write(writer, photo.data(), photo.size()), static_cast<ssize_t>(photo.size()));
        // Closing the only writer gives vekcli its end of file; without it the read would go on
        // waiting.
        close(writer);
    }
    // A second open for reading would wait for a writer for ever: it gets one with nothing to say.
    while (run.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        // With O_NONBLOCK the open fails at once when nobody is reading, instead of blocking this
        // loop. When it succeeds, closing straight away gives that reader an empty file.
        const int poke = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (poke >= 0) close(poke);
    }
    const RunResult r = run.get();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("JPEG quality: about " + std::to_string(kCleanupRules.front().maxQuality) + "\n"),
              std::string::npos)
        << r.out;
}

namespace {

// Runs vekcli --suggest NAME inside dir, then each printed step through bash as it is shown
// (its "vekcli" the built one); gives what --suggest printed.
RunResult SuggestAndFollow(const TempDir& dir, const std::string& name, bool follow = true) {
    // The current directory belongs to the whole process, and vekcli and bash inherit it, which
    // lets bare names work. It has to be put back for later tests, so the loop uses EXPECT, which
    // does not leave early.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    RunResult r = RunVekcli({"--suggest", name});
    std::istringstream lines(r.out);
    for (std::string line; follow && std::getline(lines, line);) {
        if (line.rfind("vekcli ", 0) != 0) continue;
        // substr(6) drops "vekcli" but keeps the blank after it, so the built program's path takes
        // its place and the quoting stays as printed. The temporary stream is closed before bash
        // reads the script.
        std::ofstream(dir / "step.sh") << VEKCLI_PATH << line.substr(6) << " >/dev/null\n";
        EXPECT_EQ(std::system("bash step.sh"), 0) << line;
    }
    // Removing the script keeps it out of the directory; when no step was run there is none, and
    // remove then just returns false.
    std::filesystem::remove(dir / "step.sh");
    std::filesystem::current_path(before);
    return r;
}

// One step is one line, which holds for odd names too because ShellWord writes a newline as \012.
std::vector<std::string> StepLines(const std::string& out) {
    std::vector<std::string> steps;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("vekcli ", 0) == 0) steps.push_back(line);
    return steps;
}

}  // namespace

// Three names whose lines misled: one that reads as an option, one whose numbered names are
// all taken, one with control characters.
TEST(SuggestProgram, LinesRunAsShownAndReplaceNothing) {
    TempDir dir;
    const Raster pixels = Detailed();
    const int q = kDeblockRules.front().maxQuality - 60;  // well inside Deblock's row

    WriteTestJpeg(dir / "--suggest", kW, kH, 3, pixels, q);
    const RunResult dash = SuggestAndFollow(dir, "--suggest");
    EXPECT_EQ(dash.status, 0);
    ASSERT_EQ(StepLines(dash.out).size(), 1u) << dash.out;
    // Both the input and the result need "./", since each name begins with a dash.
    EXPECT_EQ(StepLines(dash.out)[0].rfind("vekcli ./--suggest ./--suggest-1.jpg Deblock ", 0), 0u) << dash.out;
    int w = 0, h = 0;
    Raster out;
    EXPECT_TRUE(ReadTestJpeg(dir / "--suggest-1.jpg", w, h, out));

    // The name contains a newline just before its extension, so the number lands after it, at the
    // start of the name's second line.
    const std::string odd = "a\tb\x1b[31m\n.jpg", oddResult = "a\tb\x1b[31m\n-1.jpg";
    WriteTestJpeg(dir / odd, kW, kH, 3, pixels, q);
    const RunResult control = SuggestAndFollow(dir, odd);
    EXPECT_EQ(control.status, 0);
    ASSERT_EQ(StepLines(control.out).size(), 1u) << control.out;
    EXPECT_EQ(StepLines(control.out)[0].rfind("vekcli $'a\\011b\\033[31m\\012.jpg' $'a\\011b\\033[31m\\012-1.jpg' ", 0),
              0u)
        << control.out;
    // The cast matters where char is signed: a byte from 0x80 up would otherwise be negative and
    // count as a control character.
    for (const char ch : control.out) EXPECT_TRUE(ch == '\n' || static_cast<unsigned char>(ch) >= 0x20) << control.out;
    EXPECT_TRUE(ReadTestJpeg(dir / oddResult, w, h, out));

    WriteTestJpeg(dir / "src.jpg", kW, kH, 3, pixels, q);
    // Each taken file holds its own number, so a replaced one would show: src-1000.jpg must still
    // read "1000" afterwards.
    for (int n = 1; n <= kMaxOutputNumber; ++n) std::ofstream(dir / ("src-" + std::to_string(n) + ".jpg")) << n;
    const RunResult taken = SuggestAndFollow(dir, "src.jpg");
    EXPECT_EQ(taken.status, 1);
    EXPECT_TRUE(StepLines(taken.out).empty()) << taken.out;
    EXPECT_NE(taken.out.find("\nNo free name for the result: src-1.jpg to src-1000.jpg all exist.\n"),
              std::string::npos)
        << taken.out;
    EXPECT_EQ(FileBytes(dir / "src-1000.jpg"), "1000");
    EXPECT_EQ(FreeOutputName((dir / "src.jpg").string()), std::nullopt);
    // Freeing the highest number shows that the search includes kMaxOutputNumber itself. The step
    // is printed but not followed, as just the name matters here.
    std::filesystem::remove(dir / "src-1000.jpg");
    const RunResult last = SuggestAndFollow(dir, "src.jpg", false);
    EXPECT_EQ(last.status, 0);
    EXPECT_NE(last.out.find("vekcli src.jpg src-1000.jpg Deblock "), std::string::npos) << last.out;
}

namespace {

// A smooth picture with the fine texture of grass or fabric over all of it: white noise averaged
// over two neighbours along each row, the same in every channel. Its finest detail is as strong
// as sigma-4 noise and halves at the next level much as noise does, but neighbouring blocks of
// it are correlated. With sigma above 0, independent Gaussian noise in every channel on top.
Raster FineTexture(int width, int height, double sigma) {
    std::mt19937 rng(33);
    std::normal_distribution<double> white(0.0, 8.0), noise(0.0, sigma > 0.0 ? sigma : 1.0);
    Raster r(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        double previous = white(rng);
        for (int x = 0; x < width; ++x) {
            const double next = white(rng), texture = 0.7 * (previous + next);
            previous = next;
            const double base[3] = {128 + 40 * std::sin(x / 40.0), 120 + 30 * std::cos(y / 30.0), 100.0};
            std::uint8_t rgb[3];
            for (int c = 0; c < 3; ++c)
                rgb[c] = static_cast<std::uint8_t>(
                    std::clamp(base[c] + texture + (sigma > 0.0 ? noise(rng) : 0.0) + 0.5, 0.0, 255.0));
            SetPixel(r, width, x, y, rgb[0], rgb[1], rgb[2]);
        }
    }
    return r;
}

}  // namespace

// Fine texture is not noise: the level alone takes the textured picture saved at 95 for a noisy
// one, but its structure keeps SmartBlur off; the same picture with noise on top gets it.
TEST(SuggestRule, FineTextureGetsNoSmartBlurNoiseOnItDoes) {
    // The boundary itself.
    const double noisy = kSmartBlurRules.front().minNoise;
    EXPECT_EQ(SuggestedValues(kSuggestedSmartBlur, 95, noisy, kFineTexture - 0.01),
              SuggestedValues(kSuggestedSmartBlur, 95, noisy, 0.0));
    EXPECT_FALSE(SuggestedSteps(100, noisy, kFineTexture - 0.01).empty());
    EXPECT_TRUE(SuggestedSteps(100, noisy, kFineTexture).empty());
    EXPECT_TRUE(SuggestedSteps(100, 1000.0, 1.5).empty());
    // At 95 neither: Deblock above the first row is for photos of little noise only.
    EXPECT_TRUE(SuggestedSteps(95, noisy, kFineTexture).empty());
    ASSERT_EQ(SuggestedSteps(95, noisy - 0.01, kFineTexture).size(), 1u);
    EXPECT_STREQ(SuggestedSteps(95, noisy - 0.01, kFineTexture)[0].method->word, "Deblock");
    EXPECT_STREQ(NoiseWords(noisy, kFineTexture), "fine texture");
    EXPECT_STREQ(NoiseWords(noisy - 0.01, kFineTexture), "little noise");
    EXPECT_STREQ(NoiseWords(kMuchNoise, kFineTexture - 0.01), "much noise");
    // Deblock does not depend on it.
    EXPECT_EQ(SuggestedValues(kSuggestedDeblock, 20, noisy, kFineTexture), SuggestedValues(kSuggestedDeblock, 20, 0.0));

    constexpr int w = 512, h = 384;
    TempDir dir;
    const struct {
        double sigma;
        bool blurred;
    } cases[] = {{0.0, false}, {24.0, true}};
    for (const auto& c : cases) {
        const std::filesystem::path file = dir / ("texture-" + std::to_string(static_cast<int>(c.sigma)) + ".jpg");
        WriteTestJpeg(file, w, h, 3, FineTexture(w, h, c.sigma), 95);
        int rw = 0, rh = 0;
        Raster decoded;
        ASSERT_TRUE(ReadTestJpeg(file, rw, rh, decoded));
        const NoiseMeasure measure = MeasureNoise(ToImage(decoded, rw, rh));
        EXPECT_GE(measure.level, kLittleNoise) << c.sigma;  // the level alone would blur both
        EXPECT_EQ(measure.structure < kFineTexture, c.blurred) << c.sigma << ": " << measure.structure;
        const RunResult r = RunVekcli({"--suggest", file.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find(" SmartBlur ") != std::string::npos, c.blurred) << c.sigma << "\n" << r.out;
        EXPECT_EQ(r.out.find("(fine texture)\n") != std::string::npos, !c.blurred) << c.sigma << "\n" << r.out;
    }
}
