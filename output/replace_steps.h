#pragma once
// The system calls a file replacement is made of (file_replacement.h), one per step, so that a
// test can make any single step fail; the base class makes them on the real file system. Each
// gives -1 or false with errno set when it fails.
#include <string>
#include <sys/types.h>

#include "output/output_target.h"

class ReplaceSteps {
public:
    virtual ~ReplaceSteps() = default;

    // A new file without a name in the folder held by folder (O_TMPFILE), open for writing,
    // with what the kernel gives a file made with mode (the umask, or the folder's default
    // ACL). EOPNOTSUPP, EISDIR or EINVAL where the file system cannot make such a file.
    virtual int NewUnnamed(int folder, mode_t mode);
    // A new file called name in the folder dirFd, made exclusively (EEXIST when name is taken).
    virtual int NewNamed(int dirFd, const std::string& name, mode_t mode);
    // The owner and group of the file it replaces where the process may give them, its ACL,
    // and its mode.
    virtual bool CopyAttributes(int fd, const OutputTarget& of);
    // fsync: the data, mode and owner on disk.
    virtual bool FlushData(int fd);
    // Gives the unnamed file fd the name name in folder; EEXIST when the name is taken.
    virtual bool NameUnnamed(int fd, int folder, const std::string& name);
    // Renames from in the folder fromDir to to in the folder toDir, replacing what to names
    // (a symbolic link itself, never what it names).
    virtual bool RenameOver(int fromDir, const std::string& from, int toDir, const std::string& to);
    // fsync of folder after a rename into it; a file system that cannot flush a folder counts
    // as done.
    virtual bool FlushNamesOf(int folder);
};

// The real steps, for callers that need no other.
ReplaceSteps& SystemSteps();
