#pragma once
// A loopback HTTP server that answers every request with one fixed JSON body and keeps the request
// texts, standing in for the token endpoint.
#include <httplib.h>

#include <mutex>
#include <string>
#include <vector>

#include "support/stub_server.hpp"

namespace lvc::app::testing {

class TokenEndpoint {
 public:
  explicit TokenEndpoint(std::string body) : body_(std::move(body)) {
    server_.answerAll([this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mu_);
        requests_.push_back(requestText(req));
      }
      res.set_content(body_, "application/json");
    });
    if (server_.start()) url_ = server_.base();
  }

  // Empty when the server could not start.
  const std::string& url() const { return url_; }
  // Each request as "<method> <target>", its headers and its body.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  static std::string requestText(const httplib::Request& req) {
    std::string text = req.method + " " + req.target + "\r\n";
    for (const auto& [name, value] : req.headers) text += name + ": " + value + "\r\n";
    return text + "\r\n" + req.body;
  }

  std::string body_;
  std::string url_;
  mutable std::mutex mu_;
  std::vector<std::string> requests_;
  testsupport::StubServer server_;  // last: stops before what its handlers use goes
};

}  // namespace lvc::app::testing
