#include "output/replace_steps.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// Where the kernel keeps a file's access ACL.
constexpr char kAccessAcl[] = "system.posix_acl_access";

bool NoAcls(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// The access ACL of the file at path onto fd; a file without one leaves fd without one too
// (the folder's default ACL may have given it one at its creation).
bool CopyAcl(const std::string& path, int fd) {
    std::vector<char> acl;
    ssize_t size = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        size = getxattr(path.c_str(), kAccessAcl, nullptr, 0);
        if (size < 0) break;
        acl.resize(static_cast<std::size_t>(size));
        size = getxattr(path.c_str(), kAccessAcl, acl.data(), acl.size());
        if (size >= 0 || errno != ERANGE) break;  // it grew meanwhile: ask again
    }
    if (size >= 0) return fsetxattr(fd, kAccessAcl, acl.data(), static_cast<std::size_t>(size), 0) == 0;
    if (NoAcls(errno)) return true;
    if (errno != ENODATA) return false;
    return fremovexattr(fd, kAccessAcl) == 0 || errno == ENODATA || NoAcls(errno);
}

}  // namespace

int ReplaceSteps::NewUnnamed(const std::string& folder, mode_t mode) {
    // Naming the file later goes through /proc/self/fd unless the process may link any open file.
    if (access("/proc/self/fd", X_OK) != 0) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
}

int ReplaceSteps::NewNamed(int dirFd, const std::string& name, mode_t mode) {
    return openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

bool ReplaceSteps::CopyAttributes(int fd, const OutputTarget& of) {
    // The owner first: changing it may clear the set-user and set-group bits of the mode. The
    // mode last: it sets the ACL's owner, mask and other entries as the mode says.
    KeepOwner(fd, of);
    return CopyAcl(of.path, fd) && fchmod(fd, of.mode) == 0;
}

bool ReplaceSteps::FlushData(int fd) { return FlushFile(fd); }

bool ReplaceSteps::NameUnnamed(int fd, const std::string& path) {
    if (linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) return false;
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool ReplaceSteps::RenameOver(int dirFd, const std::string& name, const std::string& path) {
    return renameat(dirFd, name.c_str(), AT_FDCWD, path.c_str()) == 0;
}

bool ReplaceSteps::FlushNamesOf(const std::string& folder) { return FlushFolder(folder); }

ReplaceSteps& SystemSteps() {
    static ReplaceSteps steps;
    return steps;
}
