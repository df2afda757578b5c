#pragma once
// The console window of a run: vekcli's output as it arrives, a progress bar fed by its
// dots, and a Cancel button. It stands in for the console window the child had of its own,
// and is the only window on screen while vekcli runs.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QWidget>

class QPlainTextEdit;
class QProcess;
class QProgressBar;
class QPushButton;

// Dots a method prints in one pass over a picture this many rows high: one before every
// row divisible by the dot step, max(1, height div 40).
int DotsPerPass(int height);
// Passes a run makes: the pass count of SmartBlur (at most 8), one for every other method.
int PassCount(const QString& method, const QList<int>& values);

class RunConsole : public QWidget {
    Q_OBJECT
public:
    explicit RunConsole(QWidget* parent = nullptr);

    // What the progress bar counts to; 0 dots leaves it as a busy indicator.
    void Expect(int dotsPerPass, int passes);

    // Shows the window and takes the process's output until the process has ended, then
    // closes. Returns only after the end; a limit of -1 waits without time-out, a limit
    // that passes ends the child.
    void Watch(QProcess& process, int limitMilliseconds = -1);

    // Takes output as it comes: shows it and counts the progress dots.
    void Feed(const QByteArray& bytes);

    QString Output() const;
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
    void CountChar(char c);
    void ShowProgress();

    QByteArray output_;
    QByteArray line_;  // the output line being printed
    int dotsPerPass_ = 0;
    int passes_ = 1;
    int pass_ = 1;
    int dotsInPass_ = 0;
    bool cancelled_ = false;
    bool timedOut_ = false;
    QProcess* process_ = nullptr;
};
