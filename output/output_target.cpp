#include "output/output_target.h"

#include <cerrno>
#include <climits>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// As many links as the kernel follows in one lookup.
constexpr int kLinkLimit = 40;

// The parts of a path, "." for a trailing slash (the path must then be a folder).
std::deque<std::string> PartsOf(const std::string& path) {
    std::deque<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) parts.emplace_back(path, start, end - start);
        start = end + 1;
    }
    if (!path.empty() && path.back() == '/') parts.emplace_back(".");
    return parts;
}

std::string Joined(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The path the kernel knows for a folder held open; fallback where /proc is missing.
std::string PathOfFolder(int fd, const std::string& fallback) {
    char buffer[PATH_MAX];
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(proc.c_str(), buffer, sizeof buffer);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof buffer) || buffer[0] != '/') return fallback;
    return std::string(buffer, static_cast<std::size_t>(n));
}

// What a link opened with O_PATH names.
bool ReadLinkAt(int link, std::string& to) {
    char buffer[PATH_MAX];
    const ssize_t n = readlinkat(link, "", buffer, sizeof buffer);
    if (n < 0) return false;
    if (n >= static_cast<ssize_t>(sizeof buffer)) {
        errno = ENAMETOOLONG;
        return false;
    }
    to.assign(buffer, static_cast<std::size_t>(n));
    return true;
}

// Whether a link may be followed out of its folder: in a sticky folder anyone may write to,
// only one of this process's user or of the folder's owner, so that nobody can plant a link
// there for another user to write through.
bool MayFollow(const struct stat& folder, const struct stat& link) {
    if (link.st_uid == geteuid()) return true;
    if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
    return link.st_uid == folder.st_uid;
}

// Whether the file st in the folder dir may be renamed over: a sticky folder lets only the
// file's owner, the folder's owner and a process that may act for any owner do it.
bool MayReplace(const struct stat& dir, const struct stat& st) {
    if (!(dir.st_mode & S_ISVTX)) return true;
    const uid_t me = geteuid();
    return me == 0 || me == st.st_uid || me == dir.st_uid;
}

// Fills in what the output's name in its folder shows: st when it names a file, else null.
void Examine(OutputTarget& out, const struct stat* st) {
    const int folder = out.folder.Get();
    // A new file needs a folder it may create files in.
    struct stat dir;
    int dirError = 0;
    if (fstat(folder, &dir) != 0)
        dirError = errno;
    else if (faccessat(folder, ".", W_OK | X_OK, 0) != 0)
        dirError = errno;
    if (st) {
        out.exists = true;
        out.mode = static_cast<mode_t>(st->st_mode & 07777);
        out.owner = st->st_uid;
        out.group = st->st_gid;
        // An existing output must be a file we may write, as opening it for writing would demand.
        if (!S_ISREG(st->st_mode))
            out.error = S_ISDIR(st->st_mode) ? EISDIR : EINVAL;
        else if (faccessat(folder, out.name.c_str(), W_OK, 0) != 0)
            out.error = errno;
        else if (dirError != 0)
            out.error = dirError;
        else if (!MayReplace(dir, *st))
            out.error = EPERM;
    } else {
        out.error = dirError;
    }
    out.usable = out.error == 0;
}

OutputTarget Failed(const std::string& path, int error) {
    OutputTarget out;
    out.path = path;
    out.error = error;
    return out;
}

}  // namespace

FolderFd& FolderFd::operator=(FolderFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = other.Release();
    }
    return *this;
}

FolderFd::~FolderFd() {
    if (fd_ >= 0) close(fd_);
}

int FolderFd::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

std::string FolderOf(const std::string& path) {
    const fs::path dir = fs::path(path).parent_path();
    return dir.empty() ? std::string(".") : dir.string();
}

OutputTarget ResolveOutput(const std::string& path) {
    if (path.empty()) return Failed(path, ENOENT);
    std::deque<std::string> rest = PartsOf(path);
    const auto root = [] { return FolderFd(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)); };
    FolderFd folder = path[0] == '/' ? root() : FolderFd(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0) return Failed(path, errno);
    // The path as walked, for messages: the caller's words until a link is followed, the
    // kernel's name of the folder reached after.
    std::string walked = path[0] == '/' ? "/" : "";
    bool linked = false;
    const auto shown = [&](const std::string& name) {
        return linked ? Joined(PathOfFolder(folder.Get(), walked), name) : Joined(walked, name);
    };
    int hops = 0;
    while (!rest.empty()) {
        const std::string part = std::move(rest.front());
        rest.pop_front();
        const bool last = rest.empty();
        if (part == "." || part == "..") {
            // The output itself is a folder.
            if (last) return Failed(path, EISDIR);
            if (part == "..") {
                FolderFd up(openat(folder.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (up.Get() < 0) return Failed(path, errno);
                folder = std::move(up);
            }
            walked = Joined(walked, part);
            continue;
        }
        FolderFd node(openat(folder.Get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        if (node.Get() < 0) {
            const int error = errno;
            if (error != ENOENT || !last) return Failed(linked ? shown(part) : path, error);
        } else if (fstat(node.Get(), &st) != 0) {
            return Failed(path, errno);
        }
        if (node.Get() >= 0 && S_ISLNK(st.st_mode)) {
            struct stat dir;
            if (fstat(folder.Get(), &dir) != 0) return Failed(path, errno);
            if (!MayFollow(dir, st)) {
                OutputTarget out = Failed(path, EACCES);
                out.refusal = "not following the symbolic link '" + shown(part) +
                              "': it lies in a sticky folder anyone may write to and belongs neither to you nor "
                              "to the folder's owner";
                return out;
            }
            std::string to;
            if (++hops > kLinkLimit) return Failed(shown(part), ELOOP);
            if (!ReadLinkAt(node.Get(), to)) return Failed(path, errno);
            if (to.empty()) return Failed(shown(part), ENOENT);
            std::deque<std::string> more = PartsOf(to);
            rest.insert(rest.begin(), more.begin(), more.end());
            if (to[0] == '/') {
                folder = root();
                if (folder.Get() < 0) return Failed(path, errno);
            }
            linked = true;
            continue;
        }
        if (!last) {
            if (!S_ISDIR(st.st_mode)) return Failed(path, ENOTDIR);
            folder = std::move(node);
            walked = Joined(walked, part);
            continue;
        }
        OutputTarget out;
        out.path = linked ? shown(part) : path;
        out.name = part;
        out.folder = std::move(folder);
        Examine(out, node.Get() >= 0 ? &st : nullptr);
        return out;
    }
    return Failed(path, ENOENT);
}

void LookAgain(OutputTarget& target, const std::string& path) {
    OutputTarget now = ResolveOutput(path);
    struct stat held, found;
    const bool same = now.folder.Get() >= 0 && target.folder.Get() >= 0 && now.name == target.name &&
                      fstat(now.folder.Get(), &found) == 0 && fstat(target.folder.Get(), &held) == 0 &&
                      found.st_dev == held.st_dev && found.st_ino == held.st_ino;
    if (!same && now.error == 0) {
        now.usable = now.exists = false;
        now.error = ESTALE;
        now.refusal = "'" + path + "' now leads to another file than when the new file was begun" +
                      (target.path == path ? std::string() : " ('" + target.path + "')") +
                      ": a link or folder on the way changed meanwhile";
    }
    // The folder held from the start stays the one worked in.
    now.folder = std::move(target.folder);
    if (!same) {
        now.path = target.path;
        now.name = target.name;
    }
    target = std::move(now);
}

void KeepOwner(int fd, const OutputTarget& target) {
    if (!target.exists) return;
    if (fchown(fd, target.owner, target.group) == 0) return;
    if (errno == EPERM) (void)fchown(fd, static_cast<uid_t>(-1), target.group);
}

// fsync rather than fdatasync: the mode and owner just given must reach the disk as well.
bool FlushFile(int fd) { return fsync(fd) == 0; }

bool FlushFolder(int folder) {
    // A folder held by O_PATH cannot be flushed itself: it is opened for reading through it.
    const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool done = fsync(fd) == 0 || errno == EINVAL;
    const int saved = errno;
    close(fd);
    errno = saved;
    return done;
}
