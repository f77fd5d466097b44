#include <algorithm>
#include <cctype>

#include "keychain/file_vault.hpp"
#include "keychain/keychain.hpp"
#include "platform/platform.hpp"

namespace lvc::keychain {
namespace {

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

Result<Backend> parseBackend(std::string_view text) {
  std::string v = lowerAscii(text);
  if (v.empty() || v == "auto") return Backend::Auto;
  if (v == "file") return Backend::File;
  if (v == "secret-service") return Backend::SecretService;
  return fail(plainError(std::string(kBackendVariable) + ": unknown value \"" + std::string(text) +
                         "\" (auto, file, secret-service)"));
}

// No Secret Service backend exists yet: auto settles on the file vault quietly, while an explicit
// request for the Secret Service is told that it did not get one.
Result<std::unique_ptr<Keychain>> openKeychain(const std::string& configDir, io::Writer& warnings) {
  auto backend = parseBackend(platform::getEnvOr(kBackendVariable, ""));
  if (!backend) return fail(backend.error());
  if (*backend == Backend::SecretService) {
    // A failed warning must not stop the secret from being stored.
    (void)warnings.write("警告: Secret Service 不可用，改用加密文件保存凭据\n");
  }
  return std::make_unique<FileVault>(configDir);
}

}  // namespace lvc::keychain
