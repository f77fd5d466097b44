#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "errors/error.hpp"
#include "logging/logger.hpp"
#include "text/text.hpp"
#include "velora/api/enterprise_operations.hpp"
#include "velora/transfers/upload.hpp"
#include "velora/transfers/upload_session.hpp"

namespace lvc::velora {
namespace {

using nlohmann::ordered_json;
using Registrar = std::function<Result<ordered_json>(const FileFingerprint&)>;

constexpr std::chrono::seconds kAbortLimit{10};

// What differs between the two families once the file is fingerprinted.
struct Family {
  Registrar registerFile;
  UploadTarget target;
  bool warnOnFailedAbort = false;
  std::string apiBase;  // its scheme serves an upload server named without one
};

// The upload server's exchanges carry file parts: a large file legitimately takes longer than a limit
// meant for service calls, so only the stall rule bounds them. A client without such a limit serves as it
// is (its connection is reused); else a copy without it is made in `own`.
HttpClient& forFileParts(HttpClient& api, std::optional<HttpClient>& own) {
  if (api.options().totalTimeout.count() == 0) return api;
  HttpOptions options = api.options();
  options.totalTimeout = std::chrono::seconds(0);
  return own.emplace(std::move(options));
}

std::string baseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.find_last_of('/');
  if (slash != std::string_view::npos && path.size() > 1) path.remove_prefix(slash + 1);
  return path.empty() ? "." : std::string(path);
}

// Once the run is cancelled the client's transport refuses every request, yet the session must not
// outlive the run: the abort then goes out on a transport of its own, with a short limit.
Status abortSession(const UploadTarget& target, const std::string& session) {
  Status st = doUploadAbort(target, session);
  const auto& cancelled = target.http.options().cancelled;
  if (!st || !cancelled || !cancelled()) return st;
  HttpClient own(HttpOptions{.connectTimeout = kAbortLimit, .totalTimeout = kAbortLimit});
  return doUploadAbort({own, target.base, target.personal, target.token, target.orgClientId}, session);
}

// The abort only cleans up: its own failure never replaces the one that caused it.
Err abortedAfter(const Family& family, const std::string& session, const char* step, const Err& cause) {
  Err abortError = abortSession(family.target, session);
  if (abortError && family.warnOnFailedAbort) logging::warn("upload_abort failed", {{"error", errorText(abortError)}});
  return wrapError(step, cause);
}

// The session part of an upload, once the registration named an upload server.
Status sendThroughSession(Family& family, const std::string& localPath, const std::string& fullpath,
                          const FileFingerprint& file, const ordered_json& answer, std::int64_t chunkSize,
                          const UploadProgress& progress) {
  family.target.base = normalizeUploadServerURL(answer["server"].get<std::string>(), family.apiBase);
  LVC_TRY(checkUploadServerScheme(family.target.base, family.apiBase));
  auto session = doUploadInit(family.target, baseName(localPath), answer["hash"].get<std::string>(), file);
  if (!session) return wrapError("upload_init", session.error());
  if (session->empty()) {
    logging::info("upload_init instant done", {{"fullpath", fullpath}});
    return nullptr;
  }
  if (chunkSize <= 0) chunkSize = kDefaultChunkSize;
  if (Err e = doUploadParts(family.target, localPath, file, chunkSize, *session, progress)) {
    return abortedAfter(family, *session, "uploading parts", e);
  }
  if (Err e = doUploadFinish(family.target, *session)) return abortedAfter(family, *session, "upload_finish", e);
  logging::info("upload complete",
                {{"fullpath", fullpath}, {"size", file.size}, {"chunks", chunksRequired(file.size, chunkSize)}});
  return nullptr;
}

Result<ordered_json> upload(Family family, const std::string& localPath, const std::string& fullpath,
                            std::int64_t chunkSize, const UploadProgress& progress, const FileFingerprint* known) {
  auto file = known ? Result<FileFingerprint>(*known) : computeFileSHA1(localPath, family.target.http.options().cancelled);
  if (!file) return fail(file.error());
  logging::info("file hash computed", {{"path", localPath}, {"sha1", file->sha1}, {"size", file->size}});
  auto answer = family.registerFile(*file);
  if (!answer) return fail(wrapError("create_file", answer.error()));
  if ((*answer)["state"] == 1) {
    logging::info("upload instant done (hash match)", {{"fullpath", fullpath}});
    return answer;
  }
  if ((*answer)["server"].get<std::string>().empty()) {
    return fail(plainError("create_file returned state=0 but no upload server URL"));
  }
  if (Err e = sendThroughSession(family, localPath, fullpath, *file, *answer, chunkSize, progress)) return fail(e);
  return answer;
}

}  // namespace

std::string normalizeUploadServerURL(const std::string& server, std::string_view apiBase) {
  std::string_view url = std::string_view(server).substr(0, server.find(','));
  std::string out(text::trim(url));
  // The token travels to the upload server: it is never sent in clear text where the API is not.
  const std::string_view scheme = apiBase.starts_with("http://") ? "http://" : "https://";
  if (!out.empty() && !out.starts_with("http://") && !out.starts_with("https://")) out.insert(0, scheme);
  while (out.ends_with('/')) out.pop_back();
  return out;
}

Status checkUploadServerScheme(std::string_view server, std::string_view apiBase) {
  if (!apiBase.starts_with("https://") || !server.starts_with("http://")) return nullptr;
  return errors::newAPI("上传服务器地址为明文 HTTP, 拒绝发送凭证: " + displayAddress(server));
}

std::int64_t chunksRequired(std::int64_t size, std::int64_t chunkSize) {
  if (chunkSize <= 0) chunkSize = kDefaultChunkSize;
  if (size <= 0) return 1;
  return size / chunkSize + (size % chunkSize != 0 ? 1 : 0);
}

Result<ordered_json> uploadFile(UserClient& client, std::int64_t mountId, const std::string& localPath,
                                const std::string& fullpath, std::int64_t chunkSize, const std::string& secret,
                                const ParamMap& extra, const UploadProgress& progress, const FileFingerprint* known) {
  Registrar registrar = [&](const FileFingerprint& file) {
    return createFileForUpload(client, mountId, fullpath, file.sha1, file.size, secret, extra);
  };
  std::optional<HttpClient> own;
  return upload({registrar, {.http = forFileParts(*client.HTTPClient, own), .personal = true, .token = client.accessToken()}, false,
                 client.BaseURL},
                localPath, fullpath, chunkSize, progress, known);
}

Result<ordered_json> uploadFile(OrgClient& client, const std::string& localPath, const std::string& fullpath,
                                std::int64_t chunkSize, const ParamMap& extra, const UploadProgress& progress,
                                const FileFingerprint* known) {
  Registrar registrar = [&](const FileFingerprint& file) {
    ParamMap params{{"fullpath", fullpath}, {"filehash", file.sha1}, {"filesize", std::to_string(file.size)}};
    // Empty extras are never sent; they must not blank out the file's own values either.
    for (const auto& [k, v] : extra) {
      if (!v.empty()) params[k] = v;
    }
    return callLibraryFile(client, LibraryFileOp::CreateFile, params);
  };
  std::optional<HttpClient> own;
  return upload({registrar, {.http = forFileParts(*client.HTTPClient, own), .orgClientId = client.OrgClientID}, true, client.BaseURL},
                localPath, fullpath, chunkSize, progress, known);
}

}  // namespace lvc::velora
