#pragma once
// A run of vekcli as a flow of its own, in three steps: the working files are prepared, every
// window but the console hidden and vekcli started, its output and progress fed to the console;
// once vekcli has ended, its result is checked and decoded on a worker while the window thread
// goes on; then the result is taken (or both images put back) and the window comes back with
// it. One run at a time.
#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>

#include "gui/files/orientation.h"
#include "gui/files/working_files.h"
#include "gui/run/command_line.h"
#include "gui/run/run_step.h"

class RunConsole;
class VekcliRun;

class RunFlow : public QObject {
    Q_OBJECT

public:
    // What the flow asks of the window it serves.
    struct Window {
        std::function<void()> hide;                       // every window goes but the console
        std::function<void(const RunResult&)> done;       // the last step: the windows come back
        std::function<void(const QString&)> notPrepared;  // the files could not be prepared: why
    };
    RunFlow(WorkingFiles& files, Window window, QObject* parent = nullptr);
    // A vekcli still running is ended with its group.
    ~RunFlow() override;

    // The program word of a run, vekcli unless told otherwise.
    void setProgram(const QString& program) { program_ = program; }
    // The command line a run of the method would run now: its word and values as the dialog
    // gives them for the picture as shown, turned from the stored grid by orientation.
    CommandLine commandLine(const QString& command, const QList<int>& values, Orientation orientation) const;
    QString lastCommandLine() const { return lastCommandLine_; }

    // Runs the method on the working files; shown is the picture's size as shown. Nothing
    // happens while a run is going on.
    void run(const QString& command, const QList<int>& values, Orientation orientation, QSize shown);
    // Whether a run has begun and its last step not yet come.
    bool isRunning() const { return bool(step_); }
    // Ends vekcli's whole group when it runs: true, and the run's last steps follow as after any
    // end; false when vekcli is not running (no run, or its result being taken).
    bool cancel();

private:
    // vekcli has ended: the console goes and the result is decoded on a worker.
    void vekcliEnded(const RunOutcome& outcome);
    // The result is decoded (or there was none): taken, and the window told.
    void resultDecoded();

    WorkingFiles& files_;
    Window window_;
    QString program_ = QStringLiteral("vekcli");
    QString lastCommandLine_;
    // What a run keeps from its first step to its last.
    struct Step {
        PreparedStep prepared;
        FinishingStep finishing;
    };
    std::unique_ptr<Step> step_;
    // The run goes first, ending a vekcli still running, then its console.
    std::unique_ptr<RunConsole> console_;
    std::unique_ptr<VekcliRun> runner_;
};
