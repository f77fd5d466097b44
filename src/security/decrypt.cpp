/*
 * Opens a sealed token file. decrypt splits the input into salt, nonce, body and tag, derives a
 * key from the password and salt, sets up AES-256-GCM with that key and nonce, and decrypts the
 * body while checking the tag. Each helper returns an Err, which decrypt turns into a failed
 * Result. The key and the context are released by their destructors on every path.
 */
#include "security/decrypt.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <array>
#include <memory>
#include <string>

namespace lvc::security {
namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The key, overwritten with zeros when it goes away.
struct DerivedKey {
  std::array<unsigned char, kKeySize> bytes{};
  ~DerivedKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

const unsigned char* bytesOf(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// ERR_get_error takes the oldest queued OpenSSL error, and the queue is then cleared so that a
// later failure does not report a stale code; with nothing queued only the caller's text is used.
Err opensslError(const char* what) {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return plainError(what);
  std::array<char, 256> buf{};
  ERR_error_string_n(code, buf.data(), buf.size());
  return plainError(std::string(what) + ": " + buf.data());
}

Err deriveKey(std::string_view password, std::string_view salt, DerivedKey& key) {
  int ok = PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), bytesOf(salt),
                             static_cast<int>(salt.size()), kKeyIterations, EVP_sha256(),
                             static_cast<int>(key.bytes.size()), key.bytes.data());
  return ok == 1 ? nullptr : wrapError("deriving key", opensslError("PBKDF2 failed"));
}

Err setUpGCM(EVP_CIPHER_CTX* ctx, const DerivedKey& key, std::string_view nonce) {
  // The order is required: the cipher is chosen without a key, then the nonce length (12 here) is
  // set, and only then are key and nonce given, because the length must be known before the nonce
  // is read.
  if (EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx, nullptr, nullptr, key.bytes.data(), bytesOf(nonce)) != 1) {
    return wrapError("creating GCM", opensslError("AES-256-GCM set-up failed"));
  }
  return nullptr;
}

// Decrypts body into out (same size) and checks the tag.
Err openBody(EVP_CIPHER_CTX* ctx, std::string_view body, std::string_view tag, SecretText& out) {
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  int n = 0;
  // GCM writes as many bytes as it reads, so out needs exactly body.size() bytes; the tag must be
  // set before the final call, which is where it is compared.
  bool ok = EVP_DecryptUpdate(ctx, dst, &n, bytesOf(body), static_cast<int>(body.size())) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()),
                                const_cast<char*>(tag.data())) == 1;
  int tail = 0;
  ok = ok && EVP_DecryptFinal_ex(ctx, dst + n, &tail) == 1;
  // Cleared so that a failed check leaves nothing queued; every failure here gives the same
  // message, whether the tag or the data was wrong.
  ERR_clear_error();
  if (ok) return nullptr;
  return wrapError("decryption or integrity check failed", plainError("message authentication failed"));
}

}  // namespace

Result<SecretText> decrypt(std::string_view sealed, std::string_view password) {
  if (sealed.size() < kMinSealedSize) {
    return fail(plainError("ciphertext too short (" + std::to_string(sealed.size()) + " bytes)"));
  }
  std::string_view salt = sealed.substr(0, kSaltSize);
  std::string_view nonce = sealed.substr(kSaltSize, kNonceSize);
  // For a 100-byte input the salt is bytes 0–31, the nonce 32–43, the body 44–83 (100 − 60 = 40
  // bytes) and the tag 84–99; a 60-byte input has an empty body.
  std::string_view body = sealed.substr(kSaltSize + kNonceSize, sealed.size() - kMinSealedSize);
  std::string_view tag = sealed.substr(sealed.size() - kTagSize);

  DerivedKey key;
  if (Err e = deriveKey(password, salt, key)) return fail(e);
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx) return fail(wrapError("creating cipher", opensslError("no cipher context")));
  if (Err e = setUpGCM(ctx.get(), key, nonce)) return fail(e);
  SecretText plain(body.size());
  if (Err e = openBody(ctx.get(), body, tag, plain)) return fail(e);
  return plain;
}

}  // namespace lvc::security
