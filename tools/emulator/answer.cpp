/*
 * Builds the answers routes return. Every JSON answer is dumped compactly with the default JSON
 * content type, errors carry error_code and error_msg, and text answers switch the content type to
 * plain text.
 */
#include "emulator/answer.hpp"

#include <nlohmann/json.hpp>

namespace lvc::emulator {

Answer json_answer(const nlohmann::json& body, int status) {
  // Replace invalid UTF-8 rather than throw: parameters echo back whatever a client sent.
  return {status, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

Answer error_answer(int error_code, const std::string& msg, int status) {
  return json_answer({{"error_code", error_code}, {"error_msg", msg}}, status);
}

// Only this builder overrides Answer's default content type; status comes first here, unlike the
// JSON builders.
Answer text_answer(int status, const std::string& text) { return {status, text, "text/plain; charset=utf-8"}; }

Answer oauth_error(const std::string& error, int error_code, const std::string& msg, int status) {
  // The same message fills both error_description and error_msg, so OAuth-aware and service-style
  // clients read the same text.
  return json_answer({{"error", error}, {"error_description", msg}, {"error_code", error_code}, {"error_msg", msg}},
                     status);
}

}  // namespace lvc::emulator
