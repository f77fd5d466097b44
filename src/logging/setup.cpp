/*
 * Builds the file logger under configDir/logs. If the directory or file cannot be made, it falls
 * back to a debug-level JSON handler that writes to a discarding writer, so callers always get a
 * usable handler.
 */
#include "logging/logger.hpp"
#include "platform/platform.hpp"

namespace lvc::logging {
namespace {

FileLogger nopFileLogger() {
  return {nullptr, newJSONHandler(std::make_shared<io::DiscardWriter>(), Level::Debug)};
}

}  // namespace

// A logger without a writer closes with no error.
Status FileLogger::close() { return writer ? writer->close() : nullptr; }

FileLogger setup(const std::string& configDir) {
  std::string dir = configDir + "/logs";
  if (platform::makeDirs(dir, 0700)) return nopFileLogger();
  auto w = std::make_shared<RotatingWriter>(dir + "/lvc.log", kLogMaxSize, kLogMaxBackups);
  if (w->open()) return nopFileLogger();
  return {w, newJSONHandler(w, Level::Debug)};
}

}  // namespace lvc::logging
