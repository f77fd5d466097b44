#pragma once
// An HTTP server on 127.0.0.1 with a free port, for tests that play a service by hand. Declare the
// routes, then start(). The destructor releases answers held back by holdFor() and stops the server;
// a class that keeps state its handlers use declares its StubServer last, so it stops first.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace lvc::testsupport {

class StubServer {
 public:
  StubServer() : port_(server_.bind_to_any_port("127.0.0.1")) {}
  ~StubServer() {
    {
      std::lock_guard lock(mu_);
      released_ = true;
    }
    release_.notify_all();
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  StubServer(const StubServer&) = delete;
  StubServer& operator=(const StubServer&) = delete;

  httplib::Server& routes() { return server_; }
  // One handler for every path of GET, POST and PUT.
  StubServer& answerAll(const httplib::Server::Handler& handler) {
    server_.Get(".*", handler).Post(".*", handler).Put(".*", handler);
    return *this;
  }

  // Serves the declared routes; false when the server did not come up within five seconds.
  bool start() {
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!server_.is_running() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return server_.is_running();
  }

  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& target) const { return base() + target; }

  // Keeps a handler's answer back until the server is being stopped, or at most limit.
  void holdFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    release_.wait_for(lock, limit, [this] { return released_; });
  }

 private:
  httplib::Server server_;
  int port_;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable release_;
  bool released_ = false;
};

}  // namespace lvc::testsupport
