#pragma once
// `vekcli --suggest FILE`: estimates the photo's JPEG quality and noise level and prints the
// vekcli command lines that would help it most, or "Leave it as it is.". Returns the exit
// status: 0, or 1 when the file cannot be read (with vekcli's usual messages) or when every
// name for the result is taken ("No free name for the result: ...").
#include <optional>
#include <string>
#include <vector>

#include "suggest/suggestion_table.h"

int SuggestMain(int argc, char** argv);

// The name a suggestion writes to: "kite.jpg" gives "kite-1.jpg", "photo" "photo-1.jpg";
// with n 2, "kite-2.jpg".
std::string SuggestedOutputName(const std::string& input, int n = 1);

// How far FreeOutputName looks: "kite-1.jpg" to "kite-1000.jpg".
inline constexpr int kMaxOutputNumber = 1000;

// The first of those names that is no file yet, so that following the suggestion replaces
// nothing of the user's; none when all are taken.
std::optional<std::string> FreeOutputName(const std::string& input);

// A file name as the shell reads it back unchanged: as it is when it holds only safe
// characters, in single quotes otherwise, and in bash's $'...' with octal escapes when it holds
// control characters, which would otherwise act on the terminal showing the line.
std::string ShellWord(const std::string& name);

// A file name as a word of a vekcli command line: "./" before a relative name beginning with
// "-", which vekcli would otherwise take for an option, then quoted by ShellWord.
std::string CommandWord(const std::string& name);

// The text printed for a photo of this quality and noise level read from input, the steps
// writing to output. A photo saved before at a coarser earlierQuality (0: none) gets a line
// saying so before the steps, which follow that quality; structure is NoiseMeasure's, the fine
// texture that gets no SmartBlur.
std::string SuggestionText(const std::string& input, const std::string& output, int quality, double noise,
                           int earlierQuality = 0, double structure = 0.0);
