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

// The access ACL of the file name in folder, not followed if it is a link, onto fd; a file
// without one leaves fd without one too (the folder's default ACL may have given it one at its
// creation).
bool CopyAcl(int folder, const std::string& name, int fd) {
    // Read through a descriptor of the file itself: one for reading where the process may read
    // it, else through /proc (a descriptor that only locates the file reads no attributes).
    int file = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    std::string proc;
    if (file < 0) {
        file = openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (file < 0) return false;
        proc = "/proc/self/fd/" + std::to_string(file);
    }
    const auto get = [&](void* into, std::size_t size) {
        return proc.empty() ? fgetxattr(file, kAccessAcl, into, size) : getxattr(proc.c_str(), kAccessAcl, into, size);
    };
    std::vector<char> acl;
    ssize_t size = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        size = get(nullptr, 0);
        if (size < 0) break;
        acl.resize(static_cast<std::size_t>(size));
        size = get(acl.data(), acl.size());
        if (size >= 0 || errno != ERANGE) break;  // it grew meanwhile: ask again
    }
    const int error = errno;
    close(file);
    if (size >= 0) return fsetxattr(fd, kAccessAcl, acl.data(), static_cast<std::size_t>(size), 0) == 0;
    if (NoAcls(error)) return true;
    errno = error;
    if (error != ENODATA) return false;
    return fremovexattr(fd, kAccessAcl) == 0 || errno == ENODATA || NoAcls(errno);
}

}  // namespace

int ReplaceSteps::NewUnnamed(int folder, mode_t mode) {
    // Naming the file later goes through /proc/self/fd unless the process may link any open file.
    if (access("/proc/self/fd", X_OK) != 0) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
}

int ReplaceSteps::NewNamed(int dirFd, const std::string& name, mode_t mode) {
    return openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

bool ReplaceSteps::CopyAttributes(int fd, const OutputTarget& of) {
    // The owner first: changing it may clear the set-user and set-group bits of the mode. The
    // mode last: it sets the ACL's owner, mask and other entries as the mode says.
    KeepOwner(fd, of);
    return CopyAcl(of.folder.Get(), of.name, fd) && fchmod(fd, of.mode) == 0;
}

bool ReplaceSteps::FlushData(int fd) { return FlushFile(fd); }

bool ReplaceSteps::NameUnnamed(int fd, int folder, const std::string& name) {
    if (linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) return false;
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, proc.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool ReplaceSteps::RenameOver(int fromDir, const std::string& from, int toDir, const std::string& to) {
    return renameat(fromDir, from.c_str(), toDir, to.c_str()) == 0;
}

bool ReplaceSteps::FlushNamesOf(int folder) { return FlushFolder(folder); }

ReplaceSteps& SystemSteps() {
    static ReplaceSteps steps;
    return steps;
}
