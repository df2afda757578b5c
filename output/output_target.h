#pragma once
// The rule for what an output is, shared by vekcli's output and vek's Save As: the data goes to
// the file a symbolic link names (a link is kept, also one whose file does not exist yet); an
// existing output must be a file the process may write and replace, a new one needs a folder
// it may make files in. The path is resolved once, and its folder held open: whatever becomes
// of the path meanwhile, the new file goes into that folder. The replacement itself is
// file_replacement.h.
#include <string>
#include <sys/types.h>

// A folder held by a descriptor (O_PATH), closed with its holder.
class FolderFd {
public:
    FolderFd() = default;
    explicit FolderFd(int fd) : fd_(fd) {}
    FolderFd(FolderFd&& other) noexcept : fd_(other.Release()) {}
    FolderFd& operator=(FolderFd&& other) noexcept;
    ~FolderFd();
    int Get() const { return fd_; }
    int Release();

private:
    int fd_ = -1;
};

struct OutputTarget {
    std::string path;     // where the data really goes, for messages
    std::string name;     // its name in folder
    FolderFd folder;      // the folder it goes into; -1 when the path leads to none
    mode_t mode = 0;      // the existing file's mode
    bool usable = false;  // a new file can be made beside path and may replace it
    bool exists = false;  // path names a file now
    uid_t owner = 0;
    gid_t group = 0;
    int error = 0;  // why it is not usable (errno)
    // Why a symbolic link on the way is not followed, in a sentence for people; empty when none
    // was refused.
    std::string refusal;
};

// Resolves path component by component as open() would, following symbolic links, those that
// lead nowhere too, and looks at the file. A link in a sticky folder anyone may write to is
// followed only when it belongs to this process's user or to the folder's owner, every link on
// the way (the rule the kernel's protected_symlinks applies to open()); another is refused with
// EACCES and a refusal. In a folder with the sticky bit (/tmp) only the owner of a file or of
// the folder may replace it.
OutputTarget ResolveOutput(const std::string& path);

// Looks at the output again, just before the new file takes its place: path, resolved as
// ResolveOutput does, must still lead to target's name in the folder held (which the new file
// goes into), or target is refused (ESTALE and a refusal). A link put in meanwhile, or a folder
// moved away, so never redirects the result.
void LookAgain(OutputTarget& target, const std::string& path);

// The folder of a file path, "." for a bare name.
std::string FolderOf(const std::string& path);

// The owner and group of the file target replaces, where this process may give them: both as
// root, the group alone when the user belongs to it, else nothing.
void KeepOwner(int fd, const OutputTarget& target);

// fsync of a file (its data, mode and owner); fsync of a folder, after a rename into it. Both
// false with errno set on failure; a file system that cannot flush a folder (EINVAL) counts as
// done.
bool FlushFile(int fd);
bool FlushFolder(int folder);
