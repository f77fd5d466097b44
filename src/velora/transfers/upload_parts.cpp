#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "errors/error.hpp"
#include "logging/logger.hpp"
#include "velora/api/api_error.hpp"
#include "velora/transfers/upload_local_file.hpp"
#include "velora/transfers/upload_session.hpp"
#include "velora/transport/digest.hpp"
#include "velora/transport/redaction.hpp"

namespace lvc::velora {
namespace {

struct Chunk {
  std::int64_t index = 0;  // zero-based
  std::int64_t offset = 0;
  std::int64_t length = 0;
  std::string range() const { return fmt::format("{}-{}", offset, offset + length - 1); }
};

// The chunk's bytes straight from the file as libcurl asks for them: memory stays at libcurl's upload
// buffer whatever the chunk size. Each byte read is hashed as it goes out (the source is never rewound).
class ChunkReader {
 public:
  ChunkReader(const LocalFile& file, const Chunk& chunk, BackgroundSha1& sent)
      : file_(file), chunk_(chunk), sent_hash_(sent) {}
  Result<std::size_t> operator()(std::span<char> buffer) {
    const auto left = static_cast<std::size_t>(chunk_.length - sent_);
    if (left == 0) return std::size_t{0};
    auto n = file_.readAt(chunk_.offset + sent_, buffer.first(std::min(left, buffer.size())));
    if (!n) failure_ = wrapError(fmt::format("reading chunk {}", chunk_.index), n.error());
    if (n && *n == 0) failure_ = plainError(fmt::format("reading chunk {}: unexpected EOF", chunk_.index));
    if (failure_) return fail(failure_);
    sent_ += static_cast<std::int64_t>(*n);
    sent_hash_.update({buffer.data(), *n});
    return *n;
  }
  // Why reading the file failed, if it did: the error of the part, rather than the transfer's.
  const Err& failure() const { return failure_; }

 private:
  const LocalFile& file_;
  const Chunk& chunk_;
  BackgroundSha1& sent_hash_;
  std::int64_t sent_ = 0;
  Err failure_;
};

Status sendPart(const UploadTarget& target, const std::string& session, const LocalFile& file, const Chunk& chunk,
                BackgroundSha1& sent) {
  HttpRequest req{"PUT",
                  target.base + "/upload_part",
                  {{"Content-Type", "application/octet-stream"},
                   {"X-Vl-Upload-Session", session},
                   {"X-Vl-Upload-Range", chunk.range()}}};
  ChunkReader reader(file, chunk, sent);
  auto resp = target.http.sendFromSource(req, std::ref(reader), chunk.length);
  if (!resp) return reader.failure() ? reader.failure() : wrapError(fmt::format("upload_part {}", chunk.index), resp.error());
  logging::debug("upload_part response", {{"chunk", chunk.index + 1},
                                          {"status", static_cast<std::int64_t>(resp->status)},
                                          {"body", redactBody(resp->body)}});
  if (resp->status >= 200 && resp->status <= 299) return nullptr;
  return errors::newAPI(fmt::format("upload_part {} (range {}) returned HTTP {}: {}", chunk.index, chunk.range(),
                                    resp->status, resp->body));
}

}  // namespace

Status doUploadParts(const UploadTarget& target, const std::string& localPath, const FileFingerprint& fingerprint,
                     std::int64_t chunkSize, const std::string& session, const UploadProgress& progress) {
  auto file = LocalFile::open(localPath);
  if (!file) return wrapError("opening file", file.error());
  file->adviseSequential();
  if (chunkSize <= 0) chunkSize = kDefaultChunkSize;
  const std::int64_t size = fingerprint.size;
  const std::int64_t total = chunksRequired(size, chunkSize);
  BackgroundSha1 sent;
  Chunk chunk;
  for (; chunk.offset < size; chunk.offset += chunk.length, ++chunk.index) {
    chunk.length = std::min(chunkSize, size - chunk.offset);
    logging::debug("uploading chunk",
                   {{"chunk", chunk.index + 1}, {"total", total}, {"range", chunk.range()}, {"bytes", chunk.length}});
    LVC_TRY(sendPart(target, session, *file, chunk, sent));
    if (progress) progress(chunk.offset + chunk.length, size);
  }
  // The service keys content by the fingerprint: bytes that differ from it must never be registered.
  if (const std::string got = sent.hex(); got != fingerprint.sha1) {
    return plainError(fmt::format("本地文件在上传过程中被修改: {} (发送内容的 SHA-1 为 {}，开始上传时为 {})，上传已中止，"
                                  "请在文件不再变化后重新上传",
                                  localPath, got, fingerprint.sha1));
  }
  return nullptr;
}

}  // namespace lvc::velora
