/*
 * Implements the vault's cryptography with OpenSSL. randomKey and keyFromBytes make 32-byte keys,
 * and deriveValueKey turns a user key into a per-machine, per-user key by HMAC. seal and unseal
 * write and check the header, nonce, ciphertext and tag blob. Both build a fresh AES-256-GCM
 * context through newCipher and feed the associated data before the body through cipherUpdate, so
 * the aad given to unseal must match the one given to seal. unseal reports every failure as an
 * empty string, not as an error.
 */
#include "keychain/vault_crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>

namespace lvc::keychain {
namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* bytesOf(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytesOf(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// Returns a null context when allocation or initialisation fails, and callers test the pointer
// before using it. The nonce pointer must have kNonceSize readable bytes.
CipherCtx newCipher(bool encrypt, const SecretKey& key, const unsigned char* nonce) {
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!ctx) return ctx;
  // The default GCM nonce length is 12 bytes, the size the format stores.
  int ok = encrypt ? EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce)
                   : EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce);
  if (ok != 1) ctx.reset();
  return ctx;
}

// Feeds the associated data, then transforms in into out (same length).
bool cipherUpdate(EVP_CIPHER_CTX* ctx, std::string_view aad, const unsigned char* in, std::size_t n,
                  unsigned char* out) {
  int len = 0;
  // The first call has a null output pointer, so it only adds the aad to GCM authentication. The
  // second must give back exactly n bytes, which GCM does as a stream mode.
  return EVP_CipherUpdate(ctx, nullptr, &len, bytesOf(aad), static_cast<int>(aad.size())) == 1 &&
         EVP_CipherUpdate(ctx, out, &len, in, static_cast<int>(n)) == 1 && static_cast<std::size_t>(len) == n;
}

}  // namespace

// OPENSSL_cleanse is used so the zeroing is not optimised away. A moved-from key is wiped too,
// since moving a std::array copies its bytes.
SecretKey::~SecretKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

Result<SecretKey> randomKey() {
  SecretKey key;
  if (RAND_bytes(key.data(), static_cast<int>(kKeySize)) != 1) return fail(plainError("random source failed"));
  return key;
}

Result<SecretKey> keyFromBytes(std::string_view bytes) {
  if (bytes.size() != kKeySize) return fail(plainError("key has " + std::to_string(bytes.size()) + " bytes"));
  SecretKey key;
  std::copy(bytes.begin(), bytes.end(), key.data());
  return key;
}

Result<SecretKey> deriveValueKey(const SecretKey& userKey, std::string_view machineId, unsigned uid) {
  // Null bytes separate the label, machine id and uid. Machine id "ab" with uid 12 and machine id
  // "ab1" with uid 2 therefore give different info strings.
  std::string info = "lvc keychain value key v1";
  info.push_back('\0');
  info.append(machineId);
  info.push_back('\0');
  info.append(std::to_string(uid));
  SecretKey out;
  unsigned len = 0;
  if (HMAC(EVP_sha256(), userKey.data(), static_cast<int>(kKeySize), bytesOf(info), info.size(), out.data(),
           &len) == nullptr ||
      len != kKeySize) {
    return fail(plainError("key derivation failed"));
  }
  return out;
}

Result<std::string> seal(const SecretKey& key, std::string_view plaintext, std::string_view aad) {
  if (plaintext.size() > kMaxSecretSize) return fail(plainError("secret too large"));
  std::string out(kSealHeader);
  // For a 3-byte plaintext the layout is 5 header bytes, 12 nonce bytes, 3 ciphertext bytes and 16
  // tag bytes: 36 bytes, which is kSealOverhead 33 plus 3.
  out.resize(kSealOverhead + plaintext.size());
  unsigned char* nonce = bytesOf(out) + kSealHeader.size();
  unsigned char* body = nonce + kNonceSize;
  unsigned char* tag = body + plaintext.size();
  // Each seal draws a fresh random nonce, so nonces do not repeat under one key. The nonce goes
  // straight into the output, where unseal reads it back.
  if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) return fail(plainError("random source failed"));
  CipherCtx ctx = newCipher(true, key, nonce);
  int finalLen = 0;
  if (!ctx || !cipherUpdate(ctx.get(), aad, bytesOf(plaintext), plaintext.size(), body) ||
      EVP_EncryptFinal_ex(ctx.get(), tag, &finalLen) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) != 1) {
    return fail(plainError("AES-256-GCM encryption failed"));
  }
  return out;
}

std::string unseal(const SecretKey& key, std::string_view blob, std::string_view aad) {
  // The bounds mirror seal. A blob shorter than the overhead, longer than the largest sealed
  // secret, or with another header or version byte is refused before any decryption.
  if (blob.size() < kSealOverhead || blob.size() > kSealOverhead + kMaxSecretSize ||
      blob.substr(0, kSealHeader.size()) != kSealHeader) {
    return {};
  }
  const unsigned char* nonce = bytesOf(blob) + kSealHeader.size();
  std::size_t bodySize = blob.size() - kSealOverhead;
  // The tag is copied into a mutable string because EVP_CTRL_GCM_SET_TAG takes a non-const
  // pointer.
  std::string tag(blob.substr(blob.size() - kTagSize));
  std::string out(bodySize, '\0');
  CipherCtx ctx = newCipher(false, key, nonce);
  int finalLen = 0;
  bool ok = ctx && cipherUpdate(ctx.get(), aad, nonce + kNonceSize, bodySize, bytesOf(out)) &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), bytesOf(out) + bodySize, &finalLen) == 1;
  if (!ok) {
    // Bytes that failed authentication are wiped before the empty result is returned.
    OPENSSL_cleanse(out.data(), out.size());
    return {};
  }
  return out;
}

}  // namespace lvc::keychain
