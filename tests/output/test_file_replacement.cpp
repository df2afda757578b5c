// The one replacement path, as vekcli's output uses it: every single system call failing in
// turn, with and without unnamed files; hidden names within the file system's limit; the
// sticky-bit rule.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "output/output_file.h"
#include "output/output_target.h"
#include "output/temp_output_name.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// Steps that fail with EIO at one chosen call; unnamed files can be refused as on FAT.
class FaultySteps : public ReplaceSteps {
public:
    // Zero-based index, among the counted calls, of the one to fail. The count starts at 0 and
    // rises, so -1 matches none and every step runs for real.
    int failAt = -1;
    bool noUnnamed = false;
    int calls = 0;

    int NewUnnamed(int folder, mode_t mode) override {
        if (noUnnamed) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return Fails() ? -1 : ReplaceSteps::NewUnnamed(folder, mode);
    }
    int NewNamed(int dirFd, const std::string& name, mode_t mode) override {
        return Fails() ? -1 : ReplaceSteps::NewNamed(dirFd, name, mode);
    }
    bool CopyAttributes(int fd, const OutputTarget& of) override {
        return !Fails() && ReplaceSteps::CopyAttributes(fd, of);
    }
    bool FlushData(int fd) override { return !Fails() && ReplaceSteps::FlushData(fd); }
    bool NameUnnamed(int fd, int folder, const std::string& name) override {
        return !Fails() && ReplaceSteps::NameUnnamed(fd, folder, name);
    }
    bool RenameOver(int fromDir, const std::string& from, int toDir, const std::string& to) override {
        return !Fails() && ReplaceSteps::RenameOver(fromDir, from, toDir, to);
    }
    bool FlushNamesOf(int folder) override { return !Fails() && ReplaceSteps::FlushNamesOf(folder); }

private:
    // Counts every call, the failing one included, and fails just one per object. With failAt 2,
    // the calls numbered 0 and 1 pass, the third sets EIO, and later ones run for real again, so
    // any cleanup through these steps is not blocked.
    bool Fails() {
        if (calls++ != failAt) return false;
        errno = EIO;
        return true;
    }
};

struct Outcome {
    std::optional<RunFailure> failure;
    int error = 0;
    int calls = 0;
    std::vector<std::string> entries;
    std::string content;  // of out.jpg, "<none>" when missing
};

// Runs one replacement in a fresh folder and records what is left, so runs cannot affect each
// other. The old file is written through a temporary stream, which closes before the output is
// opened.
Outcome Write(bool unnamed, bool existing, int failAt) {
    TempDir dir;
    if (existing) std::ofstream(dir / "out.jpg") << "old";
    FaultySteps steps;
    steps.noUnnamed = !unnamed;
    steps.failAt = failAt;
    Outcome o;
    {
        // The inner block destroys the output before the folder is listed, so the entries show
        // what remains after its destructor too. The steps live outside the block because their
        // count is read afterwards.
        PendingOutput output((dir / "out.jpg").c_str(), steps);
        // File() is null when opening failed. Commit() is still called, as it is what returns the
        // failure.
        if (output.File()) std::fputs("new", output.File());
        o.failure = output.Commit();
        o.error = output.Error();
    }
    o.calls = steps.calls;
    o.entries = FileNames(dir.path);
    o.content = fs::exists(dir / "out.jpg") ? FileBytes(dir / "out.jpg") : "<none>";
    return o;
}

}  // namespace

TEST(FileReplacement, EveryStepThatFailsLeavesTheOutputAsItWas) {
    for (const bool unnamed : {true, false}) {
        for (const bool existing : {true, false}) {
            const std::string what = std::string(unnamed ? "unnamed" : "named") + (existing ? ", replaced" : ", new");
            // A run without faults gives the number of calls, which bounds the loop below. The
            // minimum of 4 keeps that loop from passing with next to nothing tested.
            const Outcome good = Write(unnamed, existing, -1);
            ASSERT_FALSE(good.failure) << what;
            EXPECT_EQ(good.content, "new") << what;
            EXPECT_EQ(good.entries, std::vector<std::string>{"out.jpg"}) << what;
            ASSERT_GE(good.calls, 4) << what;
            for (int step = 0; step < good.calls; ++step) {
                const Outcome o = Write(unnamed, existing, step);
                ASSERT_TRUE(o.failure) << what << ", step " << step;
                EXPECT_EQ(o.failure->kind, RunFailure::Kind::kWrite) << what << ", step " << step;
                EXPECT_EQ(o.error, EIO) << what << ", step " << step;
                if (step == good.calls - 1) {
                    // The folder's flush, after the rename: in place, but not known to be on disk.
                    EXPECT_EQ(o.failure->message, "Cannot write output file.") << what;
                    EXPECT_EQ(o.content, "new") << what;
                    continue;
                }
                EXPECT_EQ(o.failure->message, step == 0 ? "Cannot open output file." : "Cannot write output file.")
                    << what << ", step " << step;
                EXPECT_EQ(o.content, existing ? "old" : "<none>") << what << ", step " << step;
                // Comparing the whole listing also catches a hidden file left behind, which the
                // content check would miss.
                EXPECT_EQ(o.entries, existing ? std::vector<std::string>{"out.jpg"} : std::vector<std::string>{})
                    << what << ", step " << step;
            }
        }
    }
}

TEST(FileReplacement, HiddenNamesFitTheFileSystemsLimitAtAWholeCharacter) {
    const std::string e2 = "\xc3\xa9";  // é, two bytes
    struct Case {
        std::string name;
        std::size_t hidden;  // bytes of the hidden name
    };
    std::string split = "e";
    for (int i = 0; i < 122; ++i) split += e2;
    split += "e.jpg";  // 250 bytes; byte 244 is the second of a character
    // A hidden name is 11 bytes longer than the part of the name it keeps: 7 + 11 = 18 and 244 +
    // 11 = 255. The 255-byte name is cut to 244. In the split name a cut at 244 would halve a
    // character, so 243 bytes are kept, giving 254.
    const Case cases[] = {
        {"out.jpg", 18},
        {std::string(244, 'a'), 255},
        {std::string(255, 'a'), 255},
        {split, 254},
    };
    for (const Case& c : cases) {
        const std::string hidden = TempOutputTemplate(c.name);
        EXPECT_EQ(hidden.size(), c.hidden) << c.name.size();
        EXPECT_LE(hidden.size(), kFileNameMax);
        EXPECT_EQ(hidden.substr(hidden.size() - 10), ".vekXXXXXX");
        // Fills in the six X's as a created file would have them. The result must be recognised as
        // belonging to its own output and to no other.
        std::string chosen = hidden;
        chosen.replace(chosen.size() - 6, 6, "Ab12Cd");
        EXPECT_TRUE(IsTempOutputOf(chosen, c.name)) << c.name.size();
        EXPECT_FALSE(IsTempOutputOf(chosen, "other.jpg")) << c.name.size();
        // No character is cut: the last kept byte is not the first of a two-byte one.
        const std::string stem(TempOutputStem(c.name));
        ASSERT_FALSE(stem.empty());
        EXPECT_NE(static_cast<unsigned char>(stem.back()), 0xc3u) << c.name.size();
    }
    // A 250-byte output made and replaced, on both paths.
    for (const bool unnamed : {true, false}) {
        TempDir dir;
        // The first round creates the file and the second replaces it, in the same folder.
        for (const char* content : {"one", "two"}) {
            FaultySteps steps;
            steps.noUnnamed = !unnamed;
            PendingOutput output((dir / split).c_str(), steps);
            ASSERT_TRUE(output.File()) << strerror(output.Error());
            std::fputs(content, output.File());
            const std::optional<RunFailure> failure = output.Commit();
            EXPECT_FALSE(failure) << (failure ? failure->message : "") << " " << strerror(output.Error());
            EXPECT_EQ(FileBytes(dir / split), content);
        }
        EXPECT_EQ(FileNames(dir.path), std::vector<std::string>{split});
    }
}

TEST(FileReplacement, AStickyFolderRefusesToReplaceAnotherOwnersFile) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can make a file of another owner";
    TempDir dir;
    fs::create_directory(dir / "shared");
    // Anyone may create files here, but the sticky bit lets only a file's owner, the folder's
    // owner or a privileged process rename over it.
    ASSERT_EQ(chmod((dir / "shared").c_str(), 01777), 0);
    // The other user must be able to pass through the parent folder to reach the shared one.
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    std::ofstream(dir / "shared" / "theirs.jpg") << "theirs";
    ASSERT_EQ(chmod((dir / "shared" / "theirs.jpg").c_str(), 0666), 0);
    // As another user, who may write the file and the folder but not rename over the file.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is changed first, because once the user is no longer root the process may not
        // change its group. _exit ends the child without running the test program's exit handlers.
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(2);
        const OutputTarget theirs = ResolveOutput((dir / "shared" / "theirs.jpg").string());
        const OutputTarget mine = ResolveOutput((dir / "shared" / "mine.jpg").string());
        // The child answers through its exit status, since a failed expectation in it would not
        // reach the parent. A new file being usable shows that the refusal concerns the existing
        // file, not the folder.
        _exit(!theirs.usable && theirs.error == EPERM && mine.usable ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status has meaning only if the child ended normally, not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not become another user";
}
