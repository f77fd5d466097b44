#pragma once
// The whole run of one command line: start-up, the command, error printing, the exit code.
#include <string>
#include <vector>

namespace lvc::app {

// The whole run over the arguments after the program name; returns the process exit code.
int execute(const std::vector<std::string>& argv);
// "<version>" or "<version> (<commit>, <time>)".
std::string version();

}  // namespace lvc::app
