/*
 * Lays out the command label, text view, progress bar and Cancel button, then only reacts to
 * calls. Output arrives through append, which keeps the bytes untouched in output_ and shows a
 * decoded copy with breaks put into overlong lines. Cancel and a premature close both end in
 * cancelRequested, and the window stays open until finish sets finished_ and closes it.
 */
#include "gui/platform/run_console.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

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

    command_ = new QLabel(this);
    command_->setObjectName(QStringLiteral("CommandLine"));
    command_->setWordWrap(true);
    command_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    command_->hide();

    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("Text"));
    text_->setReadOnly(true);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    const QFontMetrics metrics(text_->font());
    text_->setMinimumSize(metrics.horizontalAdvance(QLatin1Char('M')) * 82, metrics.lineSpacing() * 12);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("Progress"));
    progress_->setRange(0, 0);

    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("Cancel"));
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &RunConsole::cancelRequested);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(progress_, 1);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(command_);
    layout->addWidget(text_, 1);
    layout->addLayout(buttons);
}

// Decodes the whole buffer at once, so a multi-byte character split between two append calls comes
// out intact.
QString RunConsole::output() const { return QString::fromLocal8Bit(output_); }

void RunConsole::showCommand(const QString& line, const QString& note) {
    command_->setText(note.isEmpty() ? line : line + QLatin1Char('\n') + note);
    command_->setVisible(!line.isEmpty());
}

QString RunConsole::command() const { return command_->text(); }

void RunConsole::append(const QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    output_ += bytes;
    QString shown = QString::fromLocal8Bit(bytes);
    // column_ carries over between calls. The 1001st character of a line raises it to 1001: a
    // break goes in before that character, and the loop then steps onto the same character again
    // and counts it as 1.
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (shown[i] == QLatin1Char('\n')) {
            column_ = 0;
        } else if (++column_ > kShownLineLimit) {
            shown.insert(i, QLatin1Char('\n'));
            column_ = 0;
        }
    }
    // Writes at the end of the text, wherever the user last clicked or selected.
    QTextCursor cursor = text_->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(shown);
    text_->setTextCursor(cursor);
    text_->ensureCursorVisible();
}

void RunConsole::showProgress(int done, int total) {
    if (total <= 0) {
        progress_->setRange(0, 0);
        return;
    }
    progress_->setRange(0, total);
    // QProgressBar ignores a value outside its range, so 12 of 10 is shown as 10.
    progress_->setValue(std::clamp(done, 0, total));
}

void RunConsole::finish() {
    // Set before close(), which calls closeEvent at once and would otherwise be refused as a
    // cancel.
    finished_ = true;
    close();
}

void RunConsole::closeEvent(QCloseEvent* event) {
    // Closing the window while the child runs cancels the run; the window goes when it ends.
    if (!finished_) {
        emit cancelRequested();
        event->ignore();
        return;
    }
    event->accept();
}
