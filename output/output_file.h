#pragma once
// Replacing the output safely. The result is written to a new file beside the output, which
// takes the output's place only once it is complete and closed; until then an existing output
// stays as it was. The new file has no name while it is written (O_TMPFILE), so a run that
// fails or is killed, even by SIGKILL, leaves nothing behind; where the file system cannot
// make such a file it is the hidden ".NAME.vekXXXXXX" (temp_output_name.h), removed on every
// failure vekcli sees and by an ending signal (run_signals.h), which is told of every name the
// file has before it can exist. Links, mode, owner and the flushes to disk follow the rule of
// output_target.h.
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <string>

#include "output/run_failure.h"

class PendingOutput {
public:
    // Makes the new file beside the output at path.
    explicit PendingOutput(const char* path);
    // Removes the new file unless Commit put it in place.
    ~PendingOutput();
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    // Where to write; null when the new file could not be made.
    FILE* File() const { return file_; }

    // Closes the new file and puts it in the output's place. The output is looked at again as
    // when it was opened only now: "Cannot open output file." when it cannot be written (any
    // more), "Cannot write output file." when closing or placing the new file fails.
    std::optional<RunFailure> Commit();

private:
    void Drop();

    std::string path_;
    FILE* file_ = nullptr;
    int fd_ = -1;                // the new file, kept open past fclose to give it a name
    int tempDir_ = AT_FDCWD;     // or the folder of tempName_
    std::string tempName_;       // the new file's name, when it has one
};
