#include "emulator/server.hpp"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <optional>
#include <thread>

#include "emulator/control_endpoints.hpp"
#include "emulator/routes.hpp"

namespace lvc::emulator {

namespace {

// Form bodies for POST, the query string otherwise; a repeated name keeps its first value.
Params params_of(const httplib::Request& req) {
  httplib::Params raw;
  if (req.method == "POST" &&
      req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded")) {
    httplib::detail::parse_query_text(req.body, raw);
  } else if (req.method != "POST") {
    raw = req.params;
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

Answer fault_answer(const Fault& f) {
  if (f.kind == FaultKind::TokenInvalidOnce) return error_answer(code::kTokenInvalid, "invalid token");
  const int status = f.kind == FaultKind::Http500 ? 500 : 200;
  if (f.body) return {status, *f.body};
  return error_answer(f.error_code, f.error_msg, status);
}

void write(httplib::Response& res, const Answer& answer) {
  res.status = answer.status;
  res.set_content(answer.body, "application/json; charset=utf-8");
}

// Sends the headers, then closes the connection without a body: the client sees a cut transfer.
void drop(httplib::Response& res) {
  res.status = 200;
  res.set_content_provider(
      1, "application/json", [](size_t, size_t, httplib::DataSink&) { return false; });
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

  void handle(const httplib::Request& req, httplib::Response& res);
  // Nothing means: drop the connection.
  std::optional<Answer> serve(const httplib::Request& req, const Params& params);
  Answer route(const httplib::Request& req, const Params& params);
};

void Server::Impl::handle(const httplib::Request& req, httplib::Response& res) {
  if (is_control_path(req.path)) {
    write(res, control_answer(state, req.method, req.path, req.body));
    return;
  }
  const Params params = params_of(req);
  const size_t seq = state.log.add(log_entry(req, params));
  const auto answer = serve(req, params);
  if (!answer) {
    drop(res);
    return;
  }
  state.log.set_status(seq, answer->status);
  write(res, *answer);
}

std::optional<Answer> Server::Impl::serve(const httplib::Request& req, const Params& params) {
  if (auto fault = state.faults.take(req.path)) {
    if (fault->kind == FaultKind::Drop) return std::nullopt;
    if (fault->kind != FaultKind::Delay) return fault_answer(*fault);
    std::this_thread::sleep_for(std::chrono::milliseconds(fault->delay_ms));
  }
  try {
    return route(req, params);
  } catch (const std::exception& e) {
    return error_answer(code::kServerError, std::string("emulator failure: ") + e.what(), 500);
  }
}

Answer Server::Impl::route(const httplib::Request& req, const Params& params) {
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
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { impl_->handle(req, res); };
  impl_->http.Get(".*", handler);
  impl_->http.Post(".*", handler);
  impl_->http.Delete(".*", handler);
  impl_->http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) write(res, error_answer(res.status, "request not served", res.status));
  });
  // One connection per command is the client's habit; do not make it reconnect every few calls.
  impl_->http.set_keep_alive_max_count(1000);
}

Server::~Server() { stop(); }

std::expected<int, std::string> Server::bind(const std::string& host, int port) {
  if (!is_loopback_host(host)) return std::unexpected("refusing non-loopback host " + host);
  const int bound = port == 0 ? impl_->http.bind_to_any_port(host) : (impl_->http.bind_to_port(host, port) ? port : -1);
  if (bound < 0) return std::unexpected("cannot bind " + host + ":" + std::to_string(port));
  return bound;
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
  if (!impl_->listen_called) return;  // listen() will see the flag and not start
  // listen() may be between its check and the accept loop: wait until one of them is visible.
  while (!impl_->http.is_running() && !impl_->listen_done) std::this_thread::yield();
  impl_->http.stop();
}

}  // namespace lvc::emulator
