/*
 * Implements the naming helpers shared by the keychain stores: the service name from the
 * environment, the path-safe component and base64 file name, the entropy bytes, and
 * Keychain::exists, which wipes the text it read. safeRegistryComponent walks its input as UTF-8,
 * with sequenceLength deciding where each character ends, so that a multibyte character collapses
 * into a single underscore.
 */
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <vector>

#include "keychain/keychain.hpp"
#include "platform/platform.hpp"

namespace lvc::keychain {
namespace {

bool keptAsIs(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

// The check is bounds-checked, so a sequence cut off at the end of the string counts as a stray
// byte.
bool inRange(std::string_view s, size_t i, unsigned char lo, unsigned char hi) {
  if (i >= s.size()) return false;
  auto c = static_cast<unsigned char>(s[i]);
  return c >= lo && c <= hi;
}

// Length of the well-formed UTF-8 sequence at i; 1 for a stray byte, which then counts as a character.
size_t sequenceLength(std::string_view s, size_t i) {
  auto lead = static_cast<unsigned char>(s[i]);
  // lo and hi bound the first continuation byte only. E0, ED, F0 and F4 narrow it to reject
  // overlong forms, surrogates and code points above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  size_t len = 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  // For example, E2 82 AC gives 3, while E2 41 gives 1, so only E2 becomes '_' and 'A' is then
  // kept.
  if (!inRange(s, i + 1, lo, hi)) return 1;
  for (size_t k = 2; k < len; ++k) {
    if (!inRange(s, i + k, 0x80, 0xBF)) return 1;
  }
  return len;
}

}  // namespace

bool Keychain::exists(std::string_view service, std::string_view account) const {
  std::string value = get(service, account);
  bool found = !value.empty();
  // The copy of the secret is wiped before it is freed; only the yes or no answer leaves the
  // function.
  OPENSSL_cleanse(value.data(), value.size());
  return found;
}

std::string serviceName() {
  auto v = platform::getEnv(kServiceVariable);
  return v && !v->empty() ? *v : std::string(kDefaultService);
}

std::string safeRegistryComponent(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(keptAsIs(c) ? static_cast<char>(c) : '_');
      ++i;
    } else {
      // For example, "é" (C3 A9) becomes one "_", and a lone 0xFF byte also becomes one.
      out.push_back('_');
      i += sequenceLength(text, i);
    }
  }
  return out;
}

std::string valueNameForAccount(std::string_view account) {
  // Allows four output characters per three input bytes, rounded up, plus the NUL that
  // EVP_EncodeBlock writes; for example, 5 bytes need 9.
  std::vector<unsigned char> buf(4 * ((account.size() + 2) / 3) + 1);
  int n = EVP_EncodeBlock(buf.data(), reinterpret_cast<const unsigned char*>(account.data()),
                          static_cast<int>(account.size()));
  std::string out(reinterpret_cast<const char*>(buf.data()), static_cast<size_t>(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

std::string entropy(std::string_view service, std::string_view account) {
  std::string out(service);
  // The zero byte separates the two names, so ("ab","c") and ("a","bc") give different bytes.
  out.push_back('\0');
  out.append(account);
  return out;
}

}  // namespace lvc::keychain
