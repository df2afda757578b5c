/*
 * Finds a program, runs it in a process group of its own and reports how it ended. SuperShell
 * resolves the first word with FindProgram, starts the child without input, and then either lets a
 * console window follow it or waits for it here. Both ways lead to a last SIGKILL to the group
 * before the exit status is read; a failed lookup or start returns false with the reason in error.
 */
#include "gui/platform/super_shell.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "gui/platform/run_console.h"

namespace {

bool IsProgram(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// Idle wins when both flags are set; 0 leaves the priority as inherited.
int NicenessFor(quint32 creationFlags) {
    if (creationFlags & IDLE_PRIORITY_CLASS) return 19;
    if (creationFlags & BELOW_NORMAL_PRIORITY_CLASS) return 10;
    return 0;
}

}  // namespace

void SignalProcessGroup(qint64 pid, int sig) {
    // A negative pid addresses the group; with 0, kill would hit the caller's own group.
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
    // With an empty list findExecutable would search PATH itself, relative entries included.
    if (dirs.isEmpty()) return {};
    return QStandardPaths::findExecutable(name, dirs);
}

bool SuperShell(const QStringList& commandLine, const QString& directory, quint32 waitLimit, qint16 showWindow,
                quint32 creationFlags, ShellOutcome* outcome, RunConsole* console) {
    ShellOutcome local;
    ShellOutcome& out = outcome ? *outcome : local;
    out = ShellOutcome{};

    const QString program = commandLine.isEmpty() ? QString() : FindProgram(commandLine.first());
    if (program.isEmpty()) {
        out.error = QStringLiteral("Program not found: ") + (commandLine.isEmpty() ? QString() : commandLine.first());
        return false;
    }

    QProcess process;
    process.setProgram(program);
    process.setArguments(commandLine.mid(1));
    process.setWorkingDirectory(directory);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A child that reads its input gets end of file at once instead of waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    const int niceness = NicenessFor(creationFlags);
    // Runs in the child between fork and exec: a process group of its own, so that Cancel and
    // vek's end reach what it starts, and a lower scheduling priority.
    process.setChildProcessModifier([niceness] {
        setpgid(0, 0);
        if (niceness > 0) setpriority(PRIO_PROCESS, 0, niceness);
    });
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        out.error = process.errorString();
        return false;
    }
    // Kept now, since processId() is 0 once the process has ended.
    const qint64 group = process.processId();

    // Qt takes a signed int, with -1 for no limit: 3000000000 ms is cut to 2147483647, where a
    // plain cast would turn negative.
    const int limit = waitLimit == INFINITE ? -1 : static_cast<int>(std::min<quint32>(waitLimit, INT_MAX));
    if (showWindow != SW_HIDE) {
        std::unique_ptr<RunConsole> own;
        RunConsole* window = console;
        if (!window) {
            own = std::make_unique<RunConsole>();
            window = own.get();
        }
        window->Watch(process, limit);
        out.output = window->Output();
        out.cancelled = window->Cancelled();
        out.timedOut = window->TimedOut();
    } else {
        if (!process.waitForFinished(limit)) {
            // waitForFinished also returns false for a process that has already ended, which is no
            // time-out.
            out.timedOut = process.state() != QProcess::NotRunning;
            SignalProcessGroup(group, SIGKILL);
            // Waits for the killed child to be collected, so that the exit status read below is
            // final.
            process.waitForFinished(-1);
        }
        out.output = QString::fromLocal8Bit(process.readAll());
    }
    // A child it started and left behind goes with it.
    SignalProcessGroup(group, SIGKILL);
    out.crashed = process.exitStatus() == QProcess::CrashExit;
    // exitCode() is not meaningful after a crash.
    out.exitCode = out.crashed ? -1 : process.exitCode();
    return true;
}
