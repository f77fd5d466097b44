#pragma once
// The encrypted file vault: one file per entry at <config dir>/keychain/<service dir>/<value name>,
// sealed with a key derived from the user's random key file (<config dir>/keychain/.key), the machine id
// and the user id. Directories are 0700, files 0600; every write replaces a file whole.
#include <functional>
#include <string>

#include "keychain/keychain.hpp"

namespace lvc::keychain {

// Who may read the vault: a value sealed for one owner counts as absent for every other.
struct VaultOwner {
  std::string machineId;
  unsigned uid = 0;
};
using OwnerSource = std::function<Result<VaultOwner>()>;
// The running user on this machine.
Result<VaultOwner> currentOwner();

// The directory of one service below <config dir>/keychain: safeRegistryComponent, with a leading "."
// (or an empty name) turned into "_" so that no service can name ".", ".." or the key file.
std::string serviceDirName(std::string_view service);

class FileVault final : public Keychain {
 public:
  explicit FileVault(std::string configDir, OwnerSource owner = currentOwner);
  Status set(std::string_view service, std::string_view account, std::string_view secret) const override;
  std::string get(std::string_view service, std::string_view account) const override;
  void remove(std::string_view service, std::string_view account) const override;
  bool holds(std::string_view service, std::string_view account) const override;
  std::string describe() const override;

  std::string rootDir() const;
  std::string keyPath() const;
  std::string valuePath(std::string_view service, std::string_view account) const;

 private:
  std::string configDir_;
  OwnerSource owner_;
};

}  // namespace lvc::keychain
