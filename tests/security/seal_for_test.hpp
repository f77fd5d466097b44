/*
 * Produces bytes in the layout decrypt reads: a random salt and nonce, a key derived with
 * PBKDF2-HMAC-SHA256 from the password over the salt for kKeyIterations rounds, the AES-256-GCM
 * body, then the tag. The decrypt and secure-data tests build their inputs with it.
 */
#pragma once
// Builds an older-format encrypted token file the way its writer did, for reading tests.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <string>
#include <string_view>

#include "security/decrypt.hpp"

namespace lvc::security::testing {

// This only reinterprets the view's bytes, so the string behind it must outlive the pointer.
inline const unsigned char* bytesOf(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// salt + nonce + AES-256-GCM(plaintext) + tag, keyed by PBKDF2-HMAC-SHA256 over password; empty on failure.
inline std::string sealForTest(std::string_view plaintext, std::string_view password) {
  std::string salt(kSaltSize, '\0'), nonce(kNonceSize, '\0'), tag(kTagSize, '\0');
  unsigned char key[kKeySize];
  RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size()));
  RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), static_cast<int>(nonce.size()));
  PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), bytesOf(salt),
                    static_cast<int>(salt.size()), kKeyIterations, EVP_sha256(), sizeof key, key);
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  // GCM adds no padding, so the body is exactly as long as the plaintext.
  std::string body(plaintext.size(), '\0');
  int n = 0, tail = 0;
  bool ok = EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key, bytesOf(nonce)) == 1 &&
            EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(body.data()), &n, bytesOf(plaintext),
                              static_cast<int>(plaintext.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx.get(), nullptr, &tail) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) == 1;
  // If any cipher step fails, the result is empty, which the callers check before using it.
  return ok ? salt + nonce + body + tag : std::string();
}

}  // namespace lvc::security::testing
