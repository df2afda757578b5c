#pragma once
// A method's parameter as vekcli's help and warnings show it: its name from the method table,
// and its default, or what stands in for it where the method reads an omitted one otherwise.
#include <string>

#include "methods/method_table.h"

struct ParamText {
    std::string name;         // "Threshold"
    std::string defaultText;  // "16", or "the Vertical Weight"
};

ParamText ParamTextOf(const MethodEntry& method, std::size_t slot);
