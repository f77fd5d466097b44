#pragma once
// The older encrypted token file: 32-byte salt, 12-byte nonce, then AES-256-GCM ciphertext with its
// 16-byte tag; the key is PBKDF2-HMAC-SHA256 (600000 rounds) over a password and the salt. Read only.
#include <cstddef>
#include <string_view>

#include "errors/err.hpp"
#include "security/secret_text.hpp"

namespace lvc::security {

inline constexpr std::size_t kSaltSize = 32;
inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;
inline constexpr std::size_t kKeySize = 32;
inline constexpr int kKeyIterations = 600000;
inline constexpr std::size_t kMinSealedSize = kSaltSize + kNonceSize + kTagSize;

// The plaintext of a sealed file, or why it could not be opened.
Result<SecretText> decrypt(std::string_view sealed, std::string_view password);

}  // namespace lvc::security
