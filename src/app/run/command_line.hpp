#pragma once
// Command lines as the program records them (the timing report, the recovery store): the words as the
// parser read them, with the value of every secret flag masked.
#include <string>
#include <vector>

#include "cli/command.hpp"

namespace lvc::app {

// A flag whose value is never recorded: a client id, and every flag whose name mentions a password, a
// secret or a token. Switches carry no value to hide.
bool isSecretFlag(const cli::Flag& flag);

// The words of args (the arguments after the program name) with the value of each secret flag, and every
// word the parser did not get to read, replaced by "***": "-p ***", "-vp***", "--password=***".
std::vector<std::string> maskedArguments(cli::Command& root, const cli::Args& args);

}  // namespace lvc::app
