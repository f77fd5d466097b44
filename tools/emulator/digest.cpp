/*
 * Wraps OpenSSL EVP digests and turns them into lower-case hex. Sha1 owns an EVP_MD_CTX through a
 * unique_ptr with a custom deleter, and copying duplicates the context, so hex() can finish a copy
 * while the original keeps taking updates.
 */
#include "emulator/digest.hpp"

#include <openssl/evp.h>

#include <array>
#include <cstdio>

namespace lvc::emulator {

namespace {

std::string hex_of(const unsigned char* d, unsigned int len) {
  std::string out;
  char buf[3];
  for (unsigned int i = 0; i < len; ++i) {
    // buf holds two hex digits plus the terminator, so each byte adds exactly two characters.
    std::snprintf(buf, sizeof buf, "%02x", d[i]);
    out += buf;
  }
  return out;
}

}  // namespace

void Sha1::Free::operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }

Sha1::Sha1() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_.get(), EVP_sha1(), nullptr); }

Sha1::Sha1(const Sha1& other) : ctx_(EVP_MD_CTX_new()) { EVP_MD_CTX_copy_ex(ctx_.get(), other.ctx_.get()); }

Sha1& Sha1::operator=(const Sha1& other) {
  if (this != &other) EVP_MD_CTX_copy_ex(ctx_.get(), other.ctx_.get());
  return *this;
}

Sha1::~Sha1() = default;

void Sha1::update(const char* data, size_t len) { EVP_DigestUpdate(ctx_.get(), data, len); }

std::string Sha1::hex() const {
  // Finishing a digest uses up its context, so the digest is read from a copy and this object can
  // still take more update calls.
  Sha1 copy(*this);
  std::array<unsigned char, EVP_MAX_MD_SIZE> d{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(copy.ctx_.get(), d.data(), &len);
  return hex_of(d.data(), len);
}

std::string md5_hex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> d{};
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), d.data(), &len, EVP_md5(), nullptr);
  return hex_of(d.data(), len);
}

std::string sha1_hex(std::string_view bytes) {
  Sha1 sha;
  sha.update(bytes.data(), bytes.size());
  return sha.hex();
}

}  // namespace lvc::emulator
