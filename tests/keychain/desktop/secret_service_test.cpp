// The desktop keyring backend in the sessions run_in_session.sh makes: each suite runs in its own process
// and session, named in tests/CMakeLists.txt.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "keychain/file_vault.hpp"
#include "keychain/keychain.hpp"
#include "keychain/secret_service.hpp"
#include "platform/platform.hpp"
#include "support/env_guard.hpp"
#include "support/test_support.hpp"

namespace lvc::keychain {
namespace {

using testsupport::EnvGuard;

constexpr const char* kVaultNotice = "警告: Secret Service 不可用，改用加密文件保存凭据\n";

// The secret of the item with exactly these attributes, whatever schema stored it; empty when none.
std::string keyringItem(const std::string& service, const std::string& account) {
  static const SecretSchema anySchema = {
      "lvc.test.Any",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
  };
  GError* error = nullptr;
  SecretValue* value = secret_password_lookup_binary_sync(&anySchema, nullptr, &error, "service", service.c_str(),
                                                          "account", account.c_str(), nullptr);
  if (error) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
  }
  if (!value) return {};
  gsize size = 0;
  const gchar* bytes = secret_value_get(value, &size);
  std::string text(bytes, size);
  secret_value_unref(value);
  return text;
}

class DesktopKeychain : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  std::unique_ptr<Keychain> open() {
    auto kc = openKeychain(dir_.path(), notices_);
    EXPECT_TRUE(kc.has_value()) << errorText(kc.error());
    return kc ? std::move(*kc) : nullptr;
  }
  std::string vaultFile(const std::string& serviceDir = "lvc-cli") const {
    return dir_.path() + "/keychain/" + serviceDir + "/YXV0aC10b2tlbg";
  }
  bool isVault(const Keychain& kc) const { return kc.describe() == "encrypted file vault (" + dir_.path() + "/keychain)"; }

  // With no usable Secret Service: auto settles on the vault quietly; an explicit request for the Secret
  // Service gets the vault and one notice, however often a store is opened.
  void expectQuietVaultThenOneNotice() {
    auto kc = open();
    ASSERT_TRUE(kc && isVault(*kc)) << kc->describe();
    ASSERT_EQ(kc->set(serviceName(), "auth-token", "secret"), nullptr);
    EXPECT_TRUE(std::filesystem::exists(vaultFile()));
    EXPECT_EQ(notices_.str(), "");
    EnvGuard g(kBackendVariable, "secret-service");
    for (int i = 0; i < 2; ++i) {
      auto asked = open();
      ASSERT_TRUE(asked && isVault(*asked));
      EXPECT_EQ(asked->get(serviceName(), "auth-token"), "secret");
    }
    EXPECT_EQ(notices_.str(), kVaultNotice);
  }

  testsupport::TempDir dir_{"lvc-keychain-desktop"};
  io::StringWriter notices_;
  EnvGuard env_{kBackendVariable, std::nullopt};
  EnvGuard service_{kServiceVariable, std::nullopt};
};

using Keyring = DesktopKeychain;
using LockedKeyring = DesktopKeychain;
using NoBus = DesktopKeychain;
using BusWithoutService = DesktopKeychain;
using SilentService = DesktopKeychain;

TEST_F(Keyring, AutoChoosesTheKeyringUnderTheVaultsNames) {
  auto kc = open();
  ASSERT_TRUE(kc);
  EXPECT_EQ(kc->describe(), "Secret Service (Login keyring)");
  // Any bytes, not only text, come back as they went in.
  const std::string secret("{\"access_token\":\"a\"}\0\xff", 22);
  ASSERT_EQ(kc->set(serviceName(), "auth-token", secret), nullptr);
  EXPECT_EQ(kc->get(serviceName(), "auth-token"), secret);
  EXPECT_EQ(keyringItem("lvc-cli", "auth-token"), secret);
  EXPECT_TRUE(kc->holds(serviceName(), "auth-token"));
  EXPECT_FALSE(std::filesystem::exists(vaultFile()));

  kc->remove(serviceName(), "auth-token");
  EXPECT_EQ(kc->get(serviceName(), "auth-token"), "");
  EXPECT_EQ(keyringItem("lvc-cli", "auth-token"), "");
  EXPECT_FALSE(kc->holds(serviceName(), "auth-token"));
  EXPECT_EQ(notices_.str(), "");
}

TEST_F(Keyring, ServiceVariableNamesTheItemAsGiven) {
  auto kc = open();
  ASSERT_TRUE(kc);
  ASSERT_EQ(kc->set(serviceName(), "user-cred", "default"), nullptr);
  EnvGuard g(kServiceVariable, "team a\\test");
  ASSERT_EQ(kc->set(serviceName(), "user-cred", "isolated"), nullptr);
  EXPECT_EQ(keyringItem("team a\\test", "user-cred"), "isolated");
  EXPECT_EQ(keyringItem("lvc-cli", "user-cred"), "default");
  EXPECT_EQ(kc->get("lvc-cli", "user-cred"), "default");
}

// A login written to the vault before the keyring was there (or while it failed) is the newest copy.
TEST_F(Keyring, LoginInTheVaultMovesIntoTheKeyringOnFirstRead) {
  ASSERT_EQ(FileVault(dir_.path()).set("lvc-cli", "auth-token", "from the vault"), nullptr);
  auto kc = open();
  ASSERT_TRUE(kc);
  ASSERT_EQ(kc->set("lvc-cli", "org-bind-cache", "unrelated"), nullptr);
  EXPECT_TRUE(kc->holds("lvc-cli", "auth-token"));
  EXPECT_EQ(kc->get("lvc-cli", "auth-token"), "from the vault");
  EXPECT_EQ(keyringItem("lvc-cli", "auth-token"), "from the vault");
  EXPECT_FALSE(std::filesystem::exists(vaultFile()));
  EXPECT_EQ(kc->get("lvc-cli", "auth-token"), "from the vault");
}

TEST_F(Keyring, FileSettingKeepsTheVault) {
  EnvGuard g(kBackendVariable, "file");
  auto kc = open();
  ASSERT_TRUE(kc && isVault(*kc));
  ASSERT_EQ(kc->set("vault-only", "auth-token", "vault only"), nullptr);
  EXPECT_TRUE(std::filesystem::exists(vaultFile("vault-only")));
  EXPECT_EQ(keyringItem("vault-only", "auth-token"), "");
}

struct Run {
  int exitCode = -1;
  std::string out;
};

// The built program, in the session and configuration directory the script set up.
Run runLvc(const std::string& args) {
  Run r;
  FILE* p = ::popen((std::string(LVC_BINARY) + " " + args + " 2>/dev/null").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  const int status = ::pclose(p);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST_F(Keyring, DoctorNamesTheKeyring) {
  const std::string configDir = platform::getEnvOr("LVC_CONFIG_DIR", "");
  ASSERT_FALSE(configDir.empty());
  auto kc = openKeychain(configDir, notices_);
  ASSERT_TRUE(kc.has_value());
  ASSERT_EQ((*kc)->set("lvc-cli", "auth-token",
                       R"({"access_token":"a","refresh_token":"r","expires_at":"2099-01-01T00:00:00Z","source":"velora"})"),
            nullptr);
  // Nothing to reach: the network and version checks fail at once.
  EnvGuard offline;
  offline.set("VELORA_API_HOST", "http://127.0.0.1:1");
  offline.set("LVC_UPGRADE_URL", "http://127.0.0.1:1");

  auto doctor = runLvc("doctor --json --timeout 2");
  ASSERT_EQ(doctor.exitCode, 0) << doctor.out;
  auto auth = nlohmann::json::parse(doctor.out)["checks"][0];
  EXPECT_EQ(auth["status"], "pass") << auth;
  EXPECT_EQ(auth["detail"]["store"], "Secret Service (Login keyring)") << auth;

  EXPECT_FALSE(std::filesystem::exists(configDir + "/keychain/lvc-cli/YXV0aC10b2tlbg"));
}

// Locks the collection new items go to, as a desktop does when the screen locks.
void lockDefaultCollection() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_TRUE(service) << error->message;
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_TRUE(collection) << (error ? error->message : "no default collection");
  GList* objects = g_list_append(nullptr, collection);
  ASSERT_EQ(secret_service_lock_sync(service, objects, nullptr, nullptr, &error), 1) << (error ? error->message : "");
  ASSERT_TRUE(secret_collection_get_locked(collection));
  g_list_free(objects);
  g_object_unref(collection);
  g_object_unref(service);
}

// Unlocking would need a password prompt, which no one could answer within the time limit: the login in
// the keyring is out of reach for this run, which says so once and keeps what it stores in the vault.
TEST_F(LockedKeyring, FallsBackToTheVaultWithOneNotice) {
  ASSERT_EQ(open()->set("lvc-cli", "auth-token", "in the keyring"), nullptr);
  lockDefaultCollection();
  auto kc = open();
  ASSERT_TRUE(kc);
  EXPECT_EQ(kc->get("lvc-cli", "auth-token"), "");
  EXPECT_EQ(notices_.str(),
            "警告: Secret Service 调用失败 (secret service lookup: the keyring is locked)，改用加密文件保存凭据\n");
  ASSERT_EQ(kc->set("lvc-cli", "auth-token", "kept"), nullptr);
  EXPECT_TRUE(std::filesystem::exists(vaultFile()));
  auto again = open();
  ASSERT_TRUE(again && isVault(*again));
  EXPECT_EQ(again->get("lvc-cli", "auth-token"), "kept");
  EXPECT_EQ(std::count(notices_.str().begin(), notices_.str().end(), '\n'), 1) << notices_.str();
}

TEST_F(NoBus, VaultQuietlyAndOneNoticeWhenAsked) { expectQuietVaultThenOneNotice(); }

TEST_F(BusWithoutService, VaultQuietlyAndOneNoticeWhenAsked) { expectQuietVaultThenOneNotice(); }

GDBusMessage* dropMethodCalls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
  if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    g_object_unref(message);
    return nullptr;
  }
  return message;
}

// Owns the keyring's bus name on a connection of its own and never answers a call.
class SilentSecretsOwner {
 public:
  SilentSecretsOwner() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address) {
      connection_ = g_dbus_connection_new_for_address_sync(
          address,
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error);
      g_free(address);
    }
    if (!connection_) {
      ADD_FAILURE() << (error ? error->message : "no session bus");
      g_clear_error(&error);
      return;
    }
    g_dbus_connection_add_filter(connection_, dropMethodCalls, nullptr, nullptr);
    constexpr guint32 kDoNotQueue = 4;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.secrets", kDoNotQueue), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    guint32 result = 0;
    if (reply) {
      g_variant_get(reply, "(u)", &result);
      g_variant_unref(reply);
    }
    EXPECT_EQ(result, 1u) << (error ? error->message : "the name is taken");
    g_clear_error(&error);
  }
  ~SilentSecretsOwner() {
    if (connection_) g_object_unref(connection_);
  }
  SilentSecretsOwner(const SilentSecretsOwner&) = delete;
  SilentSecretsOwner& operator=(const SilentSecretsOwner&) = delete;

 private:
  GDBusConnection* connection_ = nullptr;
};

// One wait for the time limit, then the vault for the rest of the run: later calls and stores opened
// later do not wait again.
TEST_F(SilentService, FallsBackAfterOneTimeLimitWithOneNotice) {
  SilentSecretsOwner owner;
  const auto start = std::chrono::steady_clock::now();
  auto kc = open();
  ASSERT_TRUE(kc);
  ASSERT_EQ(kc->set("lvc-cli", "auth-token", "kept"), nullptr);
  EXPECT_EQ(kc->get("lvc-cli", "auth-token"), "kept");
  EXPECT_TRUE(kc->holds("lvc-cli", "auth-token"));
  EXPECT_TRUE(isVault(*kc));
  auto again = open();
  ASSERT_TRUE(again && isVault(*again));
  EXPECT_EQ(again->get("lvc-cli", "auth-token"), "kept");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2 * kSecretServiceTimeLimit);
  EXPECT_EQ(notices_.str(),
            "警告: Secret Service 调用失败 (secret service store: no answer within 3 s)，改用加密文件保存凭据\n");
  EXPECT_TRUE(std::filesystem::exists(vaultFile()));
}

}  // namespace
}  // namespace lvc::keychain
