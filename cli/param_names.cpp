#include "cli/param_names.h"

ParamText ParamTextOf(const MethodEntry& method, std::size_t slot) {
    const MethodParam& param = method.params[slot];
    ParamText text{param.name, std::to_string(param.defaultValue)};
    // An omitted slot that takes another parameter's value in use; the table's default is then
    // the dialog's.
    if (param.omittedTakes >= 0)
        text.defaultText = std::string("the ") + method.params[static_cast<std::size_t>(param.omittedTakes)].name;
    return text;
}
