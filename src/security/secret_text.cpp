/*
 * Keeps secret text in a std::string and zeroes its whole capacity when it is destroyed, before a
 * move-assignment replaces it, and in every string it takes over.
 */
#include "security/secret_text.hpp"

#include <openssl/crypto.h>

namespace lvc::security {

SecretText::SecretText(std::string&& text) : text_(std::move(text)) {
  OPENSSL_cleanse(text.data(), text.capacity());
}

SecretText::SecretText(std::size_t size) : text_(size, '\0') {}

SecretText::~SecretText() { wipe(); }

SecretText& SecretText::operator=(SecretText&& other) noexcept {
  if (this != &other) {
    wipe();
    text_ = std::move(other.text_);
    other.wipe();
  }
  return *this;
}

void SecretText::wipe() { OPENSSL_cleanse(text_.data(), text_.capacity()); }

}  // namespace lvc::security
