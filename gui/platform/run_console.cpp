#include "gui/platform/run_console.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <csignal>

#include "gui/platform/super_shell.h"

namespace {

RunConsole* running = nullptr;
// How long a process group has to end after SIGTERM before it is killed.
constexpr int kGraceMilliseconds = 2000;
// Longest line shown unbroken.
constexpr int kShownLineLimit = 1000;

}  // namespace

RunConsole::RunConsole(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("RunConsole"));
    setWindowTitle(QStringLiteral("vekcli"));
    // Nothing else of the front end can be reached while the child runs.
    setWindowModality(Qt::ApplicationModal);
    // All other windows are hidden during a run: this one closing must not end the program.
    setAttribute(Qt::WA_QuitOnClose, false);

    Text = new QPlainTextEdit(this);
    Text->setObjectName(QStringLiteral("Text"));
    Text->setReadOnly(true);
    Text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    const QFontMetrics metrics(Text->font());
    Text->setMinimumSize(metrics.horizontalAdvance(QLatin1Char('M')) * 82, metrics.lineSpacing() * 12);

    Progress = new QProgressBar(this);
    Progress->setObjectName(QStringLiteral("Progress"));
    Progress->setRange(0, 0);

    Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    Cancel->setAutoDefault(false);
    connect(Cancel, &QPushButton::clicked, this, &RunConsole::on_Cancel_clicked);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Progress, 1);
    buttons->addWidget(Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Text, 1);
    layout->addLayout(buttons);
}

void RunConsole::SetProgressReader(ProgressReader reader) {
    reader_ = std::move(reader);
    if (reader_) ShowProgress(reader_({}));
}

RunConsole* RunConsole::Running() { return running; }

void RunConsole::Watch(QProcess& process, int limitMilliseconds) {
    process_ = &process;
    group_ = process.processId();
    RunConsole* outer = running;
    running = this;
    show();
    raise();
    activateWindow();

    QEventLoop loop;
    const auto read = connect(&process, &QProcess::readyReadStandardOutput, this,
                              [this, &process] { Feed(process.readAllStandardOutput()); });
    const auto done = connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, this, [this] {
        timedOut_ = true;
        EndGroup();
    });
    if (limitMilliseconds >= 0) limit.start(limitMilliseconds);
    if (process.state() != QProcess::NotRunning) loop.exec();
    // A quit from elsewhere may end the loop early; the wait still lasts until the end.
    while (process.state() != QProcess::NotRunning) process.waitForFinished(-1);
    limit.stop();
    disconnect(read);
    disconnect(done);
    Feed(process.readAllStandardOutput());

    running = outer;
    process_ = nullptr;
    group_ = 0;
    close();
}

void RunConsole::Feed(const QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    output_ += bytes;
    QString shown = QString::fromLocal8Bit(bytes);
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (shown[i] == QLatin1Char('\n')) {
            column_ = 0;
        } else if (++column_ > kShownLineLimit) {
            shown.insert(i, QLatin1Char('\n'));
            column_ = 0;
        }
    }
    QTextCursor cursor = Text->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(shown);
    Text->setTextCursor(cursor);
    Text->ensureCursorVisible();
    if (reader_) ShowProgress(reader_(bytes));
}

void RunConsole::ShowProgress(ConsoleProgress progress) {
    if (progress.total <= 0) {
        Progress->setRange(0, 0);
        return;
    }
    Progress->setRange(0, progress.total);
    Progress->setValue(std::clamp(progress.done, 0, progress.total));
}

QString RunConsole::Output() const { return QString::fromLocal8Bit(output_); }

void RunConsole::EndGroup() {
    if (!process_ || process_->state() == QProcess::NotRunning) return;
    // vekcli removes its unfinished output on SIGTERM; what ignores it is killed.
    SignalProcessGroup(group_, SIGTERM);
    QTimer::singleShot(kGraceMilliseconds, this, [this, group = group_] {
        if (process_ && group_ == group && process_->state() != QProcess::NotRunning) SignalProcessGroup(group, SIGKILL);
    });
}

void RunConsole::EndRun() { on_Cancel_clicked(); }

void RunConsole::on_Cancel_clicked() {
    if (!process_ || process_->state() == QProcess::NotRunning) return;
    cancelled_ = true;
    EndGroup();
}

void RunConsole::closeEvent(QCloseEvent* event) {
    // Closing the window while the child runs cancels the run; the window goes when it ends.
    if (process_ && process_->state() != QProcess::NotRunning) {
        on_Cancel_clicked();
        event->ignore();
        return;
    }
    event->accept();
}
