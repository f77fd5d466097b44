#include "emulator/server.hpp"

#include <httplib.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <optional>
#include <thread>

#include "emulator/connection_reset.hpp"
#include "emulator/routes/control_endpoints.hpp"
#include "emulator/routes/downloads.hpp"
#include "emulator/routes.hpp"
#include "emulator/routes/upload_server.hpp"

namespace lvc::emulator {

namespace {

// The query string, except for a service POST, whose parameters travel in its form or multipart body
// (multipart: the text fields). A repeated name keeps its first value.
Params params_of(const httplib::Request& req) {
  httplib::Params raw;
  if (req.method != "POST" || is_upload_path(req.path)) {
    raw = req.params;
  } else if (req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded")) {
    httplib::detail::parse_query_text(req.body, raw);
  } else if (req.is_multipart_form_data()) {
    for (const auto& [name, part] : req.files) {
      if (part.filename.empty()) raw.emplace(name, part.content);
    }
  }
  return Params(raw.begin(), raw.end());
}

LoggedRequest log_entry(const httplib::Request& req, const Params& params) {
  LoggedRequest entry{req.method, req.path, params, {}, 0};
  for (std::string_view name : kLoggedHeaders) {
    const std::string key(name);
    if (req.has_header(key)) entry.headers[key] = req.get_header_value(key);
  }
  return entry;
}

// Enterprise and library calls are form POSTs; personal calls may be either.
bool method_allowed(Family family, const std::string& method) {
  if (family == Family::Personal) return method == "GET" || method == "POST";
  return method == "POST";
}

void write(httplib::Response& res, const Answer& answer) {
  res.status = answer.status;
  for (const auto& [name, value] : answer.headers) res.set_header(name, value);
  res.set_content(answer.body, answer.content_type);
}

// Sends the headers, then closes the connection without the body: the client sees a cut transfer.
void drop(httplib::Response& res) {
  res.status = 200;
  res.set_content_provider(
      1, "application/json", [](size_t, size_t, httplib::DataSink&) { return false; });
}

// A request body that the handler streams itself (PUT), or the one the server already read. It is read
// at most once, and always to its end, so that the connection can carry the next request.
class Body {
 public:
  Body(const httplib::Request& req, const httplib::ContentReader* reader) : req_(req), reader_(reader) {}

  BodyReader reader() {
    return [this](const ByteSink& sink) { return read(sink); };
  }
  void drain() {
    if (!used_) read([](const char*, size_t) { return true; });
  }
  // Reads no more than `limit` bytes and leaves the rest unread.
  void read_at_most(int64_t limit) {
    int64_t seen = 0;
    read([&seen, limit](const char*, size_t len) {
      seen += static_cast<int64_t>(len);
      return seen < limit;
    });
  }

 private:
  bool read(const ByteSink& sink) {
    if (used_) return false;
    used_ = true;
    if (reader_ == nullptr) return req_.body.empty() || sink(req_.body.data(), req_.body.size());
    return (*reader_)([&sink](const char* data, size_t len) { return sink(data, len); });
  }

  const httplib::Request& req_;
  const httplib::ContentReader* reader_;
  bool used_ = false;
};

// Marks a logged request answered when its handler returns: with the status set by then, or 0 when the
// connection was cut.
struct Answered {
  RequestLog& log;
  size_t seq;
  int status = 0;

  ~Answered() { log.finish(seq, status); }
};

// Every kept-alive connection holds a worker until it closes or idles out, so there are enough for 64
// clients side by side (a folder transfer's jobs) with room for a few more.
constexpr size_t kWorkers = 128;

std::string base_url_of(const std::string& host, int port) {
  const bool v6 = host.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  return host == "localhost" || host == "::1" || host.starts_with("127.");
}

struct Server::Impl {
  explicit Impl(Config config) : state(std::move(config)), routes(all_routes()) {}

  State state;
  const RouteTable routes;
  httplib::Server http;
  std::atomic<bool> stopping{false};
  std::atomic<bool> listen_called{false};
  std::atomic<bool> listen_done{false};
  int listener = -1;  // the listening socket, once bound

  void handle(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader);
  bool cut_connection(const Fault& fault, const httplib::Request& req, httplib::Response& res, Body& body);
  Answer guarded_route(const httplib::Request& req, const Params& params, Body& body);
  Answer route(const httplib::Request& req, const Params& params, Body& body);
};

void Server::Impl::handle(const httplib::Request& req, httplib::Response& res,
                          const httplib::ContentReader* reader) {
  const auto arrived = std::chrono::steady_clock::now();
  // The library would cut any answer to a requested range itself and still call it 200; downloads serve
  // ranges on their own. The request is the library's own object, not a constant one.
  const_cast<httplib::Request&>(req).ranges.clear();
  Body body(req, reader);
  if (is_control_path(req.path)) {
    body.drain();
    write(res, control_answer(state, req.method, req.path, req.body));
    return;
  }
  const Params params = params_of(req);
  Answered answered{state.log, state.log.add(log_entry(req, params))};
  auto fault = state.faults.take(req.path);
  hold_latency(state.latency_ms, arrived, state.stopping);
  if (fault && fault->kind == FaultKind::Delay) {
    hold(fault->delay_ms, state.stopping);
    fault.reset();
  }
  if (fault && cut_connection(*fault, req, res, body)) return;
  if (req.method == "GET" && is_download_path(req.path)) {
    serve_download(state, req, res, fault);
  } else {
    write(res, fault ? fault_answer(*fault) : guarded_route(req, params, body));
  }
  body.drain();
  answered.status = res.status;
}

// The faults that leave a request unanswered; false for the others.
bool Server::Impl::cut_connection(const Fault& fault, const httplib::Request& req, httplib::Response& res,
                                  Body& body) {
  switch (fault.kind) {
    case FaultKind::Reset:
      if (reset_connection(req)) return true;
      break;  // its socket was not found: cut the connection after the headers instead
    case FaultKind::CutRequest:
      body.read_at_most(fault.after_bytes);
      break;
    case FaultKind::Drop:
      break;
    default:
      return false;
  }
  drop(res);  // the connection closes, so an unread body does not matter
  return true;
}

Answer Server::Impl::guarded_route(const httplib::Request& req, const Params& params, Body& body) {
  try {
    return route(req, params, body);
  } catch (const std::exception& e) {
    return error_answer(code::kServerError, std::string("emulator failure: ") + e.what(), 500);
  }
}

Answer Server::Impl::route(const httplib::Request& req, const Params& params, Body& body) {
  if (is_upload_path(req.path)) return upload_answer(state, req, body.reader());
  auto it = routes.find(req.path);
  if (it == routes.end()) return error_answer(code::kUnknownPath, "unknown path: " + req.path, 404);
  if (!method_allowed(family_of(req.path), req.method)) {
    return error_answer(code::kMethodNotAllowed, "method not allowed", 405);
  }
  const AuthHeaders headers{req.get_header_value("Authorization"), req.get_header_value("X-Auth-Type")};
  auto caller = verify_request(state.config, state.tokens, req.path, req.method, params, headers);
  if (!caller) return caller.error();
  return it->second(Call{params, *caller, state});
}

Server::Server(Config config) : impl_(std::make_unique<Impl>(std::move(config))) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { impl_->handle(req, res, nullptr); };
  impl_->http.Get(".*", handler);
  impl_->http.Post(".*", handler);
  impl_->http.Delete(".*", handler);
  // Upload parts are streamed to disk as they arrive instead of being collected in memory first.
  impl_->http.Put(".*", [this](const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader& reader) { impl_->handle(req, res, &reader); });
  impl_->http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) write(res, error_answer(res.status, "request not served", res.status));
  });
  // One connection per command is the client's habit; do not make it reconnect every few calls.
  impl_->http.set_keep_alive_max_count(1000);
  // Headers and body go out in separate writes; without this each answer on a kept-alive connection
  // waits for the client's delayed acknowledgement.
  impl_->http.set_tcp_nodelay(true);
  impl_->http.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  impl_->http.set_socket_options([this](socket_t sock) {
    httplib::default_socket_options(sock);
    impl_->listener = sock;
  });
}

Server::~Server() { stop(); }

std::expected<int, std::string> Server::bind(const std::string& host, int port) {
  if (!is_loopback_host(host)) return std::unexpected("refusing non-loopback host " + host);
  const int bound = port == 0 ? impl_->http.bind_to_any_port(host) : (impl_->http.bind_to_port(host, port) ? port : -1);
  if (bound < 0) return std::unexpected("cannot bind " + host + ":" + std::to_string(port));
  // The library listens with a backlog of 5: dozens of clients connecting at once would see some of
  // their handshakes dropped and retried a second later.
  ::listen(impl_->listener, SOMAXCONN);
  if (!impl_->state.store.ready()) return std::unexpected(std::string("cannot create a temporary directory"));
  impl_->state.base_url = base_url_of(host, bound);
  return bound;
}

void Server::set_latency(int ms) { impl_->state.latency_ms = ms; }

void Server::seed_faults(uint64_t seed) { impl_->state.faults.seed(seed); }

std::expected<void, std::string> Server::arm_fault(const std::string& fault_json) {
  auto fault = parse_fault(fault_json);
  if (!fault) return std::unexpected(fault.error());
  return impl_->state.faults.add(std::move(*fault));
}

bool Server::listen() {
  impl_->listen_called = true;
  bool ok = true;
  if (!impl_->stopping) ok = impl_->http.listen_after_bind();
  impl_->listen_done = true;
  return ok;
}

void Server::stop() {
  impl_->stopping = true;
  impl_->state.stopping = true;
  if (!impl_->listen_called) return;  // listen() will see the flag and not start
  // listen() may be between its check and the accept loop: wait until one of them is visible.
  while (!impl_->http.is_running() && !impl_->listen_done) std::this_thread::yield();
  impl_->http.stop();
}

}  // namespace lvc::emulator
