/*
 * Stores each secret as a sealed file below the config directory's keychain folder, with one
 * directory per service and one file per account. set creates the private directories, loads or
 * creates the user's random key, derives a value key from that key and the owner's machine id and
 * uid, seals the secret with the entry's entropy, and replaces the file whole. get follows the
 * same path but never creates anything, and any failure along it gives an empty string. holds only
 * checks that the file exists, so a file that cannot be unsealed still counts as held.
 */
#include "keychain/file_vault.hpp"

#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include "keychain/vault_crypto.hpp"
#include "platform/platform.hpp"
#include "platform/secure_files.hpp"

namespace lvc::keychain {
namespace {

constexpr unsigned kDirMode = 0700;
constexpr unsigned kFileMode = 0600;

// makeDirs leaves existing directories alone; the vault's own ones must not stay readable by others.
Status makePrivateDir(const std::string& dir) {
  LVC_TRY(platform::makeDirs(dir, kDirMode));
  if (::chmod(dir.c_str(), kDirMode) != 0) return plainError("chmod " + dir + " failed");
  return nullptr;
}

Result<SecretKey> readUserKey(const std::string& path) {
  // The read is capped at kKeySize bytes, and keyFromBytes decides whether the content is a usable
  // key.
  auto bytes = platform::readFileLimited(path, kKeySize);
  if (!bytes) return fail(bytes.error());
  auto key = keyFromBytes(*bytes);
  // The raw bytes are wiped whether or not keyFromBytes accepted them, so key material is not left
  // in freed memory.
  OPENSSL_cleanse(bytes->data(), bytes->size());
  return key;
}

// The user's key, made on first use. A damaged key file is replaced: nothing sealed under it can be
// read any more. The file is read back afterwards so racing first writers all use the one that won.
Result<SecretKey> loadOrCreateUserKey(const std::string& path) {
  // A readable key returns here; any read or parse failure falls through to making a fresh key.
  if (auto key = readUserKey(path)) return key;
  auto fresh = randomKey();
  if (!fresh) return fail(fresh.error());
  // createFileOnce gives false when the file already existed. The existing file is then kept if it
  // reads as a key, because another writer won, and it is overwritten only when it does not read
  // as one.
  auto created = platform::createFileOnce(path, fresh->view(), kFileMode);
  if (!created) return fail(created.error());
  if (!*created && !readUserKey(path)) {
    if (Err e = platform::replaceFile(path, fresh->view(), kFileMode)) return fail(e);
  }
  return readUserKey(path);
}

Result<SecretKey> valueKey(const SecretKey& userKey, const OwnerSource& owner) {
  // owner is called on every set and get rather than once at construction.
  auto who = owner();
  if (!who) return fail(wrapError("machine binding", who.error()));
  return deriveValueKey(userKey, who->machineId, who->uid);
}

}  // namespace

Result<VaultOwner> currentOwner() {
  // Minimal containers have no machine id; the key file and the user still bind the values there.
  auto id = platform::machineId();
  return VaultOwner{id ? *id : std::string(), static_cast<unsigned>(::getuid())};
}

std::string serviceDirName(std::string_view service) {
  std::string name = safeRegistryComponent(service);
  // For example, ".." becomes "_." and ".key" becomes "_key", so neither can reach the parent
  // directory or the key file.
  if (name.empty()) return "_";
  if (name.front() == '.') name.front() = '_';
  return name;
}

FileVault::FileVault(std::string configDir, OwnerSource owner)
    : configDir_(std::move(configDir)), owner_(std::move(owner)) {}

std::string FileVault::rootDir() const { return configDir_ + "/keychain"; }

std::string FileVault::describe() const { return "encrypted file vault (" + rootDir() + ")"; }

std::string FileVault::keyPath() const { return rootDir() + "/.key"; }

std::string FileVault::valuePath(std::string_view service, std::string_view account) const {
  // URL-safe base64 never contains '/' or a leading '.', so any account bytes give one ordinary
  // path component.
  return rootDir() + "/" + serviceDirName(service) + "/" + valueNameForAccount(account);
}

Status FileVault::set(std::string_view service, std::string_view account, std::string_view secret) const {
  // An empty config dir or account is rejected before anything is created on disk; get, holds and
  // remove treat these as absent instead.
  if (configDir_.empty()) return plainError("keychain create/open failed: no config directory");
  if (account.empty()) return plainError("keychain create/open failed: empty account name");
  std::string serviceDir = rootDir() + "/" + serviceDirName(service);
  Err dirError = makePrivateDir(rootDir());
  // The service directory is made only if the root succeeded, and the first error is the one
  // reported.
  if (!dirError) dirError = makePrivateDir(serviceDir);
  if (dirError) return wrapError("keychain create/open failed", dirError);
  // Only set creates the key; get merely reads it and yields empty when it is missing.
  auto userKey = loadOrCreateUserKey(keyPath());
  if (!userKey) return wrapError("keychain create/open failed", userKey.error());
  auto key = valueKey(*userKey, owner_);
  if (!key) return wrapError("keychain protect failed", key.error());
  // The entropy ties the sealed bytes to this service and account, as keychain.hpp describes.
  auto sealed = seal(*key, secret, entropy(service, account));
  if (!sealed) return wrapError("keychain protect failed", sealed.error());
  if (Err e = platform::replaceFile(valuePath(service, account), *sealed, kFileMode)) {
    return wrapError("keychain set failed", e);
  }
  return nullptr;
}

std::string FileVault::get(std::string_view service, std::string_view account) const {
  if (configDir_.empty() || account.empty()) return {};
  // The read is capped at the largest sealed size, kSealOverhead plus kMaxSecretSize, before any
  // key work starts.
  auto blob = platform::readFileLimited(valuePath(service, account), kSealOverhead + kMaxSecretSize);
  if (!blob) return {};
  auto userKey = readUserKey(keyPath());
  if (!userKey) return {};
  auto key = valueKey(*userKey, owner_);
  if (!key) return {};
  return unseal(*key, *blob, entropy(service, account));
}

bool FileVault::holds(std::string_view service, std::string_view account) const {
  struct stat st {};
  // lstat is used, so a symlink at the value path counts as held without being followed;
  // readability is not checked.
  return !configDir_.empty() && !account.empty() && ::lstat(valuePath(service, account).c_str(), &st) == 0;
}

void FileVault::remove(std::string_view service, std::string_view account) const {
  if (configDir_.empty() || account.empty()) return;
  ::unlink(valuePath(service, account).c_str());
}

}  // namespace lvc::keychain
