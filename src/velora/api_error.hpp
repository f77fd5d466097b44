#pragma once
// Judging a response body: the service's own errors, the token-invalid answer, the common result of
// write operations, decoding into a record, and the redacted copies that debug logs show.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "errors/err.hpp"
#include "errors/error.hpp"
#include "json/record.hpp"
#include "velora/params.hpp"

namespace lvc::velora {

// A body with a non-zero integer error_code is an Error of the code's category, reason
// "error_code=<code>"; anything else, including text that is not JSON, is no error.
Err checkAPIError(std::string_view body);
Err checkAPIError(const json::Document& body);
// 400xx is validation, 401xx and 403xx are auth, everything else (codes under three digits too) is api.
errors::Category errorCodeCategory(std::int64_t code);
// The answer to a request made with an expired or revoked access token.
bool isTokenInvalidResponse(std::string_view body);

// Decodes a body into a record; failure is "failed to parse response: <problem>, body: <body>".
Result<nlohmann::ordered_json> decodeResponse(const json::RecordSpec& spec, std::string_view body);
// The same from the body parsed once.
Result<nlohmann::ordered_json> decodeResponse(const json::RecordSpec& spec, const json::Document& parsed,
                                              std::string_view body);

// The common result of write operations that return nothing else.
const json::RecordSpec& apiResponseSpec();
bool apiResponseIsSuccess(const nlohmann::ordered_json& response);
std::string apiResponseError(const nlohmann::ordered_json& response);

// Names of secrets: "sign", and any name holding password, secret or token (ASCII case ignored).
bool isSecretName(std::string_view name);

// Debug records keep this much of a body at most.
inline constexpr std::size_t kLoggedBodyLimit = 64 * 1024;
// Secret values (credentials, tokens, signatures) replaced for logging, and addresses (http:// and
// https:// values) cut to their displayAddress form, without query or user info; the body at any depth
// of its JSON, compact and in member order; a body that is not JSON is returned unchanged. Of a body larger than
// kLoggedBodyLimit only a prefix is kept, redacted the same way (its secrets may start but not end in
// it), followed by "... [cut: <size> bytes in all]".
std::string redactBody(std::string_view body);
// For token endpoint answers: a body that is not JSON may be anything (a proxy echoing the form, say)
// and is replaced as a whole.
std::string redactTokenBody(std::string_view body);
ParamMap redactParams(const ParamMap& params);

}  // namespace lvc::velora
