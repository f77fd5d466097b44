/*
 * Pins the keychain's naming helpers: how a service becomes a safe directory name, how an account
 * becomes a file name, which bytes bind a value to its entry, how the service name is read from
 * the environment, and how the backend setting is parsed. Each table lists an input and the exact
 * expected output.
 */
#include <gtest/gtest.h>

#include "keychain/file_vault.hpp"
#include "keychain/keychain.hpp"
#include "support/env_guard.hpp"

namespace lvc::keychain {
namespace {

using testsupport::EnvGuard;

// Characters other than letters, digits, dot, underscore and hyphen become one underscore per
// character, not per byte. A well-formed multi-byte UTF-8 sequence counts once, while invalid
// bytes, including an overlong form, count one each. For example, "x" followed by one four-byte
// character and then "y" gives "x_y".
TEST(SafeRegistryComponent, ReplacesEachDisallowedCharacterWithOneUnderscore) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"lvc-cli", "lvc-cli"},
      {"Az09._-", "Az09._-"},
      {"a\\b c", "a_b_c"},
      {"my/svc:1", "my_svc_1"},
      {"服务", "__"},                     // two three-byte characters
      {"x\xF0\x9F\x94\x91y", "x_y"},      // one four-byte character
      {"\xFF\xFE", "__"},                 // stray bytes count one each
      {std::string("\xC0\x80", 2), "__"},  // an overlong form is two stray bytes
      {std::string("a\0b", 3), "a_b"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(safeRegistryComponent(c.in), c.out) << c.in;
}

// On top of the safe-component rule, a leading dot is replaced and an empty name becomes one
// underscore, so "." yields "_" and ".." yields "_.".
TEST(ServiceDirName, NeverNamesADotEntryOrTheKeyFile) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"lvc-cli", "lvc-cli"}, {".", "_"}, {"..", "_."}, {".key", "_key"}, {"", "_"}, {"a.b", "a.b"},
      {"a b\\c", "a_b_c"},
  };
  for (const auto& c : cases) EXPECT_EQ(serviceDirName(c.in), c.out) << c.in;
}

// The two-byte case shows the URL-safe alphabet, with "-" and "_" where standard base64 uses "+"
// and "/", and no "=" padding is kept.
TEST(ValueNameForAccount, IsUrlSafeBase64WithoutPadding) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"auth-token", "YXV0aC10b2tlbg"},
      {"user-cred", "dXNlci1jcmVk"},
      {"org-bind-cache", "b3JnLWJpbmQtY2FjaGU"},
      {"\xFB\xFF", "-_8"},
      {"a", "YQ"},
  };
  for (const auto& c : cases) EXPECT_EQ(valueNameForAccount(c.in), c.out) << c.in;
}

TEST(Entropy, IsServiceZeroByteAccountWithTheServiceUnchanged) {
  // The service is used raw, before any underscore replacement, so two services that share a
  // directory still bind different values. The length 16 keeps the embedded zero byte in the
  // expected string.
  EXPECT_EQ(entropy("a\\b c", "auth-token"), std::string("a\\b c\0auth-token", 16));
}

// An unset or empty variable falls back to the built-in default. Any other value is returned
// unchanged, spaces and backslashes included.
TEST(ServiceName, ComesFromTheEnvironmentUnlessUnsetOrEmpty) {
  {
    EnvGuard g(kServiceVariable, std::nullopt);
    EXPECT_EQ(serviceName(), "lvc-cli");
  }
  {
    EnvGuard g(kServiceVariable, "");
    EXPECT_EQ(serviceName(), "lvc-cli");
  }
  EnvGuard g(kServiceVariable, "my svc\\test");
  EXPECT_EQ(serviceName(), "my svc\\test");
}

TEST(ParseBackend, AcceptsTheKnownNamesAndRejectsOthers) {
  // An empty setting means the automatic choice, and matching ignores case, as "File" shows. The
  // error text lists the accepted spellings.
  EXPECT_EQ(parseBackend(""), Backend::Auto);
  EXPECT_EQ(parseBackend("auto"), Backend::Auto);
  EXPECT_EQ(parseBackend("File"), Backend::File);
  EXPECT_EQ(parseBackend("secret-service"), Backend::SecretService);
  auto bad = parseBackend("secret_service");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(errorText(bad.error()),
            "LVC_KEYCHAIN_BACKEND: unknown value \"secret_service\" (auto, file, secret-service)");
}

}  // namespace
}  // namespace lvc::keychain
