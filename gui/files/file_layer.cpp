#include "gui/files/file_layer.h"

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

bool FileLayer::Copy(const QString& from, const QString& to, QString& error) {
    // Neither end is followed through a symbolic link, and to must be new: nothing another
    // user planted is read or written.
    const int in = open(QFile::encodeName(from).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        error = QStringLiteral("cannot read %1: %2").arg(from, Reason());
        return false;
    }
    const int out = open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        error = QStringLiteral("cannot create %1: %2").arg(to, Reason());
        close(in);
        return false;
    }
    QByteArray buffer(kChunk, Qt::Uninitialized);
    bool done = true;
    for (;;) {
        const ssize_t got = read(in, buffer.data(), size_t(buffer.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = QStringLiteral("cannot read %1: %2").arg(from, Reason());
            done = false;
        }
        if (got <= 0) break;
        for (ssize_t put = 0; done && put < got;) {
            const ssize_t n = write(out, buffer.constData() + put, size_t(got - put));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n == 0) errno = ENOSPC;
                error = QStringLiteral("cannot write %1: %2").arg(to, Reason());
                done = false;
            }
            put += n > 0 ? n : 0;
        }
        if (!done) break;
    }
    close(in);
    // close reports what a network file system refuses only at the end.
    if (close(out) != 0 && done) {
        error = QStringLiteral("cannot write %1: %2").arg(to, Reason());
        done = false;
    }
    return done;
}

bool FileLayer::Rename(const QString& from, const QString& to, bool replace, QString& error) {
    const QByteArray f = QFile::encodeName(from), t = QFile::encodeName(to);
    const bool done = replace ? std::rename(f.constData(), t.constData()) == 0 : RenameNoReplace(f, t);
    if (!done)
        error = QStringLiteral("cannot rename %1 to %2: %3")
                    .arg(from, QFileInfo(to).fileName(), QString::fromLocal8Bit(std::strerror(errno)));
    return done;
}

bool FileLayer::Flush(const QString& path, QString& error) {
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const bool done = fd >= 0 && FlushFile(fd);
    if (!done) error = QStringLiteral("cannot write %1 to disk: %2").arg(path, Reason());
    if (fd >= 0) close(fd);
    return done;
}

bool FileLayer::FlushFolder(const QString& folder, QString& error) {
    if (::FlushFolder(QFile::encodeName(folder).toStdString())) return true;
    error = QStringLiteral("cannot write the folder %1 to disk: %2").arg(folder, Reason());
    return false;
}

bool FileLayer::TakeAttributes(const QString& path, const OutputTarget& of, QString& error) {
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    bool done = fd >= 0;
    if (done) {
        // The owner first: changing it may clear the set-user and set-group bits of the mode.
        KeepOwner(fd, of);
        done = fchmod(fd, of.mode) == 0;
    }
    if (!done) error = QStringLiteral("cannot set the mode of %1: %2").arg(path, Reason());
    if (fd >= 0) close(fd);
    return done;
}

bool FileLayer::Remove(const QString& path) { return unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT; }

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
