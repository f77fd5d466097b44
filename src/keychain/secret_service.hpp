#pragma once
// The desktop keyring through the Secret Service (libsecret): one item per (service, account) in the
// default collection, found by the attributes "service" and "account". Every call is cut off after a
// time limit, so a locked keyring or a service that never answers cannot hang a command; after the first
// failed call the rest of the run uses the file vault, with one notice.
#include <chrono>
#include <optional>
#include <string>

#include "keychain/file_vault.hpp"
#include "keychain/keychain.hpp"

namespace lvc::keychain {

inline constexpr std::chrono::milliseconds kSecretServiceTimeLimit{3000};

// True when the session bus (DBUS_SESSION_BUS_ADDRESS; unset or empty means none, and then nothing is
// tried) has a running owner of org.freedesktop.secrets. A bus that does not answer in time counts as none.
bool sessionBusOffersSecretService(std::chrono::milliseconds limit = kSecretServiceTimeLimit);

// True once a Secret Service call of this run has failed or timed out.
bool secretServiceFailedThisRun();

// Writes text to notices unless a keychain notice was already given in this run.
void noticeOnce(io::Writer& notices, std::string_view text);

// The Secret Service with the file vault beside it. A login still in the vault (written before the
// Secret Service was available, or during a run that fell back) is newer than any keyring copy: a read
// takes it from the vault, moves it into the keyring and removes the vault file once the keyring holds it.
class SecretServiceKeychain final : public Keychain {
 public:
  SecretServiceKeychain(std::string configDir, io::Writer& notices,
                        std::chrono::milliseconds limit = kSecretServiceTimeLimit);
  Status set(std::string_view service, std::string_view account, std::string_view secret) const override;
  std::string get(std::string_view service, std::string_view account) const override;
  void remove(std::string_view service, std::string_view account) const override;
  bool holds(std::string_view service, std::string_view account) const override;
  std::string describe() const override;

 private:
  // False (after the one notice) when the call failed: the caller then uses the vault.
  bool succeeded(const Err& e) const;
  std::optional<std::string> keyringValue(std::string_view service, std::string_view account) const;
  std::string movedFromVault(std::string_view service, std::string_view account, std::string value) const;

  FileVault vault_;
  io::Writer& notices_;
  std::chrono::milliseconds limit_;
};

}  // namespace lvc::keychain
