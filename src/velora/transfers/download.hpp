#pragma once
// One file from a download address to a local path, through a client made with the options given. The body goes to a part file beside the target,
// created exclusively so that parallel runs never share one, is counted and hashed as it is written,
// and takes the target's name only when it arrived whole and matches what the service announced.
#include <cstdint>
#include <functional>
#include <string>

#include "errors/err.hpp"
#include "velora/transfers/transfer_progress.hpp"
#include "velora/transport/http_client.hpp"

namespace lvc::velora {

// What the service said about the content; unknown parts are not checked.
struct ExpectedContent {
  std::int64_t size = -1;  // -1: unknown
  std::string sha1;        // 40 hex digits, or empty: unknown
};

struct DownloadEvents {
  // The body starts arriving; the announced length, or -1.
  std::function<void(std::int64_t length)> started;
  TransferProgress progress;
};

// The first free numbered variant of a name ("a.pdf" -> "a(1).pdf", or "a(2).pdf" when that is taken too).
using FreeNameChooser = std::function<Result<std::string>(const std::string& taken)>;

struct SavedDownload {
  std::string path;
  std::int64_t bytes = 0;
};

// Fails with an api error "下载失败，HTTP 状态码: N" for a status other than 200 (no file is made),
// a retryable "下载请求失败: ..." when no byte arrived, a retryable "下载中断: ..." when the body broke
// off, and a retryable mismatch error naming both values when the content is not the announced one; the
// part file stays on disk after a body arrived. An existing target is never replaced: the first free
// numbered variant of its name is taken.
//
// With the size and SHA-1 announced, the part file is "<target>.part", recorded for that content in
// "<target>.part.info" and locked while written: a later download of the same content to the same
// target asks only for the rest (an HTTP Range request) and verifies the whole file; a server that
// ignores the range sends everything and the part starts over. Another run holding the part, or a file
// of that name that is not ours, leaves the download to a numbered part name.
enum class ExistingTarget { Numbered, Replace };
Result<SavedDownload> downloadToFile(const HttpOptions& http, const std::string& address, const std::string& target,
                                     const ExpectedContent& expected, const FreeNameChooser& nextFree,
                                     const DownloadEvents& events, ExistingTarget existing = ExistingTarget::Numbered);

// The same transfer written to an open stream (standard output for "--output -", a device), which stays
// open; name says what it is in messages. The bytes are out before the content can be checked: a
// mismatch still fails the download, after them.
Result<std::int64_t> downloadToStream(const HttpOptions& http, const std::string& address, int stream,
                                      const std::string& name, const ExpectedContent& expected,
                                      const DownloadEvents& events);

}  // namespace lvc::velora
