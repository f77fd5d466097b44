#pragma once
// The cryptography of the file vault: keys that wipe themselves, the per-value key derivation, and the
// sealed value format: header "LVKV" + version 1, 12-byte nonce, AES-256-GCM ciphertext, 16-byte tag.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "errors/err.hpp"

namespace lvc::keychain {

inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kMaxSecretSize = 1 << 20;
inline constexpr std::string_view kSealHeader{"LVKV\x01", 5};
inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;
inline constexpr std::size_t kSealOverhead = kSealHeader.size() + kNonceSize + kTagSize;

// Key bytes, overwritten with zeros when the key goes away.
class SecretKey {
 public:
  SecretKey() = default;
  ~SecretKey();
  SecretKey(SecretKey&&) = default;
  SecretKey& operator=(SecretKey&&) = default;
  SecretKey(const SecretKey&) = delete;
  SecretKey& operator=(const SecretKey&) = delete;

  unsigned char* data() { return bytes_.data(); }
  const unsigned char* data() const { return bytes_.data(); }
  std::string_view view() const { return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()}; }

 private:
  std::array<unsigned char, kKeySize> bytes_{};
};

Result<SecretKey> randomKey();
// Exactly kKeySize bytes, else an error.
Result<SecretKey> keyFromBytes(std::string_view bytes);
// HMAC-SHA256 keyed with the user's random key over a label, the machine id and the user id, so the
// same key file gives another key on another machine or for another user.
Result<SecretKey> deriveValueKey(const SecretKey& userKey, std::string_view machineId, unsigned uid);

Result<std::string> seal(const SecretKey& key, std::string_view plaintext, std::string_view aad);
// The plaintext, or empty when the blob is malformed, truncated, altered or sealed under other key or aad.
std::string unseal(const SecretKey& key, std::string_view blob, std::string_view aad);

}  // namespace lvc::keychain
