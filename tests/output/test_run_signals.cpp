// How vekcli's ending signals treat the temporary output they were told of: each case runs in
// a child that installs the handlers, makes and arms a named file as the mkstemp fallback and
// the hidden link do, and is then sent the signal.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "output/run_signals.h"
#include "tests/support/fixtures.h"

namespace {

struct Case {
    const char* what;
    int signal;
    bool ignoredBefore;  // the signal was ignored when vekcli started (nohup)
    bool disarm;         // the file was put in place (renamed) before the signal
    bool nameReused;     // the name was freed and another file took it
    bool fileLeft;
    int endingSignal;  // 0: the child went on and exited 0
};

const Case kCases[] = {
    {"SIGTERM removes the armed file", SIGTERM, false, false, false, false, SIGTERM},
    {"SIGINT removes the armed file", SIGINT, false, false, false, false, SIGINT},
    {"SIGHUP removes the armed file", SIGHUP, false, false, false, false, SIGHUP},
    {"a disarmed file stays", SIGTERM, false, true, false, true, SIGTERM},
    {"another file under the armed name stays", SIGTERM, false, false, true, true, SIGTERM},
    {"an ignored SIGHUP stays ignored", SIGHUP, true, false, false, true, 0},
};

// Runs the case in a child; its wait status.
int RunChild(const Case& c, const std::filesystem::path& dir) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::signal(c.signal, c.ignoredBefore ? SIG_IGN : SIG_DFL);
        InstallRunSignals();
        const int folder = open(dir.c_str(), O_PATH | O_DIRECTORY);
        const int fd = openat(folder, ".out.jpg.vekAbCdEf", O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (folder < 0 || fd < 0) _exit(100);
        ArmTempRemoval(folder, ".out.jpg.vekAbCdEf", fd);
        if (c.disarm) DisarmTempRemoval();
        if (c.nameReused) {
            unlinkat(folder, ".out.jpg.vekAbCdEf", 0);
            close(openat(folder, ".out.jpg.vekAbCdEf", O_CREAT | O_EXCL | O_WRONLY, 0600));
        }
        raise(c.signal);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

}  // namespace

TEST(RunSignals, AnEndingSignalRemovesOnlyTheArmedFileAndEndsByItsDefaultAction) {
    for (const Case& c : kCases) {
        TempDir dir;
        const int status = RunChild(c, dir.path);
        if (c.endingSignal != 0) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.endingSignal) << c.what << ": status " << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << ": status " << status;
        }
        EXPECT_EQ(std::filesystem::exists(dir / ".out.jpg.vekAbCdEf"), c.fileLeft) << c.what;
    }
}

TEST(RunSignals, ASignalDuringAHeldStepWaitsForItsEnd) {
    // As when the file is renamed into place: the signal comes after the rename and the
    // disarming, and removes nothing.
    TempDir dir;
    const pid_t pid = fork();
    if (pid == 0) {
        InstallRunSignals();
        const int folder = open(dir.path.c_str(), O_PATH | O_DIRECTORY);
        const int fd = openat(folder, ".out.jpg.vekAbCdEf", O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (folder < 0 || fd < 0) _exit(100);
        ArmTempRemoval(folder, ".out.jpg.vekAbCdEf", fd);
        {
            EndingSignalsHeld held;
            raise(SIGTERM);
            if (renameat(folder, ".out.jpg.vekAbCdEf", folder, "out.jpg") != 0) _exit(101);
            DisarmTempRemoval();
        }
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(FileNames(dir.path), std::vector<std::string>{"out.jpg"});
}
