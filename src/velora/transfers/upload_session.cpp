/*
 * Implements the three session requests to the upload server: upload_init opens a session for a
 * fingerprinted file, upload_finish closes it, and upload_abort drops it. Every request goes
 * through the target's HTTP client to its base address, and a transport failure becomes a
 * retryable API error with the original as cause. Personal and library targets differ in how
 * upload_init names the caller and in the log prefix.
 */
#include "velora/transfers/upload_session.hpp"

#include <nlohmann/json.hpp>

#include "errors/error.hpp"
#include "json/record.hpp"
#include "logging/logger.hpp"
#include "velora/api/api_error.hpp"
#include "velora/api/query_escape.hpp"
#include "velora/transport/redaction.hpp"

namespace lvc::velora {
namespace {

const json::RecordSpec& uploadInitResponseSpec() {
  static const json::RecordSpec spec{"uploadInitResponse", {{"session", json::FieldKind::Text}}};
  return spec;
}

std::string message(const UploadTarget& target, const char* text) {
  // A personal target logs, say, "user upload_init request"; a library target logs the bare text.
  return target.personal ? std::string("user ") + text : std::string(text);
}

Err transportFailure(const Err& cause) {
  return errors::newAPI("HTTP request failed: " + errorText(cause),
                        {errors::withRetryable(true), errors::withCause(cause)});
}

HttpRequest sessionPost(const UploadTarget& target, const char* path, const std::string& session) {
  return {"POST", target.base + path, {{"X-Vl-Upload-Session", session}}, {}};
}

HttpRequest initRequest(const UploadTarget& target, const std::string& fileName, const std::string& pathHash,
                        const FileFingerprint& file) {
  // The file name is query-escaped before it goes into a header, so any character in it reaches
  // the server as plain ASCII.
  HttpRequest req{"POST",
                  target.base + "/upload_init",
                  {{"X-Vl-Upload-Filename", queryEscape(fileName)},
                   {"X-Vl-Upload-Pathhash", pathHash},
                   {"X-Vl-Upload-Filehash", file.sha1},
                   {"X-Vl-Upload-Filesize", std::to_string(file.size)}},
                  {}};
  // Only one of token or orgClientId is used, chosen by personal; the other field is ignored.
  if (target.personal) {
    req.headers.emplace_back("X-Vl-Token", target.token);
  } else {
    req.url += "?org_client_id=" + queryEscape(target.orgClientId);
  }
  return req;
}

Result<std::string> sessionFromAnswer(const HttpResponse& resp) {
  // 202 is checked first and yields an empty session; any status other than 200 or 202 is an error
  // carrying the body.
  if (resp.status == 202) return std::string();
  if (resp.status != 200) {
    return fail(errors::newAPI("upload_init HTTP " + std::to_string(resp.status) + ": " + resp.body));
  }
  auto decoded = json::decodeRecord(uploadInitResponseSpec(), resp.body);
  if (!decoded) {
    return fail(wrapWithText("parsing upload_init response: " + decoded.error() + " (body: " + resp.body + ")",
                             plainError(decoded.error())));
  }
  std::string session = (*decoded)["session"].get<std::string>();
  // A 200 with an empty session would be mistaken for the 202 case, so it is rejected.
  if (session.empty()) return fail(errors::newAPI("upload_init returned empty session (body: " + resp.body + ")"));
  return session;
}

}  // namespace

Result<std::string> doUploadInit(const UploadTarget& target, const std::string& fileName, const std::string& pathHash,
                                 const FileFingerprint& file) {
  HttpRequest req = initRequest(target, fileName, pathHash, file);
  // The logged URL includes org_client_id for library targets.
  logging::debug(message(target, "upload_init request"),
                 {{"url", req.url}, {"pathhash", pathHash}, {"filehash", file.sha1}, {"filesize", file.size}});
  auto resp = target.http.send(req);
  if (!resp) return fail(transportFailure(resp.error()));
  logging::debug(message(target, "upload_init response"),
                 {{"status", static_cast<std::int64_t>(resp->status)}, {"body", redactBody(resp->body)}});
  return sessionFromAnswer(*resp);
}

Status doUploadFinish(const UploadTarget& target, const std::string& session) {
  auto resp = target.http.send(sessionPost(target, "/upload_finish", session));
  if (!resp) return transportFailure(resp.error());
  logging::debug(message(target, "upload_finish response"),
                 {{"status", static_cast<std::int64_t>(resp->status)}, {"body", redactBody(resp->body)}});
  // Any 2xx finishes the session; other statuses fail with the body in the message.
  if (resp->status >= 200 && resp->status <= 299) return nullptr;
  return errors::newAPI("HTTP " + std::to_string(resp->status) + ": " + resp->body);
}

Status doUploadAbort(const UploadTarget& target, const std::string& session) {
  auto resp = target.http.send(sessionPost(target, "/upload_abort", session));
  // The status is not checked, so a server that refuses the abort still counts as success.
  return resp ? nullptr : transportFailure(resp.error());
}

}  // namespace lvc::velora
