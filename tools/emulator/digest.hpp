#pragma once
// Digests in lower-case hex: SHA-1 as the service uses it for content (whole or running), and the
// MD5 in which the client sends a password.
#include <openssl/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace lvc::emulator {

std::string sha1_hex(std::string_view bytes);
std::string md5_hex(std::string_view bytes);

// A running SHA-1 that can be copied, so a caller can keep a checkpoint and go back to it.
class Sha1 {
 public:
  Sha1();
  Sha1(const Sha1& other);
  Sha1& operator=(const Sha1& other);
  ~Sha1();

  void update(const char* data, size_t len);
  // The digest of everything so far; the running state is left as it is.
  std::string hex() const;

 private:
  struct Free {
    void operator()(EVP_MD_CTX* ctx) const;
  };
  std::unique_ptr<EVP_MD_CTX, Free> ctx_;
};

}  // namespace lvc::emulator
