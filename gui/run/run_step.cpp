#include "gui/run/run_step.h"

#include "gui/files/jpeg_check.h"
#include "gui/files/working_files.h"
#include "methods/method_table.h"

#include <future>
#include <system_error>

namespace {

// Why a run failed before its output was looked at; empty when it ended well.
QString Failure(const RunOutcome& outcome) {
    if (!outcome.started) return QStringLiteral("vekcli could not be started. %1").arg(outcome.error);
    if (outcome.cancelled) return QStringLiteral("The run was cancelled.");
    if (outcome.timedOut) return QStringLiteral("The run took too long and was ended.");
    if (outcome.crashed) return QStringLiteral("vekcli ended abnormally.");
    if (outcome.exitCode != 0) return QStringLiteral("vekcli ended with status %1.").arg(outcome.exitCode);
    return {};
}

// The size of the result: the scale of the method vekcli takes by the word's first letter.
QSize ExpectedSize(QSize input, const CommandLine& line) {
    const MethodEntry* method = MethodOfWord(line.arguments.value(3).toLatin1().constData());
    return method ? input * method->scale : input;
}

}  // namespace

PreparedStep PrepareStep(WorkingFiles& files, const CommandLine& line) {
    PreparedStep step;
    step.expected = ExpectedSize(JpegSize(files.CurPath()), line);
    step.prepared = files.PrepareRun();
    if (!step.prepared) step.failure = files.Error();
    return step;
}

RunResult FinishStep(WorkingFiles& files, const PreparedStep& step, const RunOutcome& outcome) {
    RunResult result;
    result.prepared = step.prepared;
    result.output = outcome.output;
    result.failure = Failure(outcome);
    std::optional<FileDigest> written;
    if (result.Succeeded()) {
        // The one decode of the result: the check that accepts it gives the picture shown. The
        // input's and the result's hashes are read meanwhile; the working files stay on this
        // thread.
        const auto decode = [path = files.CurPath(), expected = step.expected, &result] {
            return CheckJpeg(path, expected, &result.current);
        };
        std::future<JpegCheck> decoded;
        try {
            decoded = std::async(std::launch::async, decode);
        } catch (const std::system_error&) {
            // No thread to be had: decoded here, after the hash.
        }
        const bool intact = files.InputIntact();
        written = files.ResultDigest();
        const JpegCheck check = decoded.valid() ? decoded.get() : decode();
        if (!check.sound)
            result.failure = QStringLiteral("The image written by vekcli is not usable: %1.").arg(check.problem);
        else if (!intact)
            result.failure = QStringLiteral("vekcli changed its input file.");
    }
    if (result.Succeeded()) {
        files.FinishRun(written);
    } else {
        result.current = QImage();
        result.state = files.RestoreRun();
    }
    return result;
}

RunResult RunStep(WorkingFiles& files, const CommandLine& line, const StartAndWait& start) {
    const PreparedStep step = PrepareStep(files, line);
    if (!step.prepared) {
        RunResult result;
        result.failure = step.failure;
        return result;
    }
    RunOutcome outcome;
    outcome.started = start(line.arguments, outcome);
    return FinishStep(files, step, outcome);
}
