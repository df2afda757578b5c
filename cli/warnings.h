#pragma once
// What a command line does that its words do not say, told before the run: a method word
// taken by its first letter or none at all, a parameter that is no whole number, outside its
// range or more than the method reads, an output name that does not say JPEG. The run goes
// on as ever; exact method words and values in range give no warning.
#include <string>
#include <vector>

// The warnings for `vekcli infile outfile method [parameters]` (argv[0] is the command name,
// argc at least 4), each one line without its "vekcli: warning: " prefix.
std::vector<std::string> CommandLineWarnings(int argc, const char* const* argv);

// Prints those warnings on standard error, each as "vekcli: warning: ...".
void PrintCommandLineWarnings(int argc, const char* const* argv);
