#pragma once
// The --output file: opened by the root pre-run hook as where the session prints (and the command's
// standard output), closed by the post-run hook. A command with its own "output" flag is left alone.
#include <string>

#include "app/session/session.hpp"
#include "cli/command.hpp"
#include "errors/err.hpp"

namespace lvc::app {

// The run context's key under which the open file is kept.
inline constexpr const char* kOutputFileContextKey = "output_file";

Status configureOutputSink(cli::Command& cmd, Session& session);
Status closeOutputSink(cli::Command& cmd);
// Empty is fine; an unsafe path is a validation error "<label> 包含不安全的路径: <reason>".
Status validateOptionalPath(const std::string& label, const std::string& path);

}  // namespace lvc::app
