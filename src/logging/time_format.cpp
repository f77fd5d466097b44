/*
 * Both formatters convert the time point to an instant and format it in local time. The millis
 * form asks for exactly 3 fraction digits, while the nano form uses the library's default.
 */
#include "logging/logger.hpp"
#include "text/rfc3339.hpp"

namespace lvc::logging {

std::string formatRFC3339Millis(std::chrono::system_clock::time_point t) {
  return text::formatLocalRfc3339(text::toInstant(t), 3);
}

std::string formatRFC3339Nano(std::chrono::system_clock::time_point t) {
  return text::formatLocalRfc3339(text::toInstant(t));
}

}  // namespace lvc::logging
