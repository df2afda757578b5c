// Symbolic links on the way to an output: in a sticky folder anyone may write to, only the
// caller's or the folder owner's are followed (every link on the way); the output is resolved
// once, so a link put in while vekcli runs, or while the new file takes its place, never
// redirects the result.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "output/file_replacement.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRoot = 0, kA = 12345, kB = 12346, kC = 12347;
const std::string kNotes = "B's notes";

void Own(const fs::path& path, int user) { ASSERT_EQ(lchown(path.c_str(), user, user), 0) << path; }

// A photo any user may read, in a folder any user may pass through: small, or large enough to
// keep a slow method busy.
void WritePhoto(const TempDir& dir, int width = 16, int height = 16) {
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    Raster photo(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) SetPixel(photo, width, x, y, x * 255 / width, (x * y) % 200, y * 255 / height);
    WriteTestJpeg(dir / "photo.jpg", width, height, 3, photo, 90);
    ASSERT_EQ(chmod((dir / "photo.jpg").c_str(), 0644), 0);
}

bool IsJpeg(const fs::path& path) {
    int w = 0, h = 0;
    Raster back;
    return ReadTestJpeg(path, w, h, back) && w == 16 && h == 16;
}

const char* kRefusal =
    "': it lies in a sticky folder anyone may write to and belongs neither to you nor to the folder's owner\n";

}  // namespace

TEST(OutputLinks, AStickyFoldersLinkIsFollowedOnlyForTheCallerOrTheFoldersOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can make files of other users";
    struct Case {
        const char* what;
        mode_t folderMode;
        int linkOwner;
        int runAs;
        bool linkedFolder;  // the link names B's folder, the output a file in it
        bool followed;
    };
    // The shared folder belongs to C; notes.txt and its folder to B.
    const Case cases[] = {
        {"another user's link", 01777, kA, kB, false, false},
        {"another user's link, run by root", 01777, kA, kRoot, false, false},
        {"another user's link to a folder on the way", 01777, kA, kB, true, false},
        {"the caller's own link", 01777, kB, kB, false, true},
        {"the folder owner's link", 01777, kC, kB, false, true},
        {"another user's link in a folder that is not sticky", 0777, kA, kB, false, true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WritePhoto(dir);
        fs::create_directory(dir / "b");
        std::ofstream(dir / "b" / "notes.txt") << kNotes;
        ASSERT_EQ(chmod((dir / "b" / "notes.txt").c_str(), 0644), 0);
        Own(dir / "b", kB);
        Own(dir / "b" / "notes.txt", kB);
        fs::create_directory(dir / "shared");
        ASSERT_EQ(chmod((dir / "shared").c_str(), c.folderMode), 0);
        Own(dir / "shared", kC);
        const fs::path link = dir / "shared" / (c.linkedFolder ? "docs" : "result.jpg");
        fs::create_symlink(c.linkedFolder ? dir / "b" : dir / "b" / "notes.txt", link);
        Own(link, c.linkOwner);
        const std::string out = (c.linkedFolder ? link / "notes.txt" : link).string();

        RunOptions options;
        options.user = c.runAs;
        const RunResult r = RunVekcli({(dir / "photo.jpg").string(), out, "h"}, options);
        EXPECT_TRUE(fs::is_symlink(link)) << c.what;
        EXPECT_EQ(FileNames(dir / "shared"), std::vector<std::string>{link.filename()}) << c.what;
        if (c.followed) {
            EXPECT_EQ(r.status, 0) << c.what << "\n" << r.out << r.err;
            EXPECT_TRUE(IsJpeg(dir / "b" / "notes.txt")) << c.what;
            continue;
        }
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.out, "Cannot open output file.\nUnable to write outfile data.\n") << c.what;
        // The last line (a file named .txt is warned of first).
        const std::string line =
            "vekcli: cannot write '" + out + "': not following the symbolic link '" + link.string() + kRefusal;
        EXPECT_TRUE(r.err.ends_with(line)) << c.what << "\n" << r.err;
        EXPECT_EQ(FileBytes(dir / "b" / "notes.txt"), kNotes) << c.what;
        EXPECT_EQ(FileNames(dir / "b"), std::vector<std::string>{"notes.txt"}) << c.what;
    }
}

// One thread and a deep search keep vekcli busy long after its first line; meanwhile the output
// (a new name, or an existing file) is made a link to another file.
TEST(OutputLinks, ALinkPutInWhileVekcliRunsIsNotFollowed) {
    for (const bool existing : {false, true}) {
        const std::string what = existing ? "an existing output" : "a new output";
        TempDir dir;
        WritePhoto(dir, 640, 480);
        std::ofstream(dir / "notes.txt") << kNotes;
        fs::create_directory(dir / "out");
        const fs::path out = dir / "out" / "out.jpg";
        if (existing) std::ofstream(out) << "old";
        VekcliProcess run({(dir / "photo.jpg").string(), out.string(), "ResDouble", "10", "40", "10", "127", "2"},
                          RunOptions{{"VEK_THREADS=1"}});
        ASSERT_TRUE(run.WaitFor("ResDouble Started")) << run.Output();
        run.Signal(SIGSTOP);
        fs::create_symlink(dir / "notes.txt", dir / "out" / "link");
        fs::rename(dir / "out" / "link", out);
        run.Signal(SIGCONT);
        const RunResult r = run.Finish();
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_NE(r.out.find("Cannot open output file.\nUnable to write outfile data.\n"), std::string::npos)
            << what << "\n"
            << r.out;
        EXPECT_EQ(FileBytes(dir / "notes.txt"), kNotes) << what;
        EXPECT_TRUE(fs::is_symlink(out)) << what;
        EXPECT_EQ(FileNames(dir / "out"), std::vector<std::string>{"out.jpg"}) << what;
    }
}

namespace {

// Steps that make the output a link to another file at one moment of the replacement.
class SwappingSteps : public ReplaceSteps {
public:
    fs::path output, other;
    bool atFlush = false;  // between the last look at the output and the new file's placing
    bool noUnnamed = false;

    int NewUnnamed(int folder, mode_t mode) override {
        if (!noUnnamed) return ReplaceSteps::NewUnnamed(folder, mode);
        errno = EOPNOTSUPP;
        return -1;
    }
    bool FlushData(int fd) override {
        if (atFlush) Swap();
        return ReplaceSteps::FlushData(fd);
    }
    void Swap() const {
        fs::create_symlink(other, output.parent_path() / "link");
        fs::rename(output.parent_path() / "link", output);
    }
};

}  // namespace

// Through the one replacement path vekcli and vek's Save As share: a link put in before the
// last look is refused; one put in after it is replaced itself, the new file going where the
// replacement began. What the link names is never written.
TEST(OutputLinks, ALinkPutInDuringAReplacementNeverRedirectsIt) {
    for (const bool unnamed : {true, false}) {
        for (const bool existing : {false, true}) {
            for (const bool atFlush : {false, true}) {
                const std::string what = std::string(unnamed ? "unnamed" : "named") +
                                         (existing ? ", replaced" : ", new") +
                                         (atFlush ? ", swapped before placing" : ", swapped before the look");
                TempDir dir;
                std::ofstream(dir / "notes.txt") << kNotes;
                fs::create_directory(dir / "out");
                SwappingSteps steps;
                steps.output = dir / "out" / "out.jpg";
                steps.other = dir / "notes.txt";
                steps.atFlush = atFlush;
                steps.noUnnamed = !unnamed;
                if (existing) std::ofstream(steps.output) << "old";
                {
                    FileReplacement replacement(steps.output.string(), steps);
                    ASSERT_GE(replacement.Fd(), 0) << what;
                    ASSERT_EQ(write(replacement.Fd(), "new", 3), 3);
                    if (!atFlush) steps.Swap();
                    const bool placed = replacement.Place();
                    EXPECT_EQ(placed, atFlush) << what;
                    if (!placed) {
                        EXPECT_EQ(replacement.Failed(), FileReplacement::Step::kTarget) << what;
                        EXPECT_NE(replacement.Target().refusal.find("now leads to another file"), std::string::npos)
                            << what << ": " << replacement.Target().refusal;
                    }
                }
                EXPECT_EQ(FileBytes(dir / "notes.txt"), kNotes) << what;
                EXPECT_EQ(fs::is_symlink(steps.output), !atFlush) << what;
                if (atFlush) {
                    EXPECT_EQ(FileBytes(steps.output), "new") << what;
                }
                EXPECT_EQ(FileNames(dir / "out"), std::vector<std::string>{"out.jpg"}) << what;
            }
        }
    }
}
