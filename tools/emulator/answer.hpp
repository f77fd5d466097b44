#pragma once
// What a route hands back: an HTTP status and a body text (JSON unless said otherwise).
#include <nlohmann/json_fwd.hpp>

#include <map>
#include <string>

namespace lvc::emulator {

// Request parameters by name; a repeated name keeps its first value.
using Params = std::map<std::string, std::string>;

struct Answer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json; charset=utf-8";
  std::map<std::string, std::string> headers;  // further header fields (a fault's Retry-After, say)
};

// Error codes the emulator answers with (see README.md).
namespace code {
inline constexpr int kBadParam = 40001;
inline constexpr int kSignError = 40101;
inline constexpr int kTokenInvalid = 40102;
inline constexpr int kUnknownClient = 40103;
inline constexpr int kDatelineMissing = 40104;
inline constexpr int kLoginFailed = 40105;     // token endpoint: unknown user or wrong password
inline constexpr int kRefreshInvalid = 40106;  // token endpoint: refresh token unknown, used or expired
inline constexpr int kNotFound = 40400;
inline constexpr int kConflict = 40900;
inline constexpr int kUnknownPath = 404;
inline constexpr int kMethodNotAllowed = 405;
inline constexpr int kRangeNotSatisfiable = 416;
inline constexpr int kServerError = 50000;
}  // namespace code

Answer json_answer(const nlohmann::json& body, int status = 200);
Answer error_answer(int error_code, const std::string& msg, int status = 200);
// A plain-text answer, as the upload server gives its errors.
Answer text_answer(int status, const std::string& text);
// A token endpoint error: the OAuth `error` and `error_description` the client reads, plus the
// service's usual code and message.
Answer oauth_error(const std::string& error, int error_code, const std::string& msg, int status);

}  // namespace lvc::emulator
