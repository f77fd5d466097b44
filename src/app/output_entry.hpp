#pragma once
// Results of commands: --fields, --jq and --format applied, written to the command's standard output.
#include "cli/command.hpp"
#include "errors/err.hpp"
#include "io/writer.hpp"
#include "output/output.hpp"

namespace lvc::app {

Status outputJSON(cli::Command& cmd, const output::Payload& payload);
// The same, taking the payload over: a large listing shaped with --jq is then never held twice.
Status outputJSON(cli::Command& cmd, output::Payload&& payload);
Status writeJSON(io::Writer& w, const output::Payload& value);

}  // namespace lvc::app
