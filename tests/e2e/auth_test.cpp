/*
 * End-to-end checks of the auth commands against the emulator, compiled only when
 * LVC_EMULATOR_BINARY is defined. Each test drives the built program through the sandbox sb_ (its
 * environment, home and config directory) and reads the JSON it prints. status() runs the status
 * command and parses its document. expectMaskedTokens() checks that a login or refresh result
 * shows both tokens as the redaction marker, with a 7200 expiry. Several tests depend on order: a
 * login comes before a refresh, and a logout comes before the checks against an empty store.
 */
#ifdef LVC_EMULATOR_BINARY
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "e2e/emulator_test.hpp"

namespace lvc::e2e {
namespace {

// The exact text the program prints in place of every secret value, in output and in the debug
// log. It is compared byte for byte, so any other marker fails every token check.
constexpr const char* kRedacted = "***REDACTED***";

class AuthCommandTest : public EmulatorTest {
 protected:
  // Parses with exceptions disabled, so output that is not JSON becomes a discarded value rather
  // than a parse error. A non-zero exit is recorded as a failure, but the document is still
  // returned.
  nlohmann::json status() {
    auto r = sb_.run({"auth", "status"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return nlohmann::json::parse(r.out, nullptr, false);
  }
  // Static, so it can check any RunResult, including one produced outside the sandbox by a shell
  // pipe. ASSERT_ returns only from this helper, so the calling test continues after a failed exit
  // code.
  static void expectMaskedTokens(const RunResult& r) {
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto doc = nlohmann::json::parse(r.out, nullptr, false);
    EXPECT_EQ(doc["access_token"], kRedacted);
    EXPECT_EQ(doc["refresh_token"], kRedacted);
    // expires_in is passed through unmasked; 7200 is the lifetime the emulator is expected to hand
    // out.
    EXPECT_EQ(doc["expires_in"], 7200);
  }

};

TEST_F(AuthCommandTest, LoginThenStatusReportsTheMember) {
  // Before any login, status still exits 0 and reports the not-logged-in message that names the
  // login command.
  EXPECT_EQ(status()["message"], "未登录，请运行 lvc auth login 登录");
  expectMaskedTokens(login());
  auto member = status();
  EXPECT_EQ(member["authenticated"], true) << member.dump();
  EXPECT_EQ(member["member_id"], 1);
  EXPECT_EQ(member["member_name"], "Emu User");
  EXPECT_EQ(member["client_id"], "emu-user-client-id");

  // An explicit --token that the emulator rejects also exits 0; the rejection shows only in the
  // message field, not in the exit code.
  auto bad = sb_.run({"auth", "status", "--token", "not-a-token"});
  ASSERT_EQ(bad.exitCode, 0) << bad.err;
  EXPECT_EQ(nlohmann::json::parse(bad.out, nullptr, false)["message"], "Token 无效或已过期");
}

// On a desktop whose keyring library cannot be loaded, the Secret Service asked for is unavailable: the
// login goes to the vault, with one notice.
TEST_F(AuthCommandTest, UnloadableKeyringLibraryLeavesTheLoginInTheVault) {
  // The keyring library is made unloadable while a session bus address is present and the
  // secret-service backend is requested explicitly. The fallback to the file vault must happen
  // despite both.
  sb_.breakLibrary("libsecret-1.so.0");
  sb_.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + sb_.home() + "/bus";
  sb_.env["LVC_KEYCHAIN_BACKEND"] = "secret-service";
  auto r = login();
  expectMaskedTokens(r);
  // The warning is the whole of standard error, which shows it is printed exactly once.
  EXPECT_EQ(r.err, "警告: Secret Service 不可用，改用加密文件保存凭据\n");
  // The login is stored as a file under keychain/lvc-cli in the config directory; the
  // damaged-store test replaces this same path with a FIFO.
  EXPECT_TRUE(exists(sb_.configDir() + "/keychain/lvc-cli/YXV0aC10b2tlbg"));
  EXPECT_EQ(status()["authenticated"], true);
}

TEST_F(AuthCommandTest, EnterpriseCredentialsHandOutTheUserClient) {
  // With the user client pair removed, only the enterprise client id remains. Login must therefore
  // obtain the user client from the service, using the secret given on the command line.
  sb_.env["VELORA_USER_CLIENT_ID"] = std::nullopt;
  sb_.env["VELORA_USER_CLIENT_SECRET"] = std::nullopt;
  sb_.env["VELORA_CLIENT_ID"] = "emu-client-id";
  expectMaskedTokens(login({"--client-secret", "emu-client-secret"}));
  // The stored user client now signs refreshes on its own.
  expectMaskedTokens(sb_.run({"auth", "refresh"}));

  // A wrong enterprise secret fails with exit code 2. Both streams are searched for the message,
  // since the test does not fix which one carries it.
  auto wrong = login({"--client-secret", "wrong"});
  EXPECT_EQ(wrong.exitCode, 2);
  EXPECT_NE((wrong.out + wrong.err).find("获取用户授权失败"), std::string::npos) << wrong.err;
}

TEST_F(AuthCommandTest, RefreshRotatesTheStoredLogin) {
  expectMaskedTokens(login());
  expectMaskedTokens(sb_.run({"auth", "refresh"}));
  // The emulator retires a refresh token once used, so a second refresh proves the new one was stored.
  expectMaskedTokens(sb_.run({"auth", "refresh"}));

  // A refresh token the emulator does not know is refused with invalid_grant and exit code 2.
  auto refused = sb_.run({"auth", "refresh", "--refresh-token", "unknown"});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE((refused.out + refused.err).find("刷新 token 失败: invalid_grant"), std::string::npos) << refused.err;
}

TEST_F(AuthCommandTest, LogoutRemovesEveryStoredItem) {
  expectMaskedTokens(login());
  // Two more JSON files are written in the config directory, so logout is shown to remove these
  // names as well as the login it made.
  writeFile(sb_.configDir() + "/velora_token.json", R"({"access_token":"old"})");
  writeFile(sb_.configDir() + "/velora_user_cred.json", R"({"client_id":"a","client_secret":"b"})");

  auto r = sb_.run({"auth", "logout"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto doc = nlohmann::json::parse(r.out, nullptr, false);
  // success is compared as the string "true", not as a JSON boolean.
  EXPECT_EQ(doc["success"], "true");
  EXPECT_EQ(doc["message"], "已清除认证信息");
  EXPECT_FALSE(exists(sb_.configDir() + "/velora_token.json"));
  EXPECT_FALSE(exists(sb_.configDir() + "/velora_user_cred.json"));

  EXPECT_EQ(status()["message"], "未登录，请运行 lvc auth login 登录");
  // After logout, a refresh with no flag fails on the empty refresh token. Given a token, it fails
  // next on the missing user credentials, so both stores are shown to be gone.
  auto noToken = sb_.run({"auth", "refresh"});
  EXPECT_NE((noToken.out + noToken.err).find("refresh token 为空"), std::string::npos) << noToken.err;
  auto noCreds = sb_.run({"auth", "refresh", "--refresh-token", "x"});
  EXPECT_EQ(noCreds.exitCode, 2);
  EXPECT_NE((noCreds.out + noCreds.err).find("用户凭证未找到，请先登录"), std::string::npos) << noCreds.err;
}

// A store that holds a login it cannot read says so and names the way out; a FIFO in its place does not
// hold the run. Logging in again clears the older encrypted store, damaged or not.
TEST_F(AuthCommandTest, DamagedStoredLoginSaysHowToRecover) {
  expectMaskedTokens(login());
  const std::string value = sb_.configDir() + "/keychain/lvc-cli/YXV0aC10b2tlbg";
  ASSERT_TRUE(exists(value));
  // A FIFO opened for reading waits for a writer, so the command below must return instead of
  // blocking on the replaced store.
  ASSERT_EQ(::unlink(value.c_str()), 0);
  ASSERT_EQ(::mkfifo(value.c_str(), 0600), 0);

  // The damage surfaces on an ordinary command: exit 2, with the recovery text on standard output.
  auto r = file({"ls", "--mount-id", "101"});
  EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
  EXPECT_NE(r.out.find("保存的登录已损坏，请运行 lvc auth login 重新登录 (或 lvc auth logout 清除)"), std::string::npos)
      << r.out;
  EXPECT_NE(status()["message"].get<std::string>().find("保存的登录已损坏"), std::string::npos);

  // A 59-byte .data file is put in the config directory. The next login must delete it and replace
  // the FIFO, after which listing works again.
  writeFile(sb_.configDir() + "/.data", std::string(59, 'x'));
  expectMaskedTokens(login());
  EXPECT_FALSE(exists(sb_.configDir() + "/.data"));
  EXPECT_EQ(file({"ls", "--mount-id", "101"}).exitCode, 0);
}

TEST_F(AuthCommandTest, RefreshWithNothingStoredFails) {
  auto r = sb_.run({"auth", "refresh"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE((r.out + r.err).find("refresh token 为空，请先登录或通过 --refresh-token 传入"), std::string::npos) << r.err;
}

TEST_F(AuthCommandTest, DebugLogCarriesNoSecrets) {
  expectMaskedTokens(login({"--debug"}));
  expectMaskedTokens(sb_.run({"auth", "refresh", "--debug"}));
  // With --debug, the log is written to logs/lvc.log under the config directory; both runs append
  // to it.
  const std::string log = readFile(sb_.configDir() + "/logs/lvc.log");
  ASSERT_NE(log.find("velora auth response"), std::string::npos) << log;
  // Credential values used in these runs; none may appear anywhere in the log.
  for (const char* secret : {"emu-password", "3ed3fd8b4e36c238e0244fc0a5b312c1", "emu-user-client-secret"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
  // Every token value in the log, in parameters or in bodies, is the redaction marker.
  int seen = 0;
  for (const char* key : {"access_token", "refresh_token", "password"}) {
    // Visits every occurrence of the key, each search starting one past the previous hit.
    for (auto at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
      // 24 characters after the key hold a quote, the colon and the 14-character marker. For
      // example, after access_token in "access_token":"***REDACTED***" comes ":"***REDACTED***",
      // 18 characters.
      const std::string after = log.substr(at + std::string(key).size(), 24);
      // find returns npos when there is no colon at all, and npos is greater than 4, so that case
      // is skipped too.
      if (after.find(':') > 4) continue;  // the key named in a message, not a member
      ++seen;
      EXPECT_NE(after.find(kRedacted), std::string::npos) << key << after;
    }
  }
  // At least three members must have been checked, so a log that names no token member cannot pass
  // trivially.
  EXPECT_GE(seen, 3);
}

TEST_F(AuthCommandTest, PasswordFromStandardInput) {
  // LVC_BINARY is pasted into the single-quoted shell string at compile time. The run bypasses
  // sb_.run, so the environment it needs is spelled out below.
  const std::string script = "printf 'emu-password\\n' | '" LVC_BINARY "' auth login -u emu --password-stdin";
  auto r = runShell("/bin/sh", script,
                    {{"HOME", sb_.home()},
                     {"LVC_CONFIG_DIR", sb_.configDir()},
                     {"VELORA_API_HOST", emulator_->baseURL()},
                     {"VELORA_USER_CLIENT_ID", "emu-user-client-id"},
                     {"VELORA_USER_CLIENT_SECRET", "emu-user-client-secret"}});
  expectMaskedTokens(r);
  // The refresh goes through the sandbox with the same config directory, which shows the login
  // made from standard input was stored.
  expectMaskedTokens(sb_.run({"auth", "refresh"}));
}

TEST_F(AuthCommandTest, PasswordFlagsAreCheckedBeforeAnyRequest) {
  // An explicit empty password is a validation failure (exit 3), not a request error.
  auto empty = sb_.run({"auth", "login", "-u", "x", "-p", ""});
  EXPECT_EQ(empty.exitCode, 3);
  EXPECT_NE((empty.out + empty.err).find("用户名和密码不能为空"), std::string::npos) << empty.err;
  // A username with no password, and -p together with --password-stdin, are each rejected; only a
  // non-zero exit is required.
  EXPECT_NE(sb_.run({"auth", "login", "-u", "x"}).exitCode, 0);
  EXPECT_NE(sb_.run({"auth", "login", "-u", "x", "-p", "y", "--password-stdin"}).exitCode, 0);
}

TEST_F(AuthCommandTest, UserClientInEnvironmentHidesEnterpriseFlags) {
  // The sandbox environment carries a user client id, so help omits the enterprise flags; once it
  // is unset below, they are listed.
  auto hidden = sb_.run({"auth", "login", "--help"});
  ASSERT_EQ(hidden.exitCode, 0) << hidden.err;
  EXPECT_EQ(hidden.out.find("--client-id"), std::string::npos);
  EXPECT_NE(hidden.out.find("--password-stdin"), std::string::npos);
  sb_.env["VELORA_USER_CLIENT_ID"] = std::nullopt;
  auto shown = sb_.run({"auth", "login", "--help"});
  EXPECT_NE(shown.out.find("--client-id"), std::string::npos);
  EXPECT_NE(shown.out.find("--client-secret"), std::string::npos);
}

}  // namespace
}  // namespace lvc::e2e
#endif
