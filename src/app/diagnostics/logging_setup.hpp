#pragma once
// Log levels from the global flags and the environment; the log file's lifetime.
#include "app/run/global_flags.hpp"

namespace lvc::app {

void configureLogLevel(const GlobalFlags* flags);
void closeFileLogger();

}  // namespace lvc::app
