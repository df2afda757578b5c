/*
 * Carries a signal's number from the handler through a socket pair to Drain, which emits Received
 * from the event loop. The descriptors belong to the process, so a second bridge finds them taken
 * and stays inactive. notifier_ is set last and tells the destructor whether there is anything to
 * undo.
 */
#include "gui/platform/signal_bridge.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int pipeEnds[2] = {-1, -1};

// Async-signal-safe: one write, errno kept.
void OnSignal(int sig) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = write(pipeEnds[1], &number, 1);
    errno = saved;
}

void Restore() {
    for (int sig : kSignals) std::signal(sig, SIG_DFL);
}

}  // namespace

SignalBridge::SignalBridge(QObject* parent) : QObject(parent) {
    if (pipeEnds[0] >= 0) return;  // another bridge has them
    // Non-blocking at both ends: the handler cannot hang on a full buffer, and Drain's loop stops
    // once nothing is left to read.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds) != 0) {
        pipeEnds[0] = pipeEnds[1] = -1;
        return;
    }
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : kSignals) {
        if (sigaction(sig, &action, nullptr) != 0) {
            Restore();
            close(pipeEnds[0]);
            close(pipeEnds[1]);
            pipeEnds[0] = pipeEnds[1] = -1;
            return;
        }
    }
    notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignalBridge::Drain);
}

SignalBridge::~SignalBridge() {
    if (!notifier_) return;
    // The handlers go before the descriptors close, so that a late signal cannot write to a closed
    // or reused number.
    Restore();
    delete notifier_;
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void SignalBridge::Drain() {
    unsigned char number;
    while (read(pipeEnds[0], &number, 1) == 1) Q_EMIT Received(number);
}
