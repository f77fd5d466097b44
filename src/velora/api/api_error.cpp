/*
 * Interprets service response bodies. It detects error codes and maps them to categories,
 * recognises the token-invalid answer, and decodes bodies into records with parse errors that
 * quote the body. It also hides secret parameter values and token bodies before they are logged.
 * The intMember and textMember readers treat a missing or mistyped member as 0 or empty, and every
 * check here relies on that.
 */
#include "velora/api/api_error.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "json/writer.hpp"
#include "text/text.hpp"
#include "velora/transport/redaction.hpp"

namespace lvc::velora {
namespace {

using json::FieldKind;
using nlohmann::ordered_json;

constexpr std::int64_t kTokenInvalidCode = 40102;
constexpr const char* kRedacted = "***REDACTED***";
// Any name holding one of these words (ASCII case ignored) names a secret: old_password, member_password,
// refresh_token, org_client_secret and the like all stay out of logs.
constexpr std::array<std::string_view, 3> kSecretWords = {"password", "secret", "token"};

const json::RecordSpec& errorBodySpec() {
  static const json::RecordSpec spec{"ErrorBody", {{"error_code", FieldKind::Int}, {"error_msg", FieldKind::Text}}};
  return spec;
}

const json::RecordSpec& errorCodeSpec() {
  static const json::RecordSpec spec{"ErrorCode", {{"error_code", FieldKind::Int}}};
  return spec;
}

std::int64_t intMember(const ordered_json& value, const char* key) {
  auto it = value.find(key);
  // A float or string error_code reads as 0 and so counts as no error.
  return it != value.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

std::string textMember(const ordered_json& value, const char* key) {
  auto it = value.find(key);
  return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string serviceMessage(std::int64_t code, const std::string& message) {
  return "error_code: " + std::to_string(code) + ", error_msg: " + message;
}

}  // namespace

Err checkAPIError(std::string_view body) { return checkAPIError(json::Document(body)); }

Err checkAPIError(const json::Document& body) {
  auto decoded = body.decodeRecord(errorBodySpec());
  // A body that does not decode into this record, including text that is not JSON, is treated as
  // no error.
  if (!decoded) return nullptr;
  std::int64_t code = intMember(*decoded, "error_code");
  if (code == 0) return nullptr;
  return errors::newError(errorCodeCategory(code), serviceMessage(code, textMember(*decoded, "error_msg")),
                          {errors::withReason("error_code=" + std::to_string(code))});
}

errors::Category errorCodeCategory(std::int64_t code) {
  std::string digits = std::to_string(code);
  // Works on decimal digits: 40012 starts with "400" and is validation, 40102 starts with "401"
  // and is auth, and 99 is too short and is api. A negative code starts with "-" and so is always
  // api.
  if (digits.size() < 3) return errors::kAPI;
  if (digits.starts_with("400")) return errors::kValidation;
  if (digits.starts_with("401") || digits.starts_with("403")) return errors::kAuth;
  return errors::kAPI;
}

bool isTokenInvalidResponse(std::string_view body) {
  // The code can only be written one way in a JSON integer; most answers never hold it at all.
  if (body.find(std::to_string(kTokenInvalidCode)) == std::string_view::npos) return false;
  // The substring test is only a quick filter; the decode confirms that the number is the
  // error_code member and not, say, part of a message.
  auto decoded = json::decodeRecord(errorCodeSpec(), body);
  return decoded && intMember(*decoded, "error_code") == kTokenInvalidCode;
}

Result<ordered_json> decodeResponse(const json::RecordSpec& spec, std::string_view body) {
  return decodeResponse(spec, json::Document(body), body);
}

Result<ordered_json> decodeResponse(const json::RecordSpec& spec, const json::Document& parsed,
                                    std::string_view body) {
  auto decoded = parsed.decodeRecord(spec);
  if (decoded) return std::move(*decoded);
  std::string text = "failed to parse response: " + decoded.error() + ", body: " + std::string(body);
  return fail(wrapWithText(std::move(text), plainError(decoded.error())));
}

const json::RecordSpec& apiResponseSpec() {
  // Both result conventions are declared: error_code with error_msg, and result with msg.
  static const json::RecordSpec spec{"APIResponse",
                                     {{"error_code", FieldKind::Int, true},
                                      {"error_msg", FieldKind::Text, true},
                                      {"result", FieldKind::Int, true},
                                      {"msg", FieldKind::Text, true}}};
  return spec;
}

bool apiResponseIsSuccess(const ordered_json& response) {
  // A missing error_code reads as 0, so a response with neither member counts as success.
  // {"result":0,"msg":"x"} is success too, because its error_code is absent.
  return intMember(response, "error_code") == 0 || intMember(response, "result") == 1;
}

std::string apiResponseError(const ordered_json& response) {
  if (std::int64_t code = intMember(response, "error_code"); code != 0) {
    return serviceMessage(code, textMember(response, "error_msg"));
  }
  // Reached only when error_code is 0 or absent: a non-zero result gives an empty message, and
  // result 0 or absent gives msg.
  if (intMember(response, "result") != 0) return "";
  return textMember(response, "msg");
}

std::string redactTokenBody(std::string_view body) {
  // Text that is not JSON is replaced whole rather than passed to redactBody.
  if (!json::parseDocument(body)) return kRedacted;
  return redactBody(body);
}

bool isSecretName(std::string_view name) {
  const std::string lower = text::lower(name);
  // "sign" must match exactly, while the other words match anywhere, so "design" stays visible but
  // "tokens" is hidden.
  if (lower == "sign") return true;
  return std::ranges::any_of(kSecretWords, [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

ParamMap redactParams(const ParamMap& params) {
  // Works on a copy; the caller's parameters keep their real values for the request itself.
  ParamMap copy = params;
  for (auto& [name, value] : copy) {
    if (isSecretName(name)) value = kRedacted;
  }
  return copy;
}

}  // namespace lvc::velora
