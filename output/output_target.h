#pragma once
// The rule for what an output is, shared by vekcli's output and vek's Save As: the data goes to
// the file a symbolic link names (a link is kept, also one whose file does not exist yet); an
// existing output must be a file the process may write and replace, a new one needs a folder
// it may make files in. The replacement itself is file_replacement.h.
#include <string>
#include <sys/types.h>

struct OutputTarget {
    std::string path;     // where the data really goes
    mode_t mode = 0;      // the existing file's mode
    bool usable = false;  // a new file can be made beside path and may replace it
    bool exists = false;  // path names a file now
    uid_t owner = 0;
    gid_t group = 0;
    int error = 0;  // why it is not usable (errno)
};

// Follows symbolic links from path, those that lead nowhere too, and looks at the file. In a
// folder with the sticky bit (/tmp) only the owner of a file or of the folder may replace it.
OutputTarget ResolveOutput(const std::string& path);

// The folder of a file path, "." for a bare name.
std::string FolderOf(const std::string& path);

// The owner and group of the file target replaces, where this process may give them: both as
// root, the group alone when the user belongs to it, else nothing.
void KeepOwner(int fd, const OutputTarget& target);

// fsync of a file (its data, mode and owner); fsync of the folder at path, after a rename into
// it. Both false with errno set on failure; a file system that cannot flush a folder (EINVAL)
// counts as done.
bool FlushFile(int fd);
bool FlushFolder(const std::string& folder);
