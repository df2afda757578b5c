#pragma once
// The one way both programs replace a file: vekcli its output, vek's Save As the file chosen.
// The data goes to a new file beside the output, which takes the output's place only once it
// is complete, has its attributes and is on disk; until then an existing output stays as it was.
//
// The new file has no name while it is written (O_TMPFILE), so a process that fails or is
// killed, even by SIGKILL, leaves nothing behind; it is linked to the output's name when there
// was none, or to a hidden name (temp_output_name.h) that is renamed over the output. Where the
// file system cannot make such a file it is the hidden ".NAME.vekXXXXXX" from the start,
// removed on every failure and by an ending signal (run_signals.h), which is told of every
// name the file has before it can exist. Then the folder is flushed, so that a power cut
// leaves the old file or the new one.
//
// A new output gets what the kernel gives a file at its creation (the umask, or the folder's
// default ACL); a replaced one the mode, owner and ACL of the file it replaces. Links follow
// the rule of output_target.h; the output is resolved once, and every later step works in the
// folder it was resolved to. Every system call goes through ReplaceSteps.
#include <fcntl.h>
#include <string>

#include "output/output_target.h"
#include "output/replace_steps.h"

class FileReplacement {
public:
    // The step that failed, if any.
    enum class Step {
        kNone,
        kTarget,      // the output cannot be written or replaced (any more): Target().error
        kCreate,      // no new file could be made beside it
        kAttributes,  // the new file could not take the replaced file's attributes
        kFlush,       // the new file could not be flushed to disk
        kPlace,       // the new file could not take the output's name
        kFlushFolder  // the new file is in place, but its folder could not be flushed
    };

    // Looks at the output at path and makes the new file beside it.
    FileReplacement(std::string path, ReplaceSteps& steps = SystemSteps());
    // Removes the new file unless Place put it in place.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // The new file to write, -1 when it could not be made; it stays owned by this object.
    int Fd() const { return fd_; }
    // The output as last looked at: where the data goes, whether it exists.
    const OutputTarget& Target() const { return target_; }

    // Looks at the output's name in its folder again (no link followed), gives the new file
    // its attributes, flushes it, puts it in the output's place and flushes the folder. False when a step failed; the new file is
    // then gone, and the output as it was unless the folder's flush alone failed.
    bool Place();

    Step Failed() const { return failed_; }
    // errno of the failed step; 0 when none failed.
    int Error() const { return error_; }

private:
    void Fail(Step step, int error);
    void Drop();
    int MakeNamed(mode_t mode);
    bool LinkHidden();

    std::string path_;
    ReplaceSteps& steps_;
    OutputTarget target_;
    bool forNewFile_ = false;  // made as a new file, with the kernel's mode
    int fd_ = -1;
    std::string tempName_;  // the new file's name in target_.folder, when it has one
    Step failed_ = Step::kNone;
    int error_ = 0;
};
