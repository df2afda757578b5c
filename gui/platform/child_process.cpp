#include "gui/platform/child_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

bool IsProgram(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

int NicenessFor(ChildPriority priority) {
    switch (priority) {
        case ChildPriority::Idle:
            return 19;
        case ChildPriority::BelowNormal:
            return 10;
        case ChildPriority::Normal:
            break;
    }
    return 0;
}

}  // namespace

void SignalProcessGroup(qint64 pid, int sig) {
    if (pid > 0) ::kill(-pid_t(pid), sig);
}

QString FindProgram(const QString& name) {
    if (name.isEmpty()) return {};
    if (QDir::isAbsolutePath(name)) return IsProgram(name) ? name : QString();
    // A relative path with a folder in it would be resolved against the current directory.
    if (name.contains(QLatin1Char('/'))) return {};
    const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
    if (IsProgram(beside)) return beside;
    // Only absolute PATH entries: an empty or relative one would mean the current directory.
    QStringList dirs;
    for (const QString& dir : qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(dir)) dirs << dir;
    if (dirs.isEmpty()) return {};
    return QStandardPaths::findExecutable(name, dirs);
}

void PrepareChild(QProcess& process, ChildPriority priority) {
    const int niceness = NicenessFor(priority);
    const pid_t parent = getpid();
    // Only async-signal-safe calls: this runs in the child between fork and exec. SIGTERM, so
    // vekcli removes its unfinished output; a parent that died before the prctl took effect
    // has left this child to another parent already.
    process.setChildProcessModifier([niceness, parent] {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        if (niceness > 0) setpriority(PRIO_PROCESS, 0, niceness);
    });
}
