#pragma once
// The emulator's HTTP server: loopback only, one catch-all dispatcher over the route table.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "emulator/config.hpp"

namespace lvc::emulator {

bool is_loopback_host(std::string_view host);

class Server {
 public:
  explicit Server(Config config);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds host:port (port 0 picks a free one) and returns the bound port. Connections queue from here on.
  std::expected<int, std::string> bind(const std::string& host, int port);
  // Serves until stop(); false when serving failed.
  bool listen();
  // Safe from any thread, also before listen() has started.
  void stop();

  // Conditions for testing and measuring, set before serving; the control endpoints change them later.
  void set_latency(int ms);
  void seed_faults(uint64_t seed);
  std::expected<void, std::string> arm_fault(const std::string& fault_json);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lvc::emulator
