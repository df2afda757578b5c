#pragma once
// vekcli's output: the result written to a new file beside the output that replaces it once
// complete and closed (file_replacement.h), as a stdio stream for the JPEG library, with the
// failures vekcli reports.
#include <cstdio>
#include <optional>

#include "output/file_replacement.h"
#include "base/run_failure.h"

class PendingOutput {
public:
    // Makes the new file beside the output at path.
    explicit PendingOutput(const char* path, ReplaceSteps& steps = SystemSteps());
    // Removes the new file unless Commit put it in place.
    ~PendingOutput();
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    // Where to write; null when the new file could not be made.
    FILE* File() const { return file_; }
    // errno of why the new file could not be made, or why Commit failed; 0 otherwise.
    int Error() const { return error_; }
    // Why a symbolic link on the way to the output was not followed; empty when none was refused.
    const std::string& Refusal() const { return replacement_.Target().refusal; }

    // Closes the new file and puts it in the output's place. The output is looked at again as
    // when it was opened only now: "Cannot open output file." when it cannot be written (any
    // more), "Cannot write output file." when closing or placing the new file fails.
    std::optional<RunFailure> Commit();

private:
    FileReplacement replacement_;
    FILE* file_ = nullptr;
    int error_ = 0;
};
