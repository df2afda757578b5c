#include "output/output_file.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "output/output_target.h"
#include "output/run_signals.h"
#include "output/temp_output_name.h"

namespace {

namespace fs = std::filesystem;

fs::path DirectoryOf(const fs::path& file) { return FolderOf(file.string()); }

// A file without a name in dir, or -1 where the file system cannot make one. Naming it later
// goes through /proc/self/fd unless the process may link any open file.
int UnnamedFile(const fs::path& dir) {
    if (access("/proc/self/fd", X_OK) != 0) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
}

bool LinkUnnamed(int fd, const fs::path& to) {
    if (linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) return false;
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// A hidden name beside target that no file has yet, linked to the unnamed file fd. Each name
// is armed for removal on a signal before it is linked.
std::string LinkHidden(int fd, const fs::path& target) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::uint64_t seed = static_cast<std::uint64_t>(getpid()) * 0x9E3779B97F4A7C15ull ^
                         static_cast<std::uint64_t>(std::time(nullptr));
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = TempOutputTemplate(target.filename().string());
        for (std::size_t i = name.size() - kTempOutputRandomChars; i < name.size(); ++i) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            name[i] = kChars[(seed >> 33) % (sizeof kChars - 1)];
        }
        const std::string path = (DirectoryOf(target) / name).string();
        ArmTempRemoval(AT_FDCWD, path.c_str(), fd);
        if (LinkUnnamed(fd, path)) return path;
        if (errno != EEXIST) break;
    }
    return {};
}

// mkstemp with the ending signals held back until the new name is armed for removal.
int MakeNamedTemp(int dirFd, std::string& path) {
    EndingSignalsHeld held;
    const int fd = mkstemp(path.data());
    if (fd >= 0) ArmTempRemoval(dirFd, fs::path(path).filename().c_str(), fd);
    return fd;
}

RunFailure WriteFailure(const char* reason) { return RunFailure{RunFailure::Kind::kWrite, reason}; }

}  // namespace

PendingOutput::PendingOutput(const char* path) : path_(path) {
    const OutputTarget target = ResolveOutput(path_);
    if (!target.usable) return;
    const fs::path dir = DirectoryOf(target.path);
    int fd = UnnamedFile(dir);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // The named file is reached through its folder, wherever that folder goes meanwhile.
        tempDir_ = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        std::string name = (dir / TempOutputTemplate(fs::path(target.path).filename().string())).string();
        fd = tempDir_ >= 0 ? MakeNamedTemp(tempDir_, name) : -1;
        if (fd >= 0) tempName_ = fs::path(name).filename().string();
    }
    if (fd < 0) {
        Drop();
        return;
    }
    fd_ = fd;
    const int writeFd = dup(fd);
    file_ = writeFd >= 0 ? fdopen(writeFd, "wb") : nullptr;
    if (!file_) {
        if (writeFd >= 0) close(writeFd);
        Drop();
    }
}

PendingOutput::~PendingOutput() { Drop(); }

void PendingOutput::Drop() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!tempName_.empty()) unlinkat(tempDir_, tempName_.c_str(), 0);
    tempName_.clear();
    DisarmTempRemoval();
    if (tempDir_ >= 0) close(tempDir_);
    tempDir_ = AT_FDCWD;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

std::optional<RunFailure> PendingOutput::Commit() {
    if (!file_) return WriteFailure("Cannot open output file.");
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed) {
        Drop();
        return WriteFailure("Cannot write output file.");
    }
    const OutputTarget target = ResolveOutput(path_);
    if (!target.usable) {
        Drop();
        return WriteFailure("Cannot open output file.");
    }
    // The owner first: changing it may clear the set-user and set-group bits of the mode.
    // The data is on disk before the new file takes the output's place, or a power cut could
    // leave an empty output where the old one was.
    KeepOwner(fd_, target);
    if (fchmod(fd_, target.mode) != 0 || !FlushFile(fd_)) {
        Drop();
        return WriteFailure("Cannot write output file.");
    }
    bool placed;
    {
        // A signal comes before the new file has a name, or once it is in place or still
        // armed for removal.
        EndingSignalsHeld held;
        if (!tempName_.empty()) {
            placed = renameat(tempDir_, tempName_.c_str(), AT_FDCWD, target.path.c_str()) == 0;
        } else if (LinkUnnamed(fd_, target.path)) {
            placed = true;  // there was no output: the new file simply gets its name
        } else {
            tempName_ = LinkHidden(fd_, target.path);
            placed = !tempName_.empty() && renameat(AT_FDCWD, tempName_.c_str(), AT_FDCWD, target.path.c_str()) == 0;
        }
        if (placed) {
            tempName_.clear();
            DisarmTempRemoval();
        }
    }
    Drop();
    // The rename itself is on disk only once the folder is.
    if (!placed || !FlushFolder(DirectoryOf(target.path).string())) return WriteFailure("Cannot write output file.");
    return std::nullopt;
}
