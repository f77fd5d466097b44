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
#include "velora/transport/retry.hpp"

namespace lvc::velora {
namespace {

struct Chunk {
  std::int64_t index = 0;  // zero-based
  std::int64_t offset = 0;
  std::int64_t length = 0;
  std::string range() const { return fmt::format("{}-{}", offset, offset + length - 1); }
};

// What of the file has gone out so far, hashed once in file order: a part sent again after a passing
// failure is not hashed twice.
struct SentContent {
  BackgroundSha1 hash;
  std::int64_t hashedUpTo = 0;
};

// The chunk's bytes straight from the file as libcurl asks for them: memory stays at libcurl's upload
// buffer whatever the chunk size. Each byte read is hashed as it first goes out (the source is never
// rewound; another attempt reads anew).
class ChunkReader {
 public:
  ChunkReader(const LocalFile& file, const Chunk& chunk, SentContent& sent) : file_(file), chunk_(chunk), sent_(sent) {}
  Result<std::size_t> operator()(std::span<char> buffer) {
    const auto left = static_cast<std::size_t>(chunk_.length - read_);
    if (left == 0) return std::size_t{0};
    const std::int64_t at = chunk_.offset + read_;
    auto n = file_.readAt(at, buffer.first(std::min(left, buffer.size())));
    if (!n) failure_ = wrapError(fmt::format("reading chunk {}", chunk_.index), n.error());
    if (n && *n == 0) failure_ = plainError(fmt::format("reading chunk {}: unexpected EOF", chunk_.index));
    if (failure_) return fail(failure_);
    read_ += static_cast<std::int64_t>(*n);
    if (const std::int64_t end = at + static_cast<std::int64_t>(*n); end > sent_.hashedUpTo) {
      const auto skip = static_cast<std::size_t>(std::max<std::int64_t>(0, sent_.hashedUpTo - at));
      sent_.hash.update({buffer.data() + skip, *n - skip});
      sent_.hashedUpTo = end;
    }
    return *n;
  }
  // Why reading the file failed, if it did: the error of the part, rather than the transfer's.
  const Err& failure() const { return failure_; }

 private:
  const LocalFile& file_;
  const Chunk& chunk_;
  SentContent& sent_;
  std::int64_t read_ = 0;
  Err failure_;
};

// A part that fails for a passing reason is sent again within its session, as the client's retry
// policy says (by default it is not).
Status sendPart(const UploadTarget& target, const std::string& session, const LocalFile& file, const Chunk& chunk,
                SentContent& sent) {
  HttpRequest req{"PUT",
                  target.base + "/upload_part",
                  {{"Content-Type", "application/octet-stream"},
                   {"X-Vl-Upload-Session", session},
                   {"X-Vl-Upload-Range", chunk.range()}}};
  Err readFailure;
  const HttpOptions& options = target.http.options();
  auto resp = withRetries(options.retry, options.cancelled, [&]() -> Result<HttpResponse> {
    ChunkReader reader(file, chunk, sent);
    auto answer = target.http.sendFromSource(req, std::ref(reader), chunk.length);
    readFailure = reader.failure();
    // A file that cannot be read is no passing failure: it ends the attempts.
    if (readFailure) return fail(readFailure);
    return answer;
  });
  if (!resp) return readFailure ? readFailure : wrapError(fmt::format("upload_part {}", chunk.index), resp.error());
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
  SentContent sent;
  Chunk chunk;
  for (; chunk.offset < size; chunk.offset += chunk.length, ++chunk.index) {
    chunk.length = std::min(chunkSize, size - chunk.offset);
    logging::debug("uploading chunk",
                   {{"chunk", chunk.index + 1}, {"total", total}, {"range", chunk.range()}, {"bytes", chunk.length}});
    LVC_TRY(sendPart(target, session, *file, chunk, sent));
    if (progress) progress(chunk.offset + chunk.length, size);
  }
  // The service keys content by the fingerprint: bytes that differ from it must never be registered.
  if (const std::string got = sent.hash.hex(); got != fingerprint.sha1) {
    return plainError(fmt::format("本地文件在上传过程中被修改: {} (发送内容的 SHA-1 为 {}，开始上传时为 {})，上传已中止，"
                                  "请在文件不再变化后重新上传",
                                  localPath, got, fingerprint.sha1));
  }
  return nullptr;
}

}  // namespace lvc::velora
