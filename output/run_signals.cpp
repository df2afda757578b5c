#include "output/run_signals.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// What the handler removes, set while disarmed and read only while armed.
struct TempRemoval {
    int dirFd = AT_FDCWD;
    char name[PATH_MAX] = {};
    dev_t device = 0;
    ino_t inode = 0;
};
TempRemoval removal;
std::atomic<bool> armed{false};
std::atomic<bool> held{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the handler reads the flags");

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t EndingSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kEndingSignals) sigaddset(&set, s);
    return set;
}

void RemoveTempAndEnd(int signal) {
    // The thread that holds the signals back is in the middle of a few system calls.
    while (held.load()) {
        const timespec pause{0, 100 * 1000};
        nanosleep(&pause, nullptr);
    }
    if (armed.load()) {
        // Only our own file: the name may be free again, or taken by someone else.
        struct stat st;
        if (fstatat(removal.dirFd, removal.name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == removal.device &&
            st.st_ino == removal.inode)
            unlinkat(removal.dirFd, removal.name, 0);
    }
    // The disposition is back to the default (SA_RESETHAND); the signal, blocked while the
    // handler runs, ends the process as soon as it returns.
    raise(signal);
}

}  // namespace

void InstallRunSignals() {
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = RemoveTempAndEnd;
    action.sa_flags = SA_RESETHAND;
    action.sa_mask = EndingSet();
    for (int s : kEndingSignals) {
        // A signal the caller ignored (nohup) stays ignored.
        struct sigaction old {};
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
}

void ArmTempRemoval(int dirFd, const char* name, int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || std::strlen(name) >= sizeof removal.name) return;
    armed.store(false);
    removal.dirFd = dirFd;
    std::strcpy(removal.name, name);
    removal.device = st.st_dev;
    removal.inode = st.st_ino;
    armed.store(true);
}

void DisarmTempRemoval() { armed.store(false); }

EndingSignalsHeld::EndingSignalsHeld() {
    const sigset_t ending = EndingSet();
    pthread_sigmask(SIG_BLOCK, &ending, &old_);
    held.store(true);
}

EndingSignalsHeld::~EndingSignalsHeld() {
    held.store(false);
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}
