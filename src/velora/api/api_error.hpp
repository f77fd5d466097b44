#pragma once
// Judging a response body: the service's own errors, the token-invalid answer, the common result of
// write operations and decoding into a record.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "errors/err.hpp"
#include "errors/error.hpp"
#include "json/record.hpp"
#include "velora/transport/params.hpp"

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

}  // namespace lvc::velora
