#pragma once
// One enhancement step over the working files, without any window: keep the previous file
// aside and copy the current one over it, have vekcli run, then take the result only when
// vekcli exited 0 and its output is a sound colour JPEG of the size the method gives;
// otherwise put both images back and tell what the user has.
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QFuture>
#include <functional>
#include <optional>

#include "gui/files/jpeg_check.h"
#include "gui/files/orientation.h"
#include "gui/files/working_files.h"

#include "gui/run/command_line.h"
#include "gui/run/vekcli_run.h"


// A step between its preparation and vekcli's end.
struct PreparedStep {
    bool prepared = false;  // the working files were prepared: vekcli may start
    QString failure;        // why not
    QSize expected;         // the size the result must have
};

// The check that takes vekcli's result, and the picture it decoded.
struct ResultDecode {
    JpegCheck check;
    QImage picture;                                                 // the stored grid
    Orientation orientation = QImageIOHandler::TransformationNone;  // the result's tag
    QImage shown;                                                   // the picture turned as the tag says
};

struct RunResult {
    bool prepared = false;  // the working files were prepared and vekcli was to start
    QString failure;        // why the step failed; empty when it did not
    QString state;          // after a failure: where the images are, checked against the files
    QString output;         // what the program printed
    QImage current;         // on success: the result, decoded by the check that took it
    Orientation orientation = QImageIOHandler::TransformationNone;  // its tag's turn
    QImage shown;                                                   // current turned as the tag says

    bool Succeeded() const { return failure.isEmpty(); }
};

// Before vekcli starts: the previous image is kept aside and the current one copied to the
// input's name. On failure nothing has changed.
PreparedStep PrepareStep(WorkingFiles& files, const CommandLine& line);

// After vekcli ended: takes the result (the previous image is the one already in memory) or
// puts both images back; on failure nothing of either image is lost and state says where each is.
// Waits for the decode of the result: for callers without an event loop.
RunResult FinishStep(WorkingFiles& files, const PreparedStep& step, const RunOutcome& outcome);

// The same in two halves, for a window thread that goes on meanwhile. BeginFinish, on the
// working files' thread, starts the one decode of the result on a worker (only when vekcli
// ended well) and reads the files' hashes while it runs; once the decode is done (at once when
// there was none), EndFinish takes the result or puts the images back.
struct FinishingStep {
    RunResult result;              // what is known before the decode
    QFuture<ResultDecode> decode;  // valid when the result is being decoded
    bool intact = false;           // the input was not changed by vekcli
    std::optional<FileDigest> written;
};
FinishingStep BeginFinish(WorkingFiles& files, const PreparedStep& step, const RunOutcome& outcome);
RunResult EndFinish(WorkingFiles& files, FinishingStep finishing);

// Starts the program of a command line (the program word first) and waits for its end,
// filling in how it ended; false when it could not be started. For driving a step without
// an event loop.
using StartAndWait = std::function<bool(const QStringList& arguments, RunOutcome& outcome)>;

// PrepareStep, start, FinishStep in one.
RunResult RunStep(WorkingFiles& files, const CommandLine& line, const StartAndWait& start);
