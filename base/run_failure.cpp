#include "base/run_failure.h"

#include <cctype>
#include <cstdio>
#include <cstring>

std::string CannotRead(const char* path, const std::string& reason) {
    return std::string("cannot read '") + path + "': " + reason;
}

std::string CannotWrite(const char* path, const std::string& reason) {
    return std::string("cannot write '") + path + "': " + reason;
}

std::string SystemReason(int error) { return std::strerror(error); }

std::string LibraryReason(std::string message) {
    if (message.empty()) return "the JPEG library stopped";
    if (message.size() > 1 && std::isupper(static_cast<unsigned char>(message[0])) &&
        std::islower(static_cast<unsigned char>(message[1])))
        message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
    return message;
}

void PrintReason(const RunFailure& failure) {
    if (failure.kind == RunFailure::Kind::kLibrary) {
        // What libjpeg's standard error manager prints before it ends the process.
        std::fprintf(stderr, "%s\n", failure.message.c_str());
    } else if (!failure.message.empty()) {
        std::printf("%s\n", failure.message.c_str());
    }
}

void Report(const RunFailure& failure) {
    PrintReason(failure);
    if (failure.kind == RunFailure::Kind::kLoad) std::printf("Unable to load infile data.\n");
    if (failure.kind == RunFailure::Kind::kWrite) std::printf("Unable to write outfile data.\n");
    if (!failure.cause.empty()) {
        std::fflush(stdout);
        std::fprintf(stderr, "vekcli: %s\n", failure.cause.c_str());
    }
}
