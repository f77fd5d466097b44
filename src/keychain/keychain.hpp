#pragma once
// The per-user protected store: secret texts by (service, account), readable only by the same user on the
// same machine. A value that cannot be read back counts as absent, never as an error.
#include <memory>
#include <string>
#include <string_view>

#include "errors/err.hpp"
#include "io/writer.hpp"

namespace lvc::keychain {

class Keychain {
 public:
  virtual ~Keychain() = default;
  virtual Status set(std::string_view service, std::string_view account, std::string_view secret) const = 0;
  // Empty when absent or unreadable.
  virtual std::string get(std::string_view service, std::string_view account) const = 0;
  // Failures are ignored: an entry that cannot be removed is left as it is.
  virtual void remove(std::string_view service, std::string_view account) const = 0;
  // True when get gives a non-empty text.
  bool exists(std::string_view service, std::string_view account) const;
  // True when something is stored for the entry, readable or not: an entry that holds a value which
  // does not exist is damaged.
  virtual bool holds(std::string_view service, std::string_view account) const { return exists(service, account); }
  // The kind of store and where it keeps its secrets, for people (doctor).
  virtual std::string describe() const = 0;
};

inline constexpr const char* kServiceVariable = "LVC_KEYCHAIN_SERVICE";
inline constexpr const char* kDefaultService = "lvc-cli";
inline constexpr const char* kBackendVariable = "LVC_KEYCHAIN_BACKEND";

// LVC_KEYCHAIN_SERVICE when set and not empty, else "lvc-cli".
std::string serviceName();
// Backslashes and every character outside A-Z a-z 0-9 . _ - become "_", one per character.
std::string safeRegistryComponent(std::string_view text);
// The account in URL-safe base64 without padding.
std::string valueNameForAccount(std::string_view account);
// The bytes that bind a protected value to its entry: service, one zero byte, account.
std::string entropy(std::string_view service, std::string_view account);

// Which store serves the keychain. Auto prefers the desktop Secret Service when the session bus offers it.
enum class Backend { Auto, File, SecretService };
// "auto" (also unset or empty), "file", "secret-service", in any letter case.
Result<Backend> parseBackend(std::string_view text);
// The store selected by LVC_KEYCHAIN_BACKEND for secrets below configDir. A store that was asked for
// but is unavailable, or that fails during the run, is replaced by the file vault with a one-line warning
// (once per run); an unknown setting is an error.
Result<std::unique_ptr<Keychain>> openKeychain(const std::string& configDir,
                                               io::Writer& warnings = io::stderrWriter());
// Why the desktop keyring's library (libsecret) could not be loaded in this run, for doctor; empty when it
// loaded or was never needed (no session bus, or the file vault chosen).
std::string secretLibraryProblem();

}  // namespace lvc::keychain
