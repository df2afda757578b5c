#include "platform/run_console.h"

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

void RunConsole::Watch(QProcess& process, int limitMilliseconds) {
    process_ = &process;
    show();
    raise();
    activateWindow();

    QEventLoop loop;
    const auto read = connect(&process, &QProcess::readyReadStandardOutput, this,
                              [this, &process] { Feed(process.readAllStandardOutput()); });
    const auto done = connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, this, [this, &process] {
        timedOut_ = true;
        process.kill();
    });
    if (limitMilliseconds >= 0) limit.start(limitMilliseconds);
    if (process.state() != QProcess::NotRunning) loop.exec();
    // A quit from elsewhere may end the loop early; the wait still lasts until the end.
    while (process.state() != QProcess::NotRunning) process.waitForFinished(-1);
    limit.stop();
    disconnect(read);
    disconnect(done);
    Feed(process.readAllStandardOutput());

    process_ = nullptr;
    close();
}

void RunConsole::Feed(const QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    output_ += bytes;
    QTextCursor cursor = Text->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QString::fromLocal8Bit(bytes));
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

void RunConsole::on_Cancel_clicked() {
    if (!process_ || process_->state() == QProcess::NotRunning) return;
    cancelled_ = true;
    process_->kill();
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
