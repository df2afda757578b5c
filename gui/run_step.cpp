/*
 * Carries one step from preparing the files to accepting or undoing the result. The starter is
 * passed in and must block until the program has ended, since the output file is examined right
 * after it returns. Each later check runs only while no failure is recorded, so the first reason
 * found is the one reported. A clean pass ends in FinishRun(), a failure after the preparation in
 * RestoreRun().
 */
#include "gui/run_step.h"

#include "gui/jpeg_check.h"
#include "gui/picture_file.h"
#include "gui/platform/run_console.h"
#include "gui/vekcli_progress.h"
#include "gui/working_files.h"
#include "methods/method_table.h"

#include <QDir>

namespace {

// Why a run failed before its output was looked at; empty when it ended well.
QString Failure(bool started, const ShellOutcome& outcome) {
    if (!started) return QStringLiteral("vekcli could not be started. %1").arg(outcome.error);
    // Asked before the crash and the exit status: a run ended by a cancel or time-out can also
    // count as crashed, and the user should read the real cause.
    if (outcome.cancelled) return QStringLiteral("The run was cancelled.");
    if (outcome.timedOut) return QStringLiteral("The run took too long and was ended.");
    if (outcome.crashed) return QStringLiteral("vekcli ended abnormally.");
    if (outcome.exitCode != 0) return QStringLiteral("vekcli ended with status %1.").arg(outcome.exitCode);
    return {};
}

// The size of the result: the scale of the method vekcli takes by the word's first letter.
QSize ExpectedSize(QSize input, const CommandLine& line) {
    // The fourth argument is the method word. With a scale of 2, a 640 x 480 input must give 1280
    // x 960; an unknown method expects the input's size.
    const MethodEntry* method = MethodOfWord(line.arguments.value(3).toLatin1().constData());
    return method ? input * method->scale : input;
}

}  // namespace

RunResult RunStep(WorkingFiles& files, const CommandLine& line, const StartAndWait& start) {
    RunResult result;
    // Measured before PrepareRun(), while the current path still holds the input and not vekcli's
    // output.
    const QSize expected = ExpectedSize(JpegSize(files.CurPath()), line);
    // The previous image is kept aside and the current one copied to the input's name.
    if (!files.PrepareRun()) {
        result.failure = files.Error();
        return result;
    }
    result.prepared = true;
    ShellOutcome outcome;
    const bool started = start(line.arguments, outcome);
    result.output = outcome.output;

    result.failure = Failure(started, outcome);
    if (result.Succeeded()) {
        const JpegCheck check = CheckJpeg(files.CurPath(), expected);
        if (!check.sound)
            result.failure = QStringLiteral("The image written by vekcli is not usable: %1.").arg(check.problem);
        else if (!files.InputIntact())
            result.failure = QStringLiteral("vekcli changed its input file.");
    }
    if (result.Succeeded()) {
        result.current = DecodePicture(files.CurPath());
        result.previous = DecodePicture(files.PrevPath());
        if (result.current.isNull() || result.previous.isNull())
            result.failure = QStringLiteral("The image written by vekcli could not be read.");
    }
    if (result.Succeeded()) {
        files.FinishRun();
    } else {
        // One of the two may have decoded; a failed step hands out neither.
        result.current = QImage();
        result.previous = QImage();
        result.state = files.RestoreRun();
    }
    return result;
}

bool StartInConsole(const QStringList& arguments, const VekcliProgress& progress, ShellOutcome& outcome) {
    RunConsole console;
    console.SetProgressReader(progress);
    return SuperShell(arguments, QDir::currentPath(), INFINITE, SW_SHOWNORMAL, IDLE_PRIORITY_CLASS, &outcome,
                      &console);
}
