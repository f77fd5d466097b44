#pragma once
// Files to the service: the content-addressed chunked protocol (register by SHA-1, instant upload on a
// match, else a session on the named upload server, parts by byte range, finish or abort), and the small
// multipart uploads to the API host.
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "errors/err.hpp"
#include "velora/api/clients.hpp"
#include "velora/transfers/transfer_progress.hpp"
#include "velora/transport/params.hpp"

namespace lvc::velora {

inline constexpr std::int64_t kDefaultChunkSize = 4 * 1024 * 1024;

struct FileFingerprint {
  std::string sha1;  // 40 lower-case hex characters
  std::int64_t size = 0;
};
// Streams the file; "open <path>: ..." or "hashing <path>: ..." on failure. A big file takes a while:
// a cancelled run (the probe says so) stops between reads, as a transfer would.
Result<FileFingerprint> computeFileSHA1(const std::string& path, const std::function<bool()>& cancelled = {});

// Bytes of a file's parts sent so far and the file size, reported after each part the upload server
// accepted.
using UploadProgress = TransferProgress;

// The personal family: registration at /m-api/2/file/create_file, then the upload server with the
// access token in x-vl-token. Answers the CreateFileV2Response record (hash, fullpath, state, server).
// Both families abort an opened session on any later failure, a cancelled run included, and a file whose
// bytes sent are not the content it was fingerprinted with (it changed meanwhile) is such a failure.
// A fingerprint the caller already made (known) is not made again.
Result<nlohmann::ordered_json> uploadFile(UserClient& client, std::int64_t mountId, const std::string& localPath,
                                          const std::string& fullpath, std::int64_t chunkSize,
                                          const std::string& secret, const ParamMap& extra,
                                          const UploadProgress& progress = {}, const FileFingerprint* known = nullptr);
Result<nlohmann::ordered_json> createFileForUpload(UserClient& client, std::int64_t mountId,
                                                   const std::string& fullpath, const std::string& sha1,
                                                   std::int64_t size, const std::string& secret,
                                                   const ParamMap& extra);
// The library family: registration with CreateFile, upload_init with ?org_client_id=. Answers the
// EntFileCreateFileResponse record.
Result<nlohmann::ordered_json> uploadFile(OrgClient& client, const std::string& localPath,
                                          const std::string& fullpath, std::int64_t chunkSize,
                                          const ParamMap& extra, const UploadProgress& progress = {},
                                          const FileFingerprint* known = nullptr);

// The first of a comma list, trimmed, trailing "/" removed; an address without scheme takes the API
// address's ("https://" unless apiBase is plain "http://").
std::string normalizeUploadServerURL(const std::string& server, std::string_view apiBase);
// A credential obtained over HTTPS never travels in clear: an upload server named with plain "http://"
// under an HTTPS API address is an error, before anything is sent to it.
Status checkUploadServerScheme(std::string_view server, std::string_view apiBase);
// ceil(size / chunkSize); 1 for an empty file. A chunk size of 0 or less means kDefaultChunkSize, here
// and in UploadFile.
std::int64_t chunksRequired(std::int64_t size, std::int64_t chunkSize);

// Multipart uploads to the API host. File names are quoted and escaped in the part header, so that a
// name cannot add headers or parts of its own.
Result<nlohmann::ordered_json> uploadAvatar(UserClient& client, std::string_view fileBytes, const std::string& fileName,
                                            const std::string& type, const std::string& secret);
Result<nlohmann::ordered_json> imageSearchUpload(UserClient& client, std::int64_t mountId, const ParamMap& extra,
                                                 std::string_view fileBytes, const std::string& fileName,
                                                 const std::string& secret);

}  // namespace lvc::velora
