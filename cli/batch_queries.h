#pragma once
// What scripts/batch asks vekcli before it runs a folder, each an option alone at the head of
// the command line:
//   vekcli --methods                           each method's word and letter, one a line
//   vekcli --footprint INFILE METHOD [PARAMETER]...
//   vekcli --footprint INFILE --suggest        the bytes of memory that run would hold at its peak
//                                              (writing a JPEG of any quality, or a PNG)
//   vekcli --available-memory                  the bytes the process may still have
// The batch reads the method words from the first, and from the others how many photos fit in
// memory at once.
#include <optional>

// The exit status of a query, once answered; nothing when argv[1] is none of them.
std::optional<int> RunBatchQuery(int argc, char** argv);
