#include "keychain/file_vault.hpp"
#include "keychain/keychain.hpp"
#include "keychain/secret_service.hpp"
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

// Auto takes the Secret Service when the session bus offers it and the vault quietly otherwise; an
// explicit request for the Secret Service is told when it did not get one. Once a Secret Service call of
// this run has failed, every store opened afterwards is the vault.
Result<std::unique_ptr<Keychain>> openKeychain(const std::string& configDir, io::Writer& warnings) {
  auto backend = parseBackend(platform::getEnvOr(kBackendVariable, ""));
  if (!backend) return fail(backend.error());
  if (*backend == Backend::File) return std::make_unique<FileVault>(configDir);
  if (!secretServiceFailedThisRun() && sessionBusOffersSecretService()) {
    return std::make_unique<SecretServiceKeychain>(configDir, warnings);
  }
  if (*backend == Backend::SecretService) noticeOnce(warnings, "警告: Secret Service 不可用，改用加密文件保存凭据\n");
  return std::make_unique<FileVault>(configDir);
}

}  // namespace lvc::keychain
