/*
 * Drives one child process through signals and two timers. A run begins in start() and leaves
 * through conclude(), reached from ended() or, when nothing could be started, from a zero timer.
 * Cancelling and the time limit share one path: SIGTERM to the group, then SIGKILL once the grace
 * timer fires. In between, read() passes each piece of output on and feeds the progress reader.
 */
#include "gui/run/vekcli_run.h"

#include "gui/platform/run_console.h"

#include <csignal>

VekcliRun::VekcliRun(QStringList commandLine, RunOptions options, VekcliProgress progress, QObject* parent)
    : QObject(parent), commandLine_(std::move(commandLine)), options_(std::move(options)), progress_(progress) {
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setStandardInputFile(QProcess::nullDevice());
    limit_.setSingleShot(true);
    grace_.setSingleShot(true);
    connect(&process_, &QProcess::readyReadStandardOutput, this, &VekcliRun::read);
    connect(&process_, &QProcess::finished, this, &VekcliRun::ended);
    connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) failedToStart();
    });
    connect(&limit_, &QTimer::timeout, this, [this] {
        outcome_.timedOut = true;
        endGroup();
    });
    // What ignores SIGTERM is killed.
    connect(&grace_, &QTimer::timeout, this, [this] { SignalProcessGroup(group_, SIGKILL); });
}

VekcliRun::~VekcliRun() {
    if (!running_) return;
    // Cut off first: QProcess's destructor may still emit finished, when the members its handler
    // uses are already gone.
    disconnect(&process_, nullptr, this, nullptr);
    SignalProcessGroup(group_, SIGKILL);
    // Reaped by QProcess's own destructor, which waits for the killed child.
}

qint64 VekcliRun::processId() const { return running_ ? group_ : 0; }

void VekcliRun::start() {
    if (running_) return;
    outcome_ = RunOutcome{};
    bytes_.clear();
    running_ = true;
    // No bytes yet: this only asks for the opening figure, so a view knows the total before any
    // output.
    const RunProgress first = progress_({});
    Q_EMIT progress(first.done, first.total);
    const QString program = commandLine_.isEmpty() ? QString() : FindProgram(commandLine_.first());
    if (program.isEmpty()) {
        outcome_.error = QStringLiteral("Program not found: ") + commandLine_.value(0);
        // Told from the event loop, as every other ending is.
        QTimer::singleShot(0, this, &VekcliRun::conclude);
        return;
    }
    process_.setProgram(program);
    process_.setArguments(commandLine_.mid(1));
    process_.setWorkingDirectory(options_.directory);
    PrepareChild(process_, options_.priority);
    process_.start(QIODevice::ReadOnly);
    // A failed start can be reported inside process_.start() itself; going on would mark the run
    // as started and arm the limit.
    if (!running_ || process_.state() == QProcess::NotRunning) return;  // told by failedToStart
    group_ = process_.processId();
    outcome_.started = true;
    if (options_.limit) limit_.start(*options_.limit);
}

void VekcliRun::cancel() {
    if (!running_ || !outcome_.started) return;
    outcome_.cancelled = true;
    endGroup();
}

void VekcliRun::endGroup() {
    // A second request during the grace period, say a time-out after a cancel, must not restart
    // the two seconds and put off the kill.
    if (!running_ || grace_.isActive()) return;
    // vekcli removes its unfinished output on SIGTERM.
    SignalProcessGroup(group_, SIGTERM);
    grace_.start(kGrace);
}

void VekcliRun::read() {
    const QByteArray bytes = process_.readAllStandardOutput();
    if (bytes.isEmpty()) return;
    // Kept as raw bytes and decoded whole in conclude(), so a multibyte character split between
    // two pieces survives.
    bytes_ += bytes;
    Q_EMIT output(bytes);
    const RunProgress now = progress_(bytes);
    Q_EMIT progress(now.done, now.total);
}

void VekcliRun::failedToStart() {
    if (!running_) return;
    outcome_.started = false;
    outcome_.error = process_.errorString();
    // Never from inside start(): the caller hears of the ending from the event loop.
    QTimer::singleShot(0, this, &VekcliRun::conclude);
}

void VekcliRun::ended(int exitCode, QProcess::ExitStatus status) {
    if (!running_) return;
    // Takes what is still in the pipe, so the last lines reach the outcome.
    read();
    // A child it started and left behind goes with it.
    SignalProcessGroup(group_, SIGKILL);
    outcome_.crashed = status == QProcess::CrashExit;
    outcome_.exitCode = outcome_.crashed ? -1 : exitCode;
    conclude();
}

void VekcliRun::conclude() {
    limit_.stop();
    grace_.stop();
    running_ = false;
    group_ = 0;
    outcome_.output = QString::fromLocal8Bit(bytes_);
    // Emitted last, with timers stopped and state cleared: a handler may give the runner away, and
    // its destructor then finds nothing to kill.
    Q_EMIT finished(outcome_);
}

void FeedConsole(VekcliRun& run, RunConsole& console) {
    QObject::connect(&run, &VekcliRun::output, &console, &RunConsole::append);
    QObject::connect(&run, &VekcliRun::progress, &console, &RunConsole::showProgress);
    QObject::connect(&console, &RunConsole::cancelRequested, &run, &VekcliRun::cancel);
}
