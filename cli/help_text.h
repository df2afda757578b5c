#pragma once
// `vekcli --help`: the synopsis, every method of the method table with its parameters' names,
// ranges and defaults, the options, the environment and the exit statuses.
#include <string>

std::string HelpText();
