#pragma once
// HTTP over libcurl for the service clients: one kept-alive connection per client, bounded waits,
// cancellation from the run context, and streaming variants for downloads and uploads.
//
// Proxies come from the environment as libcurl reads it: http_proxy (lower case only: under CGI a
// caller's "Proxy:" header arrives as HTTP_PROXY), https_proxy or HTTPS_PROXY, all_proxy or
// ALL_PROXY, no_proxy or NO_PROXY; the lower-case name wins when both are set. Loopback hosts never
// go through a proxy.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/err.hpp"
#include "velora/transport/http_request.hpp"
#include "velora/transport/retry.hpp"

namespace lvc::velora {

// What the clients of a run share on any number of threads: name lookups and TLS sessions. Kept-alive
// connections stay with each client, whose threads take its idle ones in turn: libcurl's shared
// connection cache is not safe between threads (a connection can be handed to two at once).
class ConnectionPool {
 public:
  ConnectionPool();
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;
  void* handle() const;  // the libcurl share handle, or null when it could not be made

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

struct HttpOptions {
  std::chrono::seconds connectTimeout{15};
  // A transfer that moves no byte in either direction for this long fails.
  std::chrono::seconds stallTimeout{120};
  // Limit on a whole exchange; 0 means none.
  std::chrono::seconds totalTimeout{0};
  // Polled at least every 100 ms while a transfer runs; true ends it with "context canceled".
  std::function<bool()> cancelled;
  // What happens to a request before it goes out: sent, described (a dry run) or refused (mock mode).
  RequestGate gate = RequestGate::Send;
  // Name lookups and TLS sessions shared by every client of a run; none: the client's own.
  std::shared_ptr<ConnectionPool> pool;
  // Further attempts of a request sent whole (send) after a passing failure; none by default.
  RetryPolicy retry;
};

// Receives the response body piece by piece with the answer's head; an error ends the transfer and
// is returned by the send call unchanged.
using BodySink = std::function<Status(const ResponseHead& head, std::string_view chunk)>;
// Fills the buffer with the next request-body bytes and returns their count, 0 at the end; an error
// ends the transfer and is returned by the send call unchanged.
using BodySource = std::function<Result<std::size_t>(std::span<char> buffer)>;

// The address without user info, query or fragment (which carry passwords, tokens and signatures), fit
// for messages.
std::string displayAddress(std::string_view url);
// The address in the form that keys what is kept per service: lower case, no trailing "/".
std::string serviceKey(std::string_view address);

// The request to send for a redirect answer (status, target address) to `from`, or why it is refused:
// never from HTTPS to HTTP; 303, and 301/302 after a POST, continue as GET without the body; to another
// host, credential headers (Authorization, Cookie, X-Vl-*) stay behind and a body (signed parameters)
// is not sent at all. A streamed body cannot be sent again.
std::expected<HttpRequest, std::string> followRedirect(const HttpRequest& from, const std::string& target, long status,
                                                       bool streamedBody);

// Safe to use from several threads at once: each exchange takes a connection handle of its own from the
// client's idle ones (with a pool, connections themselves are shared).
class HttpClient {
 public:
  explicit HttpClient(HttpOptions options = {});
  ~HttpClient();
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  const HttpOptions& options() const;

  // Sends the request and reads the whole answer; the status is reported, never judged. A passing
  // failure is tried again as the options' retry policy says.
  Result<HttpResponse> send(const HttpRequest& request);
  // As send, with the body handed to sink as it arrives instead of being collected.
  Result<HttpResponse> sendToSink(const HttpRequest& request, const BodySink& sink);
  // As send, with the request body read from source (request.body is ignored); length is the
  // body size when known, or -1 to send it chunked. The source is not rewound, so a redirect that
  // would repeat the body fails.
  Result<HttpResponse> sendFromSource(const HttpRequest& request, const BodySource& source,
                                      std::int64_t length);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lvc::velora
