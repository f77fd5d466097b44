#include "keychain/file_vault.hpp"
#include "keychain/keychain.hpp"
#include "platform/platform.hpp"
#include "text/text.hpp"

namespace lvc::keychain {

Result<Backend> parseBackend(std::string_view name) {
  std::string v = text::lower(name);
  if (v.empty() || v == "auto") return Backend::Auto;
  if (v == "file") return Backend::File;
  if (v == "secret-service") return Backend::SecretService;
  return fail(plainError(std::string(kBackendVariable) + ": unknown value \"" + std::string(name) +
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
