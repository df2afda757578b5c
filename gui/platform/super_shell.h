#pragma once
// Stands in for CreateProcessA + WaitForSingleObject: starts a program and waits for its end.
// The program is started from an argument list, never through a shell, and is looked up in
// the front end's own directory first, then on PATH, never in the current directory.
#include <QString>
#include <QStringList>
#include <QtGlobal>

class RunConsole;

constexpr quint32 INFINITE = 0xFFFFFFFFu;         // wait limit: no time-out
constexpr qint16 SW_HIDE = 0;                     // show state: no console window
constexpr qint16 SW_SHOWNORMAL = 1;               // show state: console window shown
constexpr quint32 IDLE_PRIORITY_CLASS = 0x40;     // creation flag: nice 19
constexpr quint32 BELOW_NORMAL_PRIORITY_CLASS = 0x4000;  // creation flag: nice 10

// How a started program ended, for the caller's failure handling.
struct ShellOutcome {
    int exitCode = -1;
    bool crashed = false;    // ended by a signal (a cancel or a time-out included)
    bool cancelled = false;  // ended by the console window's Cancel
    bool timedOut = false;   // ended because a finite wait limit passed
    QString output;          // standard output and standard error, interleaved
    QString error;           // why it could not be started
};

// Sends sig to every process of the group a started program leads (it runs in a group of its
// own, so the processes it starts are ended with it). pid <= 0 does nothing.
void SignalProcessGroup(qint64 pid, int sig);

// Path of the program a bare name resolves to, or empty. An absolute path is taken as is.
QString FindProgram(const QString& name);

// commandLine: the program word, then its arguments. directory: the child's working
// directory. waitLimit: milliseconds, INFINITE for none. showWindow: SW_HIDE, or the
// console window is shown (console if given, else a window of its own). creationFlags:
// the priority class. The program leads a process group of its own; whatever of that group
// is still running when the program has ended is killed. True when the program was started (after its end), false when it
// could not be started.
bool SuperShell(const QStringList& commandLine, const QString& directory, quint32 waitLimit, qint16 showWindow,
                quint32 creationFlags, ShellOutcome* outcome = nullptr, RunConsole* console = nullptr);
