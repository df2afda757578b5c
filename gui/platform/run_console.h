#pragma once
// Stands in for the console window the child had of its own on the first platform: the
// child's output as it arrives, a progress bar and a Cancel button. It is the only window
// on screen while the child runs. What the output means for the progress bar is told from
// outside (a ProgressReader), so this window knows nothing of the program it watches.
#include <QByteArray>
#include <QString>
#include <QWidget>
#include <functional>

class QPlainTextEdit;
class QProcess;
class QProgressBar;
class QPushButton;

// How far a run has come: done of total; a total of 0 shows a busy indicator.
struct ConsoleProgress {
    int done = 0;
    int total = 0;
};

// Takes the output as it arrives (empty: nothing yet) and tells the progress so far.
using ProgressReader = std::function<ConsoleProgress(const QByteArray& bytes)>;

class RunConsole : public QWidget {
    Q_OBJECT
public:
    explicit RunConsole(QWidget* parent = nullptr);

    // Reads the progress from the output from now on; the bar shows its starting state at once.
    void SetProgressReader(ProgressReader reader);

    // Shows the window and takes the process's output until the process has ended, then
    // closes. Returns only after the end; a limit of -1 waits without time-out, a limit
    // that passes ends the child.
    void Watch(QProcess& process, int limitMilliseconds = -1);

    // Takes output as it comes: shows it and moves the progress bar.
    void Feed(const QByteArray& bytes);

    QString Output() const;
    // The console window watching a process now, if any.
    static RunConsole* Running();
    // Ends the watched process and all it started, as Cancel does.
    void EndRun();
    bool Cancelled() const { return cancelled_; }
    bool TimedOut() const { return timedOut_; }

    QPlainTextEdit* Text;
    QProgressBar* Progress;
    QPushButton* Cancel;

private slots:
    void on_Cancel_clicked();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowProgress(ConsoleProgress progress);
    // Ends the process group: asked first, killed if it has not ended after a moment.
    void EndGroup();

    QByteArray output_;
    ProgressReader reader_;
    bool cancelled_ = false;
    bool timedOut_ = false;
    QProcess* process_ = nullptr;
    qint64 group_ = 0;
    // Characters shown since the last line break: a line without end is broken for showing,
    // so the text view never lays out one ever longer line.
    int column_ = 0;
};
