#include "gui/platform/private_directory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kOwnerFile[] = "vek-owner";
constexpr qint64 kRecordLimit = 4096;

// A folder this process may create files in, and where no one else may rename or remove
// them: owned by this user or root, and sticky if others may write it. In a folder others may
// write without the sticky bit, another user could move vek's folder away and put one of
// theirs in its place.
bool IsWritableFolder(const QByteArray& path) {
    struct stat st;
    if (path.isEmpty() || stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        access(path.constData(), W_OK | X_OK) != 0)
        return false;
    if (st.st_uid != geteuid() && st.st_uid != 0) return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0;
}

QByteArray ReadSmallFile(const char* path) {
    QFile file(QFile::decodeName(path));
    return file.open(QIODevice::ReadOnly) ? file.read(kRecordLimit) : QByteArray();
}

// Field 22 of /proc/PID/stat: when the process started, in clock ticks after boot. Together
// with the pid it names one process, even after the pid has been given to another.
QByteArray StartTime(const QByteArray& pid) {
    const QByteArray stat = ReadSmallFile("/proc/" + pid + "/stat");
    const qsizetype end = stat.lastIndexOf(')');  // the command name may hold spaces
    if (end < 0) return {};
    const QList<QByteArray> fields = stat.mid(end + 2).split(' ');
    return fields.size() > 19 ? fields.at(19) : QByteArray();
}

QByteArray BootId() { return ReadSmallFile("/proc/sys/kernel/random/boot_id").trimmed(); }

// Which machine this is: a temporary folder on a network file system is seen by several, and
// the boot id and pids of one say nothing about another's processes.
QByteArray HostName() {
    char name[256] = {};
    return gethostname(name, sizeof name - 1) == 0 ? QByteArray(name) : QByteArray();
}

QByteArray MachineId() {
    const QByteArray id = ReadSmallFile("/etc/machine-id").trimmed();
    return id.isEmpty() ? ReadSmallFile("/var/lib/dbus/machine-id").trimmed() : id;
}

// The state letter of /proc/PID/stat, after the command name: 'Z' for a process that has
// ended and waits for its parent to reap it.
char ProcessState(const QByteArray& pid) {
    const QByteArray stat = ReadSmallFile("/proc/" + pid + "/stat");
    const qsizetype end = stat.lastIndexOf(')');
    return end >= 0 && stat.size() > end + 2 ? stat.at(end + 2) : '\0';
}

QByteArray PidNamespace() {
    char link[256];
    const ssize_t n = readlink("/proc/self/ns/pid", link, sizeof link);
    return n > 0 ? QByteArray(link, int(n)) : QByteArray();
}

QByteArray Field(const QByteArray& record, const QByteArray& key) {
    for (const QByteArray& line : record.split('\n'))
        if (line.startsWith(key + '=')) return line.mid(key.size() + 1);
    return {};
}

// The names in an open folder; the folder stays open.
QList<QByteArray> ListNames(int dir) {
    QList<QByteArray> names;
    const int listing = dup(dir);
    DIR* entries = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!entries) {
        if (listing >= 0) close(listing);
        return names;
    }
    // The duplicate shares the position of earlier listings of the same folder.
    rewinddir(entries);
    while (const dirent* entry = readdir(entries)) names << QByteArray(entry->d_name);
    closedir(entries);
    return names;
}

// Unlinks the files of the open folder dir that isOwn accepts (not folders, nor the record).
void RemoveOwnFiles(int dir, const OwnFileTest& isOwn) {
    for (const QByteArray& name : ListNames(dir)) {
        struct stat st;
        if (name == kOwnerFile || !isOwn(QFile::decodeName(name))) continue;
        if (fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
            unlinkat(dir, name.constData(), 0);
    }
}

// Opens a folder of this user's with mode 0700, not through a symbolic link; -1 otherwise.
int OpenOwnFolder(int parent, const char* name) {
    const int dir = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return -1;
    struct stat st;
    if (fstat(dir, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 07777) != 0700) {
        close(dir);
        return -1;
    }
    return dir;
}

// The owner record in an open folder, if it is a file of this user's.
QByteArray ReadRecord(int dir) {
    const int fd = openat(dir, kOwnerFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st;
    QByteArray record;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid()) {
        record.resize(kRecordLimit);
        const ssize_t n = read(fd, record.data(), record.size());
        record.resize(n > 0 ? n : 0);
    }
    close(fd);
    return record;
}

// Removes what is vek's in the open folder name of parent, then the folder if nothing else is
// left. The owner record goes last and only then, so a folder holding a file of someone else's
// stays recognisable as vek's.
bool RemoveFolderAt(int parent, const char* name, int dir, const OwnFileTest& isOwn) {
    RemoveOwnFiles(dir, isOwn);
    for (const QByteArray& left : ListNames(dir))
        if (left != "." && left != ".." && left != kOwnerFile) return false;
    unlinkat(dir, kOwnerFile, 0);
    return unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

}  // namespace

int OpenPrivateDirectory(const QString& path, QString& error) {
    const QByteArray name = QFile::encodeName(path);
    const int dir = open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (dir < 0 || fstat(dir, &st) != 0) {
        error = QStringLiteral("cannot open the folder %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        if (dir >= 0) close(dir);
        return -1;
    }
    if (st.st_uid != geteuid() || (st.st_mode & 07777) != 0700) {
        error = QStringLiteral("the folder %1 is not this user's alone (owner %2, mode %3)")
                    .arg(path)
                    .arg(st.st_uid)
                    .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
        close(dir);
        return -1;
    }
    return dir;
}

QString HandlePath(int dir) {
    const QString path = QStringLiteral("/proc/%1/fd/%2").arg(qint64(getpid())).arg(dir);
    struct stat byPath, byHandle;
    // Without /proc the folder can only be reached by its name.
    if (stat(QFile::encodeName(path).constData(), &byPath) != 0 || fstat(dir, &byHandle) != 0 ||
        byPath.st_dev != byHandle.st_dev || byPath.st_ino != byHandle.st_ino)
        return {};
    return path;
}

bool RemovePrivateDirectory(int dir, const OwnFileTest& isOwn) {
    RemoveOwnFiles(dir, isOwn);
    for (const QByteArray& left : ListNames(dir))
        if (left != "." && left != ".." && left != kOwnerFile) return false;
    unlinkat(dir, kOwnerFile, 0);
    // The folder is removed where it is now, and only if the name there still is this folder.
    char where[4096];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(dir);
    const ssize_t n = readlink(link.constData(), where, sizeof where - 1);
    if (n <= 0) return false;
    const QByteArray path(where, int(n));
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0 || path.endsWith(" (deleted)")) return path.endsWith(" (deleted)");
    const int parent = open(slash == 0 ? "/" : path.left(slash).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return false;
    const QByteArray name = path.mid(slash + 1);
    struct stat there, mine;
    const bool same = fstatat(parent, name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 && fstat(dir, &mine) == 0 &&
                      there.st_dev == mine.st_dev && there.st_ino == mine.st_ino;
    const bool gone = same && unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0;
    close(parent);
    return gone;
}

QString ChooseTemporaryFolder(const QByteArray& tmpdir, const QString& fallback) {
    // A name that does not survive decoding (not UTF-8) would not name the same folder again.
    if (!tmpdir.isEmpty() && QFile::encodeName(QFile::decodeName(tmpdir)) == tmpdir) {
        const QString folder = QDir::cleanPath(QDir::current().absoluteFilePath(QFile::decodeName(tmpdir)));
        if (IsWritableFolder(QFile::encodeName(folder))) return folder;
    }
    return IsWritableFolder(QFile::encodeName(fallback)) ? fallback : QString();
}

QString ChooseTemporaryFolder() { return ChooseTemporaryFolder(qgetenv("TMPDIR"), QStringLiteral("/tmp")); }

QByteArray OwnerRecord() {
    const QByteArray pid = QByteArray::number(qint64(getpid()));
    return "pid=" + pid + "\nstart=" + StartTime(pid) + "\nboot=" + BootId() + "\npidns=" + PidNamespace() +
           "\nhost=" + HostName() + "\nmachine=" + MachineId() + "\n";
}

bool OwnerHasEnded(const QByteArray& record) {
    const QByteArray pid = Field(record, "pid"), start = Field(record, "start"), boot = Field(record, "boot");
    bool isNumber = false;
    const qint64 number = pid.toLongLong(&isNumber);
    if (!isNumber || number <= 0 || start.isEmpty() || boot.isEmpty()) return false;
    // A folder of another machine, or of one that cannot be told, is never judged from here:
    // its boot id and pids are that machine's.
    const QByteArray host = HostName(), machine = MachineId();
    if (host.isEmpty() || Field(record, "host") != host || Field(record, "machine") != machine) return false;
    // Every process of an earlier boot of this machine has ended.
    if (boot != BootId()) return true;
    // A pid of another pid namespace (a container sharing the folder) cannot be looked up here.
    if (Field(record, "pidns") != PidNamespace()) return false;
    if (kill(pid_t(number), 0) != 0 && errno == ESRCH) return true;
    // The pid runs (perhaps as another user's), but it may since have been given to another
    // process, or it has ended and is not reaped yet.
    const QByteArray now = StartTime(pid);
    return !now.isEmpty() && (now != start || ProcessState(pid) == 'Z');
}

QString CreatePrivateDirectory(const QString& base, QString& error) {
    QByteArray path = QFile::encodeName(base) + "/vek-XXXXXX";
    if (!mkdtemp(path.data())) {
        error =
            QStringLiteral("cannot make a folder in %1: %2").arg(base, QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    // mkdtemp's mode is subject to the umask; this mode is what keeps others out.
    const QByteArray record = OwnerRecord();
    int fd = -1;
    bool done = chmod(path.constData(), 0700) == 0;
    if (done) fd = open(path + '/' + kOwnerFile, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    done = fd >= 0 && write(fd, record.constData(), size_t(record.size())) == record.size();
    if (fd >= 0) done = close(fd) == 0 && done;
    if (!done) {
        error = QStringLiteral("cannot set up the folder %1: %2")
                    .arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno)));
        unlink(path + '/' + kOwnerFile);
        rmdir(path.constData());
        return {};
    }
    return QFile::decodeName(path);
}

bool RemovePrivateDirectory(const QString& path, const OwnFileTest& isOwn) {
    const QByteArray parentPath = QFile::encodeName(QFileInfo(path).absolutePath());
    const QByteArray name = QFile::encodeName(QFileInfo(path).fileName());
    const int parent = open(parentPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return errno == ENOENT;
    const int dir = openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const bool gone = dir >= 0 ? RemoveFolderAt(parent, name.constData(), dir, isOwn) : errno == ENOENT;
    if (dir >= 0) close(dir);
    close(parent);
    return gone;
}

int RemoveStalePrivateDirectories(const QString& base, const OwnFileTest& isOwn) {
    static const QRegularExpression form(QStringLiteral("^vek-[A-Za-z0-9]{6}$"));
    const int parent = open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return 0;
    int removed = 0;
    for (const QByteArray& name : ListNames(parent)) {
        if (!form.match(QString::fromLatin1(name)).hasMatch()) continue;
        const int dir = OpenOwnFolder(parent, name.constData());
        if (dir < 0) continue;
        const QByteArray record = ReadRecord(dir);
        if (!record.isEmpty() && OwnerHasEnded(record) && RemoveFolderAt(parent, name.constData(), dir, isOwn))
            ++removed;
        close(dir);
    }
    close(parent);
    return removed;
}
