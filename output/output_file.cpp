/*
 * Puts a stdio stream on a duplicate of the replacement's descriptor; the caller writes through
 * it, and Commit closes it before the file is placed.
 */
#include "output/output_file.h"

#include <cerrno>
#include <unistd.h>

namespace {

RunFailure WriteFailure(const char* reason) { return RunFailure{RunFailure::Kind::kWrite, reason}; }

}  // namespace

PendingOutput::PendingOutput(const char* path, ReplaceSteps& steps) : replacement_(path, steps) {
    error_ = replacement_.Error();
    if (replacement_.Fd() < 0) return;
    // A stream of its own, so that closing it leaves the replacement's file open to be placed.
    const int writeFd = dup(replacement_.Fd());
    file_ = writeFd >= 0 ? fdopen(writeFd, "wb") : nullptr;
    if (!file_) {
        // Read before close, which may change errno.
        error_ = errno;
        if (writeFd >= 0) close(writeFd);
    }
}

PendingOutput::~PendingOutput() {
    if (file_) std::fclose(file_);
}

std::optional<RunFailure> PendingOutput::Commit() {
    if (!file_) return WriteFailure("Cannot open output file.");
    // This flushes stdio's buffer, so a full disk may show only here, before anything is replaced.
    const bool closed = std::fclose(file_) == 0;
    // Even a failed fclose ends the stream, so the destructor must not close it again.
    file_ = nullptr;
    if (!closed) {
        error_ = errno;
        return WriteFailure("Cannot write output file.");
    }
    if (replacement_.Place()) return std::nullopt;
    error_ = replacement_.Error();
    return WriteFailure(replacement_.Failed() == FileReplacement::Step::kTarget ? "Cannot open output file."
                                                                                : "Cannot write output file.");
}
