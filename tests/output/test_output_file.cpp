// Replacing the output: where the data goes through symbolic links, and what is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "jpeg/jpeg_io.h"
#include "output/output_target.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

// Each case lays its links in a fresh folder, saves through out.jpg and reads the JPEG back at the
// place the chain should end. Checking the links afterwards matters because putting a finished
// file over out.jpg itself would replace the link and still leave a readable picture under that
// name.
TEST(OutputFile, ALinkToAMissingFileIsWrittenThroughAndKept) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // name, what it names
        const char* written;                                     // where the JPEG must land
    };
    const Case cases[] = {
        {"relative", {{"out.jpg", "real.jpg"}}, "real.jpg"},
        {"into a subfolder", {{"out.jpg", "sub/real.jpg"}}, "sub/real.jpg"},
        {"a chain", {{"out.jpg", "mid.jpg"}, {"mid.jpg", "sub/../real.jpg"}}, "real.jpg"},
        {"absolute", {{"out.jpg", "@/sub/real.jpg"}}, "sub/real.jpg"},
        // ".." after a linked folder leaves where that link points, as the kernel resolves it.
        {"through a linked folder", {{"lnk", "sub/deeper"}, {"out.jpg", "lnk/../real.jpg"}}, "sub/real.jpg"},
    };
    const Raster pixels(8 * 8 * 3, 100);
    for (const Case& c : cases) {
        TempDir dir;
        fs::create_directories(dir / "sub" / "deeper");
        // The temporary folder's name is known only at run time, so a leading '@' stands for it:
        // "@/sub/real.jpg" becomes that folder's path plus "/sub/real.jpg". Other targets are
        // stored as written and resolve from the folder that holds the link.
        for (const auto& [name, to] : c.links)
            fs::create_symlink(to[0] == '@' ? (dir.path.string() + to.substr(1)) : to, dir / name);
        ASSERT_EQ(SaveJpeg((dir / "out.jpg").c_str(), ToImage(pixels, 8, 8), 90), 1) << c.what;
        for (const auto& link : c.links) EXPECT_TRUE(fs::is_symlink(dir / link.first)) << c.what;
        int w = 0, h = 0;
        Raster back;
        EXPECT_TRUE(ReadTestJpeg(dir / c.written, w, h, back)) << c.what;
        EXPECT_EQ(w, 8) << c.what;
    }
}

TEST(OutputFile, ALoopOfLinksOrAMissingFolderIsRefusedWithItsReason) {
    TempDir dir;
    // a.jpg and b.jpg name each other, so following either never ends, while c.jpg leads into a
    // folder that is never made.
    fs::create_symlink("b.jpg", dir / "a.jpg");
    fs::create_symlink("a.jpg", dir / "b.jpg");
    fs::create_symlink("gone/real.jpg", dir / "c.jpg");
    struct Case {
        const char* name;
        int error;
    };
    for (const Case& c : {Case{"a.jpg", ELOOP}, Case{"c.jpg", ENOENT}}) {
        const OutputTarget target = ResolveOutput((dir / c.name).string());
        EXPECT_FALSE(target.usable) << c.name;
        EXPECT_EQ(target.error, c.error) << c.name;
    }
    // The counterpart: a plain name in an existing folder is usable though no file is there yet.
    const OutputTarget fine = ResolveOutput((dir / "new.jpg").string());
    EXPECT_TRUE(fine.usable);
    EXPECT_FALSE(fine.exists);
}
