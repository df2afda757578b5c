#include "jpeg/jpeg_error.h"

#include <new>

namespace {

JpegErrorTrap& TrapOf(j_common_ptr cinfo) { return *reinterpret_cast<JpegErrorTrap*>(cinfo->err); }


// Nothing is thrown through the library: when the memory for a message's text cannot be had
// (often the fatal error itself), a fatal message is left empty, its code still telling it, and
// a held warning is printed at once.
[[noreturn]] void KeepAndJump(j_common_ptr cinfo) {
    JpegErrorTrap& trap = TrapOf(cinfo);
    char buffer[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, buffer);
    try {
        trap.fatal = buffer;
    } catch (const std::bad_alloc&) {
        trap.fatal.clear();
    }
    trap.fatalCode = cinfo->err->msg_code;
    std::longjmp(trap.jump, 1);
}

void HoldMessage(j_common_ptr cinfo) {
    char buffer[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, buffer);
    try {
        TrapOf(cinfo).held.emplace_back(buffer);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s\n", buffer);
    }
}

// Level -1 is a warning (corrupt or missing data); higher levels are trace messages, which
// the standard manager does not show either.
void FailOnWarning(j_common_ptr cinfo, int level) {
    if (level < 0) KeepAndJump(cinfo);
}

}  // namespace

jpeg_error_mgr* UseErrorTrap(JpegErrorTrap& trap, JpegWarnings warnings) {
    // Fills in the standard callbacks, so the replacements must come after it.
    jpeg_std_error(&trap.manager);
    trap.manager.error_exit = KeepAndJump;
    trap.warnings = warnings;
    if (warnings == JpegWarnings::kHold) trap.manager.output_message = HoldMessage;
    if (warnings == JpegWarnings::kFatal) trap.manager.emit_message = FailOnWarning;
    return &trap.manager;
}

void PrintHeldWarnings(JpegErrorTrap& trap) {
    for (const std::string& m : trap.held) std::fprintf(stderr, "%s\n", m.c_str());
    trap.held.clear();
}
