#include "gui/files/file_layer.h"

#include "gui/files/png_copy.h"

#include "gui/platform/private_directory.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kChunk = 1 << 20;

QString Reason() { return QString::fromLocal8Bit(std::strerror(errno)); }

// A rename that fails when to exists, in one step where the file system allows.
bool RenameNoReplace(const QByteArray& from, const QByteArray& to) {
    if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a hard link cannot replace either.
    if (link(from.constData(), to.constData()) == 0) {
        if (unlink(from.constData()) == 0) return true;
        const int saved = errno;
        unlink(to.constData());
        errno = saved;
        return false;
    }
    if (errno != EPERM && errno != EOPNOTSUPP) return false;
    // Nor hard links: check, then rename. The folder is this process's alone.
    if (access(to.constData(), F_OK) == 0) {
        errno = EEXIST;
        return false;
    }
    return std::rename(from.constData(), to.constData()) == 0;
}

}  // namespace

QString FileLayer::MakeFolder(const QString& base, QString& error) { return CreatePrivateDirectory(base, error); }

namespace {

// Copies the open file in to the open file out; false with error set after a failed read or write.
bool CopyData(int in, int out, const QString& from, const QString& to, QString& error) {
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = read(in, buffer.data(), size_t(buffer.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = QStringLiteral("cannot read %1: %2").arg(from, Reason());
            return false;
        }
        if (got == 0) return true;
        for (ssize_t put = 0; put < got;) {
            const ssize_t n = write(out, buffer.constData() + put, size_t(got - put));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n == 0) errno = ENOSPC;
                error = QStringLiteral("cannot write %1: %2").arg(to, Reason());
                return false;
            }
            put += n;
        }
    }
}

int OpenSource(const QString& from, QString& error) {
    const int in = open(QFile::encodeName(from).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) error = QStringLiteral("cannot read %1: %2").arg(from, Reason());
    return in;
}

}  // namespace

bool FileLayer::Copy(const QString& from, const QString& to, QString& error) {
    // Neither end is followed through a symbolic link, and to must be new: nothing another
    // user planted is read or written.
    const int in = OpenSource(from, error);
    if (in < 0) return false;
    const int out = open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        error = QStringLiteral("cannot create %1: %2").arg(to, Reason());
        close(in);
        return false;
    }
    bool done = CopyData(in, out, from, to, error);
    close(in);
    // close reports what a network file system refuses only at the end.
    if (close(out) != 0 && done) {
        error = QStringLiteral("cannot write %1: %2").arg(to, Reason());
        done = false;
    }
    return done;
}

bool FileLayer::CopyInto(const QString& from, int fd, const QString& to, QString& error) {
    const int in = OpenSource(from, error);
    if (in < 0) return false;
    const bool done = CopyData(in, fd, from, to, error);
    close(in);
    return done;
}

bool FileLayer::PngInto(const QString& from, int fd, const QString& to, QString& error) {
    return WritePngOfJpeg(from, fd, to, error);
}

bool FileLayer::Rename(const QString& from, const QString& to, bool replace, QString& error) {
    const QByteArray f = QFile::encodeName(from), t = QFile::encodeName(to);
    const bool done = replace ? std::rename(f.constData(), t.constData()) == 0 : RenameNoReplace(f, t);
    if (!done)
        error = QStringLiteral("cannot rename %1 to %2: %3")
                    .arg(from, QFileInfo(to).fileName(), QString::fromLocal8Bit(std::strerror(errno)));
    return done;
}

bool FileLayer::Remove(const QString& path) {
    return unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT;
}

bool FileLayer::Exists(const QString& path) {
    struct stat st;
    return lstat(QFile::encodeName(path).constData(), &st) == 0;
}

std::optional<FileDigest> FileLayer::Digest(const QString& path) {
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray buffer(kChunk, Qt::Uninitialized);
    qint64 size = 0;
    bool done = true;
    for (;;) {
        const ssize_t got = read(fd, buffer.data(), size_t(buffer.size()));
        if (got < 0 && errno == EINTR) continue;
        done = got >= 0;
        if (got <= 0) break;
        hash.addData(QByteArrayView(buffer.constData(), got));
        size += got;
    }
    close(fd);
    if (!done) return std::nullopt;
    return FileDigest{size, hash.result()};
}
