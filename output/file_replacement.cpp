#include "output/file_replacement.h"

#include <cerrno>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "output/run_signals.h"
#include "output/temp_output_name.h"

namespace {

constexpr int kNameAttempts = 100;

// The hidden name for an output of that name, with fresh random characters.
std::string HiddenName(const std::string& output) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static unsigned counter = 0;
    std::string name = TempOutputTemplate(output);
    unsigned char random[kTempOutputRandomChars] = {};
    if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random))
        for (std::size_t i = 0; i < sizeof random; ++i)
            random[i] =
                static_cast<unsigned char>((static_cast<unsigned>(getpid()) >> (i * 4)) + counter++ * 37 + i * 11);
    for (std::size_t i = 0; i < kTempOutputRandomChars; ++i)
        name[name.size() - kTempOutputRandomChars + i] = kChars[random[i] % (sizeof kChars - 1)];
    return name;
}

// The mode a replaced file's new file is made with until it takes the old one's.
constexpr mode_t kPrivateMode = 0600;
// A new output's: what the kernel gives files made by programs (umask or default ACL).
constexpr mode_t kNewFileMode = 0666;

}  // namespace

FileReplacement::FileReplacement(std::string path, ReplaceSteps& steps) : path_(std::move(path)), steps_(steps) {
    target_ = ResolveOutput(path_);
    if (!target_.usable) {
        Fail(Step::kTarget, target_.error);
        return;
    }
    forNewFile_ = !target_.exists;
    const mode_t mode = forNewFile_ ? kNewFileMode : kPrivateMode;
    int fd = steps_.NewUnnamed(target_.folder.Get(), mode);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        fd_ = -1;
        fd = MakeNamed(mode);
    }
    if (fd < 0) {
        const int error = errno;
        Drop();
        Fail(Step::kCreate, error);
        return;
    }
    fd_ = fd;
}

FileReplacement::~FileReplacement() { Drop(); }

void FileReplacement::Fail(Step step, int error) {
    failed_ = step;
    error_ = error != 0 ? error : EIO;
}

int FileReplacement::MakeNamed(mode_t mode) {
    // The named file is reached through its folder, wherever that folder goes meanwhile.
    const int folder = target_.folder.Get();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = HiddenName(target_.name);
        int fd;
        {
            // An ending signal comes before the name exists or once it is armed for removal.
            EndingSignalsHeld held;
            fd = steps_.NewNamed(folder, name, mode);
            if (fd >= 0) ArmTempRemoval(folder, name.c_str(), fd);
        }
        if (fd >= 0) {
            tempName_ = name;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

// A hidden name beside the output that no file has yet, linked to the unnamed file. Each name
// is armed for removal on a signal before it is linked.
bool FileReplacement::LinkHidden() {
    const int folder = target_.folder.Get();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = HiddenName(target_.name);
        ArmTempRemoval(folder, name.c_str(), fd_);
        if (steps_.NameUnnamed(fd_, folder, name)) {
            tempName_ = name;
            return true;
        }
        if (errno != EEXIST) break;
    }
    DisarmTempRemoval();
    return false;
}

void FileReplacement::Drop() {
    if (!tempName_.empty()) unlinkat(target_.folder.Get(), tempName_.c_str(), 0);
    tempName_.clear();
    DisarmTempRemoval();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

bool FileReplacement::Place() {
    if (fd_ < 0) return false;
    // The output must still be where the new file was begun: a link put in meanwhile is not
    // followed.
    LookAgain(target_, path_);
    if (!target_.usable) {
        Fail(Step::kTarget, target_.error);
        Drop();
        return false;
    }
    const auto fail = [this](Step step) {
        Fail(step, errno);
        Drop();
        return false;
    };
    if (target_.exists) {
        if (!steps_.CopyAttributes(fd_, target_)) return fail(Step::kAttributes);
    } else if (!forNewFile_) {
        // The file it was to replace went away meanwhile: a new file's mode after all.
        const mode_t mask = umask(0);
        umask(mask);
        if (fchmod(fd_, kNewFileMode & ~mask) != 0) return fail(Step::kAttributes);
    }
    // The data is on disk before the new file takes the output's place, or a power cut could
    // leave an empty output where the old one was.
    if (!steps_.FlushData(fd_)) return fail(Step::kFlush);
    bool placed;
    int placeError = 0;
    {
        // A signal comes before the new file has a name, or once it is in place or still
        // armed for removal.
        EndingSignalsHeld held;
        const int folder = target_.folder.Get();
        if (!tempName_.empty()) {
            placed = steps_.RenameOver(folder, tempName_, folder, target_.name);
        } else if (!target_.exists && steps_.NameUnnamed(fd_, folder, target_.name)) {
            placed = true;  // there was no output: the new file simply gets its name
        } else {
            // A link cannot replace: a hidden name first, renamed over the output.
            placed = (target_.exists || errno == EEXIST) && LinkHidden() &&
                     steps_.RenameOver(folder, tempName_, folder, target_.name);
        }
        placeError = errno;
        if (placed) {
            tempName_.clear();
            DisarmTempRemoval();
        }
    }
    Drop();
    if (!placed) {
        Fail(Step::kPlace, placeError);
        return false;
    }
    // The rename itself is on disk only once the folder is.
    if (!steps_.FlushNamesOf(target_.folder.Get())) {
        Fail(Step::kFlushFolder, errno);
        return false;
    }
    return true;
}
