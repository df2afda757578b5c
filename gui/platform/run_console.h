#pragma once
// The console window of a run: vekcli's output as it arrives, a progress bar and a Cancel
// button, the only window on screen while the child runs. A view: it is fed what the runner reads and asks for a cancel; it knows
// nothing of the process or of the program.
#include <QByteArray>
#include <QString>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

class RunConsole : public QWidget {
    Q_OBJECT
public:
    explicit RunConsole(QWidget* parent = nullptr);

    // Everything shown so far, as it came.
    QString output() const;
    // The command line being run, and a note on it (none when empty), shown above the output.
    void showCommand(const QString& line, const QString& note);
    QString command() const;

public Q_SLOTS:
    // Shows output as it comes.
    void append(const QByteArray& bytes);
    // done of total; a total of 0 or less shows a busy indicator.
    void showProgress(int done, int total);
    // The run has ended: the window closes and may be closed.
    void finish();

Q_SIGNALS:
    // Cancel, or the window closed from its frame while the run goes on.
    void cancelRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* command_;
    QPlainTextEdit* text_;
    QProgressBar* progress_;
    QPushButton* cancel_;
    QByteArray output_;
    bool finished_ = false;
    // Characters shown since the last line break: a line without end is broken for showing,
    // so the text view never lays out one ever longer line.
    int column_ = 0;
};
