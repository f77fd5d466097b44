#pragma once
// The upload server's session protocol, shared by both client families: open a session for a
// registered file, send its parts by byte range, then finish or abort. These requests carry no
// signature and are never retried after a token refresh.
#include <cstdint>
#include <string>

#include "errors/err.hpp"
#include "velora/transfers/upload.hpp"
#include "velora/transport/http_client.hpp"

namespace lvc::velora {

// Where and as whom a file's session runs. Personal sessions send the access token in a header and
// log with a "user " prefix; library sessions name their client in the upload_init query.
struct UploadTarget {
  HttpClient& http;
  std::string base;  // normalised upload server address
  bool personal = false;
  std::string token;        // personal only
  std::string orgClientId;  // library only
};

// The session text, or empty when the server needs nothing more (status 202).
Result<std::string> doUploadInit(const UploadTarget& target, const std::string& fileName, const std::string& pathHash,
                                 const FileFingerprint& file);
// Sends the file's first fingerprint.size bytes in order, one chunk at a time, each read from the file as
// it is sent (memory stays bounded whatever the chunk size); nothing for an empty file. The bytes sent
// are hashed on the way: when they are not the fingerprinted content (the file changed after it was
// fingerprinted), the upload fails so that the caller aborts the session instead of finishing it.
Status doUploadParts(const UploadTarget& target, const std::string& localPath, const FileFingerprint& fingerprint,
                     std::int64_t chunkSize, const std::string& session, const UploadProgress& progress);
Status doUploadFinish(const UploadTarget& target, const std::string& session);
// Only a transport failure is an error; the answer is not judged.
Status doUploadAbort(const UploadTarget& target, const std::string& session);

}  // namespace lvc::velora
