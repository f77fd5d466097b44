// lvc-emulator: plays the file-storage service on loopback for tests and for trying scripts.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "emulator/config.hpp"
#include "emulator/server.hpp"
#include "emulator/state/faults.hpp"

namespace {

using lvc::emulator::Config;

struct Options {
  std::string host = "127.0.0.1";
  int port = 8765;
  std::string config_path;
  int latency_ms = 0;
  std::vector<std::string> rate_faults;  // fault descriptions, as the control endpoint takes them
  std::optional<uint64_t> fault_seed;
};

constexpr const char* kUsage =
    "usage: lvc-emulator [--host 127.0.0.1] [--port N|0] [--config file.json] [--latency-ms N]\n"
    "                    [--fault-rate KIND:RATE]... [--fault-seed N]\n";

template <typename Number>
bool parse_number(std::string_view text, Number& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

bool parse_port(std::string_view text, int& port) { return parse_number(text, port) && port >= 0 && port <= 65535; }

bool parse_latency(std::string_view text, int& ms) {
  return parse_number(text, ms) && ms >= 0 && ms <= lvc::emulator::kMaxDelayMs;
}

// KIND:RATE, "500:0.05" or "reset:0.01": a fault of that kind on every path, hitting that share of the
// requests. "500" is short for http500; whether the kind and rate are valid is the fault parser's call.
bool parse_rate_fault(std::string_view text, std::vector<std::string>& faults) {
  const auto colon = text.rfind(':');
  double rate = 0;
  if (colon == std::string_view::npos || !parse_number(text.substr(colon + 1), rate)) return false;
  const std::string kind(text.substr(0, colon));
  faults.push_back(nlohmann::json{{"path", "*"}, {"kind", kind == "500" ? "http500" : kind}, {"rate", rate}}.dump());
  return true;
}

bool parse_seed(std::string_view text, std::optional<uint64_t>& seed) {
  uint64_t value = 0;
  if (!parse_number(text, value)) return false;
  seed = value;
  return true;
}

bool parse_option(std::string_view name, const std::string& value, Options& opts) {
  if (name == "--host") opts.host = value;
  else if (name == "--config") opts.config_path = value;
  else if (name == "--port") return parse_port(value, opts.port);
  else if (name == "--latency-ms") return parse_latency(value, opts.latency_ms);
  else if (name == "--fault-rate") return parse_rate_fault(value, opts.rate_faults);
  else if (name == "--fault-seed") return parse_seed(value, opts.fault_seed);
  else return false;
  return true;
}

// Accepts "--name value" and "--name=value".
bool parse_args(int argc, char** argv, Options& opts) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string value;
    const auto eq = arg.find('=');
    if (eq != std::string_view::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      return false;
    }
    if (!parse_option(arg, value, opts)) return false;
  }
  return true;
}

// The latency and rate faults asked for on the command line; false (with a message) for a bad fault.
bool apply_test_conditions(const Options& opts, lvc::emulator::Server& server) {
  server.set_latency(opts.latency_ms);
  if (opts.fault_seed) server.seed_faults(*opts.fault_seed);
  for (const auto& fault : opts.rate_faults) {
    if (auto armed = server.arm_fault(fault); !armed) {
      std::fprintf(stderr, "lvc-emulator: --fault-rate: %s\n", armed.error().c_str());
      return false;
    }
  }
  return true;
}

// Signals are taken by one waiting thread so the server can be stopped outside a signal handler.
sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

int main(int argc, char** argv) {
  Options opts;
  if (!parse_args(argc, argv, opts)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (!lvc::emulator::is_loopback_host(opts.host)) {
    std::fprintf(stderr, "lvc-emulator: refusing non-loopback host %s\n", opts.host.c_str());
    return 2;
  }
  auto config = opts.config_path.empty() ? std::expected<Config, std::string>(lvc::emulator::default_config())
                                         : lvc::emulator::load_config(opts.config_path);
  if (!config) {
    std::fprintf(stderr, "lvc-emulator: %s\n", config.error().c_str());
    return 2;
  }
  const sigset_t signals = stop_signals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before any thread starts, so all inherit it

  lvc::emulator::Server server(std::move(*config));
  if (!apply_test_conditions(opts, server)) return 2;
  auto port = server.bind(opts.host, opts.port);
  if (!port) {
    std::fprintf(stderr, "lvc-emulator: %s\n", port.error().c_str());
    return 1;
  }
  std::thread waiter([&server, signals] {
    int sig = 0;
    sigwait(&signals, &sig);
    server.stop();
  });
  const bool v6 = opts.host.find(':') != std::string::npos;
  std::printf("lvc-emulator listening on http://%s%s%s:%d\n", v6 ? "[" : "", opts.host.c_str(), v6 ? "]" : "", *port);
  std::fflush(stdout);
  const bool ok = server.listen();
  kill(getpid(), SIGTERM);  // releases the waiter when serving ended without a signal; blocked, so harmless
  waiter.join();
  return ok ? 0 : 1;
}
