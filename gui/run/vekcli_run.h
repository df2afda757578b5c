#pragma once
// One run of vekcli, without a window and without waiting: owns the process, its process group,
// the time limit and the grace before a kill, reads the output for the progress as it arrives,
// and tells what it read and, once, how the run ended. Everything happens in the event loop
// that is running anyway; nothing here waits.
#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <optional>

#include "gui/platform/child_process.h"
#include "gui/run/vekcli_progress.h"

struct RunOptions {
    QString directory;                               // the child's working directory
    std::optional<std::chrono::milliseconds> limit;  // none: no time-out
    ChildPriority priority = ChildPriority::Idle;
};

// How a run ended.
struct RunOutcome {
    bool started = false;  // false: it could not be started, error says why
    int exitCode = -1;
    bool crashed = false;    // ended by a signal (a cancel or a time-out included)
    bool cancelled = false;  // ended by cancel()
    bool timedOut = false;   // ended because the limit passed
    QString output;          // standard output and standard error, interleaved
    QString error;           // why it could not be started
};

class VekcliRun : public QObject {
    Q_OBJECT
public:
    // commandLine: the program word, then its arguments, handed over as they are, never to a shell.
    VekcliRun(QStringList commandLine, RunOptions options, VekcliProgress progress = VekcliProgress(0, 0),
              QObject* parent = nullptr);
    // A run still going is ended with all it started.
    ~VekcliRun() override;

    // Starts the program; finished follows later from the event loop, also when it cannot start.
    void start();
    // Ends the program and all it started: asked first, killed after a grace period.
    void cancel();

    bool isRunning() const { return running_; }
    // The program's process id while it runs, 0 otherwise.
    qint64 processId() const;

    // Grace after SIGTERM before the group is killed.
    static constexpr std::chrono::milliseconds kGrace{2000};

Q_SIGNALS:
    void output(const QByteArray& bytes);
    void progress(int done, int total);
    void finished(const RunOutcome& outcome);

private:
    void read();
    void ended(int exitCode, QProcess::ExitStatus status);
    void failedToStart();
    void endGroup();
    void conclude();

    QStringList commandLine_;
    RunOptions options_;
    VekcliProgress progress_;
    QProcess process_;
    QTimer limit_;
    QTimer grace_;
    qint64 group_ = 0;
    QByteArray bytes_;
    RunOutcome outcome_;
    bool running_ = false;
};

Q_DECLARE_METATYPE(RunOutcome)

class RunConsole;

// The console window as a view of a run: it shows what the run reads, and its Cancel cancels.
void FeedConsole(VekcliRun& run, RunConsole& console);
