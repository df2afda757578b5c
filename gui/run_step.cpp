#include "run_step.h"

#include "picture_file.h"
#include "platform/run_console.h"
#include "vekcli_progress.h"
#include "working_files.h"

#include <QDir>

namespace {

// Why a run failed, for the message; empty when it did not.
QString Failure(bool started, const ShellOutcome& outcome, bool decoded) {
    if (!started) return QStringLiteral("vekcli could not be started. %1").arg(outcome.error);
    if (outcome.cancelled) return QStringLiteral("The run was cancelled.");
    if (outcome.timedOut) return QStringLiteral("The run took too long and was ended.");
    if (outcome.crashed) return QStringLiteral("vekcli ended abnormally.");
    if (outcome.exitCode != 0) return QStringLiteral("vekcli ended with status %1.").arg(outcome.exitCode);
    if (!decoded) return QStringLiteral("The image written by vekcli could not be read.");
    return {};
}

}  // namespace

RunResult RunStep(WorkingFiles& files, const CommandLine& line, const StartAndWait& start) {
    RunResult result;
    // The previous file is kept aside, so a failed run can give both files back.
    if (!files.PrepareRun()) {
        result.failure = QStringLiteral("The working files could not be prepared for the run.");
        return result;
    }
    result.prepared = true;
    ShellOutcome outcome;
    const bool started = start(line.arguments, outcome);
    result.output = outcome.output;

    if (started && !outcome.crashed && outcome.exitCode == 0) {
        result.current = DecodePicture(files.CurPath());
        result.previous = DecodePicture(files.PrevPath());
    }
    result.failure = Failure(started, outcome, !result.current.isNull() && !result.previous.isNull());
    if (result.Succeeded()) {
        files.FinishRun();
    } else {
        result.current = QImage();
        result.previous = QImage();
        files.RestoreRun();
    }
    return result;
}

bool StartInConsole(const QStringList& arguments, const VekcliProgress& progress, ShellOutcome& outcome) {
    RunConsole console;
    console.SetProgressReader(progress);
    return SuperShell(arguments, QDir::currentPath(), INFINITE, SW_SHOWNORMAL, IDLE_PRIORITY_CLASS, &outcome,
                      &console);
}
