#include "cli/param_names.h"

#include <cstring>

ParamText ParamTextOf(const MethodEntry& method, std::size_t slot) {
    const MethodParam& param = method.params[slot];
    ParamText text{param.name, std::to_string(param.defaultValue)};
    // An omitted Horizontal Weight takes the Vertical Weight in use; the table's default is the
    // dialog's.
    if (std::strcmp(method.word, "SmartBlur") == 0 && slot == 2) text.defaultText = "the Vertical Weight";
    return text;
}
