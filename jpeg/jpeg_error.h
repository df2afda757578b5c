#pragma once
// libjpeg's error handling for codecs that run beside other threads: a fatal error does not
// end the process but jumps back out of the library call that met it, keeping the library's
// message for main to print. Warnings go to standard error at once, as the standard manager
// prints them, are held to be printed later, or count as fatal errors themselves.
#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

enum class JpegWarnings {
    kPrint,  // on standard error at once, as the standard manager prints them
    kHold,   // kept in held, for PrintHeldWarnings
    kFatal,  // corrupt or missing data stops the codec like any fatal error
};

struct JpegErrorTrap {
    jpeg_error_mgr manager;  // first, so that libjpeg's pointer to it leads back to the trap
    std::jmp_buf jump;
    std::string fatal;  // the message of the fatal error, once there was one
    int fatalCode = 0;  // its message code
    JpegWarnings warnings = JpegWarnings::kPrint;
    std::vector<std::string> held;  // warnings not printed yet
};

// Makes trap the error manager of a codec object: assign the result to its err field.
jpeg_error_mgr* UseErrorTrap(JpegErrorTrap& trap, JpegWarnings warnings);

// Prints the held warnings on standard error.
void PrintHeldWarnings(JpegErrorTrap& trap);

// Runs f, a few libjpeg calls; false when the library stopped on a fatal error (its message is
// in the trap and the codec object must only be destroyed). f must own nothing that needs
// destroying: a fatal error leaves it by a long jump.
template <typename F>
bool Guarded(JpegErrorTrap& trap, F&& f) {
    if (setjmp(trap.jump) != 0) return false;
    f();
    return true;
}
