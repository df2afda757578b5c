/*
 * Does the single file steps from which a caller builds a careful write or replacement: copy,
 * rename, flush, set attributes, remove and digest. The methods share no state here, so their
 * order is up to the caller. Those with an error parameter return failure together with a text for
 * the user. That text mostly comes from errno, so no other system call may come between a failing
 * step and its message.
 */
#include "gui/file_layer.h"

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

// A rename that fails when to exists, in one step where the file system allows.
bool RenameNoReplace(const QByteArray& from, const QByteArray& to) {
    // The kernel checks and renames in one step. A name already taken returns false at once; only
    // EINVAL and ENOSYS, where the flag or the call is not supported, lead on to the other ways.
    if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a hard link cannot replace either.
    if (link(from.constData(), to.constData()) == 0) {
        // Until this unlink the file has both names. If it fails, the new name is taken away
        // again, and errno is kept across that second unlink so that the caller reports the first
        // failure.
        if (unlink(from.constData()) == 0) return true;
        const int saved = errno;
        unlink(to.constData());
        errno = saved;
        return false;
    }
    // These two errors mean that hard links are not to be had here; another one, such as EEXIST
    // for a taken name, is final.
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
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(from, in.errorString());
        return false;
    }
    QFile out(to);
    // NewOnly makes the open fail if the target exists, so a copy does not overwrite. A failure
    // further down leaves the partial file for the caller to remove.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        error = QStringLiteral("cannot create %1: %2").arg(to, out.errorString());
        return false;
    }
    while (!in.atEnd()) {
        const QByteArray buffer = in.read(kChunk);
        // An empty read alone is no failure; only the error state tells it from the end of the
        // file.
        if (buffer.isEmpty() && in.error() != QFileDevice::NoError) {
            error = QStringLiteral("cannot read %1: %2").arg(from, in.errorString());
            return false;
        }
        if (out.write(buffer) != buffer.size()) {
            error = QStringLiteral("cannot write %1: %2").arg(to, out.errorString());
            return false;
        }
    }
    // flush() reports what a full disk refuses of the last buffer.
    if (!out.flush() || out.error() != QFileDevice::NoError) {
        error = QStringLiteral("cannot write %1: %2").arg(to, out.errorString());
        return false;
    }
    out.close();
    return true;
}

bool FileLayer::Rename(const QString& from, const QString& to, bool replace, QString& error) {
    const QByteArray f = QFile::encodeName(from), t = QFile::encodeName(to);
    const bool done = replace ? std::rename(f.constData(), t.constData()) == 0 : RenameNoReplace(f, t);
    if (!done)
        error = QStringLiteral("cannot rename %1 to %2: %3")
                    .arg(from, QFileInfo(to).fileName(), QString::fromLocal8Bit(std::strerror(errno)));
    return done;
}

namespace {

QString Reason() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

bool FileLayer::Flush(const QString& path, QString& error) {
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const bool done = fd >= 0 && FlushFile(fd);
    // The message is made before close, which could change errno.
    if (!done) error = QStringLiteral("cannot write %1 to disk: %2").arg(path, Reason());
    if (fd >= 0) close(fd);
    return done;
}

bool FileLayer::FlushFolder(const QString& folder, QString& error) {
    // The leading :: picks the free function; without it the name would mean this method.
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
        // Works on the descriptor, so the mode reaches the file opened above even if its path has
        // since changed hands. The result rests on this call, not on the owner step.
        done = fchmod(fd, of.mode) == 0;
    }
    if (!done) error = QStringLiteral("cannot set the mode of %1: %2").arg(path, Reason());
    if (fd >= 0) close(fd);
    return done;
}

// A file that is already gone counts as removed, so a repeated cleanup succeeds.
bool FileLayer::Remove(const QString& path) { return unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT; }

bool FileLayer::Exists(const QString& path) { return access(QFile::encodeName(path).constData(), F_OK) == 0; }

std::optional<FileDigest> FileLayer::Digest(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 size = 0;
    while (!file.atEnd()) {
        const QByteArray buffer = file.read(kChunk);
        if (buffer.isEmpty() && file.error() != QFileDevice::NoError) return std::nullopt;
        hash.addData(buffer);
        size += buffer.size();
    }
    // Asked once more after the loop, since the digest of a partly read file would look like a
    // valid one.
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    // The size is the count of bytes hashed, so both values describe the same read.
    return FileDigest{size, hash.result()};
}
