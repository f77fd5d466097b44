/*
 * Registers a file with the personal API before its bytes are sent: a signed GET to create_file
 * whose answer is decoded into hash, fullpath, state and server. The parameters are assembled and
 * signed by registrationParams, logged with sensitive values redacted, and sent in the query
 * string. The caller reads state and server to learn whether the content is already known or which
 * upload server takes the parts.
 */
#include <nlohmann/json.hpp>

#include "errors/error.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "logging/logger.hpp"
#include "velora/api/api_error.hpp"
#include "velora/api/form.hpp"
#include "velora/api/signing.hpp"
#include "velora/transfers/upload.hpp"
#include "velora/transport/redaction.hpp"

namespace lvc::velora {
namespace {

constexpr const char* kCreateFilePath = "/m-api/2/file/create_file";

const json::RecordSpec& createFileV2ResponseSpec() {
  static const json::RecordSpec spec{"CreateFileV2Response",
                                     {{"hash", json::FieldKind::Text},
                                      {"fullpath", json::FieldKind::Text},
                                      {"state", json::FieldKind::FlexInt},
                                      {"server", json::FieldKind::Text}}};
  return spec;
}

// The file's hash and size travel outside the signature, as the service expects.
ParamMap registrationParams(const UserClient& client, std::int64_t mountId, const std::string& fullpath,
                            const std::string& sha1, std::int64_t size, const std::string& secret,
                            const ParamMap& extra) {
  ParamMap params{{"mount_id", std::to_string(mountId)},
                  {"fullpath", fullpath},
                  {"dateline", std::to_string(unixNow())},
                  {"token", client.accessToken()}};
  for (const auto& [k, v] : extra) {
    // Extras are merged before signing, so they are covered by the signature, and a non-empty one
    // can replace mount_id, fullpath, dateline or token.
    if (!v.empty()) params[k] = v;
  }
  // Order matters: sign runs while filehash and filesize are still absent, so moving these
  // insertions above it would change what is signed.
  params["sign"] = sign(params, secret, {"filehash", "filesize"});
  params["filehash"] = sha1;
  params["filesize"] = std::to_string(size);
  return params;
}

std::string paramsText(const ParamMap& params) {
  // Redacted parameters as compact one-line JSON without HTML escaping, for the debug log.
  return json::encode(nlohmann::json(redactParams(params)),
                      {.indent = 0, .escapeHTML = false, .trailingNewline = false});
}

}  // namespace

// A GET sent once: no bearer headers and no refresh-and-retry, unlike the other personal requests.
Result<nlohmann::ordered_json> createFileForUpload(UserClient& client, std::int64_t mountId,
                                                   const std::string& fullpath, const std::string& sha1,
                                                   std::int64_t size, const std::string& secret,
                                                   const ParamMap& extra) {
  const ParamMap params = registrationParams(client, mountId, fullpath, sha1, size, secret, extra);
  logging::debug("user create_file request", {{"endpoint", kCreateFilePath},
                                              {"fullpath", fullpath},
                                              {"filehash", sha1},
                                              {"filesize", size},
                                              {"params", paramsText(params)}});
  // The parameters, token and signature included, go in the query string; a transport error
  // becomes a retryable API error that keeps the original as its cause.
  auto resp = client.HTTPClient->send({"GET", client.BaseURL + kCreateFilePath + "?" + formEncode(params), {}, {}});
  if (!resp) {
    return fail(errors::newAPI("request failed: " + errorText(resp.error()),
                               {errors::withRetryable(true), errors::withCause(resp.error())}));
  }
  logging::debug("user create_file response",
                 {{"status", static_cast<std::int64_t>(resp->status)}, {"body", redactBody(resp->body)}});
  // The HTTP status is only logged; success or failure is judged from the body alone.
  if (Err e = checkAPIError(resp->body)) return fail(e);
  return decodeResponse(createFileV2ResponseSpec(), resp->body);
}

}  // namespace lvc::velora
