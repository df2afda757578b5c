#include "run_console.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app_icon.h"

int DotsPerPass(int height) {
    if (height <= 0) return 0;
    const int step = std::max(1, height / 40);
    return (height + step - 1) / step;
}

int PassCount(const QString& method, const QList<int>& values) {
    if (method != QLatin1String("SmartBlur")) return 1;
    if (values.size() < 4) return 1;  // vekcli's own default
    return std::clamp(values[3], 0, 8);
}

RunConsole::RunConsole(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("RunConsole"));
    setWindowTitle(QStringLiteral("vekcli"));
    setWindowIcon(AppIcon());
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

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Progress, 1);
    buttons->addWidget(Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Text, 1);
    layout->addLayout(buttons);

    QMetaObject::connectSlotsByName(this);
}

void RunConsole::Expect(int dotsPerPass, int passes) {
    dotsPerPass_ = std::max(0, dotsPerPass);
    passes_ = std::max(0, passes);
    ShowProgress();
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
    for (char c : bytes) CountChar(c);
    QTextCursor cursor = Text->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QString::fromLocal8Bit(bytes));
    Text->setTextCursor(cursor);
    Text->ensureCursorVisible();
    ShowProgress();
}

void RunConsole::CountChar(char c) {
    if (c == '\n' || c == '\r') {
        line_.clear();
        return;
    }
    line_ += c;
    // A progress dot stands on a line of dots only, after the pass header if there is one;
    // the full stops of the start and closing lines are not counted.
    static const QRegularExpression dots(QStringLiteral("^(Pass \\d+:)?\\.+$"));
    static const QRegularExpression header(QStringLiteral("^Pass (\\d+):$"));
    if (c == '.') {
        if (dots.match(QString::fromLatin1(line_)).hasMatch()) ++dotsInPass_;
    } else if (c == ':') {
        const QRegularExpressionMatch m = header.match(QString::fromLatin1(line_));
        if (m.hasMatch()) {
            pass_ = m.captured(1).toInt();
            dotsInPass_ = 0;
        }
    }
}

void RunConsole::ShowProgress() {
    const int total = dotsPerPass_ * passes_;
    if (total <= 0) {
        Progress->setRange(0, 0);
        return;
    }
    const int done = std::clamp(pass_ - 1, 0, passes_) * dotsPerPass_ + std::min(dotsInPass_, dotsPerPass_);
    Progress->setRange(0, total);
    Progress->setValue(std::min(done, total));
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
