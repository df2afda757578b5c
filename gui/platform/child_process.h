#pragma once
// Starting a child program: found by name beside vek or on the PATH (never in the current
// directory), started at a lower priority as the leader of a process group of its own, and
// ended when the front end dies, however it dies.
#include <QString>

class QProcess;

enum class ChildPriority { Normal, BelowNormal, Idle };

// Sends sig to every process of the group a started program leads. pid <= 0 does nothing.
void SignalProcessGroup(qint64 pid, int sig);

// Path of the program a bare name resolves to: the front end's own directory first, then the
// absolute entries of PATH; empty when there is none. An absolute path is taken as is.
QString FindProgram(const QString& name);

// Between fork and exec, in the child: a process group of its own, the priority, and SIGTERM
// when the front end ends (a front end that is already gone by then ends it at once).
void PrepareChild(QProcess& process, ChildPriority priority);
