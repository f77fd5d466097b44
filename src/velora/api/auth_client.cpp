/*
 * Builds signed token requests, posts them as a form to the token endpoint and turns the reply
 * into a TokenResponse. requestToken adds the common fields and the signature. post gathers the
 * streamed body and logs it redacted. judge then decides whether the body holds tokens or an
 * error. loginByPassword and refreshToken only supply the grant-specific parameters.
 */
#include "velora/api/auth_client.hpp"

#include <nlohmann/json.hpp>

#include "logging/logger.hpp"
#include "velora/api/api_error.hpp"
#include "velora/api/form.hpp"
#include "velora/api/personal_operations.hpp"
#include "velora/api/signing.hpp"
#include "velora/transport/digest.hpp"
#include "velora/transport/redaction.hpp"

namespace lvc::velora {
namespace {

using json::FieldKind;
using nlohmann::ordered_json;

// Missing or mistyped members read as empty text or 0, so fromRecord never fails on a decoded
// record.
std::string text(const ordered_json& record, const char* key) {
  auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::int64_t integer(const ordered_json& record, const char* key) {
  auto it = record.find(key);
  return it != record.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

// The initializer order follows the TokenResponse members, from the access token through to the
// error description.
TokenResponse fromRecord(const ordered_json& record) {
  return {text(record, "access_token"),  integer(record, "expires_in"),         text(record, "refresh_token"),
          integer(record, "refresh_expires_in"), integer(record, "device_count"), text(record, "error"),
          text(record, "error_description")};
}

std::string redactedParamsText(const ParamMap& params) {
  ordered_json obj = ordered_json::object();
  for (const auto& [k, v] : redactParams(params)) obj[k] = v;
  // The replace handler keeps invalid UTF-8 in a parameter from making dump throw.
  return obj.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// The whole answer, or why there is none: a failure once part of the body has arrived is a cut read.
Result<std::string> post(AuthClient& client, const ParamMap& params) {
  HttpRequest req{"POST", client.BaseURL + kTokenEndpoint, {{"Content-Type", "application/x-www-form-urlencoded"}},
                  formEncode(params)};
  std::string body;
  bool answered = false;
  auto resp = client.HTTPClient->sendToSink(req, [&](const ResponseHead&, std::string_view chunk) -> Status {
    answered = true;
    body.append(chunk);
    return nullptr;
  });
  if (!resp) return fail(wrapError(answered ? "读取响应失败" : "请求失败", resp.error()));
  // The body is logged only through redactTokenBody, since it may hold the access and refresh
  // tokens.
  logging::debug("velora auth response", {{"endpoint", std::string(kTokenEndpoint)},
                                          {"status_code", static_cast<std::int64_t>(resp->status)},
                                          {"body", redactTokenBody(body)}});
  return body;
}

Result<TokenResponse> judge(const std::string& body) {
  auto record = json::decodeRecord(tokenResponseSpec(), body);
  // A body that does not fit tokenResponseSpec fails here, before error or error_code are looked
  // at.
  if (!record) return fail(plainError("解析响应失败: " + record.error()));
  TokenResponse response = fromRecord(*record);
  // An OAuth error answer is reported with its description even when other members are present.
  if (!response.Error.empty()) return fail(plainError(response.Error + ": " + response.ErrorDesc));
  // A service error without the OAuth pair must not pass for a login that issued empty tokens.
  if (Err e = checkAPIError(body)) return fail(e);
  return response;
}

}  // namespace

const json::RecordSpec& tokenResponseSpec() {
  static const json::RecordSpec spec{"TokenResponse",
                                     {{"access_token", FieldKind::Text},
                                      {"expires_in", FieldKind::Int},
                                      {"refresh_token", FieldKind::Text},
                                      {"refresh_expires_in", FieldKind::Int},
                                      {"device_count", FieldKind::Int, true},
                                      {"error", FieldKind::Text, true},
                                      {"error_description", FieldKind::Text, true}}};
  return spec;
}

ordered_json tokenResponseRecord(const TokenResponse& r) {
  ordered_json all{{"access_token", r.AccessToken},   {"expires_in", r.ExpiresIn},
                   {"refresh_token", r.RefreshToken}, {"refresh_expires_in", r.RefreshExpiresIn},
                   {"device_count", r.DeviceCount},   {"error", r.Error},
                   {"error_description", r.ErrorDesc}};
  // The table decides order and omission, as for every decoded record.
  return json::decodeRecordValue(tokenResponseSpec(), all).value_or(ordered_json::object());
}

Result<TokenResponse> requestToken(AuthClient& client, const std::string& grantType, const ParamMap& params) {
  // dateline is unixNow() as decimal text. Caller parameters are laid over these three, so any of
  // them can be replaced.
  ParamMap all{{"client_id", client.ClientID}, {"grant_type", grantType}, {"dateline", std::to_string(unixNow())}};
  for (const auto& [k, v] : params) all[k] = v;
  // Signing comes after the merge, so the signature covers the caller's parameters as well as the
  // common ones.
  all["sign"] = client.sign(all);
  // Parameters are logged through redactParams, so sign, password and refresh_token appear as
  // ***REDACTED***.
  logging::debug("velora auth request", {{"endpoint", std::string(kTokenEndpoint)},
                                         {"client_id", client.ClientID},
                                         {"grant_type", grantType},
                                         {"params", redactedParamsText(all)}});
  auto body = post(client, all);
  // Transport failures pass through unchanged; only a received body is judged.
  if (!body) return fail(body.error());
  return judge(*body);
}

Result<TokenResponse> loginByPassword(AuthClient& client, const std::string& username, std::string_view password,
                                      const ParamMap& deviceParams) {
  ParamMap params = deviceParams;
  params["username"] = username;
  // Only the MD5 hex leaves the process; the plain password is never placed in params.
  params["password"] = md5Hex(password);
  return requestToken(client, "password", params);
}

Result<TokenResponse> refreshToken(AuthClient& client, const std::string& refreshToken, const std::string& machineId) {
  ParamMap params{{"refresh_token", refreshToken}};
  // An empty machine id leaves "device" out instead of sending it blank.
  if (!machineId.empty()) params["device"] = machineId;
  return requestToken(client, "refresh_token", params);
}

}  // namespace lvc::velora
