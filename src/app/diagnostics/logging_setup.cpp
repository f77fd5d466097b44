/*
 * Sends the default log both to standard error and to a file under the configuration directory,
 * and keeps the file logger in a mutex-guarded global so closeFileLogger can close it later.
 */
#include <mutex>

#include "app/diagnostics/logging_setup.hpp"
#include "app/settings/config_dir.hpp"
#include "logging/logger.hpp"

namespace lvc::app {
namespace {

std::mutex g_fileLoggerMu;
logging::FileLogger g_fileLogger;

}  // namespace

void configureLogLevel(const GlobalFlags* flags) {
  if (flags == nullptr) return;
  // Debug takes precedence over Verbose; with neither set, the console shows warnings and above.
  auto level = flags->Debug ? logging::Level::Debug : flags->Verbose ? logging::Level::Info : logging::Level::Warn;
  auto console = logging::newTextHandler(io::stderrWriter(), level);
  auto fileLogger = logging::setup(defaultConfigDir());
  auto file = fileLogger.handler;
  {
    std::lock_guard lock(g_fileLoggerMu);
    g_fileLogger = std::move(fileLogger);
  }
  logging::setDefault(logging::newMultiHandler({console, file}));
}

void closeFileLogger() {
  std::lock_guard lock(g_fileLoggerMu);
  if (g_fileLogger.writer) (void)g_fileLogger.close();
}

}  // namespace lvc::app
