/*
 * Uploads a local file in fixed-size chunks, each read into one reused buffer and sent as a PUT to
 * upload_part with the session and its byte range in headers. Chunks go strictly in order, one at
 * a time; the first read or send failure stops the loop, and progress is reported after each
 * accepted part.
 */
#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "errors/error.hpp"
#include "logging/logger.hpp"
#include "velora/api_error.hpp"
#include "velora/upload_local_file.hpp"
#include "velora/upload_session.hpp"

namespace lvc::velora {
namespace {

struct Chunk {
  std::int64_t index = 0;  // zero-based
  std::int64_t offset = 0;
  std::int64_t length = 0;
  // The range is inclusive: a chunk at offset 8 of length 2 gives "8-9".
  std::string range() const { return fmt::format("{}-{}", offset, offset + length - 1); }
};

// The one buffer all chunks pass through. A chunk size chosen too large for memory is an error, not
// a crash.
Result<std::string> chunkBuffer(std::int64_t capacity) {
  std::string buffer;
  try {
    buffer.reserve(static_cast<std::size_t>(capacity));
  } catch (const std::exception&) {
    return fail(plainError(fmt::format("reading chunk 0: no memory for a chunk of {} bytes", capacity)));
  }
  return buffer;
}

// Reads the chunk into the buffer, which keeps its capacity from chunk to chunk.
Status readChunk(const LocalFile& file, const Chunk& chunk, std::string& buffer) {
  // The length never exceeds the reserved capacity, so the resize does not reallocate; a short
  // read, say from a file that shrank, is an error.
  buffer.resize(static_cast<std::size_t>(chunk.length));
  auto n = file.readAt(chunk.offset, buffer);
  if (!n) return wrapError(fmt::format("reading chunk {}", chunk.index), n.error());
  if (*n != buffer.size()) return plainError(fmt::format("reading chunk {}: unexpected EOF", chunk.index));
  return nullptr;
}

// Sends the buffer as one part. The buffer travels inside the request and comes back afterwards, so
// its bytes are never copied on our side.
Status sendPart(const UploadTarget& target, const std::string& session, const Chunk& chunk, std::string& buffer) {
  HttpRequest req{"PUT",
                  target.base + "/upload_part",
                  {{"Content-Type", "application/octet-stream"},
                   {"X-Vl-Upload-Session", session},
                   {"X-Vl-Upload-Range", chunk.range()}},
                  std::move(buffer)};
  auto resp = target.http.send(req);
  // Taken back before the status checks, so the buffer returns to the caller on failure too.
  buffer = std::move(req.body);
  if (!resp) return wrapError(fmt::format("upload_part {}", chunk.index), resp.error());
  logging::debug("upload_part response", {{"chunk", chunk.index + 1},
                                          {"status", static_cast<std::int64_t>(resp->status)},
                                          {"body", redactBody(resp->body)}});
  if (resp->status >= 200 && resp->status <= 299) return nullptr;
  // Error texts number chunks from zero, while the debug records count from one.
  return errors::NewAPI(fmt::format("upload_part {} (range {}) returned HTTP {}: {}", chunk.index, chunk.range(),
                                    resp->status, resp->body));
}

}  // namespace

Status doUploadParts(const UploadTarget& target, const std::string& localPath, std::int64_t size,
                     std::int64_t chunkSize, const std::string& session, const UploadProgress& progress) {
  auto file = LocalFile::open(localPath);
  if (!file) return wrapError("opening file", file.error());
  file->adviseSequential();
  if (chunkSize <= 0) chunkSize = kDefaultChunkSize;
  const std::int64_t total = chunksRequired(size, chunkSize);
  // Sized by the smaller of file and chunk, so a small file does not reserve a whole chunk; a size
  // of 0 sends no parts at all.
  auto buffer = chunkBuffer(std::min(size, chunkSize));
  if (!buffer) return buffer.error();
  Chunk chunk;
  for (; chunk.offset < size; chunk.offset += chunk.length, ++chunk.index) {
    // With size 10 and chunkSize 4 the chunks are 0-3, 4-7 and 8-9, and progress reports 4, 8 and
    // 10.
    chunk.length = std::min(chunkSize, size - chunk.offset);
    LVC_TRY(readChunk(*file, chunk, *buffer));
    logging::debug("uploading chunk",
                   {{"chunk", chunk.index + 1}, {"total", total}, {"range", chunk.range()}, {"bytes", chunk.length}});
    LVC_TRY(sendPart(target, session, chunk, *buffer));
    if (progress) progress(chunk.offset + chunk.length, size);
  }
  return nullptr;
}

}  // namespace lvc::velora
