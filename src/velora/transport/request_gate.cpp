/*
 * Decides whether a request goes out; when it is held back, builds a RequestStop that describes it
 * by method, displayed address and its query and form parameters, merged and redacted.
 * findRequestStop recovers that error from a wrapped chain.
 */
#include "velora/transport/redaction.hpp"
#include "velora/transport/request_gate.hpp"

#include <algorithm>
#include <cctype>
#include <memory>

#include "velora/api/form.hpp"
#include "velora/transport/http_client.hpp"

namespace lvc::velora {
namespace {

// Header names are compared in lower case and the value by prefix, so
// "application/x-www-form-urlencoded; charset=utf-8" also counts.
bool isFormBody(const HttpRequest& request) {
  return std::any_of(request.headers.begin(), request.headers.end(), [](const auto& h) {
    std::string name = h.first;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name == "content-type" && h.second.starts_with("application/x-www-form-urlencoded");
  });
}

std::shared_ptr<RequestStop> describe(const HttpRequest& request, RequestGate gate) {
  auto stop = std::make_shared<RequestStop>();
  stop->gate = gate;
  stop->method = request.method.empty() ? "GET" : request.method;
  stop->url = displayAddress(request.url);
  if (const std::size_t q = request.url.find('?'); q != std::string::npos) {
    // Without a '#', find gives npos and the length overshoots what remains, so substr keeps the
    // rest of the query.
    const std::string query = request.url.substr(q + 1, request.url.find('#', q) - q - 1);
    stop->params = formDecode(query);
  }
  if (isFormBody(request)) {
    // Form fields overwrite query parameters of the same name; any other body is reported only by
    // its size.
    for (auto& [k, v] : formDecode(request.body)) stop->params[k] = std::move(v);
  } else {
    stop->otherBodyBytes = request.body.size();
  }
  stop->params = redactParams(stop->params);
  return stop;
}

}  // namespace

std::string RequestStop::text() const {
  if (gate == RequestGate::Refuse) {
    return "--mock 尚无可用的 Mock 数据: 该命令需要访问服务，未发送任何请求";
  }
  return "dry run: " + method + " " + url + " not sent";
}

Status checkRequestGate(const HttpRequest& request, RequestGate gate) {
  if (gate == RequestGate::Send) return nullptr;
  return describe(request, gate);
}

const RequestStop* findRequestStop(const Err& err) { return findError<RequestStop>(err); }

}  // namespace lvc::velora
