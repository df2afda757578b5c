#pragma once
// How a run of vekcli failed, as a value that travels back to main, which reports it and ends
// with status 1. No thread prints a failure or ends the process on its own.
#include <string>

struct RunFailure {
    enum class Kind {
        kLoad,     // the input: the reason (if any) on standard output, then main's line
        kWrite,    // the output: the reason (if any) on standard output, then main's line
        kLibrary,  // a fatal error of the JPEG library: its message on standard error
    };
    Kind kind;
    std::string message;
    // Why, for people and scripts: "cannot read 'PATH': REASON" (or "cannot write"), printed on
    // standard error after the rest; empty when the message says it all.
    std::string cause = {};
};

// "cannot read 'path': reason" and "cannot write 'path': reason".
std::string CannotRead(const char* path, const std::string& reason);
std::string CannotWrite(const char* path, const std::string& reason);
// The system's text for an errno value (strerror).
std::string SystemReason(int error);
// A library's message as the reason after "cannot read 'PATH': ": "Not a JPEG file: ..." reads
// "not a JPEG file: ...", "JPEG datastream ..." stays as it is.
std::string LibraryReason(std::string message);

// The failure's own message, where the step that failed used to print it.
void PrintReason(const RunFailure& failure);

// The reason, then "Unable to load infile data." or "Unable to write outfile data.", then the
// cause on standard error.
void Report(const RunFailure& failure);
