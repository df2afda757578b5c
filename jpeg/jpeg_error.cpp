/*
 * Turns libjpeg's callbacks into either a long jump or a stored message. The callbacks get only
 * cinfo, so they reach the trap through its err pointer. A fatal error leaves its text and code
 * there before jumping to the setjmp in Guarded.
 */
#include "jpeg/jpeg_error.h"

namespace {

JpegErrorTrap& TrapOf(j_common_ptr cinfo) { return *reinterpret_cast<JpegErrorTrap*>(cinfo->err); }

std::string Formatted(j_common_ptr cinfo) {
    char buffer[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, buffer);
    return buffer;
}

[[noreturn]] void KeepAndJump(j_common_ptr cinfo) {
    JpegErrorTrap& trap = TrapOf(cinfo);
    trap.fatal = Formatted(cinfo);
    trap.fatalCode = cinfo->err->msg_code;
    std::longjmp(trap.jump, 1);
}

// The standard emit_message decides what gets here: at the default trace level, only the first
// warning of an image.
void HoldMessage(j_common_ptr cinfo) { TrapOf(cinfo).held.push_back(Formatted(cinfo)); }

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
