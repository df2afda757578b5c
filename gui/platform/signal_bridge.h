#pragma once
// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the window thread. The handler only
// writes the signal's number into a pipe; a socket notifier reads it in the event loop, so
// all the work of ending (the clean-up) runs as ordinary code, never in the handler.
#include <QObject>

class QSocketNotifier;

class SignalBridge : public QObject {
    Q_OBJECT
public:
    // One bridge per process; the signals' default actions come back when it goes.
    explicit SignalBridge(QObject* parent = nullptr);
    ~SignalBridge() override;

    // False when the pipe or a handler could not be set up; the signals then end the program
    // as they would without it.
    bool IsActive() const { return notifier_ != nullptr; }

Q_SIGNALS:
    void Received(int signal);

private:
    void Drain();

    QSocketNotifier* notifier_ = nullptr;
};
