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
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0x0f];
  }
  return hex;
}

std::string md5Hex(std::string_view data) { return digestHex(data, EVP_md5()); }

std::string sha256Hex(std::string_view data) { return digestHex(data, EVP_sha256()); }

}  // namespace lvc::velora
