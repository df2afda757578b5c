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
};

// The failure's own message, where the step that failed used to print it.
void PrintReason(const RunFailure& failure);

// The reason, then "Unable to load infile data." or "Unable to write outfile data.".
void Report(const RunFailure& failure);
