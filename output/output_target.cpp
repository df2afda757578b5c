#include "output/output_target.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// As many links as the kernel follows in one lookup.
constexpr int kLinkLimit = 40;

// Whether the file st in folder dir may be renamed over: a sticky folder lets only the file's
// owner, the folder's owner and a process that may act for any owner do it.
bool MayReplace(const std::string& dir, const struct stat& st) {
    struct stat folder;
    if (stat(dir.c_str(), &folder) != 0 || !(folder.st_mode & S_ISVTX)) return true;
    const uid_t me = geteuid();
    return me == 0 || me == st.st_uid || me == folder.st_uid;
}

}  // namespace

std::string FolderOf(const std::string& path) {
    const fs::path dir = fs::path(path).parent_path();
    return dir.empty() ? std::string(".") : dir.string();
}

OutputTarget ResolveOutput(const std::string& path) {
    OutputTarget out;
    std::error_code ec;
    fs::path target = path;
    // Each link is read by hand, so one that names a missing file leads to that name too.
    for (int hops = 0; fs::is_symlink(target, ec); ++hops) {
        if (hops == kLinkLimit) {
            out.path = target.string();
            out.error = ELOOP;
            return out;
        }
        const fs::path next = fs::read_symlink(target, ec);
        if (ec) break;
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    // The folders on the way are the kernel's to resolve (a ".." after a linked folder leads
    // out of where the link points), the missing file's name is kept as the link gave it.
    if (target != fs::path(path)) {
        const fs::path resolved = fs::weakly_canonical(target, ec);
        if (!ec) target = resolved;
    }
    out.path = target.string();
    const std::string dir = FolderOf(out.path);
    // A new file needs a folder it may create files in.
    const bool dirUsable = access(dir.c_str(), W_OK | X_OK) == 0;
    const int dirError = dirUsable ? 0 : errno;
    struct stat st;
    if (stat(out.path.c_str(), &st) == 0) {
        out.exists = true;
        out.mode = static_cast<mode_t>(st.st_mode & 07777);
        out.owner = st.st_uid;
        out.group = st.st_gid;
        // An existing output must be a file we may write, as opening it for writing would demand.
        if (!S_ISREG(st.st_mode))
            out.error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        else if (access(out.path.c_str(), W_OK) != 0)
            out.error = errno;
        else if (dirError != 0)
            out.error = dirError;
        else if (!MayReplace(dir, st))
            out.error = EPERM;
    } else {
        out.error = errno == ENOENT ? dirError : errno;
    }
    out.usable = out.error == 0;
    return out;
}

void KeepOwner(int fd, const OutputTarget& target) {
    if (!target.exists) return;
    if (fchown(fd, target.owner, target.group) == 0) return;
    if (errno == EPERM) (void)fchown(fd, static_cast<uid_t>(-1), target.group);
}

// fsync rather than fdatasync: the mode and owner just given must reach the disk as well.
bool FlushFile(int fd) { return fsync(fd) == 0; }

bool FlushFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool done = fsync(fd) == 0 || errno == EINVAL;
    const int saved = errno;
    close(fd);
    errno = saved;
    return done;
}
