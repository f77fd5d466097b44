#pragma once
// Text that holds secrets (decrypted tokens, encoded credentials): its whole buffer is overwritten with
// zeros when it goes away, including what a moved-from short string leaves behind.
#include <cstddef>
#include <string>
#include <string_view>

namespace lvc::security {

class SecretText {
 public:
  SecretText() = default;
  // Takes over text and wipes what the source still holds.
  explicit SecretText(std::string&& text);
  // size zero bytes, to be filled in place.
  explicit SecretText(std::size_t size);
  ~SecretText();
  SecretText(SecretText&&) = default;
  SecretText& operator=(SecretText&& other) noexcept;
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;

  std::string_view view() const { return text_; }
  const std::string& str() const { return text_; }
  char* data() { return text_.data(); }
  std::size_t size() const { return text_.size(); }

 private:
  void wipe();
  std::string text_;
};

}  // namespace lvc::security
