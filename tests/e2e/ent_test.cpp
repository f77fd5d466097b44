/*
 * Runs the enterprise tree against the emulator with the enterprise application's id and secret
 * given by environment, by flags, or both, and checks what the emulator logged. Each test sets the
 * two variables through useEnvironment, runs a command built by ent, and reads the shared request
 * log through clientIdSentTo or requestsTo. The emulator lives for the whole suite, so a test that
 * looks at only the newest request clears the log first.
 */
#ifdef LVC_EMULATOR_BINARY
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "e2e/emulator_test.hpp"

namespace lvc::e2e {
namespace {

using nlohmann::json;

// Enterprise administration against the emulator, whose enterprise application is
// emu-client-id / emu-client-secret.
class EntTest : public EmulatorTest {
 protected:
  // Takes optionals so a case can leave a variable out with std::nullopt. Both variables are
  // assigned on every call, so one case's values never carry over into the next.
  void useEnvironment(std::optional<std::string> id, std::optional<std::string> secret) {
    sb_.env["VELORA_CLIENT_ID"] = std::move(id);
    sb_.env["VELORA_CLIENT_SECRET"] = std::move(secret);
  }
  // Only the leading word is added; flags can still sit before or after the subcommand, as the
  // "secret flag after the command" case shows.
  RunResult ent(std::vector<std::string> args) {
    args.insert(args.begin(), "ent");
    return sb_.run(args);
  }
  // The client id of the last request on path, or nothing when none was made.
  static std::optional<std::string> clientIdSentTo(const std::string& path) {
    auto sent = requestsTo(path);
    // No request at all gives nullopt, while a request sent without client_id gives an empty
    // string. WithoutCredentialsTheServiceRefusal compares with "" to prove the request went out.
    if (sent.empty()) return std::nullopt;
    return sent.back()["params"].value("client_id", std::string());
  }
};

// Flags over the environment, an empty half falling back to its variable, both trees (administration
// and library management) alike.
TEST_F(EntTest, CredentialFlagsOverrideTheEnvironmentHalfByHalf) {
  // There are no expectation fields: every case must exit 0 and sign with emu-client-id, whichever
  // source supplied each half.
  struct Case {
    const char* name;
    std::optional<std::string> envId, envSecret;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"environment only", "emu-client-id", "emu-client-secret", {"roles"}},
      {"both flags over wrong variables", "wrong-id", "wrong-secret",
       {"--client-id", "emu-client-id", "--client-secret", "emu-client-secret", "roles"}},
      {"id flag, secret from its variable", "wrong-id", "emu-client-secret", {"--client-id", "emu-client-id", "roles"}},
      {"secret flag after the command, id from its variable", "emu-client-id", "wrong-secret",
       {"roles", "--client-secret", "emu-client-secret"}},
      {"library management too", std::nullopt, std::nullopt,
       {"org", "list", "--client-id", "emu-client-id", "--client-secret", "emu-client-secret"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    useEnvironment(c.envId, c.envSecret);
    // Cleared per case because clientIdSentTo reads the newest logged request. Without this, a
    // case that sent nothing would find the previous case's request and pass.
    emulator_->clearRequests();
    auto r = ent(c.args);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // Only the last case starts with "org". Its request lands on /m-open/1/org/ls, while the
    // others go to get_roles. For {"--client-id", ..., "roles"}, args[0] is "--client-id", so
    // get_roles is checked.
    const bool org = c.args[0] == "org";
    EXPECT_EQ(clientIdSentTo(org ? "/m-open/1/org/ls" : "/m-open/1/ent/get_roles"), "emu-client-id");
  }
}

// Nothing is checked locally: the request goes out and the service's refusal comes back as it is.
TEST_F(EntTest, WithoutCredentialsTheServiceRefusal) {
  useEnvironment(std::nullopt, std::nullopt);
  auto r = ent({"roles"});
  // Exit 2 here comes from the service's answer rather than a local check, since the refusal text
  // is expected on standard output.
  EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
  EXPECT_NE(r.out.find("invalid client_id"), std::string::npos) << r.out;
  // An empty string rather than nullopt: the request was made, carrying no client id.
  EXPECT_EQ(clientIdSentTo("/m-open/1/ent/get_roles"), "");

  useEnvironment("emu-client-id", "wrong-secret");
  r = ent({"member", "list"});
  EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
  EXPECT_NE(r.out.find("sign error"), std::string::npos) << r.out;
  // Exactly one logged request on get_members, so the refused signature is not followed by another
  // attempt on that path.
  EXPECT_EQ(requestsTo("/m-open/1/ent/get_members").size(), 1u);
}

// Writes print one fixed line on standard output whatever the output flags say; reads go through them.
TEST_F(EntTest, SuccessLineIgnoresFormatFieldsAndOutputFile) {
  useEnvironment("emu-client-id", "emu-client-secret");
  const std::string file = sb_.home() + "/out.json";
  // One write from each of three trees, each given a different output flag, --format, --fields or
  // --output, that must not change the line printed.
  const std::vector<std::vector<std::string>> writes = {
      {"member", "del-group", "--members", "emu", "--format", "table"},
      {"sync", "add-group", "--out-id", "d1", "--name", "D1", "--fields", "name"},
      {"org", "unbind", "--org-client-id", "emu-org-client-1", "--output", file},
  };
  for (const auto& args : writes) {
    auto r = ent(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "{\"result\": \"success\"}\n") << args[0] << " " << args[1];
  }
  // Accepts the output file either missing or empty; either way nothing was written to it.
  EXPECT_EQ(exists(file) ? readFile(file) : "", "");

  // A read, by contrast, honours --fields: each role keeps only its name key.
  auto read = ent({"roles", "--fields", "name"});
  EXPECT_EQ(parse(read.out), json::parse(R"([{"name": "Administrator"}, {"name": "Member"}])")) << read.out;
}

// The sync commands address members and groups by their out ids; the reads come back keyed by
// those ids, and the group is reachable both by out id and by path.
TEST_F(EntTest, DirectorySyncRoundTrip) {
  useEnvironment("emu-client-id", "emu-client-secret");
  ASSERT_EQ(ent({"sync", "add-member", "--out-id", "ext-7", "--name", "Li Lei", "--account", "lilei", "--email",
                 "lilei@example.com", "--state", "1"})
                .exitCode,
            0);
  ASSERT_EQ(ent({"sync", "add-group", "--out-id", "dept-7", "--name", "研发部"}).exitCode, 0);
  ASSERT_EQ(ent({"sync", "add-group-member", "--group-out-id", "dept-7", "--members", "ext-7"}).exitCode, 0);

  auto member = parse(ent({"sync", "get-member", "--out-ids", "ext-7"}).out);
  EXPECT_EQ(member["ext-7"]["member_name"], "Li Lei") << member.dump();
  EXPECT_EQ(member["ext-7"]["member_email"], "lilei@example.com");
  auto group = parse(ent({"sync", "get-group", "--out-ids", "dept-7"}).out);
  EXPECT_EQ(group["dept-7"]["name"], "研发部") << group.dump();

  auto members = parse(ent({"group", "members", "--out-id", "dept-7"}).out);
  ASSERT_EQ(members["count"], 1) << members.dump();
  EXPECT_EQ(members["list"][0]["account"], "lilei");
  // The department is also reachable by its path.
  members = parse(ent({"group", "members", "--group-path", "/研发部"}).out);
  EXPECT_EQ(members["count"], 1) << members.dump();

  // Removing ext-7 from its groups empties dept-7, which the count of 0 confirms by the same out
  // id.
  ASSERT_EQ(ent({"sync", "del-member-group", "--members", "ext-7"}).exitCode, 0);
  members = parse(ent({"group", "members", "--out-id", "dept-7"}).out);
  EXPECT_EQ(members["count"], 0) << members.dump();
}

TEST_F(EntTest, LibraryLifecycleThroughTheCommands) {
  useEnvironment("emu-client-id", "emu-client-secret");
  auto made = parse(ent({"org", "create", "--name", "Archive", "--out-id", "arch"}).out);
  ASSERT_TRUE(made.contains("org_id")) << made.dump();
  // The id the create answer returned is turned into a string for the later flags, since the
  // commands take text arguments.
  const std::string id = std::to_string(made["org_id"].get<int>());
  ASSERT_EQ(ent({"org", "add-member", "--org-id", id, "--member-ids", "2", "--role-id", "2"}).exitCode, 0);
  ASSERT_EQ(ent({"org", "set-member-role", "--org-id", id, "--member-ids", "2", "--role-id", "4"}).exitCode, 0);
  auto members = parse(ent({"org", "members", "--org-id", id}).out);
  ASSERT_EQ(members["count"], 1) << members.dump();
  EXPECT_EQ(members["list"][0]["role_id"], 4);

  auto info = parse(ent({"org", "info", "--out-id", "arch"}).out);
  EXPECT_EQ(info["info"]["org_name"], "Archive") << info.dump();
  ASSERT_EQ(ent({"org", "destroy", "--org-id", id}).exitCode, 0);
  auto gone = ent({"org", "info", "--org-id", id});
  // After destroy the library is gone; info on its id fails with exit code 1, the service's
  // refusal rather than a local error.
  EXPECT_EQ(gone.exitCode, 1) << gone.out << gone.err;
}

}  // namespace
}  // namespace lvc::e2e
#endif
