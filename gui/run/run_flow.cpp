#include "gui/run/run_flow.h"

#include <QDir>
#include <QFutureWatcher>

#include "gui/platform/run_console.h"
#include "gui/run/turned_method.h"
#include "gui/run/vekcli_progress.h"
#include "gui/run/vekcli_run.h"
#include "methods/method_table.h"

RunFlow::RunFlow(WorkingFiles& files, Window window, QObject* parent)
    : QObject(parent), files_(files), window_(std::move(window)) {}

RunFlow::~RunFlow() = default;

CommandLine RunFlow::commandLine(const QString& command, const QList<int>& values, Orientation orientation) const {
    // What the user chose on the picture as shown, as vekcli runs it on the stored grid.
    const GridMethod grid = StoredGridMethod(command, values, orientation);
    return BuildCommandLine(files_.PrevPath(), files_.CurPath(), grid.word, grid.values, program_);
}

void RunFlow::run(const QString& command, const QList<int>& values, Orientation orientation, QSize shown) {
    if (step_) return;
    const GridMethod grid = StoredGridMethod(command, values, orientation);
    const CommandLine line = commandLine(command, values, orientation);
    lastCommandLine_ = line.text;
    auto step = std::make_unique<Step>();
    step->prepared = PrepareStep(files_, line);
    if (!step->prepared.prepared) return window_.notPrepared(step->prepared.failure);
    // Only the console window is on screen while vekcli runs.
    window_.hide();
    step_ = std::move(step);

    RunOptions options;
    options.directory = QDir::currentPath();
    options.priority = ChildPriority::Idle;
    // Progress counts the stored grid's rows, which vekcli works on.
    const int rows = OrientedSize(shown, orientation).height();
    runner_ = std::make_unique<VekcliRun>(line.arguments, options,
                                          VekcliProgress(DotsPerPass(rows), PassCount(grid.word, grid.values)));
    console_ = std::make_unique<RunConsole>();
    const MethodEntry* chosen = MethodNamed(command.toStdString());
    console_->showCommand(
        line.text, TurnedMethodNote(chosen ? QString::fromLatin1(chosen->title) : command, command, orientation));
    FeedConsole(*runner_, *console_);
    connect(runner_.get(), &VekcliRun::finished, this, &RunFlow::vekcliEnded);
    console_->show();
    console_->raise();
    console_->activateWindow();
    runner_->start();
}

bool RunFlow::cancel() {
    if (!runner_) return false;
    runner_->cancel();
    return true;
}

void RunFlow::vekcliEnded(const RunOutcome& outcome) {
    // Called by the runner itself: it goes once its signal has returned, or with this flow.
    runner_->setParent(this);
    runner_.release()->deleteLater();
    console_->finish();
    console_.reset();
    // The result decodes on a worker; the window thread reads the files' hashes meanwhile and
    // then goes back to its events until resultDecoded.
    step_->finishing = BeginFinish(files_, step_->prepared, outcome);
    if (!step_->finishing.decode.isValid()) return resultDecoded();
    auto* watcher = new QFutureWatcher<ResultDecode>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        resultDecoded();
    });
    watcher->setFuture(step_->finishing.decode);
}

void RunFlow::resultDecoded() {
    // The run is over before the window hears of it.
    const std::unique_ptr<Step> step = std::move(step_);
    window_.done(EndFinish(files_, std::move(step->finishing)));
}
