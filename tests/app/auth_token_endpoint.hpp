#pragma once
// A loopback HTTP server that answers every request with one fixed JSON body and keeps the request
// texts, standing in for the token endpoint.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lvc::app::testing {

class TokenEndpoint {
 public:
  explicit TokenEndpoint(std::string body) : body_(std::move(body)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;
    }
    url_ = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    thread_ = std::thread([this] { serve(); });
  }
  ~TokenEndpoint() {
    ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  TokenEndpoint(const TokenEndpoint&) = delete;
  TokenEndpoint& operator=(const TokenEndpoint&) = delete;

  // Empty when the server could not start.
  const std::string& url() const { return url_; }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  void serve() {
    for (;;) {
      int conn = ::accept(fd_, nullptr, nullptr);
      if (conn < 0) return;
      std::string request = readRequest(conn);
      {
        std::lock_guard lock(mu_);
        requests_.push_back(request);
      }
      std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                           std::to_string(body_.size()) + "\r\n\r\n" + body_;
      (void)!::write(conn, answer.data(), answer.size());
      ::close(conn);
    }
  }
  // Headers and as much body as Content-Length announces.
  static std::string readRequest(int conn) {
    std::string text;
    char buf[4096];
    for (;;) {
      const auto end = text.find("\r\n\r\n");
      if (end != std::string::npos) {
        const auto at = text.find("Content-Length: ");
        const size_t want = at == std::string::npos ? 0 : std::stoul(text.substr(at + 16));
        if (text.size() >= end + 4 + want) return text;
      }
      const ssize_t n = ::read(conn, buf, sizeof buf);
      if (n <= 0) return text;
      text.append(buf, static_cast<size_t>(n));
    }
  }

  std::string body_;
  int fd_ = -1;
  std::string url_;
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<std::string> requests_;
};

}  // namespace lvc::app::testing
