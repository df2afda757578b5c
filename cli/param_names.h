#pragma once
// What vekcli calls each parameter of a method, in slot order, with the method's reading of
// an omitted one where that is not its table default. Keyed by the method's word, so a method
// without an entry here is shown with "Parameter 1", "Parameter 2", ...
#include <string>

#include "methods/method_table.h"

struct ParamText {
    std::string name;         // "Threshold"
    std::string defaultText;  // "16", or what stands in for it ("the Vertical Weight")
};

ParamText ParamTextOf(const MethodEntry& method, std::size_t slot);
