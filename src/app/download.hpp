#pragma once
// Streams one file from a download address to a local path, with progress on standard error. The body
// goes to "<target>.part" and takes the target's name only once it arrived whole.
#include <string>

#include "cli/command.hpp"
#include "errors/err.hpp"

namespace lvc::app {

Status downloadFile(cli::Command& cmd, const std::string& address, const std::string& outputPath);

}  // namespace lvc::app
