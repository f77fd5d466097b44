#pragma once
// One run of the program as its commands see it: built once after the flags are parsed and handed to
// every run function. It holds what a command may use (the service address, the login and its refresh,
// enterprise and library credentials, the request gate, cancellation, the terminal, the printer) and
// makes the service clients on first use. Nothing below the command layer reads the environment or a
// global for these.
//
// Threads: the clients it hands out, their token refresh and connection pool may be used by several
// threads at once; making them is guarded. The settings are fixed before the run function starts.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/run/global_flags.hpp"
#include "auth/token_refresh.hpp"
#include "errors/err.hpp"
#include "io/writer.hpp"
#include "output/output.hpp"
#include "terminal/terminal.hpp"
#include "velora/api/clients.hpp"
#include "velora/transport/http_client.hpp"

namespace lvc::app {

struct EntCredentials {
  std::string ClientID;
  std::string ClientSecret;
};

// How a library command names its library: by id for an automatic binding, or by its own credentials.
struct LibraryChoice {
  std::string orgId;
  std::int64_t mountId = 0;
  std::string title;
  std::string orgClientId;
  std::string orgClientSecret;
};

// What the session is made from: the global flags and what the environment said, read once.
struct SessionSettings {
  GlobalFlags flags;
  std::string apiHost;      // the service's base address, resolved
  std::string configDir;
  std::string bearerToken;  // --bearer-token, else VELORA_BEARER_TOKEN
  EntCredentials entFromEnv;         // VELORA_CLIENT_ID / VELORA_CLIENT_SECRET
  EntCredentials libraryFromEnv;     // VELORA_ORG_CLIENT_ID / VELORA_ORG_CLIENT_SECRET
  EntCredentials userClientFromEnv;  // VELORA_USER_CLIENT_ID / VELORA_USER_CLIENT_SECRET
  std::chrono::seconds stallTimeout{120};
  terminal::Terminal terminal;
};

// The environment's part of the settings (every variable the session depends on), with flags given.
SessionSettings settingsFromEnvironment(const GlobalFlags& flags);

class Session {
 public:
  // cancelled: the run's cancellation (set by the first SIGINT/SIGTERM); safe to call from any thread.
  Session(SessionSettings settings, std::function<bool()> cancelled, io::Writer& out, io::Writer& err);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const GlobalFlags& flags() const { return settings_.flags; }
  const std::string& apiHost() const { return settings_.apiHost; }
  const std::string& configDir() const { return settings_.configDir; }
  const terminal::Terminal& terminal() const { return settings_.terminal; }
  bool dryRun() const { return settings_.flags.DryRun; }
  velora::RequestGate gate() const;

  // Seen by every transfer in flight and every jq program.
  bool cancelled() const { return cancelled_(); }
  const std::function<bool()>& cancelProbe() const { return cancelled_; }

  // The options every HTTP client of this run is made with: limits, gate, cancellation, the shared pool.
  // A --timeout given limits each service call, connection and answer, to that many seconds.
  velora::HttpOptions httpOptions() const;
  // The same for file bodies (downloads): only the stall rule bounds them, whatever --timeout says.
  velora::HttpOptions transferOptions() const;

  // Where results print; the command layer sets the format decision and output file before the run.
  output::Printer& printer() { return printer_; }
  io::Writer& out() { return *printer_.out; }
  io::Writer& err() { return err_; }
  // Standard output itself, past --output.
  io::Writer& directOut() { return directOut_; }
  Status print(const output::Payload& payload) const { return printer_.print(payload); }
  Status print(output::Payload&& payload) const { return printer_.print(std::move(payload)); }

  // Set by the groups' hooks before the run function starts.
  void setEntCredentials(EntCredentials given) { entGiven_ = std::move(given); }
  void setLibraryChoice(LibraryChoice choice) { library_ = std::move(choice); }
  const LibraryChoice& libraryChoice() const { return library_; }
  // Set by a command that retries passing failures, before it makes any client.
  void setRetries(velora::RetryPolicy retry) { retry_ = retry; }
  // A command that plans under --dry-run (listings, never a write) reads for real; set before any client.
  void readInDryRun() { readsInDryRun_ = true; }

  // The given enterprise credentials, each half falling back to its environment variable.
  EntCredentials entCredentials() const;
  auth::LoginScope loginScope() const;

  // Hands in the personal client, in place of the one made from the login (tests, embedding callers).
  void useUserClient(velora::UserClient client);

  // Clients, made on first use and shared by every caller afterwards.
  Result<velora::UserClient> userClient();
  Result<std::string> userSecret() const;
  Result<std::string> userClientID() const;
  velora::Client entClient();
  Result<velora::OrgClient> orgClient();

 private:
  SessionSettings settings_;
  std::function<bool()> cancelled_;
  // Made with the first client: a command that never calls the service never starts libcurl.
  mutable std::once_flag poolOnce_;
  mutable std::shared_ptr<velora::ConnectionPool> pool_;
  output::Printer printer_;
  io::Writer& directOut_;
  io::Writer& err_;
  EntCredentials entGiven_;
  LibraryChoice library_;
  velora::RetryPolicy retry_;
  bool readsInDryRun_ = false;

  std::mutex clientsMu_;  // guards the clients below while they are made
  std::optional<velora::UserClient> user_;
  std::optional<velora::Client> ent_;
  std::optional<velora::OrgClient> org_;
};

}  // namespace lvc::app
