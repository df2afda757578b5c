/*
 * Takes one run from prepared files to an accepted or undone result. PrepareStep must come first,
 * then the program runs, then BeginFinish and EndFinish, or FinishStep for both at once. An empty
 * failure text is what marks success throughout: each stage goes on only while it is empty, and
 * EndFinish either keeps the new file or restores the old ones by it.
 */
#include "gui/run/run_step.h"

#include "methods/method_table.h"

#include <QtConcurrent/QtConcurrentRun>

namespace {

// Why a run failed before its output was looked at; empty when it ended well.
QString Failure(const RunOutcome& outcome) {
    // The first match wins, so a run that was cancelled and also counts as crashed is reported as
    // cancelled.
    if (!outcome.started) return QStringLiteral("vekcli could not be started. %1").arg(outcome.error);
    if (outcome.cancelled) return QStringLiteral("The run was cancelled.");
    if (outcome.timedOut) return QStringLiteral("The run took too long and was ended.");
    if (outcome.crashed) return QStringLiteral("vekcli ended abnormally.");
    if (outcome.exitCode != 0) return QStringLiteral("vekcli ended with status %1.").arg(outcome.exitCode);
    return {};
}

// The size of the result: the scale of the method vekcli takes by the word's first letter.
QSize ExpectedSize(QSize input, const CommandLine& line) {
    // Word 3 follows the program and the two paths. With a scale of 2, an input of 640 x 480 must
    // give 1280 x 960; a word without a table entry must keep the size.
    const MethodEntry* method = MethodOfWord(line.arguments.value(3).toLatin1().constData());
    return method ? input * method->scale : input;
}

}  // namespace

PreparedStep PrepareStep(WorkingFiles& files, const CommandLine& line) {
    PreparedStep step;
    // Measured before the run, because vekcli writes its output to this same path and the input's
    // size could no longer be read there.
    step.expected = ExpectedSize(JpegSize(files.CurPath()), line);
    step.prepared = files.PrepareRun();
    if (!step.prepared) step.failure = files.Error();
    return step;
}

FinishingStep BeginFinish(WorkingFiles& files, const PreparedStep& step, const RunOutcome& outcome) {
    FinishingStep finishing;
    RunResult& result = finishing.result;
    result.prepared = step.prepared;
    result.output = outcome.output;
    result.failure = Failure(outcome);
    // No decode is started for a failed run, and EndFinish then leaves the future alone.
    if (!result.Succeeded()) return finishing;
    // The one decode of the result: the check that accepts it gives the picture shown. The
    // input's and the result's hashes are read meanwhile; the working files stay on this thread.
    finishing.decode = QtConcurrent::run([path = files.CurPath(), expected = step.expected] {
        ResultDecode decoded;
        decoded.check = CheckJpeg(path, expected, &decoded.picture);
        if (decoded.check.sound) {
            // The orientation is read only from a file that passed the check; otherwise the turned
            // picture stays empty.
            decoded.orientation = FileOrientation(path);
            decoded.shown = Oriented(decoded.picture, decoded.orientation);
        }
        return decoded;
    });
    finishing.intact = files.InputIntact();
    finishing.written = files.ResultDigest();
    return finishing;
}

RunResult EndFinish(WorkingFiles& files, FinishingStep finishing) {
    RunResult result = std::move(finishing.result);
    if (result.Succeeded()) {
        // Waits here if the decode is still running, so a window thread should call this only once
        // the future has finished.
        const ResultDecode decoded = finishing.decode.result();
        result.current = decoded.picture;
        result.orientation = decoded.orientation;
        result.shown = decoded.shown;
        // An unusable result is reported ahead of a changed input when both are true.
        if (!decoded.check.sound)
            result.failure =
                QStringLiteral("The image written by vekcli is not usable: %1.").arg(decoded.check.problem);
        else if (!finishing.intact)
            result.failure = QStringLiteral("vekcli changed its input file.");
    }
    // Asked again because the checks above may have set a failure.
    if (result.Succeeded()) {
        files.FinishRun(finishing.written);
    } else {
        // A result may have decoded well and still be refused, as when the input was changed, so
        // its pictures are cleared before the files go back.
        result.current = QImage();
        result.shown = QImage();
        result.state = files.RestoreRun();
    }
    return result;
}

RunResult FinishStep(WorkingFiles& files, const PreparedStep& step, const RunOutcome& outcome) {
    return EndFinish(files, BeginFinish(files, step, outcome));
}

RunResult RunStep(WorkingFiles& files, const CommandLine& line, const StartAndWait& start) {
    const PreparedStep step = PrepareStep(files, line);
    // Returns without FinishStep, so nothing is restored for a step that was never prepared.
    if (!step.prepared) {
        RunResult result;
        result.failure = step.failure;
        return result;
    }
    RunOutcome outcome;
    outcome.started = start(line.arguments, outcome);
    return FinishStep(files, step, outcome);
}
