// lvc-emulator: plays the file-storage service on loopback for tests and for trying scripts.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include "emulator/config.hpp"
#include "emulator/server.hpp"

namespace {

using lvc::emulator::Config;

struct Options {
  std::string host = "127.0.0.1";
  int port = 8765;
  std::string config_path;
};

constexpr const char* kUsage = "usage: lvc-emulator [--host 127.0.0.1] [--port N|0] [--config file.json]\n";

bool parse_port(std::string_view text, int& port) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  return ec == std::errc() && end == text.data() + text.size() && port >= 0 && port <= 65535;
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
    if (arg == "--host") opts.host = value;
    else if (arg == "--config") opts.config_path = value;
    else if (arg != "--port" || !parse_port(value, opts.port)) return false;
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
