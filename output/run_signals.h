#pragma once
// How vekcli ends on limits and signals. SIGXFSZ and SIGPIPE are ignored: a write past the
// file-size limit then fails like one on a full disk (the library's message, status 1, nothing
// left) and a closed standard output stops nothing. SIGINT, SIGTERM and SIGHUP remove the
// temporary output if it has a name at that moment, then end the process with the signal's
// own default action. The handler only unlinks a name prepared in advance and re-raises, both
// async-signal-safe.
#include <signal.h>
#include <sys/types.h>

// Installs the dispositions above; once, at the start of vekcli.
void InstallRunSignals();

// The file that an ending signal removes: name in the folder dirFd (or AT_FDCWD), which must
// stay open meanwhile, and only while that name still is the file open as fd. Arm it before
// the name can exist, so that no moment is left uncovered; the name is copied.
void ArmTempRemoval(int dirFd, const char* name, int fd);

// Nothing to remove any more: the file was renamed into place or removed.
void DisarmTempRemoval();

// While it lives an ending signal waits: on this thread it stays pending, and a handler that
// runs on another thread waits for the end before it looks at what is armed. For the few calls
// that give the temporary output a name or move it into place, so that a signal comes either
// before them or after them and disarming. One at a time.
class EndingSignalsHeld {
public:
    EndingSignalsHeld();
    ~EndingSignalsHeld();
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t old_;
};
