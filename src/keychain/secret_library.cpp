/*
 * Loads libsecret at most once per run and records whether a load was tried, so
 * secretLibraryProblem stays empty for runs that never needed the keyring.
 */
#include "keychain/secret_library.hpp"

#include <atomic>

#include "keychain/keychain.hpp"

namespace lvc::keychain {
namespace {

std::atomic<bool> loadAttempted{false};

}  // namespace

const Result<SecretApi>& secretApi() {
  static const Result<SecretApi> api = [] {
    loadAttempted = true;
    return platform::loadLibrary<SecretApi>("libsecret-1.so.0", "libsecret-1-0");
  }();
  return api;
}

std::string secretLibraryProblem() {
  if (!loadAttempted) return {};
  const auto& api = secretApi();
  return api ? std::string() : errorText(api.error());
}

}  // namespace lvc::keychain
