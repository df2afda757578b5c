#pragma once
// The rule for replacing an output file, shared by vekcli's output and vek's Save As: the data
// goes to the file a symbolic link names (a link is kept, also one whose file does not exist
// yet), the new file takes the mode of the file it replaces, or that of a new file, and its
// owner and group where the process may give them; it is flushed to disk before it takes the
// output's place, and the folder after, so a power cut leaves the old file or the new one.
#include <string>
#include <sys/types.h>

struct OutputTarget {
    std::string path;     // where the data really goes
    mode_t mode = 0;      // what the written file gets
    bool usable = false;  // a new file can be made beside path and may replace it
    bool exists = false;  // path names a file now
    uid_t owner = 0;
    gid_t group = 0;
    int error = 0;        // why it is not usable (errno)
};

// Follows symbolic links from path, those that lead nowhere too, and looks at the file.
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
