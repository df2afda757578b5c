// LoadJpeg and SaveJpeg against files written by libjpeg directly.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "jpeg/jpeg_io.h"
#include "tests/support/fixtures.h"

namespace {

// A small colourful raster: gradients with a red top-left corner.
Raster Colourful(int w, int h) {
    // Three bytes per pixel, row after row without padding. The corner patch needs at least 4 x 4
    // pixels. At 40 x 24, the largest size used below, the gradients stay within a byte: red falls
    // to 255 - 3 * 39 = 138, green rises to 4 * 23 = 92 and blue to 128 + 39 = 167.
    Raster r(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) SetPixel(r, w, x, y, 255 - 3 * x, 4 * y, 128 + x);
    // A red corner patch, larger than a chroma sample, so the top-left pixel stays red.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) SetPixel(r, w, x, y, 250, 10, 10);
    return r;
}

}  // namespace

TEST(LoadJpeg, DecodesColourJpegsOfEveryEncodingTopLeftFirst) {
    TempDir dir;
    const int w = 24, h = 16;
    const Raster pixels = Colourful(w, h);
    for (const char* kind : {"baseline", "progressive", "arithmetic", "restart"}) {
        const auto path = dir / (std::string(kind) + ".jpg");
        WriteTestJpeg(path, w, h, 3, pixels, 90, kind);
        Image image;
        const std::string out = CaptureOut([&] { image = LoadJpeg(path.c_str()); });
        // Stops here on a failed load, since the checks below read the pixels.
        ASSERT_TRUE(image) << kind;
        EXPECT_EQ(out, "") << kind;
        EXPECT_EQ(image.width, w);
        EXPECT_EQ(image.height, h);
        // Lossy, but the top-left pixel stays clearly red.
        EXPECT_GT(image.pixels[0], 200) << kind;
        EXPECT_LT(image.pixels[1], 60) << kind;
        EXPECT_LT(image.pixels[2], 60) << kind;
    }
}

TEST(LoadJpeg, RefusesWhatIsNotAColourFile) {
    TempDir dir;
    // One byte per pixel for grey, 8 * 8 = 64, and four for CMYK, 8 * 8 * 4 = 256.
    WriteTestJpeg(dir / "grey.jpg", 8, 8, 1, std::vector<std::uint8_t>(64, 90));
    WriteTestJpeg(dir / "cmyk.jpg", 8, 8, 4, std::vector<std::uint8_t>(256, 90));
    struct Case {
        std::filesystem::path path;
        const char* message;
    };
    const Case cases[] = {
        {dir / "missing.jpg", "File Not Found\n"},
        {dir / "missing-dir" / "x.jpg", "File Not Found\n"},
        {dir / "grey.jpg", "Not 24-bit RGB file!\n"},
        {dir / "cmyk.jpg", "Unrecognized color model.\n"},
    };
    // The whole output is compared, so a second message or a missing newline fails as well.
    for (const auto& c : cases) {
        Image image;
        const std::string out = CaptureOut([&] { image = LoadJpeg(c.path.c_str()); });
        EXPECT_FALSE(image) << c.path;
        EXPECT_EQ(out, c.message) << c.path;
    }
}

TEST(LoadJpeg, UnreadableFileIsNotFound) {
    TempDir dir;
    // The child may run as another user, who must be able to search the directory; otherwise the
    // directory, not the file's own mode, would stop the load.
    chmod(dir.path.c_str(), 0755);
    WriteTestJpeg(dir / "locked.jpg", 8, 8, 3, Colourful(8, 8));
    chmod((dir / "locked.jpg").c_str(), 0);
    // Root reads every file, so the load runs in a child that has given up root first.
    const pid_t pid = fork();
    if (pid == 0) {
        // The group goes first: once the user is no longer root, setgid would be refused. Without
        // root at the start, mode 0 is enough to lock the file.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        Image image;
        const std::string out = CaptureOut([&] { image = LoadJpeg((dir / "locked.jpg").c_str()); });
        // The outcome travels in the exit status. _exit also keeps the child from running the
        // destructor of dir, which the parent still uses, and from going on with the remaining
        // tests.
        _exit(image ? 1 : out == "File Not Found\n" ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child ended by a signal has no exit status to read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: decoded anyway, 2: other message, 3: could not drop root";
}

TEST(SaveJpeg, RoundTripKeepsSizeAndColour) {
    TempDir dir;
    // Neither side is a multiple of 8, so the edge blocks are only partly filled and the size must
    // still come back exactly.
    const Raster pixels = Colourful(33, 17);
    ASSERT_EQ(SaveJpeg((dir / "out.jpg").c_str(), ToImage(pixels, 33, 17), 90), 1);
    int w = 0, h = 0;
    Raster back;
    ASSERT_TRUE(ReadTestJpeg(dir / "out.jpg", w, h, back));
    EXPECT_EQ(w, 33);
    EXPECT_EQ(h, 17);
    EXPECT_GT(back[0], 200);
    // The written file gets the ordinary mode of a new file, not that of a private temporary.
    struct stat st;
    ASSERT_EQ(stat((dir / "out.jpg").c_str(), &st), 0);
    // The mask can only be read by setting it, so it is put back at once. With a mask of 022 the
    // expected mode is 0666 & ~022 = 0644.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST(SaveJpeg, QualityZeroOrLessKeepsTheLibraryDefault) {
    TempDir dir;
    const Raster pixels = Colourful(40, 24);
    // The same pixels each time, so the files can differ only through the quality. 75 is libjpeg's
    // default, and 90 shows that a positive value does take effect.
    for (int q : {75, 0, -5, 90}) SaveJpeg((dir / (std::to_string(q) + ".jpg")).c_str(), ToImage(pixels, 40, 24), q);
    EXPECT_EQ(FileBytes(dir / "0.jpg"), FileBytes(dir / "75.jpg"));
    EXPECT_EQ(FileBytes(dir / "-5.jpg"), FileBytes(dir / "75.jpg"));
    EXPECT_NE(FileBytes(dir / "90.jpg"), FileBytes(dir / "75.jpg"));
}

TEST(SaveJpeg, OutputThatCannotBeCreatedIsReportedAndNothingIsMade) {
    TempDir dir;
    const Raster pixels = Colourful(8, 8);
    std::filesystem::create_directory(dir / "adir");
    // Two ways to fail: a parent directory that does not exist, and a target that is itself a
    // directory.
    for (const auto& target : {dir / "no-such-dir" / "out.jpg", dir / "adir"}) {
        // Starts at neither 0 nor 1, so the 0 expected below must come from the call.
        int result = -1;
        const std::string out = CaptureOut([&] { result = SaveJpeg(target.c_str(), ToImage(pixels, 8, 8), 90); });
        EXPECT_EQ(result, 0) << target;
        EXPECT_EQ(out, "Cannot open output file.\n") << target;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "no-such-dir"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "adir"));
}

TEST(SaveJpeg, ReplacingKeepsSymbolicLinksAndFileModes) {
    TempDir dir;
    const Raster pixels = Colourful(8, 8);
    // The temporary stream closes at the end of the statement, so the old content is on disk
    // before the save.
    std::ofstream(dir / "real.jpg") << "old";
    // Differs from what a new file gets under the usual mask of 022 (0644), so a replacement that
    // lost the old mode would show.
    chmod((dir / "real.jpg").c_str(), 0640);
    // The relative target is resolved from the link's own directory, not from the working
    // directory.
    std::filesystem::create_symlink("real.jpg", dir / "link.jpg");
    ASSERT_EQ(SaveJpeg((dir / "link.jpg").c_str(), ToImage(pixels, 8, 8), 90), 1);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.jpg"));
    int w = 0, h = 0;
    Raster back;
    // Decoding under the real name shows that the save went through the link to its target.
    EXPECT_TRUE(ReadTestJpeg(dir / "real.jpg", w, h, back));
    struct stat st;
    ASSERT_EQ(stat((dir / "real.jpg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(SaveJpeg, FatalEncoderErrorIsReportedAndLeavesExistingOutputAndNoTemporaryFile) {
    TempDir dir;
    std::ofstream(dir / "out.jpg") << "precious";
    // Wider than any JPEG may be: the library stops with a fatal error, which comes back as a
    // failure with the library's message instead of ending the process.
    const std::int32_t width = 70000;
    // A single row is enough to exceed the width limit and takes only 70000 * 3 = 210000 bytes.
    const Raster row(static_cast<std::size_t>(width) * 3, 128);
    // Both streams are captured because the message must appear on standard error alone, with
    // standard output left empty.
    testing::internal::CaptureStderr();
    int result = -1;
    const std::string out =
        CaptureOut([&] { result = SaveJpeg((dir / "out.jpg").c_str(), ToImage(row, width, 1), 90); });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "Maximum supported image dimension is 65500 pixels\n");
    EXPECT_EQ(FileBytes(dir / "out.jpg"), "precious");
    EXPECT_EQ(FileNames(dir.path), std::vector<std::string>{"out.jpg"}) << "the temporary file was left behind";
}
