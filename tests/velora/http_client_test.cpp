/*
 * Tests HttpClient, formEncode, followRedirect and the request gate against real loopback servers
 * built on testsupport::StubServer. LoopbackServer keeps a mutex-guarded log of Seen requests that
 * handlers fill by calling record, so tests can compare what arrived with what was sent. Routes
 * must be declared before start. Most tests reuse addEchoRoutes. The tests cover status and body
 * passing, connection reuse, gzip, error text without credentials, header checks, cancellation and
 * timeouts, streamed bodies in both directions, proxies, redirects and the describe and refuse
 * gates.
 */
#include "velora/transport/http_client.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "support/env_guard.hpp"
#include "support/refusing_port.hpp"
#include "support/stub_server.hpp"
#include "velora/api/form.hpp"
#include "velora/transport/request_gate.hpp"

namespace lvc::velora {
namespace {

using namespace std::chrono_literals;

constexpr const char* kBinary = "application/octet-stream";

// What a handler saw of one request.
struct Seen {
  std::string method;
  std::string target;
  std::string body;
  httplib::Headers headers;
  // The client's port on the connection; equal ports across requests show that one connection was
  // reused.
  int remotePort = 0;

  // Returns nullopt when the header is absent, so tests can assert that a header was not sent.
  std::optional<std::string> header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
};

// A loopback server that keeps what its handlers saw. Handlers that hold an answer back wait for
// the end of the test.
class LoopbackServer {
 public:
  httplib::Server& routes() { return stub_.routes(); }
  // Call after the routes are declared.
  void start() { ASSERT_TRUE(stub_.start()); }
  std::string url(const std::string& target) const { return stub_.url(target); }

  // Handlers run on server threads while the test thread reads the log, hence the lock.
  void record(const httplib::Request& req) {
    std::lock_guard lock(mu_);
    seen_.push_back({req.method, req.target, req.body, req.headers, req.remote_port});
  }
  // Returns a copy taken under the lock, so callers can iterate without holding it.
  std::vector<Seen> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }
  void holdFor(std::chrono::seconds limit) { stub_.holdFor(limit); }

 private:
  std::mutex mu_;
  std::vector<Seen> seen_;
  testsupport::StubServer stub_;  // last: stops before what its handlers use goes
};

// Records every request and answers "<status> <body>" as the path /status/<n> asks, else 200 "ok".
void addEchoRoutes(LoopbackServer& server) {
  // Captures the server by reference; the server owns the stub running this handler, so it
  // outlives every call.
  auto handler = [&server](const httplib::Request& req, httplib::Response& res) {
    server.record(req);
    if (req.path.starts_with("/status/")) {
      // substr(8) is the text after "/status/", so /status/404 answers 404 with the JSON error
      // body.
      res.status = std::stoi(req.path.substr(8));
      res.set_content(R"({"error_code":50001,"error_msg":"busy"})", "application/json");
      return;
    }
    res.set_content("ok", "text/plain");
  };
  // The same handler serves GET, POST and PUT for any path, since ".*" matches everything.
  server.routes().Get(".*", handler).Post(".*", handler).Put(".*", handler);
}

// Names sort by byte value: "B" (0x42) comes before "_" (0x5F), which comes before "a" (0x61). A
// space becomes "+". Reserved bytes in names and values are percent-encoded, as is each non-ASCII
// byte. An empty value still keeps its "=".
TEST(FormEncode, SortsNamesByByteAndEscapesBothSides) {
  struct Case {
    ParamMap params;
    std::string want;
  };
  const Case cases[] = {
      {{}, ""},
      {{{"b", "2"}, {"a", "x y"}}, "a=x+y&b=2"},
      {{{"a", "1"}, {"_", "3"}, {"B", "2"}}, "B=2&_=3&a=1"},
      {{{"k&=", "\xC3\xA9/?"}, {"empty", ""}}, "empty=&k%26%3D=%C3%A9%2F%3F"},
  };
  for (const Case& c : cases) EXPECT_EQ(formEncode(c.params), c.want);
}

// The GET carries its query and headers without an added Content-Type. The POST carries its form
// body and type, and no Authorization header carries over from the earlier request.
TEST(HttpClient, GetAndPostReachTheServerAsSent) {
  LoopbackServer server;
  addEchoRoutes(server);
  server.start();
  HttpClient client;

  auto get = client.send({"GET", server.url("/m-api/1/list?" + formEncode({{"a", "1"}, {"b", "x y"}})),
                          {{"Authorization", "Bearer t"}, {"X-Auth-Type", "mcp"}}});
  ASSERT_TRUE(get) << errorText(get.error());
  auto post = client.send({"POST", server.url("/m-open/1/ent/op"),
                           {{"Content-Type", "application/x-www-form-urlencoded"}},
                           formEncode({{"name", "a&b"}, {"id", "7"}})});
  ASSERT_TRUE(post) << errorText(post.error());

  EXPECT_EQ(get->status, 200);
  EXPECT_EQ(get->body, "ok");
  std::vector<Seen> seen = server.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/m-api/1/list?a=1&b=x+y");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer t");
  EXPECT_EQ(seen[0].header("X-Auth-Type"), "mcp");
  EXPECT_EQ(seen[0].header("Content-Type"), std::nullopt);
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].body, "id=7&name=a%26b");
  EXPECT_EQ(seen[1].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(seen[1].header("Authorization"), std::nullopt);
}

// Non-2xx answers are results, not errors, and their bodies come through. All four requests share
// one connection, as shown by a single client port.
TEST(HttpClient, ReturnsEveryStatusWithItsBodyOverOneConnection) {
  LoopbackServer server;
  addEchoRoutes(server);
  server.start();
  HttpClient client;

  for (int status : {200, 500, 404, 401}) {
    std::string path = status == 200 ? "/plain" : "/status/" + std::to_string(status);
    auto res = client.send({"POST", server.url(path), {}, "a=1"});
    ASSERT_TRUE(res) << errorText(res.error());
    EXPECT_EQ(res->status, status);
    EXPECT_EQ(res->body, status == 200 ? "ok" : R"({"error_code":50001,"error_msg":"busy"})");
  }
  std::set<int> ports;
  for (const Seen& s : server.seen()) ports.insert(s.remotePort);
  EXPECT_EQ(ports.size(), 1u) << "each request opened its own connection";
}

// The client must advertise gzip in Accept-Encoding and hand back the body already decompressed.
TEST(HttpClient, AdvertisesCompressionAndHandsOnDecodedBodies) {
  static const char kGzip[] =
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x4b\x49\x4d\xce\x4f\x49\x4d\x51\x48\xaa\x54\x28\xc9\x48\x55\x48"
      "\xce\xc9\x4c\xcd\x2b\x01\x00\xf2\xee\x1e\xc3\x15\x00\x00\x00";
  LoopbackServer server;
  server.routes().Get("/z", [&server](const httplib::Request& req, httplib::Response& res) {
    server.record(req);
    res.set_header("Content-Encoding", "gzip");
    // The array contains zero bytes, so the length comes from sizeof minus the terminating NUL
    // instead of from strlen.
    res.set_content(std::string(kGzip, sizeof kGzip - 1), kBinary);
  });
  server.start();
  HttpClient client;

  auto res = client.send({"GET", server.url("/z")});

  ASSERT_TRUE(res) << errorText(res.error());
  EXPECT_EQ(res->body, "decoded by the client");
  ASSERT_EQ(server.seen().size(), 1u);
  EXPECT_NE(server.seen()[0].header("Accept-Encoding").value_or("").find("gzip"), std::string::npos);
}

// The connection to closed.port() fails. The error text starts with the method and the URL, with
// userinfo and query stripped. A cause follows, and no "secret" appears anywhere.
TEST(HttpClient, RefusedConnectionIsAPlainErrorWithoutCredentials) {
  testsupport::RefusingPort closed;
  ASSERT_NE(closed.port(), 0);
  std::string hostAndPath = "127.0.0.1:" + std::to_string(closed.port()) + "/m-api/1/x";
  HttpClient client;

  auto res = client.send({"GET", "http://user:secret-pw@" + hostAndPath + "?token=secret-token&sign=abc"});

  ASSERT_FALSE(res);
  std::string text = errorText(res.error());
  std::string prefix = "Get \"http://" + hostAndPath + "\": ";
  EXPECT_TRUE(text.starts_with(prefix)) << text;
  EXPECT_GT(text.size(), prefix.size()) << "the cause is missing";
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;
}

// A CR LF inside a header value is rejected before anything is sent, so the server log stays
// empty.
TEST(HttpClient, RejectsHeadersThatWouldInjectOthers) {
  LoopbackServer server;
  addEchoRoutes(server);
  server.start();
  HttpClient client;

  auto res = client.send({"POST", server.url("/x"), {{"X-Token", "t\r\nX-Injected: 1"}}, "a=1"});

  ASSERT_FALSE(res);
  EXPECT_EQ(errorText(res.error()), "Post \"" + server.url("/x") + "\": invalid header field value for \"X-Token\"");
  EXPECT_TRUE(server.seen().empty());
}

// A transfer that the client ends itself; after it the same client must still work.
struct AbortCase {
  std::string path;
  HttpOptions options;
  std::string want;  // error text after the quoted URL
};

// Each abort cause is followed by a plain request on the same client, which must still succeed.
TEST(HttpClient, EndsCancelledStalledAndOverlongTransfers) {
  std::atomic<bool> cancel{false};
  // Options built step by step: g++ 12 at -O3 misreads designated initializers of std::function members.
  HttpOptions cancelled, stalled, overlong;
  // The atomic is read by the client and set from a server thread, hence std::atomic.
  cancelled.cancelled = [&cancel] { return cancel.load(); };
  // stallTimeout limits a silent gap; totalTimeout, set on the next line, limits the whole answer.
  stalled.stallTimeout = 1s;
  overlong.totalTimeout = 1s;
  const std::vector<AbortCase> cases = {
      {"/think", cancelled, "context canceled"},
      {"/stall", stalled, "transfer stalled: no data for 1 s"},
      {"/trickle", overlong, "timed out: no complete answer within 1 s"},
  };
  LoopbackServer server;
  // The handler sets cancel before holding its answer, so the client sees the cancellation while
  // it waits.
  server.routes().Get("/think", [&](const httplib::Request&, httplib::Response& res) {
    cancel = true;  // from the server's thread, as a signal handler would
    server.holdFor(5s);
    res.set_content("too late", "text/plain");
  });
  server.routes().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
    // A first chunk, then silence.
    res.set_chunked_content_provider(kBinary, [&, sent = false](size_t, httplib::DataSink& sink) mutable {
      // The first call sends 7 bytes and the lambda keeps write's result. Later calls hold for 5
      // s, far past the 1 s stall limit.
      if (!sent) {
        sent = sink.write("partial", 7);
        return sent;
      }
      server.holdFor(5s);
      sink.done();
      return true;
    });
  });
  server.routes().Get("/trickle", [&](const httplib::Request&, httplib::Response& res) {
    // A byte every 100 ms for 5 s: never stalled, never done in time.
    res.set_chunked_content_provider(kBinary, [&, n = 0](size_t, httplib::DataSink& sink) mutable {
      // 50 bytes at 100 ms each take 5 s, beyond the 1 s total limit, while no gap is long enough
      // to count as a stall.
      std::this_thread::sleep_for(100ms);
      if (++n == 50) sink.done();
      return sink.write("x", 1);
    });
  });
  server.routes().Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", kBinary); });
  server.start();

  for (const AbortCase& c : cases) {
    SCOPED_TRACE(c.path);
    // A fresh client for each case, so each one has only its own option set.
    HttpClient client(c.options);
    auto res = client.send({"GET", server.url(c.path)});
    // The message is built only when the assertion fails, that is when res holds a response, so
    // res->body is valid there.
    ASSERT_FALSE(res) << res->body;
    EXPECT_EQ(errorText(res.error()), "Get \"" + server.url(c.path) + "\": " + c.want);

    // Reset so the follow-up request is not itself cancelled.
    cancel = false;
    auto again = client.send({"GET", server.url("/ok")});
    ASSERT_TRUE(again) << errorText(again.error());
    EXPECT_EQ(again->body, "ok");
  }
}

TEST(HttpClient, CancelledBeforeSendingContactsNobody) {
  LoopbackServer server;
  addEchoRoutes(server);
  server.start();
  // The callback already reports cancellation, so the request must stop before any connection is
  // made.
  HttpClient client({.cancelled = [] { return true; }});

  auto res = client.send({"POST", server.url("/x"), {}, "a=1"});

  ASSERT_FALSE(res);
  EXPECT_EQ(errorText(res.error()), "Post \"" + server.url("/x") + "\": context canceled");
  EXPECT_TRUE(server.seen().empty());
}

// The payload is over 300000 bytes. Each chunk arrives with the head carrying status 206 and the
// full length. The returned body stays empty because the data went to the sink, and more than one
// call shows the body was streamed.
TEST(HttpClient, StreamsTheAnswerIntoASink) {
  const std::string payload = [] {
    std::string s;
    for (int i = 0; s.size() < 300000; ++i) s += std::to_string(i) + ",";
    return s;
  }();
  LoopbackServer server;
  server.routes().Get("/file", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 206;
    res.set_content(payload, kBinary);
  });
  server.start();
  HttpClient client;

  std::string received;
  int calls = 0;
  auto res = client.sendToSink({"GET", server.url("/file")}, [&](const ResponseHead& head, std::string_view chunk) -> Status {
    EXPECT_EQ(head.status, 206);
    EXPECT_EQ(head.contentLength, static_cast<std::int64_t>(payload.size()));
    received.append(chunk);
    ++calls;
    return nullptr;
  });
  ASSERT_TRUE(res) << errorText(res.error());
  EXPECT_EQ(res->status, 206);
  EXPECT_EQ(res->contentLength, static_cast<std::int64_t>(payload.size()));
  EXPECT_TRUE(res->body.empty());
  EXPECT_EQ(received, payload);
  EXPECT_GT(calls, 1) << "the body was not streamed";

  // A sink error stops the transfer and comes back as the very same Err.
  Err diskFull = plainError("write x.part: no space left on device");
  auto failed = client.sendToSink({"GET", server.url("/file")}, [&](const ResponseHead&, std::string_view) { return diskFull; });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), diskFull);
}

// Hands out text in pieces of at most 1000 bytes, the way a file reader would.
BodySource pieces(const std::string& text, std::size_t& offset) {
  // Holds references to text and offset, so both must outlive the source. It returns 0 once offset
  // reaches the end, and 50000 bytes take 50 calls.
  return [&text, &offset](std::span<char> buf) -> Result<std::size_t> {
    std::size_t n = std::min({buf.size(), text.size() - offset, std::size_t{1000}});
    std::copy_n(text.data() + offset, n, buf.data());
    offset += n;
    return n;
  };
}

// The body is sent once with a known length and once with -1. Only the -1 send goes chunked, and
// neither adds Content-Type or Expect.
TEST(HttpClient, ReadsTheRequestBodyFromASource) {
  const std::string payload(50000, 'u');
  LoopbackServer server;
  addEchoRoutes(server);
  server.start();
  HttpClient client;

  for (std::int64_t length : {static_cast<std::int64_t>(payload.size()), std::int64_t{-1}}) {
    SCOPED_TRACE(length);
    std::size_t offset = 0;
    HttpRequest put{"PUT", server.url("/upload"), {{"X-Part", "1"}}};
    auto res = client.sendFromSource(put, pieces(payload, offset), length);
    ASSERT_TRUE(res) << errorText(res.error());
    EXPECT_EQ(res->body, "ok");
    ASSERT_FALSE(server.seen().empty());
    Seen last = server.seen().back();
    EXPECT_EQ(last.method, "PUT");
    EXPECT_EQ(last.body, payload);
    EXPECT_EQ(last.header("Content-Type"), std::nullopt);
    EXPECT_EQ(last.header("X-Part"), "1");
    EXPECT_EQ(last.header("Expect"), std::nullopt);
    EXPECT_EQ(last.header("Transfer-Encoding"), length < 0 ? std::optional<std::string>("chunked") : std::nullopt);
  }

  // A read error from the source ends the send and is returned unchanged.
  Err unreadable = plainError("read x: input/output error");
  auto failed = client.sendFromSource({"POST", server.url("/upload")},
                                      [&](std::span<char>) -> Result<std::size_t> { return fail(unreadable); }, 10);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), unreadable);
}

// http_proxy points at the proxy server. The remote name goes through it with an absolute-form
// target, while the loopback server is reached directly even though no_proxy is empty.
TEST(HttpClient, UsesEnvironmentProxiesExceptForLoopback) {
  LoopbackServer proxy;
  proxy.routes().Get(".*", [&proxy](const httplib::Request& req, httplib::Response& res) {
    proxy.record(req);
    res.set_content("via proxy", "text/plain");
  });
  proxy.start();
  LoopbackServer direct;
  addEchoRoutes(direct);
  direct.start();
  testsupport::EnvGuard env;
  env.set("http_proxy", proxy.url(""));
  env.set("no_proxy", "");
  HttpClient client;

  // The .test domain is reserved and does not resolve, so success shows the request went through
  // the proxy.
  auto remote = client.send({"GET", "http://service.test/m-api/1/x?a=1"});
  auto local = client.send({"GET", direct.url("/local")});

  ASSERT_TRUE(remote) << errorText(remote.error());
  EXPECT_EQ(remote->body, "via proxy");
  ASSERT_TRUE(local) << errorText(local.error());
  EXPECT_EQ(local->body, "ok");
  ASSERT_EQ(proxy.seen().size(), 1u);
  EXPECT_EQ(proxy.seen()[0].target, "http://service.test/m-api/1/x?a=1");
}

// What may travel on to the address a redirect names: never from HTTPS to HTTP, credentials stay with
// their host, a signed body is not sent to another one.
TEST(Redirects, DecideWhatTravelsToTheNewAddress) {
  // Three credential headers mixed with Accept, the one header expected to survive a change of
  // host.
  const std::vector<std::pair<std::string, std::string>> credentials = {
      {"X-Vl-Token", "tok"}, {"Authorization", "Bearer b"}, {"Cookie", "c=1"}, {"Accept", "*/*"}};
  const std::vector<std::pair<std::string, std::string>> form = {
      {"Content-Type", "application/x-www-form-urlencoded"}};
  struct Case {
    const char* name;
    HttpRequest from;
    std::string target;
    long status;
    bool streamed;
    std::string refusal;  // the start of the reason, empty when followed
    std::string method;
    std::string body;
    std::vector<std::string> headers;  // names kept, in order
  };
  // Worked rules. a.test:80 and A.test are the same origin (default port, host case ignored), but
  // :8080 is another host. A 302 after POST and a 303 after PUT become GET with no body. 307 and
  // 308 keep method and body on the same host, and a streamed body cannot be replayed.
  const Case cases[] = {
      {"https to http", {"GET", "https://a.test/x", credentials, ""}, "http://a.test/y", 302, false,
       "refusing redirect from HTTPS to HTTP", "", "", {}},
      {"https to https elsewhere", {"GET", "https://a.test/x", credentials, ""}, "https://b.test/y", 302, false, "",
       "GET", "", {"Accept"}},
      {"same origin keeps everything", {"GET", "http://a.test:80/x", credentials, ""}, "http://A.test/y", 301,
       false, "", "GET", "", {"X-Vl-Token", "Authorization", "Cookie", "Accept"}},
      {"other port is another host", {"GET", "http://a.test/x", credentials, ""}, "http://a.test:8080/y", 302,
       false, "", "GET", "", {"Accept"}},
      {"http to https", {"GET", "http://a.test/x", {}, ""}, "https://a.test/y", 308, false, "", "GET", "", {}},
      {"signed form to another host", {"POST", "http://a.test/x", form, "sign=s&token=t"}, "http://b.test/y", 307,
       false, "refusing to send the request body to another host", "", "", {}},
      {"signed form to the same host", {"POST", "http://a.test/x", form, "sign=s"}, "http://a.test/z", 308, false,
       "", "POST", "sign=s", {"Content-Type"}},
      {"post after 302 goes on as get", {"POST", "http://a.test/x", form, "sign=s"}, "http://b.test/y", 302, false,
       "", "GET", "", {}},
      {"303 after put", {"PUT", "http://a.test/x", {}, "bytes"}, "http://a.test/y", 303, false, "", "GET", "", {}},
      {"streamed body", {"POST", "http://a.test/x", {}, ""}, "http://a.test/y", 307, true,
       "a streamed request body cannot be sent again", "", "", {}},
      {"another protocol", {"GET", "http://a.test/x", {}, ""}, "ftp://a.test/y", 302, false, "refusing redirect to",
       "", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto next = followRedirect(c.from, c.target, c.status, c.streamed);
    if (!c.refusal.empty()) {
      ASSERT_FALSE(next);
      // rfind with position 0 only matches at the start, so this is a starts-with test on the
      // refusal text.
      EXPECT_EQ(next.error().rfind(c.refusal, 0), 0u) << next.error();
      continue;
    }
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(next->url, c.target);
    EXPECT_EQ(next->method, c.method);
    EXPECT_EQ(next->body, c.body);
    std::vector<std::string> kept;
    for (const auto& h : next->headers) kept.push_back(h.first);
    EXPECT_EQ(kept, c.headers);
  }
}

// Followed through the client: the page of the redirect never reaches the caller, the token header
// never reaches the other host.
TEST(HttpClient, RedirectToAnotherHostLeavesTheTokenHeaderBehind) {
  LoopbackServer other;
  addEchoRoutes(other);
  other.start();
  LoopbackServer first;
  first.routes().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    first.record(req);
    // /loop redirects to itself, which makes the client give up.
    if (req.path == "/loop") return res.set_redirect(first.url("/loop"));
    res.set_redirect(other.url("/landed"));
  });
  first.start();
  HttpClient client;

  std::string streamed;
  auto res = client.sendToSink({"GET", first.url("/start"), {{"X-Vl-Token", "secret-token"}}},
                               [&](const ResponseHead&, std::string_view chunk) -> Status {
                                 streamed.append(chunk);
                                 return nullptr;
                               });
  // Only the final page reaches the sink; the redirect pages are never streamed to the caller.
  ASSERT_TRUE(res) << errorText(res.error());
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(streamed, "ok");
  ASSERT_EQ(other.seen().size(), 1u);
  EXPECT_EQ(other.seen()[0].target, "/landed");
  EXPECT_EQ(other.seen()[0].header("X-Vl-Token"), std::nullopt);
  EXPECT_EQ(first.seen()[0].header("X-Vl-Token"), "secret-token");

  auto loop = client.send({"GET", first.url("/loop")});
  ASSERT_FALSE(loop);
  EXPECT_NE(errorText(loop.error()).find("stopped after 10 redirects"), std::string::npos) << errorText(loop.error());
  // Twelve requests: one for /start, the first /loop, and ten followed redirects before the client
  // stops.
  EXPECT_EQ(first.seen().size(), 12u);
}

// A dry run describes the request, secrets redacted, and a mock run refuses it; neither sends it.
TEST(RequestGate, DescribesOrRefusesWithoutSending) {
  LoopbackServer server;
  addEchoRoutes(server);
  server.start();
  // Aimed at port 1 with userinfo, a token in the query and a lower-case content-type header.
  const HttpRequest request{"POST", "http://user:pw@127.0.0.1:1/m-api/1/file/delete?token=t&a=1%2B1",
                            {{"content-type", "application/x-www-form-urlencoded"}},
                            formEncode({{"fullpath", "/a b"}, {"sign", "s"}, {"password", "p"}})};
  for (const RequestGate gate : {RequestGate::Describe, RequestGate::Refuse}) {
    HttpClient client({.gate = gate});
    HttpRequest aimed = request;
    // Replaces everything before "/m-api" with the server's address, so a request that did go out
    // would show up in its log.
    aimed.url.replace(0, aimed.url.find("/m-api"), server.url(""));
    auto res = client.send(aimed);
    ASSERT_FALSE(res);
    // Both gates return an error from which findRequestStop recovers the stop details.
    const RequestStop* stop = findRequestStop(res.error());
    ASSERT_NE(stop, nullptr) << errorText(res.error());
    EXPECT_EQ(stop->gate, gate);
  }
  EXPECT_TRUE(server.seen().empty());

  // The describe gate on the original request. The URL loses its userinfo and query. params merge
  // the query and the form body, decoded so that "1%2B1" becomes "1+1". sign, token and password
  // are redacted.
  HttpClient client({.gate = RequestGate::Describe});
  auto res = client.send(request);
  const RequestStop* stop = findRequestStop(res.error());
  ASSERT_NE(stop, nullptr);
  EXPECT_EQ(stop->method, "POST");
  EXPECT_EQ(stop->url, "http://127.0.0.1:1/m-api/1/file/delete");
  const ParamMap want{{"a", "1+1"},           {"fullpath", "/a b"},       {"password", "***REDACTED***"},
                      {"sign", "***REDACTED***"}, {"token", "***REDACTED***"}};
  EXPECT_EQ(stop->params, want);
  EXPECT_EQ(stop->otherBodyBytes, 0u);

  // A body that is not a form is only counted: 5 bytes for "12345".
  auto multipart = client.send({"POST", "http://127.0.0.1:1/up", {{"Content-Type", "multipart/form-data"}}, "12345"});
  ASSERT_NE(findRequestStop(multipart.error()), nullptr);
  EXPECT_EQ(findRequestStop(multipart.error())->otherBodyBytes, 5u);
}

}  // namespace
}  // namespace lvc::velora
