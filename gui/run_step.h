#pragma once
// One enhancement step over the working files, without any window: keep the previous file
// aside and copy the current one over it, start vekcli and wait for its end, then take the
// result only when vekcli exited 0 and its output is a sound colour JPEG of the size the
// method gives; otherwise put both images back and tell what the user has.
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "gui/command_line.h"
#include "gui/platform/super_shell.h"

class VekcliProgress;
class WorkingFiles;

// Starts the program of a command line (the program word first) and waits for its end,
// filling in how it ended; false when it could not be started.
using StartAndWait = std::function<bool(const QStringList& arguments, ShellOutcome& outcome)>;

struct RunResult {
    bool prepared = false;  // the working files were prepared and the starter was called
    QString failure;        // why the step failed; empty when it did not
    QString state;          // after a failure: where the images are, checked against the files
    QString output;         // what the program printed
    QImage current;         // on success: the result
    QImage previous;        // on success: the image before the step

    bool Succeeded() const { return failure.isEmpty(); }
};

// On failure nothing of either image is lost; state says where each is.
RunResult RunStep(WorkingFiles& files, const CommandLine& line, const StartAndWait& start);

// The starter of a run from the front end: the program at idle priority in the current
// directory, its output and progress in a console window, waited for without time-out.
bool StartInConsole(const QStringList& arguments, const VekcliProgress& progress, ShellOutcome& outcome);
