/*
 * Computes MD5, SHA-256 and streaming SHA-1 digests through OpenSSL's EVP interface and renders
 * them as lower-case hex. Sha1Stream owns its context through a unique pointer with a custom
 * deleter. A failed allocation or init leaves the context null, and every later call then does
 * nothing.
 */
#include "velora/digest.hpp"

#include <openssl/evp.h>

namespace lvc::velora {
namespace {

std::string digestHex(std::string_view data, const EVP_MD* md) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, md, nullptr);
  return hexText(digest, length);
}

}  // namespace

std::string hexText(const unsigned char* bytes, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    // High nibble first: byte 0x3c becomes "3c".
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0x0f];
  }
  return hex;
}

std::string md5Hex(std::string_view data) { return digestHex(data, EVP_md5()); }

std::string sha256Hex(std::string_view data) { return digestHex(data, EVP_sha256()); }

void Sha1Stream::Free::operator()(evp_md_ctx_st* ctx) const { EVP_MD_CTX_free(ctx); }

Sha1Stream::Sha1Stream() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ && EVP_DigestInit_ex(ctx_.get(), EVP_sha1(), nullptr) != 1) ctx_.reset();
}
Sha1Stream::~Sha1Stream() = default;
Sha1Stream::Sha1Stream(Sha1Stream&&) noexcept = default;
Sha1Stream& Sha1Stream::operator=(Sha1Stream&&) noexcept = default;

void Sha1Stream::update(std::string_view bytes) {
  if (ctx_) EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size());
}

// Finalizing releases the context, so a second hex() call returns empty text and later updates are
// ignored.
std::string Sha1Stream::hex() {
  if (!ctx_) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx_.get(), digest, &length);
  ctx_.reset();
  return hexText(digest, length);
}

}  // namespace lvc::velora
