#pragma once
// What vekcli writes, as chosen on the command line: the JPEG quality (-q Q, --quality=Q, ahead
// of INFILE), and PNG for an OUTFILE named *.png. Without them it writes a JPEG of the default
// quality, as it always has.
#include <optional>
#include <string>
#include <vector>

#include "jpeg/jpeg_quality.h"

struct OutputChoice {
    int quality = kDefaultQuality;
    bool qualityGiven = false;  // -q or --quality on the command line
    bool png = false;           // OUTFILE ends in .png
};

// The command line less the options ahead of INFILE: argv[0], then the rest as given.
struct ParsedOptions {
    OutputChoice choice;
    std::vector<char*> rest;
    std::optional<std::string> refusal;  // why the options cannot be taken, one line
};
ParsedOptions ParseOutputOptions(int argc, char** argv);

// "--quality 80"'s 80: a whole number from kMinQuality to kMaxQuality, or nothing.
std::optional<int> QualityOf(const char* text);
