#include "gui/files/regular_file.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString WhatItIs(mode_t mode) {
    if (S_ISFIFO(mode)) return QStringLiteral("a FIFO (named pipe)");
    if (S_ISDIR(mode)) return QStringLiteral("a folder");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("a device");
    if (S_ISSOCK(mode)) return QStringLiteral("a socket");
    return QStringLiteral("not a regular file");
}

}  // namespace

RegularFile OpenRegularFile(const QString& path) {
    RegularFile opened;
    // Without waiting: a FIFO opens at once for reading this way, and is then refused.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // A socket cannot be opened at all: said what it is all the same.
        opened.error = errno;
        struct stat status {};
        if (stat(QFile::encodeName(path).constData(), &status) == 0 && !S_ISREG(status.st_mode))
            opened.notRegular = WhatItIs(status.st_mode);
        return opened;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        opened.error = errno;
        opened.notRegular = WhatItIs(status.st_mode);
        ::close(fd);
        return opened;
    }
    // A regular file is read as any other.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    opened.file = fdopen(fd, "rb");
    if (!opened.file) {
        opened.error = errno;
        ::close(fd);
    }
    return opened;
}
