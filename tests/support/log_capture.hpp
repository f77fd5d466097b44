#pragma once
// The process-wide logger's records from debug up, as JSON lines, for the life of the object.
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "io/writer.hpp"
#include "logging/logger.hpp"

namespace lvc::testsupport {

class LogCapture {
 public:
  LogCapture() { logging::setDefault(logging::newJSONHandler(writer_, logging::Level::Debug)); }
  ~LogCapture() { logging::setDefault(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::string& text() const { return writer_.str(); }

  // The first record with that message; null when there is none.
  nlohmann::ordered_json record(const std::string& message) const {
    std::istringstream lines(writer_.str());
    for (std::string line; std::getline(lines, line);) {
      auto rec = nlohmann::ordered_json::parse(line);
      if (rec["msg"] == message) return rec;
    }
    return nullptr;
  }

 private:
  io::StringWriter writer_;
};

}  // namespace lvc::testsupport
